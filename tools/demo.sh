#!/usr/bin/env bash
# Builds the tool and starts it in ./demo on virtual serial ports (pseudo-terminals), with
# retrosig-monitor showing every frame that reaches the feedback port. Press "Départ ", then
# A..L; Escape ends the run. Ctrl+C here stops everything this script started.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The window needs a display: say so before minutes of installing and building.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<'MESSAGE'
Pas d'écran graphique (DISPLAY est vide) : la démonstration ouvre une fenêtre.
  - Lancez-la depuis un terminal du bureau ;
  - ou, sans bureau, sur un écran virtuel (paquet xvfb) :
      Xvfb :1 & DISPLAY=:1 tools/demo.sh
MESSAGE
  exit 1
fi

tools/packages.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target retrosig retrosig-monitor

source "$root/tools/port_locks.sh"
mkdir -p demo
cd demo
pids=() vort="" feedback=""
# Background jobs of a script ignore Ctrl+C, so everything started here is stopped here.
stop_all() {
  trap - EXIT INT TERM
  ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  release_port_locks "$vort" "$feedback"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_monitor VAR LOG: one pseudo-terminal per port, started in this shell (not in $(...),
# where its pid would be lost); the monitor prints "device: /dev/pts/N" first.
start_monitor() {
  local log=$2
  : >"$log"
  "$root/build/tools/retrosig-monitor" --pty >"$log" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^device: ' "$log" && break
    sleep 0.1
  done
  printf -v "$1" '%s' "$(sed -n 's/^device: //p' "$log" | head -1)"
  [[ -n ${!1} ]] || { echo "Le moniteur de trames n'a pas démarré (voir demo/$log)" >&2; exit 1; }
}
start_monitor vort vort.log
start_monitor feedback feedback.log

printf '1\r\n' >port_VORT.txt
printf '2\r\n' >port_retro.txt
[[ -f retro.txt ]] || printf '1\r\n' >retro.txt

echo "Port VORT (COM1) : $vort ; port de rétrosignalisation (COM2) : $feedback"
"$root/build/app/retrosig" --port "1=$vort" --port "2=$feedback" &
tool=$!
pids+=($tool)
echo "Trames reçues sur le port de rétrosignalisation :"
tail -n +2 -f --pid="$tool" feedback.log &
pids+=($!)
wait "$tool" || true
