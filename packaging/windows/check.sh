#!/usr/bin/env bash
# The Windows side, cross-compiled with Debian's mingw-w64: the Qt-free core and the Windows
# backends (raw keyboard input and GetAsyncKeyState, the maker's DLL loaded at run time, COMn
# names). 32-bit is the build the maker's DLL needs; the 64-bit build also runs the core's and
# the key states' tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEDEBUG=-all

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake \
  -DRETROSIG_CORE_ONLY=ON -DRETROSIG_TESTS=OFF >/dev/null
cmake --build build-win32 -j"$(nproc)"

cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake \
  -DRETROSIG_CORE_ONLY=ON >/dev/null
cmake --build build-win64 -j"$(nproc)"
# A Wine prefix of our own, made before the tests so that two of them never race to make it.
# One per user: Wine 8 keeps in the prefix a link to its maker's private folder under /tmp, so
# a prefix made by root (or anyone else) stops everybody else's wineboot. Wine also refuses a
# prefix another user owns, or one it would make in a folder another user owns: ours is made
# here by us, and made again if the tree was handed to someone else and back.
export WINEPREFIX="$PWD/build-win64/wine-$(id -u)"
wineboot_log="$PWD/build-win64/wineboot-$(id -u).log"
if [ -e "$WINEPREFIX" ] && [ "$(stat -c %u "$WINEPREFIX")" != "$(id -u)" ]; then
  rm -rf "$WINEPREFIX" || {
    echo "Le préfixe Wine $WINEPREFIX appartient à un autre utilisateur et ne peut pas" \
      "être refait : supprimez-le" >&2
    exit 1
  }
fi
mkdir -p "$WINEPREFIX"
if ! /usr/lib/wine/wine64 wineboot --init >"$wineboot_log" 2>&1; then
  cat "$wineboot_log" >&2
  echo "Wine n'a pas pu préparer le préfixe $WINEPREFIX (wineboot a échoué, journal" \
    "ci-dessus et dans $wineboot_log) : les tests Windows ne peuvent pas tourner" >&2
  exit 1
fi
if ctest --test-dir build-win64 --output-on-failure -j2 --timeout 300; then
  exit 0
fi
# Wine 8 now and then trips the build machine's own loader as its process ends, after the
# Windows program has passed every test ("Inconsistency detected by ld.so: dl-fini.c"). That
# is Wine's exit, not the program under test: a test that failed that way and in no other
# way runs once more, and is named. Any other failure stands.
wine_exit_only() {
  local output
  output=$(awk -v start="Test: $1" -v stop="\"$1\" end time:" '
    substr($0, length($0) - length(start) + 1) == start { on = 1 }
    on { print }
    index($0, stop) == 1 { on = 0 }' build-win64/Testing/Temporary/LastTest.log)
  grep -q 'Inconsistency detected by ld.so: dl-fini.c' <<<"$output" &&
    grep -q '^\[  PASSED  \]' <<<"$output" && ! grep -q '^\[  FAILED  \]' <<<"$output"
}
failed=$(sed 's/^[0-9]*://' build-win64/Testing/Temporary/LastTestsFailed.log)
for name in $failed; do
  wine_exit_only "$name" || exit 1
done
echo "Tests passés mais terminés par une erreur de Wine à sa sortie, relancés une fois :" $failed
ctest --test-dir build-win64 --output-on-failure --rerun-failed --timeout 300
