#!/usr/bin/env bash
# Installs the Debian 12 packages retrosig needs, when some are missing.
#   tools/packages.sh build   what building and running the tool needs (tools/demo.sh)
#   tools/packages.sh suite   that, plus what the plain test suite adds (tools/test.sh)
#   tools/packages.sh         that, plus what every other check adds (tools/test.sh --tout)
#   tools/packages.sh windows the full set, plus what building the Windows program adds
#   tools/packages.sh SET --list   only prints the set's package names
# Installing needs root (apt-get); nothing else in the build or the tests does. With every
# package present, it does nothing and needs no root.
set -euo pipefail

build_and_run=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev libqt6test6 libgl-dev
  libgtest-dev libgmock-dev libhidapi-dev libxcb1-dev libxcb-xinput-dev libx11-dev x11proto-dev
  libxcb-xtest0-dev libxcb-damage0-dev libmosquitto-dev
  fonts-dejavu-core
)
# The end-to-end tests: Xvfb, X input, process and descriptor checks, a broker and its
# clients, and a certificate authority made for TLS.
suite_tests=(
  xvfb xauth xdotool x11-utils strace procps mosquitto mosquitto-clients openssl
)
# The Debian package check (cpack needs file and dpkg-shlibdeps; lintian, man for the man
# pages, systemd-analyze for the service), the Windows cross-build under Wine, and the fuzzer.
other_checks=(
  file dpkg-dev lintian man-db systemd
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
  clang-14 libclang-rt-14-dev
)

# The Windows program (tools/windows_e2e.sh): Qt and hidapi for Windows are built with Ninja
# from Debian's source packages, which dpkg-dev unpacks.
windows=(ninja-build dpkg-dev)

# The arm64 (Raspberry Pi) cross-build, its tests under qemu and its package
# (tools/arm64_check.sh): the build machine's tools, and the libraries from Debian's arm64
# multiarch packages (the -dev libraries of the build set, for arm64). Qt's code generators
# (moc, uic, rcc) stay the amd64 ones.
arm64_host=(crossbuild-essential-arm64 qemu-user-static xvfb xauth xdotool file dpkg-dev lintian
  man-db systemd)
arm64_libraries=(qt6-base-dev qt6-serialport-dev libqt6test6 libgl-dev libgtest-dev libgmock-dev
  libhidapi-dev libxcb1-dev libx11-dev libxcb-xtest0-dev libxcb-damage0-dev libxcb-xinput-dev
  libmosquitto-dev)

case "${1:-all}" in
  build) packages=("${build_and_run[@]}") what="construction et lancement" ;;
  suite) packages=("${build_and_run[@]}" "${suite_tests[@]}") what="construction et tests" ;;
  all)
    packages=("${build_and_run[@]}" "${suite_tests[@]}" "${other_checks[@]}")
    what="construction et toutes les vérifications"
    ;;
  windows)
    packages=("${build_and_run[@]}" "${suite_tests[@]}" "${other_checks[@]}" "${windows[@]}")
    what="programme Windows"
    ;;
  arm64)
    packages=("${build_and_run[@]}" "${arm64_host[@]}" "${arm64_libraries[@]/%/:arm64}")
    what="compilation croisée arm64"
    ;;
  *) echo "Utilisation : tools/packages.sh [build|suite|all|windows|arm64]" >&2; exit 2 ;;
esac

if [[ ${2:-} == --list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# Installed for this machine's architecture (or for all), or for the one a name asks for
# (qt6-base-dev:arm64): a machine that also builds for another one has entries for both.
native=$(dpkg --print-architecture)
present() {
  local name=${1%%:*} arch=$native
  [[ $1 == *:* ]] && arch=${1#*:}
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
    grep -qE "^($arch|all) install ok installed\$"
}
missing=()
for package in "${packages[@]}"; do
  present "$package" || missing+=("$package")
done
((${#missing[@]})) || exit 0

if [[ $(id -u) -ne 0 ]]; then
  cat >&2 <<MESSAGE
Il manque des paquets Debian ($what) : ${missing[*]}
Les installer demande les droits root, et c'est la seule chose qui en demande : lancez
  sudo $0 ${1:-}
(ou en root : apt-get install ${missing[*]}), puis relancez cette commande en utilisateur.
MESSAGE
  exit 1
fi

if [[ ${1:-} == arm64 ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
echo "Installation des paquets Debian ($what) : ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
if ! { apt-get -o DPkg::Lock::Timeout=600 update -q &&
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"; } \
  >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "L'installation des paquets a échoué (fin du journal apt ci-dessus)." >&2
  exit 1
fi
# apt's own summary: "N newly installed, ..." and "Need to get X MB of archives."
installed=$(sed -n 's/^[0-9]* upgraded, \([0-9]*\) newly installed.*/\1/p' "$log" | tail -1)
download=$(sed -n 's/^Need to get \([0-9.,]* [kMG]\{0,1\}B\).* of archives.*/\1/p' "$log" | tail -1)
echo "Installés : ${installed:-?} paquets (dépendances comprises), téléchargés : ${download:-0 B}"
