#!/usr/bin/env bash
# What a built retrosig .deb must be, whatever its architecture, without installing it:
# lintian without errors nor warnings (pedantic and info findings shown), every file in
# place, the programs hardened as Debian's own, the man pages readable, the service's sandbox
# scoring "OK" or better, and the udev rule giving the board to plugdev and to the seat.
# Used by tools/package_check.sh (amd64) and tools/arm64_check.sh.
# Usage: packaging/check_deb.sh PACKAGE.deb
set -euo pipefail
package=$1
fail() {
  echo "$package : $*" >&2
  exit 1
}

# lintian: errors and warnings fail; pedantic and info tags are shown for the reader.
if ! command -v lintian >/dev/null; then
  fail "lintian est absent (paquet lintian, installé par tools/packages.sh)"
fi
echo "lintian :"
status=0
lintian --display-info --pedantic --display-experimental --fail-on error,warning "$package" 2>&1 |
  sed 's/^/  /' || status=$?
((status == 0)) || fail "lintian a trouvé des erreurs ou des avertissements (ci-dessus)"
echo "  (aucune erreur, aucun avertissement)"

contents=$(dpkg-deb -c "$package")
for file in usr/bin/retrosig usr/bin/retrosig-monitor usr/libexec/retrosig/retrosig-service \
  usr/lib/udev/rules.d/60-retrosig-vm110.rules \
  usr/share/applications/retrosig.desktop usr/share/icons/hicolor/scalable/apps/retrosig.svg \
  usr/lib/systemd/system/retrosig.service usr/share/man/man1/retrosig.1.gz \
  usr/share/man/man1/retrosig-monitor.1.gz usr/share/doc/retrosig/copyright \
  usr/share/doc/retrosig/changelog.gz usr/share/doc/retrosig/examples/reseau.conf; do
  grep -q " \./$file\$" <<<"$contents" || fail "absent du paquet : $file"
done
for script in postinst prerm postrm; do
  dpkg-deb -I "$package" "$script" >/dev/null 2>&1 || fail "script $script absent"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch"

# Hardening, read from the programs themselves: PIE, full RELRO (read-only after relocation,
# resolved at start), canaries, checked libc calls.
for program in bin/retrosig bin/retrosig-monitor libexec/retrosig/retrosig-service; do
  binary=$scratch/usr/$program
  readelf -h "$binary" | grep -q 'Type: *DYN' || fail "$program n'est pas PIE"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program sans RELRO"
  readelf -dW "$binary" | grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' || fail "$program sans bind-now"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program sans protection de pile"
  grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "$program sans _FORTIFY_SOURCE"
done
echo "Durcissement : PIE, RELRO complet, bind-now, protection de pile, _FORTIFY_SOURCE"

# The man pages: groff reads them without a warning, in French, with every option of --help.
if command -v man >/dev/null; then
  for page in retrosig retrosig-monitor; do
    file=$scratch/usr/share/man/man1/$page.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "page $page : $warnings"
  done
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$scratch/usr/share/man/man1/retrosig.1.gz" 2>/dev/null)
  for word in NOM SYNOPSIS OPTIONS FICHIERS 'CODE DE RETOUR' SIGNAUX SERVICE --headless \
    --board --ports --user-folder /var/lib/retrosig; do
    grep -qF -- "$word" <<<"$text" || fail "page retrosig(1) sans « $word »"
  done
  echo "Pages de manuel : retrosig(1), retrosig-monitor(1) lues sans avertissement"
fi

# The unit's exposure as systemd scores it, offline.
if command -v systemd-analyze >/dev/null; then
  unit=$scratch/usr/lib/systemd/system/retrosig.service
  score=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for retrosig.service: \([0-9.]*\) .*/\1/p')
  [[ -n $score ]] || fail "systemd-analyze security n'a pas noté l'unité"
  awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' ||
    fail "exposition du service $score, au-delà de 2.0"
  echo "Service : exposition $score (systemd-analyze security --offline=true)"
fi

# The udev rule, as udev reads it: each rule line matches the board's USB ids and gives the
# node to plugdev in mode 0660 and to the seat; one for usbfs, one for hidraw.
rules=$scratch/usr/lib/udev/rules.d/60-retrosig-vm110.rules
for subsystem in usb hidraw; do
  line=$(grep -v '^#' "$rules" | grep -F "SUBSYSTEM==\"$subsystem\"") ||
    fail "règle udev sans SUBSYSTEM==\"$subsystem\""
  for key in 'idVendor}=="10cf"' 'idProduct}=="550[0-3]"' 'GROUP="plugdev"' 'MODE="0660"' \
    'TAG+="uaccess"'; do
    grep -qF -- "$key" <<<"$line" || fail "règle udev $subsystem sans $key"
  done
done
echo "Règle udev : usb et hidraw de la carte au groupe plugdev (0660) et au poste (uaccess)"
