#!/usr/bin/env bash
# Proves the folders depend one way: a file may include its own folder's headers and those of
# folders on a lower layer, nothing on its own layer or above. Prints each include that breaks
# this, with its file and line, and fails; prints the layers when all is well.
#   tools/include_check.sh [TREE]
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Lowest first. Folders on one layer know nothing of each other.
layers=(
  "base"
  "settings serial"
  "feedback probe simulation"
  "scan monitor"
  "mqtt platform"
  "station"
  "app"
)
declare -A layer_of
for i in "${!layers[@]}"; do
  for folder in ${layers[i]}; do layer_of[$folder]=$i; done
done

status=0
# A new folder of code has to take its place on a layer before it counts as checked.
for dir in "$tree"/*/; do
  folder=$(basename "$dir")
  case $folder in tests | bench | tools | third_party | build* | cmake | docs | man | packaging) continue ;; esac
  if [[ -z ${layer_of[$folder]+set} ]] && [[ -n $(find "$dir" -name '*.cpp' -o -name '*.h' | head -1) ]]; then
    echo "$folder/ : dossier de code sans couche dans tools/include_check.sh" >&2
    status=1
  fi
done
for folder in "${!layer_of[@]}"; do
  [[ -d $tree/$folder ]] || { echo "include_check : dossier $folder absent de $tree" >&2; exit 2; }
  while IFS=: read -r file line text; do
    [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]] || continue
    target=${BASH_REMATCH[1]}
    [[ $target == "$folder" ]] && continue
    if [[ -z ${layer_of[$target]+set} ]]; then
      echo "${file#"$tree"/}:$line: $folder inclut $target/, qui n'est pas un dossier du produit" >&2
      status=1
    elif ((layer_of[$target] >= layer_of[$folder])); then
      echo "${file#"$tree"/}:$line: $folder (couche ${layer_of[$folder]}) inclut $target/ (couche ${layer_of[$target]}) : vers le haut ou de côté" >&2
      status=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$tree/$folder" || true)
done
if ((status == 0)); then
  for ((i = ${#layers[@]} - 1; i >= 0; i--)); do echo "couche $i : ${layers[i]}"; done
  echo "Aucun #include ne monte ni ne tourne en rond."
fi
exit $status
