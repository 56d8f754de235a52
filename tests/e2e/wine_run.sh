#!/usr/bin/env bash
# The Windows program from its zip, under Wine and Xvfb, driven by real X input. Its COM ports
# are pseudo-terminals: a dosdevices/comN link to /dev/pts/N is a COM port to Wine. The far
# ends are the Linux build's own monitor and IO24 module simulator.
#   keyboard   the window by its caption, "Départ ", key A by XTEST: both frames; a click on
#              the bare window logged; Escape ends the run; closing leaves temp.txt whole
#   io24       the IO24 source against a module: its frames; Escape; close
#   vm110      the simulated board: a changed input gives its frames; Escape; close
#   headless   retrosig.exe --headless from a command prompt (cmd /c) with the IO24 source:
#              frames, a feedback port lost and back where Wine tells the loss, Ctrl+C (SIGINT to
#              the prompt's process group, which Wine hands to the console handlers) ends it
#              cleanly
#   mqtt       the same service publishing to a mosquitto broker on 127.0.0.1, absent at start
#              then there: a newcomer's retained ACTIVE/INACTIVE per input and the status topic,
#              a module change as the right retained states, the frames as without MQTT,
#              "offline" after Ctrl+C; mqtts:// refused at start (this libmosquitto has no TLS)
# Usage: wine_run.sh ZIP RETROSIG_MONITOR IO24_SIM X11_CLOSE [CASE...]
# With RETROSIG_SHOTS=DIR, the window's screenshot is left there (wine-window.png).
set -euo pipefail
zip=$(realpath "$1") monitor=$(realpath "$2") io24sim=$(realpath "$3") x11close=$(realpath "$4")
shift 4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/rig.sh"
source "$here/punctual.sh"
source "$here/broker.sh"
cases=("$@")
((${#cases[@]})) || cases=(keyboard io24 vm110 headless mqtt)

wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
for tool in Xvfb xdotool "$wine"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

caption='Commande du réseau par VORT et SPROG II'
work=$(mktemp -d)
pids=() devices=() xvfb=""
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
cleanup() {
  local live=(${xvfb} "${pids[@]}")
  ((${#live[@]} == 0)) || kill "${live[@]}" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  wait 2>/dev/null || true
  release_port_locks "${devices[@]}"
  rm -rf "$work"
}
trap cleanup EXIT
case_name=setup
fail() {
  echo "FAIL [$case_name]: $*" >&2
  for log in trace.log vort.log feedback.log feedback2.log io24.log broker.log live.log; do
    [[ -f $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}
# wait_count FILE PATTERN N [SECONDS]: waits for N lines matching.
wait_count() {
  local deadline=$((SECONDS + ${4:-60}))
  until (($(grep -c -- "$2" "$1" 2>/dev/null || true) >= $3)); do
    ((SECONDS < deadline)) || fail "timed out waiting for $3 lines '$2' in $1"
    sleep 0.1
  done
}
# com_port N LOG COMMAND...: a far end that prints "device: /dev/pts/M", seen by Wine as COMN.
com_port() {
  local port=$1 log=$2
  shift 2
  "$@" >"$log" &
  pids+=($!)
  last_pid=$!
  wait_for "$log" '^device: ' 30
  local device
  device=$(sed -n 's/^device: //p' "$log")
  devices+=("$device")
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com$port"
}
# traced PATTERN: whether trace.log has a matching line. Windows' C runtime ends the lines it
# writes to stderr with CR LF.
traced() { tr -d '\r' <trace.log | grep -q -- "$1"; }
frames() { grep -o '69 01 01 [0-9A-F][0-9A-F] [0-9A-F][0-9A-F] 0D 0D 0A' "$1" | cut -d' ' -f4,5; }
set_reply() { printf '%s\n' "$1" >reply.tmp && mv reply.tmp reply.txt; }
settings() {  # settings SOURCE_CHOICE
  printf '3\r\n' >port_VORT.txt
  printf '4\r\n' >port_retro.txt
  printf '%s\r\n' "$1" >retro.txt
  printf '5\r\n' >port_IO24.txt
  printf '5\r\n' >portIO24.txt
}
begin() {
  case_name=$1
  mkdir "$work/$1"
  cd "$work/$1"
  com_port 3 vort.log "$monitor" --pty
  com_port 4 feedback.log "$monitor" --pty
  feedback_pid=$last_pid
}
end_case() {
  kill "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
  pids=()
  rm -f "$WINEPREFIX"/dosdevices/com[345]
  echo "ok: $case_name"
  cd "$work"
}
# forget PID: a process this script stopped and waited for leaves the list end_case kills.
forget() {
  local kept=() pid
  for pid in "${pids[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
# Starts retrosig.exe in the case's folder (its settings folder); its pid in tool.
start_tool() {
  "$wine" "$app/retrosig.exe" --trace "$@" 2>trace.log &
  tool=$!
  pids+=($tool)
}
# The tool's window; fails when it does not show.
find_window() {
  local asked=$SECONDS left
  window=
  # Wine makes and drops helper windows as the program starts; xdotool ends on the X error
  # when one goes while it walks the tree, so it is asked again until the time is up.
  while [[ -z $window ]] && ((left = 180 - (SECONDS - asked), left > 0)); do
    window=$(timeout "$left" xdotool search --sync --onlyvisible --name "$caption" | head -1) ||
      true
    [[ -n $window ]] || sleep 0.2
  done
  if [[ -z $window ]]; then
    xwininfo -root -tree >&2 || true
    fail "window not found"
  fi
  echo "note: window shown $((SECONDS - asked)) s after it was looked for"
}
click_depart() {
  # "Départ " sits at 136,152 (121 x 33 px) in the window.
  xdotool mousemove --window "$window" 196 168 click 1
  wait_for trace.log '^status: programme en cours' 60
}
end_run_with_escape() {
  xdotool key Escape
  wait_for trace.log '^status: Fin du programme' 60
}
close_window() {
  "$x11close" "$window"
  local deadline=$((SECONDS + 60))
  while kill -0 "$tool" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "still running 60 s after its window was closed"
    sleep 0.1
  done
  local status=0
  wait "$tool" || status=$?
  ((status == 0)) || fail "exit status $status after the window closed"
  for port in "$@"; do traced "^close: $port\$" || fail "link of port $port not closed"; done
}

keyboard() {
  begin keyboard
  settings 1
  start_tool
  find_window
  wait_for trace.log '^open: 3 COM3' 60
  wait_for trace.log '^open: 4 COM4' 60
  [[ $(od -An -c temp.txt | tr -s ' ') == ' 0 , 0 \r \n' ]] || fail "temp.txt is not 0,0 CR LF"
  if [[ -n ${RETROSIG_SHOTS:-} ]] && command -v import >/dev/null; then
    mkdir -p "$RETROSIG_SHOTS"
    import -window "$window" "$RETROSIG_SHOTS/wine-window.png"
  fi
  click_depart
  # The run shows its status first and creates the command files right after.
  local deadline=$((SECONDS + 30))
  until [[ -f 'commandes vort.txt' ]]; do
    ((SECONDS < deadline)) || fail "commandes vort.txt not created"
    sleep 0.1
  done
  [[ -f commandes.txt && ! -s commandes.txt ]] || fail "commandes.txt not created empty"
  # Which key backend Wine gives: raw input, or GetAsyncKeyState when raw input is refused.
  if grep -q '^keys: touches lues par sondage' trace.log; then
    echo "note: keys read by GetAsyncKeyState: $(grep '^keys: ' trace.log)"
  else
    echo "note: keys heard by raw keyboard input"
  fi
  # Key A held briefly: one report, two identical frames.
  xdotool keydown a
  sleep 0.3
  xdotool keyup a
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  # A click on the bare surface during the run: position shown and logged.
  xdotool mousemove --window "$window" 40 120 click 1
  wait_for trace.log '^status: Position Horizontale X = : 40' 60
  wait_for temp.txt '40,120' 30
  end_run_with_escape
  [[ $(frames feedback.log | tr '\n' ,) == "00 01,00 01," ]] ||
    fail "frames: $(frames feedback.log | tr '\n' ,)"
  grep -q '^??' feedback.log && fail "malformed bytes on the feedback port"
  close_window 3 4
  [[ $(tr -d '\r' <temp.txt) == $'0,0\n40,120' ]] || fail "temp.txt: $(od -c temp.txt)"
  end_case
}

io24() {
  begin io24
  settings 3
  set_reply 'FE FF 00'
  com_port 5 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  start_tool
  find_window
  wait_for trace.log '^open: 4 COM4' 60
  click_depart
  wait_for trace.log '^open: 5 COM5' 60
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  set_reply 'FD FE 00'
  wait_count feedback.log '69 01 01 01 02 0D 0D 0A' 2
  end_run_with_escape
  [[ $(frames feedback.log | tr '\n' ,) == "00 01,00 01,01 02,01 02," ]] ||
    fail "frames: $(frames feedback.log | tr '\n' ,)"
  close_window 3 4 5
  end_case
}

vm110() {
  begin vm110
  settings 2
  printf '00000 255\n' >vm110-sim.txt
  start_tool --board simulated
  find_window
  wait_for trace.log '^open: 4 COM4' 60
  click_depart
  printf '00100 255\n' >vm110.tmp && mv vm110.tmp vm110-sim.txt
  wait_count feedback.log '69 01 01 00 04 0D 0D 0A' 2
  end_run_with_escape
  close_window 3 4
  end_case
}

headless() {
  begin headless
  settings 3
  set_reply 'FE FF 00'
  com_port 5 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  # No display at all, started from a command prompt as a user does: Ctrl+C reaches a window
  # program through the console it joins, and the terminal's Ctrl+C goes to the whole group.
  DISPLAY= setsid "$wine" cmd /c "Z:${app//\//\\}\\retrosig.exe" --headless --trace 2>trace.log &
  tool=$!
  pids+=($tool)
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ programme en cours' trace.log ||
    fail "no time-stamped status line"
  set_reply 'FD FE 00'
  wait_count feedback.log '69 01 01 01 02 0D 0D 0A' 2
  # The feedback port goes away (its far end closes), and comes back as a new pty.
  kill "$feedback_pid"
  rm -f "$WINEPREFIX/dosdevices/com4"
  if wait_for_or_not trace.log 'Rétrosignalisation perdue : ' 60; then
    set_reply 'FB FF 00'
    wait_for io24.log '^served FB FF 00' 30
    com_port 4 feedback2.log "$monitor" --pty
    wait_for trace.log 'Rétrosignalisation rétablie' 120
    wait_count feedback2.log '69 01 01 00 04 0D 0D 0A' 2
    echo "note: feedback port lost and back: reported and recovered"
  else
    echo "note: Wine did not report the feedback pty's far end closing as a lost port"
  fi
  kill -INT -- "-$tool"
  local deadline=$((SECONDS + 60)) status=0
  while kill -0 "$tool" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "still running 60 s after Ctrl+C"
    sleep 0.1
  done
  wait "$tool" || status=$?
  ((status == 0)) || fail "status $status after Ctrl+C"
  grep -q 'Fin du programme' trace.log || fail "no close sequence"
  for port in 3 5; do traced "^close: $port\$" || fail "port $port not closed"; done
  end_case
}
mqtt() {
  require mosquitto mosquitto_sub
  begin mqtt
  settings 3
  set_reply 'FE FF 00'
  start_broker
  pids+=($broker)
  # Without TLS in the Windows libmosquitto, mqtts:// is a set-up fault, told, not plain text.
  status=0
  DISPLAY= timeout 120 "$wine" "$app/retrosig.exe" --headless \
    --mqtt "mqtts://127.0.0.1:$broker_port" --mqtt-ca ca.pem 2>tls.log || status=$?
  ((status == 2)) || fail "mqtts://: status $status: $(cat tls.log)"
  grep -q 'MQTT : TLS impossible (mqtts://, --mqtt-ca) : la bibliothèque libmosquitto de ce programme est construite sans TLS' tls.log ||
    fail "mqtts://: $(cat tls.log)"
  grep -q 'New connection' broker.log && fail "mqtts://: the broker was reached"

  # The broker absent at start (its port free again): the frames go, the absence is told,
  # and the states arrive once it is there, through Winsock's reconnection.
  kill_broker
  forget "$broker"
  com_port 5 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  DISPLAY= setsid "$wine" cmd /c "Z:${app//\//\\}\\retrosig.exe" --headless --trace \
    --mqtt "127.0.0.1:$broker_port" --mqtt-node poste-wine 2>trace.log &
  tool=$!
  pids+=($tool)
  wait_for trace.log "MQTT : courtier 127.0.0.1:$broker_port : injoignable" 120
  # In Windows' words: libmosquitto leaves Winsock's error numbers where C's strerror has none.
  traced 'injoignable (Unknown error' && fail "Winsock's error told as: $(grep injoignable trace.log)"
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  restart_broker
  pids+=($broker)
  subscribe live.log
  pids+=($!)
  wait_for trace.log "MQTT : connecté au courtier 127.0.0.1:$broker_port" 120
  snapshot snap.log 17
  expect_io24_states snap.log track/sensor/ 1
  grep -qx '1 retrosig/poste-wine/status online' snap.log || fail "status: $(cat snap.log)"

  set_reply 'FD 7F 00' # input 1 off, 2 and 16 on
  wait_for live.log '^0 track/sensor/16 ACTIVE$' 60
  wait_for live.log '^0 track/sensor/2 ACTIVE$' 60
  wait_for live.log '^0 track/sensor/1 INACTIVE$' 60
  wait_count feedback.log '69 01 01 80 02 0D 0D 0A' 2
  snapshot snap2.log 17
  expect_io24_states snap2.log track/sensor/ 2 16

  kill -INT -- "-$tool"
  local deadline=$((SECONDS + 60))
  while kill -0 "$tool" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "still running 60 s after Ctrl+C"
    sleep 0.1
  done
  status=0
  wait "$tool" || status=$?
  ((status == 0)) || fail "status $status after Ctrl+C"
  wait_for live.log '^0 retrosig/poste-wine/status offline$' 60
  [[ $(frames feedback.log | tr '\n' ,) == "00 01,00 01,80 02,80 02," ]] ||
    fail "frames: $(frames feedback.log | tr '\n' ,)"
  echo "--- the service's MQTT lines"
  tr -d '\r' <trace.log | grep '^[0-9].* MQTT'
  echo "--- a newcomer's view after the change (retained topic payload)"
  tr '\n' ';' <snap2.log && echo
  end_case
}
# wait_for_or_not FILE PATTERN SECONDS: like wait_for, but says whether the line came.
wait_for_or_not() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

cd "$work"
cmake -E tar xf "$zip"
app=$(find "$work" -maxdepth 2 -name retrosig.exe -printf '%h\n' | head -1)
[[ -n $app ]] || fail "no retrosig.exe in $zip"
# A prefix of our own, made with no display (nothing to show) before any case.
if ! (unset DISPLAY; "$wine" wineboot --init) >wineboot.log 2>&1; then
  cat wineboot.log >&2
  fail "wineboot failed"
fi
# wineboot returns while its desktop process, started without a display, still runs for a few
# seconds; a program started meanwhile joins that desktop and its windows never reach X. Wait
# for the whole prefix to wind down so that the first case starts a desktop on the display.
"$wineserver" -w
start_xvfb "$work" || fail "Xvfb did not start"
xvfb=$rig_xvfb
for c in "${cases[@]}"; do "$c"; done
echo "PASS"
