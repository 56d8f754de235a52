#!/usr/bin/env bash
# hidapi for Windows x86_64 (its Windows HID backend, a static library), built with mingw-w64
# from Debian's own hidapi source package, the version the Linux build links, and kept in the
# cache folder beside the Windows Qt (packaging/windows/qt.sh says where). Prints its folder on its
# last line. Seconds to build; nothing to do on a warm cache.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD

source "$tree/packaging/windows/sources.sh"
cache_root=$(windows_cache_root)

say() { echo "[hidapi-windows] $*" >&2; }
version=$(dpkg-query -W -f='${Version}' "libhidapi-dev:$(dpkg --print-architecture)" 2>/dev/null || true)
compiler=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion 2>/dev/null || true)
if [[ -z $version || -z $compiler ]]; then
  say "Il manque libhidapi-dev ou gcc-mingw-w64-x86-64 : lancez tools/packages.sh"
  exit 1
fi
toolchain=$(cat "$tree/cmake/toolchains/mingw-x86_64.cmake")
key=$(printf '%s\n' "$version" "$compiler" "$toolchain" | sha256sum | cut -c1-10)
prefix=$cache_root/hidapi-${version%%-*}-mingw64-$key

build() {
  rm -rf "$prefix" "$work"/hidapi* "$work/build"
  debian_source hidapi "$version" "$work"
  source_dir=$(find "$work" -maxdepth 1 -type d -name 'hidapi-*' | head -1)
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/toolchains/mingw-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DHIDAPI_WITH_TESTS=OFF -DHIDAPI_BUILD_HIDTEST=OFF
  nice -n 10 cmake --build "$work/build" -j2
  cmake --install "$work/build"
}
windows_cached hidapi-windows "hidapi $version pour Windows x86_64" "$prefix" build
