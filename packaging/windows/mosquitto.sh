#!/usr/bin/env bash
# libmosquitto for Windows x86_64 (the MQTT client library alone, as a DLL), built with
# mingw-w64 from Debian's own mosquitto source package, the version the Linux build links, and
# kept in the cache folder beside the Windows Qt (packaging/windows/qt.sh says where). Prints its
# folder on its last line. Seconds to build; nothing to do on a warm cache.
# With TLS, against the OpenSSL packaging/windows/openssl.sh builds from Debian's source.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD

source "$tree/packaging/windows/sources.sh"
cache_root=$(windows_cache_root)

say() { echo "[mosquitto-windows] $*" >&2; }
version=$(dpkg-query -W -f='${Version}' "libmosquitto-dev:$(dpkg --print-architecture)" 2>/dev/null || true)
compiler=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion 2>/dev/null || true)
if [[ -z $version || -z $compiler ]]; then
  say "Il manque libmosquitto-dev ou gcc-mingw-w64-x86-64 : lancez tools/packages.sh"
  exit 1
fi
openssl=$("$tree/packaging/windows/openssl.sh" | tail -1)
toolchain=$(cat "$tree/cmake/toolchains/mingw-x86_64.cmake")
# The script itself is in the key: its patches and options make the library; so is the
# OpenSSL it links, by its folder's name.
key=$(printf '%s\n' "$version" "$compiler" "$toolchain" "$(cat "$0")" "$openssl" | sha256sum |
  cut -c1-10)
prefix=$cache_root/mosquitto-${version%%-*}-mingw64-$key

build() {
  rm -rf "$prefix" "$work"/mosquitto* "$work/build"
  debian_source mosquitto "$version" "$work"
  source_dir=$(find "$work" -maxdepth 1 -type d -name 'mosquitto-*' | head -1)
  # On WIN32 the threading block links a pthreads-win32 from a fixed C:\pthreads folder, which
  # only an MSVC build has; the posix-thread mingw-w64 has its own pthread library, which the
  # block's other branch finds like any Unix's.
  sed -i -e 's/^\tif (WIN32)$/\tif (MSVC)/' -e 's/^\telse (WIN32)$/\telse (MSVC)/' \
    -e 's/^\tendif (WIN32)$/\tendif (MSVC)/' "$source_dir/CMakeLists.txt"
  grep -q $'^\tif (MSVC)$' "$source_dir/CMakeLists.txt" || {
    echo "CMakeLists.txt de mosquitto : bloc des threads non trouvé" >&2
    return 1
  }
  # Our OpenSSL has no console prompts (no-ui-console): the prompt for a client key's
  # passphrase, which the station never uses, becomes OpenSSL's silent one.
  sed -i 's/UI_OpenSSL()/UI_null()/g' "$source_dir/lib/net_mosq.c"
  grep -q 'UI_null()' "$source_dir/lib/net_mosq.c" || {
    echo "net_mosq.c de mosquitto : appel UI_OpenSSL non trouvé" >&2
    return 1
  }
  # Threading stays on: the station publishes from its own thread while the connection's
  # thread runs the loop. TLS against our OpenSSL, named file by file (under the names CMake
  # gives them for MinGW): the toolchain lets CMake search only the compiler's own folder.
  # No SOCKS nor SRV.
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/toolchains/mingw-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DWITH_TLS=ON -DWITH_TLS_PSK=OFF -DWITH_EC=ON -DWITH_SOCKS=OFF -DWITH_SRV=OFF \
    -DOPENSSL_ROOT_DIR="$openssl" -DOPENSSL_INCLUDE_DIR="$openssl/include" \
    -DLIB_EAY="$openssl/lib/libcrypto.dll.a" -DSSL_EAY="$openssl/lib/libssl.dll.a" \
    -DWITH_THREADING=ON -DWITH_CJSON=OFF -DWITH_BROKER=OFF -DWITH_CLIENTS=OFF -DWITH_APPS=OFF \
    -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_STATIC_LIBRARIES=OFF
  nice -n 10 cmake --build "$work/build" -j2
  cmake --install "$work/build"
  # Its install rule names no destination for the DLL's import library, so it is left out;
  # the programs link through it. No C++ wrapper is built: its .pc file goes.
  cp "$work/build/lib/libmosquitto.dll.a" "$prefix/lib/"
  rm "$prefix/lib/pkgconfig/libmosquittopp.pc"
  # The library is under the EPL 2.0 and the EDL 1.0: their texts go with the DLL.
  mkdir -p "$prefix/share/licences"
  cp "$source_dir/epl-v20" "$prefix/share/licences/mosquitto-EPL-2.0.txt"
  cp "$source_dir/edl-v10" "$prefix/share/licences/mosquitto-EDL-1.0.txt"
  # Its DLL imports OpenSSL's: the zip finds them here too.
  echo "$openssl" >"$prefix/OPENSSL.txt"
}
windows_cached mosquitto-windows "libmosquitto $version pour Windows x86_64" "$prefix" build
