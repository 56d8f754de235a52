#!/usr/bin/env bash
# The arm64 side (a Raspberry Pi on 64-bit Debian or Raspberry Pi OS), cross-built here with
# Debian's multiarch packages and tested under qemu-user-static: installs what is missing (as
# root), builds everything in build-arm64/ with cmake/toolchains/aarch64-linux-gnu.cmake, runs the tests
# under the emulator, then builds and checks retrosig_<version>_arm64.deb.
# Exit status: 0 all ran and passed; 1 a build, a test or the package failed; 2 packages
# missing and not root, or an arm64 package not to be had; 3 no working arm64 emulation.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-arm64
mkdir -p "$build"

# The cross toolchain, qemu and the arm64 libraries (Debian multiarch), when some are missing;
# apt names an arm64 package it cannot find.
tools/packages.sh arm64 || exit 2

# Emulation: the arm64 dynamic loader must run under qemu before anything is built for it.
qemu=$(command -v qemu-aarch64-static || true)
if [[ -z $qemu ]]; then
  echo "Émulation arm64 impossible : qemu-aarch64-static est absent (paquet qemu-user-static)." >&2
  echo "Aucun test arm64 n'a été lancé." >&2
  exit 3
fi
if ! "$qemu" /lib/ld-linux-aarch64.so.1 --version >/dev/null 2>&1; then
  echo "Émulation arm64 impossible : qemu-aarch64-static ne lance pas le chargeur arm64" \
    "(/lib/ld-linux-aarch64.so.1, paquet libc6:arm64)." >&2
  echo "Aucun test arm64 n'a été lancé." >&2
  exit 3
fi
# binfmt lets an arm64 program started by path (a test's child process) run under qemu too;
# qemu-user-static's rule is registered here when the machine has not done it at boot.
binfmt=/proc/sys/fs/binfmt_misc
if [[ $(id -u) -eq 0 && ! -e $binfmt/qemu-aarch64 && -r /usr/lib/binfmt.d/qemu-aarch64.conf ]]; then
  [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
  [[ -w $binfmt/register ]] && cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register" 2>/dev/null || true
fi
if [[ -r /proc/sys/fs/binfmt_misc/qemu-aarch64 ]] &&
  grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64; then
  echo "Émulation arm64 : $qemu (binfmt actif)"
else
  # The tests never rely on it: CTest and the test scripts put the emulator in front.
  echo "Émulation arm64 : $qemu (binfmt inactif : l'émulateur est appelé explicitement)"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
stage_start=$SECONDS
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)"
is_arm64() { readelf -h "$1" 2>/dev/null | grep -q 'Machine: *AArch64'; }
is_arm64 "$build/app/retrosig" ||
  { echo "$build/app/retrosig n'est pas un programme arm64" >&2; exit 1; }
echo "== compilation croisée arm64 : $((SECONDS - stage_start)) s"

"$qemu" "$build/app/retrosig" --version

# Tests that need Xvfb (the end-to-end runs: real X input against ceilings sized for a
# native program, strace on the tool's descriptors) and the bench's smoke run (it would time
# the emulator) stay on the build machine; they are named here.
stage_start=$SECONDS
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
echo "Tests laissés à amd64 (Xvfb ou banc de mesure, non lancés ici) :"
ctest --test-dir "$build" -N -L 'xvfb|bench' | sed -n 's/^ *Test *#[0-9]*: /  /p'
# The root-only lock-file test asks the kernel which process holds the device through another
# process's /proc/PID/fd; under qemu-user its verdict differs (not yet understood), so it runs
# in the amd64 suites only.
echo "  serial: QtSerialLinkOpen.ALockFileHoldsThePortOnlyWhenItsProcessHasTheDevice (émulateur)"
# The MQTT end-to-end run restarts its broker under a service whose module answers within
# 0.1 s: it runs alone, after the others, so that the emulator's pace is not shared.
GTEST_FILTER='-QtSerialLinkOpen.ALockFileHoldsThePortOnlyWhenItsProcessHasTheDevice' \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 --timeout 900 -LE 'xvfb|bench' \
  -E '^e2e_mqtt_run$'
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 900 -R '^e2e_mqtt_run$'
echo "== tests arm64 sous qemu : $((SECONDS - stage_start)) s"

# The package, with its dependencies computed from the arm64 libraries.
rm -f "$build"/retrosig_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
package=$(ls "$build"/retrosig_*_arm64.deb)
echo "Paquet : $package"
info=$(dpkg-deb -I "$package")
grep -qx ' Architecture: arm64' <<<"$info" ||
  { echo "Le paquet n'est pas marqué arm64" >&2; exit 1; }
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
echo "Dépendances : $depends"
for library in libqt6core6 libqt6serialport6 libc6; do
  grep -q "\b$library\b" <<<"$depends" ||
    { echo "Dépendance absente du paquet : $library" >&2; exit 1; }
done
# lintian, the files, hardening, man pages (made by the arm64 programs under the emulator),
# the service's sandbox score, the udev rule.
packaging/check_deb.sh "$package"
# Beside an amd64 package built from the same tree, the same files.
paths() { dpkg-deb -c "$1" | awk '{print $6}' | sort; }
amd64_package=build/$(basename "${package/%_arm64.deb/_amd64.deb}")
if [[ -f $amd64_package ]]; then
  if ! diff <(paths "$amd64_package") <(paths "$package") >&2; then
    echo "Le paquet arm64 n'a pas les mêmes fichiers que $amd64_package" >&2
    exit 1
  fi
  echo "Mêmes fichiers que $amd64_package"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch"
is_arm64 "$scratch/usr/bin/retrosig" ||
  { echo "Le programme du paquet n'est pas arm64" >&2; exit 1; }
# dpkg-shlibdeps picks libraries by the programs' ELF class and machine: every one it used
# must be an arm64 one, never the build machine's.
mkdir "$scratch/debian"
printf 'Source: retrosig\n\nPackage: retrosig\nArchitecture: arm64\n' >"$scratch/debian/control"
found=$(cd "$scratch" && dpkg-shlibdeps -v -O -e usr/bin/retrosig -e usr/bin/retrosig-monitor 2>&1 |
  sed -n 's/.*Library \(.*\) found in \(.*\)/\2/p' | sort -u)
[[ -n $found ]] || { echo "dpkg-shlibdeps n'a trouvé aucune bibliothèque" >&2; exit 1; }
# The arm64 loader itself lives at /lib/ld-linux-aarch64.so.1 (bind-now builds name it).
if grep -v -e '/aarch64-linux-gnu/' -e '/ld-linux-aarch64\.so\.1$' <<<"$found"; then
  echo "Bibliothèques non arm64 ci-dessus prises pour les dépendances" >&2
  exit 1
fi
echo "Bibliothèques arm64 résolues pour les dépendances : $(wc -l <<<"$found")"
env -u DISPLAY "$qemu" "$scratch/usr/bin/retrosig" --version
