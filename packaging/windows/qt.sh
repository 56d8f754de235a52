#!/usr/bin/env bash
# Qt 6.4.2 for Windows x86_64 (mingw-w64, posix threads), built from Debian's qt6-base source
# package, with Qt Serial Port 6.4.2 from its upstream tarball, installed in a cache folder
# outside every tree and reused by every later run (CI included).
#   packaging/windows/qt.sh [QTSERIALPORT_TARBALL]
# Prints the installed Qt's folder on its last line. The cache root is $RETROSIG_CACHE, else
# /var/cache/retrosig when writable, else ~/.cache/retrosig. The folder's name holds the version
# and a hash of everything that shapes the build (options, toolchain, source versions): change
# one and a new Qt is built beside the old one.
# About an hour of CPU on an empty cache; nothing to do on a warm one.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD

qt_version=6.4.2
source "$tree/packaging/windows/sources.sh"
# Beside the tree, or given on the command line.
serialport_tarball=${1:-$(serialport_tarball "$tree")}
serialport_sha256=682626d3ae07074df0f707dab880f1eab1c133a04d5bed688a3ec63af305ae89

cache_root=$(windows_cache_root)

# Only what the tool needs: Core, Gui, Widgets, Test, the qwindows plugin and the styles.
# The +dfsg source has no src/3rdparty/wintab (hence no tablet events), and with OpenGL off
# Qt 6.4.2's qwindowswindow.cpp only compiles without dynamic GL.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_network=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
)
# Qt's CMake files keep the toolchain's path: it lives in the cache beside the Qt it built.
toolchain='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)'
# The build machine's own package: an arm64 one installed beside it (the arm64 check) has a
# version line of its own.
host_qt=$(dpkg-query -W -f='${Version}' "qt6-base-dev:$(dpkg --print-architecture)" 2>/dev/null || true)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || true)
if [[ -z $host_qt || -z $compiler ]]; then
  echo "Il manque qt6-base-dev ou g++-mingw-w64-x86-64 : lancez tools/packages.sh" >&2
  exit 1
fi
key=$(printf '%s\n' "${options[@]}" "$toolchain" "$host_qt" "$compiler" "$serialport_sha256" |
  sha256sum | cut -c1-10)
prefix=$cache_root/qt-$qt_version-mingw64-$key

say() { echo "[qt-windows] $*" >&2; }

build() {
  if [[ ! -r $serialport_tarball ]]; then
    say "Il manque la source de Qt Serial Port $qt_version : $serialport_tarball introuvable."
    say "Donnez son chemin : packaging/windows/qt.sh CHEMIN/qtserialport-everywhere-src-$qt_version.tar.xz"
    say "(archive amont du module, étiquette v$qt_version, sur le site de téléchargement de Qt)"
    exit 1
  fi
  if [[ $(sha256sum <"$serialport_tarball" | cut -d' ' -f1) != "$serialport_sha256" ]]; then
    say "$serialport_tarball n'est pas l'archive attendue de Qt Serial Port $qt_version (sha256)"
    exit 1
  fi
  # A build that was stopped (machine shut down, job killed) goes on from where it was: the
  # work folder is kept until the install is complete.
  rm -rf "$prefix"
  [[ -e $work/qtbase/build.ninja ]] && say "Reprise de la construction interrompue de $work"
  local started=$SECONDS load source_dir=$work/qt6-base-${host_qt%-*}
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  if [[ ! -e $source_dir/.retrosig-unpacked ]]; then
    rm -rf "$source_dir" "$work"/qt6-base_*
    debian_source qt6-base "$host_qt" "$work"
    touch "$source_dir/.retrosig-unpacked"
  fi
  printf '%s\n' "$toolchain" >"$work/mingw64.cmake"
  mkdir -p "$prefix"
  cp "$work/mingw64.cmake" "$prefix/mingw64.cmake"
  # Nothing from the build machine's own libraries: Qt uses its bundled copies.
  export PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH=
  cmake -S "$source_dir" -B "$work/qtbase" -G Ninja "${options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix"
  nice -n 15 cmake --build "$work/qtbase" -j2
  cmake --install "$work/qtbase"
  rm -rf "$work/serialport-src"
  mkdir -p "$work/serialport-src"
  tar -xJf "$serialport_tarball" -C "$work/serialport-src" --strip-components=1
  "$prefix/bin/qt-cmake" -S "$work/serialport-src" -B "$work/serialport" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  nice -n 15 cmake --build "$work/serialport" -j2
  cmake --install "$work/serialport"
  # CPU time of every compiler this build ran, from this shell's own counters (read here: a
  # command substitution's subshell has children of its own).
  local wall=$((SECONDS - started)) cpu
  times >"$work/times.txt"
  cpu=$(tail -1 "$work/times.txt" | awk '{
    split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
  {
    echo "Qt $qt_version pour Windows x86_64 et Qt Serial Port, construits le $(date -u '+%F %H:%M UTC')"
    echo "durée : $((wall / 60)) min $((wall % 60)) s (configuration comprise), processeur : $((cpu / 60)) min"
    echo "charge au départ : $load, processeurs : $(nproc), installé : $(du -sm "$prefix" | cut -f1) Mo"
    printf 'options :'; printf ' %s' "${options[@]}"; echo
  } >"$prefix/BUILD-INFO.txt"
}
# About an hour of CPU: its log says how far it is.
windows_cached qt-windows "Qt $qt_version pour Windows x86_64 (mingw-w64, threads posix)" \
  "$prefix" build
