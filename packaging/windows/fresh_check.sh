#!/usr/bin/env bash
# The Windows stage as a new machine runs it: a bare Debian 12 root (git and ca-certificates
# only) gets a clone of the commit under test and Qt Serial Port's source, then runs
# packaging/windows/e2e.sh in an empty environment with an empty cache: the packages, Qt for
# Windows built from Debian's source, hidapi, libmosquitto, the zip, and the tests under Wine
# and Xvfb.
# Prints each step's time and the CPU the whole took. About an hour on 2 idle cores.
# Needs root (debootstrap, mounts, chroot). Logs stay in /var/tmp/retrosig-windows-fresh.
# Usage: packaging/windows/fresh_check.sh [COMMIT] [QTSERIALPORT_TARBALL]
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
source "$repo/tools/bare_root.sh"
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
source "$repo/packaging/windows/sources.sh"
tarball=${2:-$(serialport_tarball "$repo")}
[[ -r $tarball ]] || { echo "Source de Qt Serial Port 6.4.2 introuvable : donnez son chemin" >&2; exit 1; }
tarball=$(realpath "$tarball")

if [[ $(id -u) -ne 0 ]]; then
  echo "packaging/windows/fresh_check.sh construit une racine Debian (debootstrap, montages, chroot) : lancez-le en root." >&2
  exit 1
fi
if [[ -z ${RETROSIG_FRESH_NS:-} ]]; then
  RETROSIG_FRESH_NS=1 exec unshare --mount --propagation private "$0" "$commit" "$tarball"
fi

logs=/var/tmp/retrosig-windows-fresh
mkdir -p "$logs" /var/cache/retrosig-fresh
work=$(mktemp -d /var/tmp/retrosig-windows-fresh.XXXXXX)
root=$work/root
mounted=()
cleanup() {
  local status=$? pids i
  set +e
  mapfile -t pids < <(bare_root_pids "$root")
  ((${#pids[@]})) && kill -KILL "${pids[@]}" 2>/dev/null
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
  done
  [[ -z $(findmnt -rn -o TARGET | grep -F "$work" || true) ]] && rm -rf "$work"
  ((status == 0)) || echo "ÉCHEC de packaging/windows/fresh_check.sh (journaux : $logs)" >&2
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bare_root_copy "$(bare_root_tar /var/cache/retrosig-fresh "$logs/debootstrap.log")" "$root"
git clone -q --no-checkout "$repo" "$root/srv/retrosig"
git -C "$root/srv/retrosig" checkout -q --detach "$commit"
mkdir -p "$root/srv/shared/third_party"
cp "$tarball" "$root/srv/shared/third_party/"
echo "Commit : $(git -C "$root/srv/retrosig" log -1 --format='%h %s')"

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
started=$SECONDS
chroot "$root" env -i PATH="$path" HOME=/root apt-get -q update >"$logs/apt-update.log" 2>&1 ||
  { tail "$logs/apt-update.log" >&2; exit 1; }
if ! chroot "$root" env -i PATH="$path" HOME=/root \
  bash -c 'cd /srv/retrosig && packaging/windows/e2e.sh' >"$logs/windows-e2e.log" 2>&1; then
  tail -60 "$logs/windows-e2e.log" >&2
  exit 1
fi
grep -E '^(== |\[qt-windows\]|\[zip-windows\]|\[hidapi-windows\]|\[mosquitto-windows\]|\[openssl-windows\]|\[msi-windows\]|ok: |note: |PASS)' "$logs/windows-e2e.log" || true
# Not in a command substitution: a subshell's `times` knows none of this shell's children.
times >"$logs/times.txt"
echo "Étape Windows sur racine nue, cache vide : $((SECONDS - started)) s ; CPU (utilisateur" \
  "système) de ce qu'elle a lancé : $(tail -1 "$logs/times.txt") ; charge à la fin :" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
