#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# Widgets run on Qt's offscreen platform; the end-to-end tests start their own Xvfb.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir build --output-on-failure -j2 --timeout 300
echo "== suite : ${SECONDS} s"

# The same suite again, built with AddressSanitizer and UBSan. LeakSanitizer ignores only
# the system libraries that Qt loads (tests/sanitizer/lsan.supp); the options are exported
# before the build because test discovery already runs the test binaries.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
stage_start=$SECONDS
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETROSIG_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j2 --timeout 300
echo "== suite ASan+UBSan : $((SECONDS - stage_start)) s"

# The settings reader under libFuzzer for a minute, from the committed seeds; what it
# learns stays in build-fuzz/corpus, what it finds goes to build-fuzz/findings.
stage_start=$SECONDS
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRETROSIG_CORE_ONLY=ON -DRETROSIG_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target value_file_fuzz
mkdir -p build-fuzz/corpus build-fuzz/findings
if ! build-fuzz/tests/fuzz/value_file_fuzz -max_total_time=60 -print_final_stats=1 \
  -dict=tests/fuzz/value_file.dict -artifact_prefix=build-fuzz/findings/ \
  build-fuzz/corpus tests/fuzz/corpus/value_file >build-fuzz/value_file_fuzz.log 2>&1; then
  tail -n 60 build-fuzz/value_file_fuzz.log >&2
  echo "Le fuzzing du fichier de réglages a trouvé une faute : voir build-fuzz/findings/" >&2
  exit 1
fi
grep -E '^(Done|stat::)' build-fuzz/value_file_fuzz.log
echo "== fuzzing : $((SECONDS - stage_start)) s"

# The Windows side, cross-compiled; the core's tests run under Wine.
stage_start=$SECONDS
packaging/windows/check.sh
echo "== Windows (mingw-w64, Wine) : $((SECONDS - stage_start)) s"

# The Debian package: built, installed (as root), started, removed.
stage_start=$SECONDS
tools/package_check.sh
echo "== paquet Debian : $((SECONDS - stage_start)) s"
