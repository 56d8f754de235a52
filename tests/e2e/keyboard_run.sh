#!/usr/bin/env bash
# The built tool under Xvfb, driven by real X input: start, "Départ ", key A, a click on
# the bare window, Escape, close. Frames are read on the far end of the feedback pty.
# Taps shorter than a scan cycle could be sampled: they are heard.
# Usage: keyboard_run.sh RETROSIG RETROSIG_MONITOR X11_CLOSE X11_TAP
set -euo pipefail
retrosig=$1 monitor=$2 x11close=$3 x11tap=$4
source "$(dirname "$0")/x_display.sh"

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

work=$(mktemp -d)
pids=() vort="" feedback=""
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  release_port_locks "$vort" "$feedback"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- trace" >&2; cat "$work/trace.log" >&2 || true
  echo "--- feedback" >&2; cat "$work/feedback.log" >&2 || true
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
pids+=("$xvfb_pid")

cd "$work"
"$monitor" --pty >vort.log &
pids+=($!)
"$monitor" --pty >feedback.log &
pids+=($!)
wait_for vort.log '^device: '
wait_for feedback.log '^device: '
vort=$(sed -n 's/^device: //p' vort.log)
feedback=$(sed -n 's/^device: //p' feedback.log)

printf '3\r\n' >port_VORT.txt
printf '4\r\n' >port_retro.txt
printf '1\r\n' >retro.txt
printf 'old\r\n' >commandes.txt

"$retrosig" --trace --port "3=$vort" --port "4=$feedback" 2>trace.log &
tool=$!
pids+=($tool)

window=$(xdotool search --sync --onlyvisible --name 'Commande du réseau par VORT et SPROG II' | head -1)
[[ -n $window ]] || fail "window not found"
wait_for trace.log "open: 3 $vort"
wait_for trace.log "open: 4 $feedback"
[[ $(od -An -c temp.txt | tr -s ' ') == ' 0 , 0 \r \n' ]] || fail "temp.txt is not 0,0 CR LF"

# "Départ " sits at 136,152 (121 x 33 px).
xdotool mousemove --window "$window" 196 168 click 1
wait_for trace.log 'status: programme en cours'
# The run shows its status first and creates the command files right after.
for _ in $(seq 100); do [[ -f 'commandes vort.txt' ]] && break; sleep 0.1; done
[[ -f commandes.txt && ! -s commandes.txt && -f 'commandes vort.txt' ]] || fail "command files"

# Key A, held briefly: one report, two identical frames. The global key state sees it
# whichever window has the focus.
xdotool keydown a
sleep 0.3
xdotool keyup a
wait_for feedback.log '69 01 01 00 01 0D 0D 0A'
sleep 0.5
frames=$(grep -c '69 01 01 00 01 0D 0D 0A' feedback.log)
[[ $frames -eq 2 ]] || fail "expected 2 frames for A, got $frames"
grep -q '^??' feedback.log && fail "malformed bytes on the feedback port"

# An 8 ms tap of B, over before most scans would look: reported once all the same.
"$x11tap" b 8
wait_for feedback.log '69 01 01 00 02 0D 0D 0A'
sleep 0.5
frames=$(grep -c '69 01 01 00 02 0D 0D 0A' feedback.log)
[[ $frames -eq 2 ]] || fail "expected 2 frames for an 8 ms tap of B, got $frames"

# A click on the bare surface during the run: position shown and logged.
xdotool mousemove --window "$window" 40 120 click 1
wait_for trace.log 'status: Position Horizontale X = : 40'
wait_for temp.txt '40,120'

# An 8 ms tap of Escape ends the run.
"$x11tap" Escape 8
wait_for trace.log 'status: Fin du programme'

# A second run a moment later: the Escape that ended the first must not end it.
sleep 0.5
xdotool mousemove --window "$window" 196 168 click 1
for _ in $(seq 100); do
  (($(grep -c 'status: programme en cours' trace.log) == 2)) && break
  sleep 0.1
done
sleep 0.5
[[ $(grep '^status: ' trace.log | tail -1) == 'status: programme en cours' ]] ||
  fail "the second run did not keep going"
xdotool key Escape
for _ in $(seq 100); do
  (($(grep -c 'status: Fin du programme' trace.log) == 2)) && break
  sleep 0.1
done
(($(grep -c 'status: Fin du programme' trace.log) == 2)) || fail "the second run did not end on Escape"

"$x11close" "$window"
for _ in $(seq 100); do kill -0 "$tool" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tool" 2>/dev/null && fail "the tool did not exit after its window closed"
wait "$tool" || fail "the tool exited with an error"
grep -q '^close: 3' trace.log || fail "the VORT link not closed"
grep -q '^close: 4' trace.log || fail "feedback link not closed"
[[ $(tr -d '\r' <temp.txt | wc -l) -eq 2 ]] || fail "temp.txt should hold two records"
echo "PASS"
