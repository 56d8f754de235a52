#!/usr/bin/env bash
# The built tool under Xvfb, driven by real X input: start, "Départ ", key A, a click on
# the bare window, Escape, close. Frames are read on the far end of the feedback pty.
# Taps shorter than a scan cycle could be sampled: they are heard.
# Usage: keyboard_run.sh RETROSIG RETROSIG_MONITOR X11_CLOSE X11_TAP
set -euo pipefail
retrosig=$1 monitor=$2 x11close=$3 x11tap=$4
source "$(dirname "$0")/rig.sh"
require Xvfb xdotool

rig_begin
show_logs=("$work/trace.log" "$work/feedback.log")
start_xvfb || fail "Xvfb did not start"

cd "$work"
start_pty vort vort.log "$monitor" --pty
start_pty feedback feedback.log "$monitor" --pty

printf '3\r\n' >port_VORT.txt
printf '4\r\n' >port_retro.txt
printf '1\r\n' >retro.txt
printf 'old\r\n' >commandes.txt

start_tool trace.log --trace --port "3=$vort" --port "4=$feedback"

find_window
wait_for trace.log "open: 3 $vort"
wait_for trace.log "open: 4 $feedback"
[[ $(od -An -c temp.txt | tr -s ' ') == ' 0 , 0 \r \n' ]] || fail "temp.txt is not 0,0 CR LF"

# "Départ " sits at 136,152 (121 x 33 px).
xdotool mousemove --window "$window" 196 168 click 1
wait_for trace.log 'status: programme en cours'
# The run shows its status first and creates the command files right after.
wait_for_file() {
  local deadline=$((SECONDS + 30))
  until [[ -f $1 ]]; do
    ((SECONDS < deadline)) || fail "no $1"
    sleep 0.05
  done
}
wait_for_file 'commandes vort.txt'
[[ -f commandes.txt && ! -s commandes.txt ]] || fail "command files"

# Key A, held until both copies of its frame reached the far end: one report, two identical
# frames. The global key state sees it whichever window has the focus.
a='69 01 01 00 01 0D 0D 0A' b='69 01 01 00 02 0D 0D 0A'
xdotool keydown a
wait_count feedback.log "$a" 2
xdotool keyup a
grep -q '^??' feedback.log && fail "malformed bytes on the feedback port"

# An 8 ms tap of B, over before most scans would look: reported once all the same. Its frames
# come after any late copy of A's on the wire, so A's count is final once they are here.
"$x11tap" b 8
wait_count feedback.log "$b" 2
expect_count feedback.log "$a" 2

# A click on the bare surface during the run: position shown and logged.
xdotool mousemove --window "$window" 40 120 click 1
wait_for trace.log 'status: Position Horizontale X = : 40'
wait_for temp.txt '40,120'

# An 8 ms tap of Escape ends the run.
"$x11tap" Escape 8
wait_for trace.log 'status: Fin du programme'

# A second run a moment later, as a user would start it: the Escape that ended the first must
# not end it. Key C reported in it shows the run kept scanning, Escape with it, after its start.
sleep 0.5
xdotool mousemove --window "$window" 196 168 click 1
wait_count trace.log 'status: programme en cours' 2
xdotool keydown c
wait_count feedback.log '69 01 01 00 04 0D 0D 0A' 2
xdotool keyup c
expect_count trace.log 'status: Fin du programme' 1
xdotool key Escape
wait_count trace.log 'status: Fin du programme' 2

"$x11close" "$window"
wait_exit "$tool"
((status == 0)) || fail "the tool exited with status $status"
grep -q '^close: 3' trace.log || fail "the VORT link not closed"
grep -q '^close: 4' trace.log || fail "feedback link not closed"
[[ $(tr -d '\r' <temp.txt | wc -l) -eq 2 ]] || fail "temp.txt should hold two records"
# Nothing more reached the far end than what the tool sent; B's two copies among them.
expect_all_frames_arrived trace.log feedback.log
expect_count feedback.log "$b" 2
echo "PASS"
