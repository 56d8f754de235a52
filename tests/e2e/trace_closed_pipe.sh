#!/usr/bin/env bash
# `--trace` into a pipe whose reader leaves early (`| head -c 20`): the lines that follow are
# dropped and the tool goes on, so a key pressed afterwards still sends both copies of its
# frame, and closing the window still ends the tool with status 0.
# Usage: trace_closed_pipe.sh RETROSIG RETROSIG_MONITOR X11_CLOSE
set -euo pipefail
retrosig=$1 monitor=$2 x11close=$3
source "$(dirname "$0")/rig.sh"
require Xvfb xdotool

rig_begin
show_logs=("$work/head.out" "$work/feedback.log")
start_xvfb || fail "Xvfb did not start"

cd "$work"
start_pty vort vort.log "$monitor" --pty
start_pty feedback feedback.log "$monitor" --pty

printf '3\r\n' >port_VORT.txt
printf '4\r\n' >port_retro.txt
printf '1\r\n' >retro.txt
printf 'old\r\n' >commandes.txt

mkfifo trace.fifo
head -c 20 <trace.fifo >head.out &
reader=$!
start_tool trace.fifo --trace --port "3=$vort" --port "4=$feedback"

find_window
# The start-up's trace lines fill the reader's 20 bytes: from now on the pipe is closed.
wait_exit "$reader"
(($(wc -c <head.out) == 20)) || fail "the trace reader got $(wc -c <head.out) bytes"

# "Départ " sits at 136,152 (121 x 33 px). The run empties commandes.txt as it starts.
xdotool mousemove --window "$window" 196 168 click 1
deadline=$((SECONDS + 30))
while [[ -s commandes.txt ]]; do
  ((SECONDS < deadline)) || fail "the run did not start"
  sleep 0.05
done
kill -0 "$tool" 2>/dev/null || fail "the tool ended when its trace reader left"

# Key A, held until both copies of its frame reached the far end.
a='69 01 01 00 01 0D 0D 0A'
xdotool keydown a
wait_count feedback.log "$a" 2
xdotool keyup a
# B's frames come after any late copy of A's on the wire: once they are here, A's count is final.
xdotool keydown b
wait_count feedback.log '69 01 01 00 02 0D 0D 0A' 2
xdotool keyup b
expect_count feedback.log "$a" 2

# Whether Escape has ended the run yet or not, closing the window must end the tool with 0:
# a close during a run waits for the run's next Escape test.
xdotool key Escape
"$x11close" "$window"
wait_exit "$tool"
((status == 0)) || fail "exit status $status"
echo "PASS"
