#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   tools/test.sh          the plain suite: unit, integration and end-to-end tests (Xvfb
#                          included); on a machine already set up, the build only redoes what
#                          changed
#   tools/test.sh --tout   that, then the same suite under ASan+UBSan, fuzzing, the Windows
#                          core under Wine and the Debian package (what every landing runs)
set -euo pipefail
cd "$(dirname "$0")/.."

everything=false
case "${1:-}" in
  "") ;;
  --tout) everything=true ;;
  -h | --help)
    cat <<'HELP'
Utilisation : tools/test.sh [--tout]
  (sans option)  installe ce qui manque, compile (seulement ce qui a changé) et lance la
                 suite ordinaire : tests unitaires, d'intégration et de bout en bout (Xvfb)
  --tout         la suite ordinaire, puis la même suite sous ASan+UBSan, une minute de
                 fuzzing, le cœur Windows sous Wine et le paquet Debian (ce que passe
                 l'intégration à chaque livraison)
HELP
    exit 0
    ;;
  *)
    echo "tools/test.sh : option inconnue « $1 » (seule --tout existe : tout ce que vérifie l'intégration)" >&2
    exit 2
    ;;
esac

stage_start=$SECONDS
stage() {
  echo "== $1 : $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

if $everything; then tools/packages.sh; else tools/packages.sh suite; fi
stage "paquets"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
stage "compilation"
# Widgets run on Qt's offscreen platform; the end-to-end tests start their own Xvfb.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir build --output-on-failure -j2 --timeout 300
stage "suite"

if ! $everything; then
  echo "== total : ${SECONDS} s (tools/test.sh --tout ajoute ASan+UBSan, fuzzing, Windows sous Wine, paquet Debian)"
  exit 0
fi

# The same suite again, built with AddressSanitizer and UBSan. LeakSanitizer ignores only
# the system libraries that Qt loads (tests/sanitizer/lsan.supp); the options are exported
# before the build because test discovery already runs the test binaries.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETROSIG_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j2 --timeout 300
stage "suite ASan+UBSan"

# The settings reader under libFuzzer for a minute, from the committed seeds; what it
# learns stays in build-fuzz/corpus, what it finds goes to build-fuzz/findings.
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
stage "fuzzing"

# The Windows side, cross-compiled; the core's tests run under Wine.
tools/windows_check.sh
stage "Windows (mingw-w64, Wine)"

# The Debian package: built, installed (as root), started, removed.
tools/package_check.sh
stage "paquet Debian"
echo "== total : ${SECONDS} s"
