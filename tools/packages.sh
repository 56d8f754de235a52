#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when some are missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev libqt6test6 libgl-dev
  libgtest-dev libgmock-dev libhidapi-dev libxcb1-dev libx11-dev x11proto-dev
  libxcb-xtest0-dev libxcb-damage0-dev
  xvfb xauth xdotool x11-utils strace
  fonts-dejavu-core
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
  clang-14 libclang-rt-14-dev
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Paquets manquants (à installer en root) : ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
