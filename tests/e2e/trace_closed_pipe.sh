#!/usr/bin/env bash
# `--trace` into a pipe whose reader leaves early (`| head -c 20`): the lines that follow are
# dropped and the tool goes on, so a key pressed afterwards still sends both copies of its
# frame, and closing the window still ends the tool with status 0.
# Usage: trace_closed_pipe.sh RETROSIG RETROSIG_MONITOR X11_CLOSE
set -euo pipefail
retrosig=$1 monitor=$2 x11close=$3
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
  echo "--- trace head" >&2; cat "$work/head.out" >&2 || true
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

mkfifo trace.fifo
head -c 20 <trace.fifo >head.out &
reader=$!
pids+=($reader)
"$retrosig" --trace --port "3=$vort" --port "4=$feedback" 2>trace.fifo &
tool=$!
pids+=($tool)

window=$(xdotool search --sync --onlyvisible --name 'Commande du réseau par VORT et SPROG II' | head -1)
[[ -n $window ]] || fail "window not found"
# The start-up's trace lines fill the reader's 20 bytes: from now on the pipe is closed.
for _ in $(seq 200); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
kill -0 "$reader" 2>/dev/null && fail "the trace reader did not get its 20 bytes"
(($(wc -c <head.out) == 20)) || fail "the trace reader got $(wc -c <head.out) bytes"

# "Départ " sits at 136,152 (121 x 33 px). The run empties commandes.txt as it starts.
xdotool mousemove --window "$window" 196 168 click 1
for _ in $(seq 200); do [[ -s commandes.txt ]] || break; sleep 0.1; done
[[ -s commandes.txt ]] && fail "the run did not start"
kill -0 "$tool" 2>/dev/null || fail "the tool ended when its trace reader left"

xdotool keydown a
sleep 0.3
xdotool keyup a
wait_for feedback.log '69 01 01 00 01 0D 0D 0A'
for _ in $(seq 50); do
  (($(grep -c '69 01 01 00 01 0D 0D 0A' feedback.log) >= 2)) && break
  sleep 0.1
done
frames=$(grep -c '69 01 01 00 01 0D 0D 0A' feedback.log)
[[ $frames -eq 2 ]] || fail "expected 2 frames for A, got $frames"

# Whether Escape has ended the run yet or not, closing the window must end the tool with 0:
# a close during a run waits for the run's next Escape test.
xdotool key Escape
"$x11close" "$window"
for _ in $(seq 100); do kill -0 "$tool" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tool" 2>/dev/null && fail "the tool did not exit after its window closed"
status=0
wait "$tool" || status=$?
((status == 0)) || fail "exit status $status"
echo "PASS"
