#!/usr/bin/env bash
# The folder check: the tree as it is passes; a copy with an include going up, one going
# sideways and an unplaced folder each fail, naming the file and line.
set -euo pipefail
tree=$1
check=$tree/tools/include_check.sh
"$check" "$tree" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fails() {  # NAME FILE LINE_TEXT EXPECTED_WORDS
  local name=$1 file=$2 text=$3 expected=$4 copy=$scratch/$1 out
  mkdir -p "$copy"
  (cd "$tree" && cp -r base settings serial feedback simulation scan monitor mqtt platform \
    station app tools "$copy"/)
  mkdir -p "$(dirname "$copy/$file")"
  echo "$text" >>"$copy/$file"
  if out=$("$check" "$copy" 2>&1); then
    echo "$name : accepté à tort" >&2
    exit 1
  fi
  grep -qF -- "$expected" <<<"$out" || { echo "$name : attendu « $expected », lu : $out" >&2; exit 1; }
}
fails up feedback/feedback_frame.h '#include "scan/source.h"' 'feedback/feedback_frame.h:'
fails sideways serial/port_naming.h '#include "settings/value_file.h"' 'serial (couche 1) inclut settings/'
fails unplaced signals/lamp.h '#include "base/clock.h"' 'signals/ : dossier de code sans couche'
echo "include_check : 3 cas refusés, l'arbre accepté"
