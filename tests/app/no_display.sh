#!/usr/bin/env bash
# The window started without a usable display: it says so in French, names --headless and
# exits with 2, never Qt's abort. Run in an empty environment, as a user would over ssh.
set -uo pipefail
retrosig=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp) err=$(mktemp) folder=$(mktemp -d)
trap 'rm -rf "$out" "$err" "$folder"' EXIT

# A display number no X server answers on, here and now.
free=87
while [[ -e /tmp/.X11-unix/X$free || -e /tmp/.X$free-lock ]]; do free=$((free + 1)); done

# case | DISPLAY (- for unset) | expected words
while IFS='|' read -r name display expected; do
  variables=(PATH=/usr/bin:/bin)
  [[ $display == - ]] || variables+=("DISPLAY=$display")
  (cd "$folder" && timeout 60 env -i "${variables[@]}" "$retrosig" >"$out" 2>"$err")
  status=$?
  ((status == 2)) || fail "$name: exit $status instead of 2: $(cat "$err")"
  grep -qF -- "pas d'écran utilisable : $expected" "$err" || fail "$name: $(cat "$err")"
  grep -qF -- "retrosig --headless" "$err" || fail "$name: no word of --headless: $(cat "$err")"
  ! grep -qE 'Reinstalling|Aborted|could not' "$err" || fail "$name: Qt's own words: $(cat "$err")"
done <<CASES
unset|-|aucun écran (la variable DISPLAY n'est pas définie)
empty||aucun écran (la variable DISPLAY est vide)
no server on the socket|:$free|l'écran « :$free » ne répond pas
no server on the port|127.0.0.1:$free|l'écran « 127.0.0.1:$free » ne répond pas
CASES
echo "no display: ok"
