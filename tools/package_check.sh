#!/usr/bin/env bash
# Builds the Debian package from build/, checks it (packaging/check_deb.sh: lintian, files,
# hardening, man pages, service sandbox, udev rule) and that it installs and runs. As root (CI)
# it really installs it with apt-get, runs `retrosig --version`, then removes it again;
# otherwise it only unpacks it into a scratch folder and runs the programs from there.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -f build/retrosig_*.deb
log=build/cpack.log
if ! (cd build && cpack -G DEB) >"$log" 2>&1; then
  cat "$log" >&2
  echo "cpack n'a pas pu construire le paquet Debian (sortie ci-dessus, aussi dans $log)." >&2
  exit 1
fi
package=$(ls build/retrosig_*.deb)
echo "Paquet : $package"
# The libraries the programs link are read from the binaries (dpkg-shlibdeps); those loaded
# at first use (hidapi, libmosquitto) are listed by hand in packaging/CMakeLists.txt. A
# package without them installs fine and then does not start, or fails at its first use.
depends=$(dpkg-deb -f "$package" Depends)
echo "Dépendances : $depends"
for library in libqt6core6 libqt6widgets6 libqt6serialport6 libmosquitto1 libc6; do
  [[ $depends == *"$library"* ]] || { echo "Dépendance absente du paquet : $library" >&2; exit 1; }
done
# lintian, the files, hardening, man pages, the service's sandbox score, the udev rule.
packaging/check_deb.sh "$package"

if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "./$package" >/dev/null
  trap 'apt-get remove -y -qq retrosig >/dev/null' EXIT
  env -u DISPLAY -u QT_QPA_PLATFORM retrosig --version
  command -v retrosig-monitor >/dev/null
  # The headless service: its unit, its user in the serial and USB groups, its directory.
  unit=$(ls /lib/systemd/system/retrosig.service /usr/lib/systemd/system/retrosig.service \
    2>/dev/null | head -1)
  [[ -n $unit ]] || { echo "Service non installé : retrosig.service" >&2; exit 1; }
  getent passwd retrosig >/dev/null || { echo "Utilisateur retrosig absent" >&2; exit 1; }
  for group in dialout plugdev; do
    id -nG retrosig | tr ' ' '\n' | grep -qx "$group" ||
      { echo "L'utilisateur retrosig n'est pas dans le groupe $group" >&2; exit 1; }
  done
  [[ $(stat -c %U /var/lib/retrosig) == retrosig ]] ||
    { echo "/var/lib/retrosig n'appartient pas à retrosig" >&2; exit 1; }
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit"
  else
    echo "(systemd-analyze absent : unité non vérifiée)"
  fi
  # Not enabled by the package.
  if command -v systemctl >/dev/null && systemctl is-enabled retrosig.service >/dev/null 2>&1; then
    echo "Le service est activé par le paquet" >&2
    exit 1
  fi
  # The service's command, with no display, answers: bad settings in an empty folder, status 2.
  status=0
  (cd "$(mktemp -d)" && env -u DISPLAY -u QT_QPA_PLATFORM retrosig --headless 2>/dev/null) ||
    status=$?
  ((status == 2)) || { echo "retrosig --headless : code $status au lieu de 2" >&2; exit 1; }
  # The window itself, headless, with the platform plugin the package pulled in: still
  # running when timeout stops it (124) means it started.
  status=0
  (cd "$(mktemp -d)" && QT_QPA_PLATFORM=offscreen timeout 5 retrosig >/dev/null 2>&1) || status=$?
  if ((status != 124)); then
    echo "Le programme installé ne tient pas (code $status)" >&2
    exit 1
  fi
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  dpkg-deb -x "$package" "$scratch"
  env -u DISPLAY -u QT_QPA_PLATFORM "$scratch/usr/bin/retrosig" --version
  echo "(non root : paquet décompressé seulement, pas installé)"
fi
