#!/usr/bin/env bash
# Builds the tool and starts it in ./demo on virtual serial ports (pseudo-terminals), with
# retrosig-monitor showing every frame that reaches the feedback port. Press "Départ ", then
# A..L; Escape ends the run. Ctrl+C here stops everything this script started.
# `tools/demo.sh io24` watches the simulated IO24 module instead, whose inputs follow
# demo/io24-sim.txt (a script of states, edited while the tool runs).
set -euo pipefail
io24=false
case ${1:-} in
  "") ;;
  io24) io24=true ;;
  *) echo "Utilisation : tools/demo.sh [io24]" >&2; exit 2 ;;
esac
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
  "$root/build/monitor/retrosig-monitor" --pty >"$log" &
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
io24_args=()
if $io24; then
  printf '3\r\n' >retro.txt
  [[ -f portIO24.txt ]] || printf '5\r\n' >portIO24.txt
  [[ -f io24-sim.txt ]] || cat >io24-sim.txt <<'STATES'
# États du module IO24 simulé, relus à chaque demande : modifiez-les pendant le balayage.
10000000 00000000  2s   # entrée 1 active pendant 2 s
01000000 00000000  2s   # puis l'entrée 2
00000000 10000000  2s   # puis l'entrée 9
00000000 00000000  2s   # aucune
boucle
STATES
  io24_args=(--io24 simulé)
  echo "Module IO24 simulé : ses entrées suivent demo/io24-sim.txt ; cliquez sur « Départ »."
fi

echo "Port VORT (COM1) : $vort ; port de rétrosignalisation (COM2) : $feedback"
"$root/build/app/retrosig" --port "1=$vort" --port "2=$feedback" "${io24_args[@]}" &
tool=$!
pids+=($tool)
echo "Trames reçues sur le port de rétrosignalisation :"
tail -n +2 -f --pid="$tool" feedback.log &
pids+=($!)
wait "$tool" || true
