#!/usr/bin/env bash
# The Windows side, cross-compiled with Debian's mingw-w64: the Qt-free core and the Windows
# backends (GetAsyncKeyState, the maker's DLL loaded at run time, COMn names). 32-bit is the
# build the maker's DLL needs; the 64-bit build also runs the core's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=tools/mingw/i686.cmake \
  -DRETROSIG_CORE_ONLY=ON -DRETROSIG_TESTS=OFF >/dev/null
cmake --build build-win32 -j"$(nproc)"

cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=tools/mingw/x86_64.cmake \
  -DRETROSIG_CORE_ONLY=ON >/dev/null
cmake --build build-win64 -j"$(nproc)"
# A Wine prefix of our own, made before the tests so that two of them never race to make it.
export WINEPREFIX="$PWD/build-win64/wine"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
ctest --test-dir build-win64 --output-on-failure -j2 --timeout 300
