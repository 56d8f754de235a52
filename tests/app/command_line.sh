#!/usr/bin/env bash
# The built program's command line in an empty environment (no DISPLAY, no LANG): help,
# version and usage errors answer in French without a display; errors exit with 2.
set -uo pipefail
retrosig=$1
source "$(dirname "$0")/../e2e/rig.sh"
rig_begin
out=$work/out err=$work/err
run() { env -i PATH=/usr/bin:/bin "$retrosig" "$@" >"$out" 2>"$err"; status=$?; }

run --help
((status == 0)) || fail "--help: exit $status: $(cat "$err")"
grep -q '^Utilisation : retrosig' "$out" || fail "--help: $(cat "$out")"
! grep -qE 'Usage:|Options:|Unknown option' "$out" "$err" || fail "--help speaks English"

run --version
((status == 0)) && grep -q '^retrosig [0-9]' "$out" || fail "--version: $status $(cat "$out" "$err")"

# case: arguments | expected message
while IFS='|' read -r arguments expected; do
  # shellcheck disable=SC2086
  run $arguments
  ((status == 2)) || fail "$arguments: exit $status instead of 2: $(cat "$err")"
  grep -qF -- "$expected" "$err" || fail "$arguments: $(cat "$err")"
  [[ ! -s $out ]] || fail "$arguments: wrote on stdout"
done <<'CASES'
--bogus|option inconnue : --bogus
--trace extra|argument inattendu : extra
--board usb|--board attend real ou simulated
--port|l'option --port attend une valeur
-platform offscreen --nope|option inconnue : --nope
CASES
# The Windows service is Windows' own: here it is refused before anything is made, and the
# way this system runs the service is named.
folder=$work/service-folder
run --service install "$folder"
((status == 1)) || fail "--service install: exit $status: $(cat "$err")"
grep -qF 'réservé à Windows' "$err" && grep -qF 'systemctl enable --now retrosig' "$err" ||
  fail "--service install: $(cat "$err")"
[[ ! -e $folder ]] || fail "--service install made its folder on Linux"
run --service uninstall
((status == 1)) && grep -qF 'réservé à Windows' "$err" || fail "--service uninstall: $(cat "$err")"
echo "command line: ok"
