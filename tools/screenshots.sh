#!/usr/bin/env bash
# Remakes the screenshots of the README and docs/ (docs/screenshots/*.png) from the built tool under a
# private Xvfb: idle, IO24 entry shown, and during a run. Needs xvfb, xdotool, imagemagick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/docs/screenshots"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "Manque : $tool (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
cmake --build "$root/build" --target retrosig retrosig-monitor >/dev/null

source "$root/tests/e2e/rig.sh"
rig_begin
start_xvfb || { echo "Xvfb n'a pas démarré" >&2; exit 1; }

cd "$work"
start_pty vort vort.log "$root/build/monitor/retrosig-monitor" --pty
start_pty feedback feedback.log "$root/build/monitor/retrosig-monitor" --pty
printf '1\r\n' >port_VORT.txt
printf '2\r\n' >port_retro.txt
printf '1\r\n' >retro.txt
printf '5\r\n' >port_IO24.txt
retrosig=$root/build/app/retrosig
start_tool /dev/null --port "1=$vort" --port "2=$feedback"
find_window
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
