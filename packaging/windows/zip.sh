#!/usr/bin/env bash
# The Windows program: retrosig.exe and retrosig-monitor.exe built with mingw-w64 against a Qt
# built for Windows from Debian's source (packaging/windows/qt.sh, cached), hidapi and
# libmosquitto from Debian's source (packaging/windows/hidapi.sh, packaging/windows/mosquitto.sh),
# packed with every DLL and plugin they load in
#   build-windows/retrosig-VERSION-windows-x64.zip
# which runs from any folder of a Windows machine with nothing else installed, and the same as
# a per-user installer beside it (packaging/windows/msi.sh).
#   packaging/windows/zip.sh [QTSERIALPORT_TARBALL]
# The zip's path is printed on the last line. Every DLL a program or plugin of the zip imports
# is either in the zip or part of Windows itself: anything else stops the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD
say() { echo "[zip-windows] $*" >&2; }

started=$SECONDS
qt=$(packaging/windows/qt.sh "$@" | tail -1)
hidapi=$(packaging/windows/hidapi.sh | tail -1)
mosquitto=$(packaging/windows/mosquitto.sh | tail -1)
openssl=$(cat "$mosquitto/OPENSSL.txt")
version=$(sed -n 's/^project(retrosig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=retrosig-$version-windows-x64
build=$tree/build-windows

say "Compilation de retrosig $version pour Windows x86_64 (Qt : $qt)"
export PKG_CONFIG_LIBDIR=$hidapi/lib/pkgconfig:$mosquitto/lib/pkgconfig PKG_CONFIG_PATH=
# hidapi's and libmosquitto's folders join the cross-build's search roots: the toolchain lets
# CMake look for libraries only under those, and would drop the -L that their .pc files give.
"$qt/bin/qt-cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRETROSIG_TESTS=OFF \
  -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="$hidapi;$mosquitto" \
  >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  say "La configuration a échoué (journal ci-dessus)"
  exit 1
}
log=$build/build.log
if ! nice -n 10 cmake --build "$build" -j2 >"$log" 2>&1; then
  grep -E 'error|FAILED' "$log" | head -40 >&2
  say "La compilation a échoué (journal complet : $log)"
  exit 1
fi
# The same warnings as the Linux build (-Wall -Wextra), and none is let through unread.
if grep -q 'warning:' "$log"; then
  grep -A3 'warning:' "$log" >&2
  say "La compilation pour Windows donne des avertissements (ci-dessus) : à corriger"
  exit 1
fi

stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/app/retrosig.exe" "$build/monitor/retrosig-monitor.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Plugins beside the programs, whatever folder the zip is unpacked to.
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$stage/qt.conf"

# Windows' own DLLs, which every Windows 10 and 11 has; any other import must be in the zip.
declare -A windows_dll
for dll in advapi32.dll authz.dll comdlg32.dll d3d11.dll d3d9.dll dwmapi.dll dxgi.dll gdi32.dll \
  imm32.dll kernel32.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll \
  shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll wtsapi32.dll ws2_32.dll \
  mpr.dll comctl32.dll dwrite.dll d2d1.dll crypt32.dll bcrypt.dll ntdll.dll shcore.dll dcomp.dll \
  winspool.drv propsys.dll rpcrt4.dll secur32.dll cfgmgr32.dll hid.dll d3d12.dll d3dcompiler_47.dll; do
  windows_dll[$dll]=1
done
runtime_dirs=("$qt/bin" "$mosquitto/bin" "$openssl/bin"
  "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
  "$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-file-name=libwinpthread-1.dll)")")
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'; }
pending=("$stage"/*.exe "$stage"/*/*.dll)
while ((${#pending[@]})); do
  binary=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(imports "$binary"); do
    lower=${dll,,}
    [[ -n ${windows_dll[$lower]:-} || $lower == api-ms-win-* ]] && continue
    [[ -e $stage/$dll ]] && continue
    found=""
    for folder in "${runtime_dirs[@]}"; do
      [[ -e $folder/$dll ]] && found=$folder/$dll && break
    done
    if [[ -z $found ]]; then
      say "$(basename "$binary") importe $dll, qui n'est ni dans le zip ni une DLL de Windows"
      exit 1
    fi
    cp "$found" "$stage/"
    pending+=("$stage/$dll")
  done
done
# Nothing may point back at the build machine: every import of every program and DLL, read
# again once the copies are done, is Windows' own or a DLL at the zip's top, where Windows looks
# first, never a path (into /usr, the build folder or the cache); and no Qt plugin path outside
# the zip (qt.conf above overrides the one built into Qt6Core.dll).
for binary in "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll; do
  for dll in $(imports "$binary"); do
    lower=${dll,,}
    [[ -n ${windows_dll[$lower]:-} || $lower == api-ms-win-* ]] && continue
    if [[ $dll == */* || $dll == *\\* || ! -f $stage/$dll ]]; then
      say "$(basename "$binary") importe $dll, qui ne se trouverait pas dans le dossier du zip"
      exit 1
    fi
  done
done
# The broker link is libmosquitto's DLL, not left out of the program.
if ! imports "$stage/retrosig.exe" | grep -qx libmosquitto.dll; then
  say "retrosig.exe n'importe pas libmosquitto.dll : MQTT manquerait dans le zip"
  exit 1
fi

# TLS is libmosquitto's, through OpenSSL's DLLs.
for dll in libssl-3-x64.dll libcrypto-3-x64.dll; do
  [[ -f $stage/$dll ]] || { say "$dll manque : libmosquitto.dll serait sans TLS"; exit 1; }
done

# Qt is under the LGPL 3, GCC's runtime under the GPL 3 with its runtime exception,
# libmosquitto under the EPL 2.0 and the EDL 1.0, OpenSSL under the Apache License 2.0: their
# texts go with the DLLs (LISEZMOI.txt says what comes from where).
mkdir -p "$stage/licences"
cp /usr/share/common-licenses/LGPL-3 "$stage/licences/LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/licences/GPL-3.txt"
cp "$mosquitto"/share/licences/* "$openssl"/share/licences/* "$stage/licences/"
# mqtts:// without --mqtt-ca checks the broker against Debian's bundle of authorities
# (ca-certificates, MPL 2.0), which OpenSSL can read where Windows' own store it cannot.
mkdir -p "$stage/certificats"
cp /etc/ssl/certs/ca-certificates.crt "$stage/certificats/ca-certificates.crt"
cp /usr/share/common-licenses/MPL-2.0 "$stage/licences/ca-certificates-MPL-2.0.txt"
sed "s/@OPENSSL_VERSION@/$(cut -d- -f1 "$openssl/VERSION.txt")/" \
  "$tree/packaging/windows/LISEZMOI.txt" >"$stage/LISEZMOI.txt"

# The programs and DLLs without their symbol tables: nothing on a user's machine reads them.
zip_size() {
  rm -f "$build/$name.zip"
  (cd "$build" && cmake -E tar cf "$name.zip" --format=zip "$name")
  echo $(($(stat -c %s "$build/$name.zip") / 1024))
}
before=$(zip_size)
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
after=$(zip_size)
say "$name.zip : $((after / 1024)) Mo ($after Kio ; $before Kio avant le retrait des symboles)," \
  "$(find "$stage" -type f | wc -l) fichiers, construit en $((SECONDS - started)) s"
# The same folder as a per-user installer, beside the zip.
packaging/windows/msi.sh "$stage" >/dev/null
echo "$build/$name.zip"
