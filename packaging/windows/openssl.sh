#!/usr/bin/env bash
# OpenSSL for Windows x86_64 (libssl and libcrypto as DLLs, no programs), built with mingw-w64
# from Debian's own openssl source package and kept in the cache folder beside the Windows Qt
# (packaging/windows/qt.sh says where). libmosquitto's TLS is built against it. Prints its
# folder on its last line. About a quarter of an hour on a busy machine; nothing to do on a
# warm cache.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD

source "$tree/packaging/windows/sources.sh"
cache_root=$(windows_cache_root)

compiler=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion 2>/dev/null || true)
if [[ -z $compiler ]]; then
  echo "[openssl-windows] Il manque gcc-mingw-w64-x86-64 : lancez tools/packages.sh" >&2
  exit 1
fi
# Only what a TLS client needs: no engines, no loadable modules (the legacy ciphers stay out),
# no programs, no tests.
configure=(mingw64 --cross-compile-prefix=x86_64-w64-mingw32- shared no-engine no-module
  no-legacy no-tests no-ui-console)
key=$(printf '%s\n' "$compiler" "${configure[@]}" "$(cat "$0")" | sha256sum | cut -c1-10)
# Nothing on the build machine links it, so the version is the newest the archive serves when
# it is first built (its folder's VERSION.txt says which); a new one is built when this script
# changes, or the cached one is deleted.
prefix=$cache_root/openssl-mingw64-$key

build() {
  rm -rf "$prefix" "$work"/openssl*
  local source_dir version
  version=$(debian_source openssl "" "$work" | tail -1)
  source_dir=$(find "$work" -maxdepth 1 -type d -name 'openssl-*' | head -1)
  cd "$source_dir"
  # The posix-thread compiler, as every other part of the program; Windows' own threads in
  # the library itself. The settings folder is a path on the Windows machine; the program
  # gives its certificate authorities itself, so nothing is read from there.
  CC=gcc-posix ./Configure "${configure[@]}" --prefix="$prefix" --libdir=lib \
    --openssldir=C:/retrosig-ssl
  nice -n 10 make -j2 build_libs
  make install_dev install_runtime_libs
  # Apache License 2.0: its text goes with the DLLs.
  mkdir -p "$prefix/share/licences"
  cp LICENSE.txt "$prefix/share/licences/OpenSSL-Apache-2.0.txt"
  echo "$version" >"$prefix/VERSION.txt"
}
windows_cached openssl-windows "OpenSSL pour Windows x86_64" "$prefix" build
