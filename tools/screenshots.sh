#!/usr/bin/env bash
# Remakes the README's screenshots (docs/screenshots/*.png) from the built tool under a
# private Xvfb: idle, IO24 entry shown, and during a run. Needs xvfb, xdotool, imagemagick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/docs/screenshots"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "Manque : $tool (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
cmake --build "$root/build" --target retrosig retrosig-monitor >/dev/null

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$root/tests/e2e/x_display.sh"
start_xvfb "$work" || { echo "Xvfb n'a pas démarré" >&2; exit 1; }
pids+=("$xvfb_pid")

cd "$work"
for name in vort feedback; do
  "$root/build/tools/retrosig-monitor" --pty >"$name.log" &
  pids+=($!)
done
for name in vort feedback; do
  for _ in $(seq 50); do grep -q '^device: ' "$name.log" && break; sleep 0.1; done
done
printf '1\r\n' >port_VORT.txt
printf '2\r\n' >port_retro.txt
printf '1\r\n' >retro.txt
printf '5\r\n' >port_IO24.txt
"$root/build/app/retrosig" --port "1=$(sed -n 's/^device: //p' vort.log)" \
  --port "2=$(sed -n 's/^device: //p' feedback.log)" 2>/dev/null &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name 'Commande du réseau' | head -1)
shot() { sleep 0.5; import -window "$window" "$out/$1.png"; }
mkdir -p "$out"

shot repos
xdotool mousemove --window "$window" 450 244 click 1   # "Module KOLTA IO24"
shot io24
xdotool mousemove --window "$window" 450 176 click 1   # back to "simulation clavier"
xdotool mousemove --window "$window" 196 168 click 1   # "Départ "
shot balayage
xdotool key Escape
echo "Captures dans $out"
