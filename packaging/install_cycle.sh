#!/usr/bin/env bash
# A retrosig .deb through a user's whole cycle in a bare Debian root: apt-get install of the
# file (dependencies from the archive), `retrosig --version`, `man retrosig`, the service
# enabled by the administrator and a settings file put in its folder, reinstall of the same
# version, remove, purge, then autoremove of what came with it. Lists what is left after
# remove and after purge, and fails if anything of retrosig's remains after purge but its
# system user (kept on purpose: Debian does not reuse a system user's number).
# Usage (root): packaging/install_cycle.sh ROOT PACKAGE.deb
#   ROOT: a bare Debian root with /dev, /dev/pts, /proc and /sys bound, and apt sources.
set -euo pipefail
root=$1
package=$2
fail() {
  echo "Cycle du paquet : $*" >&2
  exit 1
}
in_root() {
  chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root DEBIAN_FRONTEND=noninteractive "$@"
}
apt() {
  in_root apt-get -q -y -o DPkg::Lock::Timeout=600 "$@" >>"$root/tmp/install-cycle.log" 2>&1 ||
    { tail -30 "$root/tmp/install-cycle.log" >&2; fail "apt-get $* a échoué"; }
}
# Every file and folder of the root but the mounted ones, the temporary ones and apt's caches.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run \
    -o -path ./tmp -o -path ./var/cache/apt -o -path ./var/lib/apt/lists \) -prune -o -print |
    sort)
}
# New paths since the snapshot in $1, without what apt and dpkg keep about any package and
# man-db's cache of formatted pages (man-db's, emptied by its daily mandb run).
new_paths() {
  comm -13 "$1" <(snapshot) |
    grep -vE '^\./(var/log/(apt|dpkg\.log|alternatives\.log)|var/lib/dpkg/|var/cache/debconf/|var/cache/ldconfig|etc/ld\.so\.cache|var/cache/man/)' ||
    true
}

# Nothing is started in a root: invoke-rc.d and deb-systemd-invoke ask policy-rc.d first.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
: >"$root/tmp/install-cycle.log"
apt update
# What a user's machine has and the package does not pull: man to read the page, systemd to
# enable the service.
apt install --no-install-recommends man-db systemd
before=$(mktemp)
trap 'rm -f "$before"' EXIT
snapshot >"$before"

name=$(basename "$package")
cp "$package" "$root/tmp/$name"
apt install --no-install-recommends "/tmp/$name"
echo "Installé : $(in_root dpkg-query -W -f='${Package} ${Version} ${Architecture}' retrosig)"
in_root retrosig --version
page=$(in_root env MANWIDTH=80 man retrosig 2>&1) || fail "man retrosig : $page"
grep -q -- '--headless' <<<"$page" || fail "man retrosig ne montre pas --headless"
echo "man retrosig : $(wc -l <<<"$page") lignes, dont :"
grep -m1 -A1 '^NOM' <<<"$page" | sed 's/^/  /'
getent_line=$(in_root getent passwd retrosig) || fail "utilisateur retrosig absent"
echo "Utilisateur : $getent_line ; groupes : $(in_root id -nG retrosig)"

# The administrator enables the service (systemctl works on a root it does not run) and gives
# it a settings file.
in_root systemctl enable retrosig.service 2>&1 | sed 's/^/  /'
link=etc/systemd/system/multi-user.target.wants/retrosig.service
[[ -L $root/$link ]] || fail "activation : $link absent"
printf '2\r\n' >"$root/var/lib/retrosig/retro.txt"

apt install --reinstall --no-install-recommends "/tmp/$name"
[[ -L $root/$link ]] || fail "la réinstallation a défait l'activation"
[[ -f $root/var/lib/retrosig/retro.txt ]] || fail "la réinstallation a perdu les réglages"
in_root retrosig --version >/dev/null
echo "Réinstallé : activation et réglages gardés"

apt remove retrosig
echo "Après remove, reste de retrosig :"
new_paths "$before" | grep retrosig | sed 's/^/  /' || true
[[ -f $root/var/lib/retrosig/retro.txt ]] || fail "remove a effacé les réglages (c'est à purge)"

apt purge retrosig
apt autoremove --purge
echo "Après purge et autoremove, nouveau depuis l'installation (hors journaux et état d'apt/dpkg) :"
left=$(new_paths "$before")
if [[ -n $left ]]; then sed 's/^/  /' <<<"$left"; else echo "  (rien)"; fi
in_root getent passwd retrosig >/dev/null && echo "Utilisateur système retrosig gardé (voulu)"
echo "Cache de man-db (à man-db, pas au paquet) : $(cd "$root" && find var/cache/man -name 'retrosig*' | tr '\n' ' ')"
if grep retrosig <<<"$left"; then
  fail "purge laisse les chemins ci-dessus"
fi
[[ ! -e $root/var/lib/retrosig ]] || fail "purge laisse /var/lib/retrosig"
[[ ! -e $root/$link && ! -e $root/etc/systemd/system/retrosig.service ]] ||
  fail "purge laisse un lien du service"
echo "Cycle du paquet : installation, réinstallation, suppression et purge propres"
