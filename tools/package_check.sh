#!/usr/bin/env bash
# Builds the Debian package from build/ and checks that it installs and runs. As root (CI) it
# really installs it with apt-get, runs `retrosig --version`, then removes it again; otherwise
# it only unpacks it into a scratch folder and runs the programs from there.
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
# The libraries the programs link are read from the binaries (dpkg-shlibdeps), not listed by
# hand: a package without them installs fine and then does not start.
depends=$(dpkg-deb -f "$package" Depends)
echo "Dépendances : $depends"
for library in libqt6core6 libqt6widgets6 libqt6serialport6 libc6; do
  [[ $depends == *"$library"* ]] || { echo "Dépendance absente du paquet : $library" >&2; exit 1; }
done
contents=$(dpkg-deb -c "$package")
for file in usr/bin/retrosig usr/bin/retrosig-monitor usr/lib/udev/rules.d/60-retrosig-vm110.rules \
  usr/share/applications/retrosig.desktop usr/share/icons/hicolor/scalable/apps/retrosig.svg; do
  grep -q " \./$file\$" <<<"$contents" || { echo "Absent du paquet : $file" >&2; exit 1; }
done

if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "./$package" >/dev/null
  trap 'apt-get remove -y -qq retrosig >/dev/null' EXIT
  env -u DISPLAY -u QT_QPA_PLATFORM retrosig --version
  command -v retrosig-monitor >/dev/null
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
