#!/usr/bin/env bash
# Builds the tool and starts it in ./demo on virtual serial ports (pseudo-terminals), with
# retrosig-monitor showing every frame that reaches the feedback port. Press "Départ ", then
# A..L; Escape ends the run. Ctrl+C here stops everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

tools/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target retrosig retrosig-monitor

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Pas d'écran graphique (DISPLAY vide) : lancez ce script depuis le bureau." >&2
  exit 1
fi

mkdir -p demo
cd demo
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

# One pseudo-terminal per port; each monitor prints "device: /dev/pts/N" first.
start_monitor() {
  local log=$1
  : >"$log"
  "$root/build/tools/retrosig-monitor" --pty >"$log" &
  pids+=($!)
  for _ in $(seq 50); do
    grep -q '^device: ' "$log" && break
    sleep 0.1
  done
  sed -n 's/^device: //p' "$log" | head -1
}
vort=$(start_monitor vort.log)
feedback=$(start_monitor feedback.log)

printf '1\r\n' >port_VORT.txt
printf '2\r\n' >port_retro.txt
[[ -f retro.txt ]] || printf '1\r\n' >retro.txt

echo "Port VORT (COM1) : $vort ; port de rétrosignalisation (COM2) : $feedback"
"$root/build/app/retrosig" --port "1=$vort" --port "2=$feedback" &
tool=$!
pids+=($tool)
echo "Trames reçues sur le port de rétrosignalisation :"
tail -n +2 -f --pid="$tool" feedback.log
