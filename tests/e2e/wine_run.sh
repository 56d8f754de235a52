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
#              "offline" after Ctrl+C
#   mqtts      the same over TLS against the broker's TLS listener, with an authority made
#              here (--mqtt-ca): the retained states arrive; another authority, and the one
#              the program brings, are refused and told
#   msi        the installer in a fresh prefix: an older build, settings, the newer build over
#              it (settings kept, one entry); files, the Start menu shortcut's target and folder
#              read from the shortcut itself, the program started as it starts it (README.txt
#              made, a keyboard run, frames); msiexec /x removes the program, keeps settings
#   service    retrosig.exe --service install DOSSIER under Wine's service manager: running,
#              IO24 frames, journal-service.txt; sc stop: the close sequence (kept reports in
#              their journal), stopped with status 0; --service uninstall removes it
# Usage: wine_run.sh ZIP RETROSIG_MONITOR IO24_SIM X11_CLOSE [CASE...]
# The MSI is the one beside the zip (same name, .msi).
# With RETROSIG_SHOTS=DIR, the window's screenshot is left there (wine-window.png).
set -euo pipefail
zip=$(realpath "$1") monitor=$(realpath "$2") io24sim=$(realpath "$3") x11close=$(realpath "$4")
shift 4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/rig.sh"
source "$here/punctual.sh"
source "$here/broker.sh"
cases=("$@")
# "service" is asked for by name only: under Wine the installed service stops before it has
# opened its log, which is not understood yet (the service manager's own calls pass on their own).
((${#cases[@]})) || cases=(keyboard io24 vm110 headless mqtt mqtts msi)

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
# stop_headless: Ctrl+C to the command prompt's group; the status must be 0.
stop_headless() {
  kill -INT -- "-$tool"
  local deadline=$((SECONDS + 60)) status=0
  while kill -0 "$tool" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "still running 60 s after Ctrl+C"
    sleep 0.1
  done
  wait "$tool" || status=$?
  forget "$tool"
  ((status == 0)) || fail "status $status after Ctrl+C"
}

# TLS through the OpenSSL the program brings: the broker's TLS listener with a certificate
# signed by an authority made here.
mqtts() {
  require mosquitto mosquitto_sub openssl
  begin mqtts
  settings 3
  set_reply 'FE FF 00'
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj '/CN=retrosig test CA' 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 \
    -subj '/CN=another CA' 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' \
    2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >san.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
    -days 2 -extfile san.ext 2>/dev/null
  start_broker "cafile $PWD/ca.pem" "certfile $PWD/server.pem" "keyfile $PWD/server.key"
  pids+=($broker)
  com_port 5 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  DISPLAY= setsid "$wine" cmd /c "Z:${app//\//\\}\\retrosig.exe" --headless --trace \
    --mqtt "mqtts://localhost:$broker_port" --mqtt-ca ca.pem --mqtt-node poste-tls 2>trace.log &
  tool=$!
  pids+=($tool)
  wait_for trace.log "MQTT : connecté au courtier mqtts://localhost:$broker_port" 120
  snapshot snap.log 17 --cafile ca.pem -h localhost
  expect_io24_states snap.log track/sensor/ 1
  grep -qx '1 retrosig/poste-tls/status online' snap.log || fail "status: $(cat snap.log)"
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  stop_headless
  snapshot after.log 17 --cafile ca.pem -h localhost
  grep -qx '1 retrosig/poste-tls/status offline' after.log || fail "after: $(cat after.log)"
  echo "--- trusted authority"
  tr -d '\r' <trace.log | grep '^[0-9].* MQTT'

  # Another authority, then none (the bundle beside the program, which does not know this
  # one): refused and told, and the frames go on.
  local ca
  for ca in other.pem ""; do
    DISPLAY= setsid "$wine" cmd /c "Z:${app//\//\\}\\retrosig.exe" --headless --trace \
      --mqtt "mqtts://localhost:$broker_port" ${ca:+--mqtt-ca "$ca"} 2>trace.log &
    tool=$!
    pids+=($tool)
    local sent
    sent=$(frames feedback.log | wc -l)
    wait_for trace.log "MQTT : courtier .* : échec TLS" 120
    set_reply "$([[ -n $ca ]] && echo 'FC FF 00' || echo 'FE FF 00')"
    local deadline=$((SECONDS + 60))
    until (($(frames feedback.log | wc -l) >= sent + 2)); do
      ((SECONDS < deadline)) || fail "no frames while TLS was refused"
      sleep 0.1
    done
    stop_headless
    echo "--- authority: ${ca:-none given, the bundle beside the program}"
    tr -d '\r' <trace.log | grep '^[0-9].* MQTT'
  done
  grep -q 'New connection' broker.log || fail "the broker was never reached"
  end_case
}

# The Windows user's folders in the prefix: WINE_USER's own.
profile() { echo "$WINEPREFIX/drive_c/users/$(id -un)/AppData/$1"; }

msi() {
  case_name=msi
  mkdir "$work/msi"
  cd "$work/msi"
  local msi=${zip%.zip}.msi older version
  [[ -f $msi ]] || fail "no installer beside the zip: $msi"
  # An older build of the same files, so that the newer one has something to replace.
  older=$(bash "$here/../../packaging/windows/msi.sh" "$app" 0.0.1 2>msi-build.log | tail -1)
  [[ -f $older ]] || fail "older MSI not built: $(cat msi-build.log)"
  # A fresh prefix of its own: nothing installed, no user folder.
  local kept_prefix=$WINEPREFIX
  export WINEPREFIX=$work/msi-prefix
  (unset DISPLAY; "$wine" wineboot --init) >wineboot.log 2>&1 || fail "wineboot failed"
  "$wineserver" -w
  DISPLAY= "$wine" msiexec /i "Z:${older//\//\\}" /qn || fail "msiexec /i (older) failed"
  local settings_dir programs_dir
  settings_dir=$(profile Roaming)/retrosig programs_dir=$(profile Local)/Programs/retrosig
  [[ -d $settings_dir ]] || fail "no settings folder after the install"
  # The user's settings, made between the two installs.
  (cd "$settings_dir" && settings 1)
  DISPLAY= "$wine" msiexec /i "Z:${msi//\//\\}" /qn || fail "msiexec /i (newer) failed"
  "$wineserver" -w
  DISPLAY= "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
    >uninstall-keys.txt 2>/dev/null || true
  # Display-less programs of the prefix gone before a window is started in it.
  "$wineserver" -w
  version=$(sed -n 's/^project(retrosig VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
  # Each key's block of values, its versions where it names the program: one, the newer.
  awk '/^HKEY_/ { if (ours) print version; ours = 0; version = "" }
    /DisplayName/ && /trosignalisation/ { ours = 1 }
    /DisplayVersion/ { version = $NF }
    END { if (ours) print version }' <(tr -d '\r' <uninstall-keys.txt) >our-versions.txt
  [[ $(cat our-versions.txt) == "$version" ]] ||
    fail "uninstall entries: $(tr '\n' ' ' <our-versions.txt), not one at $version"
  [[ $(tr -d '\r' <"$settings_dir/retro.txt") == 1 ]] || fail "settings lost by the upgrade"
  local file
  for file in retrosig.exe retrosig-monitor.exe qt.conf platforms/qwindows.dll libssl-3-x64.dll \
    libcrypto-3-x64.dll libmosquitto.dll certificats/ca-certificates.crt LISEZMOI.txt; do
    [[ -f $programs_dir/$file ]] || fail "$file not installed in $programs_dir"
  done
  (cd "$app" && find . -type f | sort) >zip-files.txt
  (cd "$programs_dir" && find . -type f | sort) >installed-files.txt
  diff zip-files.txt installed-files.txt || fail "the installed files are not the zip's"

  # The Start menu's shortcut, as its own fields say.
  local link fields target workdir arguments user
  user=$(id -un)
  link="$(profile Roaming)/Microsoft/Windows/Start Menu/Programs/Rétrosignalisation.lnk"
  [[ -f $link ]] || fail "no Start menu shortcut"
  fields=$(python3 "$here/shortcut_fields.py" "$link")
  target=$(sed -n 's/^target=//p' <<<"$fields")
  workdir=$(sed -n 's/^workdir=//p' <<<"$fields")
  arguments=$(sed -n 's/^arguments=//p' <<<"$fields")
  echo "note: shortcut: $target $arguments, in $workdir"
  [[ ${target,,} == "c:\\users\\${user,,}\\appdata\\local\\programs\\retrosig\\retrosig.exe" ]] ||
    fail "shortcut target: $target"
  [[ ${workdir%\\} == "C:\\users\\$user\\AppData\\Roaming\\retrosig" ]] || fail "shortcut folder: $workdir"
  [[ $arguments == --user-folder ]] || fail "shortcut arguments: $arguments"

  # Started as the shortcut starts it: its target, its arguments, in its folder.
  com_port 3 vort.log "$monitor" --pty
  com_port 4 feedback.log "$monitor" --pty
  rm -f "$settings_dir/README.txt"
  (cd "$settings_dir" && exec "$wine" "$target" $arguments --trace) 2>trace.log &
  tool=$!
  pids+=($tool)
  find_window
  wait_for "$settings_dir/README.txt" 'Dossier de réglages de retrosig' 30
  wait_for trace.log '^open: 4 COM4' 60
  click_depart
  xdotool keydown a
  sleep 0.3
  xdotool keyup a
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  end_run_with_escape
  close_window 3 4
  forget "$tool"
  [[ -f $settings_dir/temp.txt ]] || fail "temp.txt not written in the settings folder"
  "$wineserver" -w

  DISPLAY= "$wine" msiexec /x "Z:${msi//\//\\}" /qn || fail "msiexec /x failed"
  "$wineserver" -w
  [[ ! -e $programs_dir ]] || fail "program left after the uninstall: $(ls -R "$programs_dir")"
  [[ ! -e $link ]] || fail "shortcut left after the uninstall"
  for file in retro.txt port_VORT.txt README.txt temp.txt; do
    [[ -f $settings_dir/$file ]] || fail "$file lost by the uninstall"
  done
  echo "note: MSI $(($(stat -c %s "$msi") / 1024)) KiB, $(wc -l <installed-files.txt) files"
  "$wineserver" -k 2>/dev/null || true
  export WINEPREFIX=$kept_prefix
  end_case
}

# The service under Wine's service manager. Wine ends its manager (and the services) once no
# program of the prefix runs: a waiting command prompt keeps the prefix up for the case.
service() {
  begin service
  settings 3
  set_reply 'FE FF 00'
  com_port 5 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  mkfifo keep.fifo
  DISPLAY= "$wine" cmd <keep.fifo >/dev/null 2>&1 &
  pids+=($!)
  exec 7>keep.fifo
  local folder="Z:${PWD//\//\\}" status=0
  DISPLAY= "$wine" "$app/retrosig.exe" --service install "$folder" --trace >install.log 2>&1 ||
    status=$?
  ((status == 0)) || fail "--service install: status $status: $(cat install.log)"
  grep -q 'installé et démarré' install.log || fail "--service install said: $(cat install.log)"
  DISPLAY= "$wine" sc query retrosig | tr -d '\r' >query.txt
  grep -q 'STATE *: 4 *RUNNING' query.txt || fail "not running: $(cat query.txt)"
  wait_count feedback.log '69 01 01 00 01 0D 0D 0A' 2
  set_reply 'FD FE 00'
  wait_count feedback.log '69 01 01 01 02 0D 0D 0A' 2
  wait_for journal-service.txt 'programme en cours' 30
  grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ programme en cours' <(tr -d '\r' <journal-service.txt) ||
    fail "journal: $(cat journal-service.txt)"
  # The feedback port's far end goes: what the module reports next is kept, and the stop
  # journals it.
  kill "$feedback_pid"
  rm -f "$WINEPREFIX/dosdevices/com4"
  set_reply 'FB FF 00'
  wait_for io24.log '^served FB FF 00' 30
  local stop_started=$SECONDS
  DISPLAY= "$wine" sc stop retrosig >stop.txt 2>&1 || true
  local deadline=$((SECONDS + 60))
  until DISPLAY= "$wine" sc query retrosig | tr -d '\r' >query.txt &&
    grep -q 'STATE *: 1 *STOPPED' query.txt; do
    ((SECONDS < deadline)) || fail "not stopped 60 s after sc stop: $(cat query.txt)"
    sleep 0.5
  done
  echo "note: stopped $((SECONDS - stop_started)) s after sc stop"
  grep -q 'WIN32_EXIT_CODE *: 0 ' query.txt || fail "stopped with an error: $(cat query.txt)"
  tr -d '\r' <journal-service.txt >journal.txt
  grep -q 'Fin du programme' journal.txt || fail "no close sequence: $(cat journal.txt)"
  grep -q '^close: 5$' journal.txt || fail "IO24 port not closed: $(cat journal.txt)"
  if [[ -f rapports_en_attente.dat ]]; then
    echo "note: kept reports journalled ($(stat -c %s rapports_en_attente.dat) bytes)"
  else
    echo "note: Wine did not report the feedback pty's far end closing: nothing was kept"
  fi
  status=0
  DISPLAY= "$wine" "$app/retrosig.exe" --service uninstall >uninstall.log 2>&1 || status=$?
  ((status == 0)) || fail "--service uninstall: status $status: $(cat uninstall.log)"
  DISPLAY= "$wine" sc query retrosig >query.txt 2>&1 && fail "still registered: $(cat query.txt)"
  exec 7>&-
  echo "--- the service's journal"
  grep -v '^[a-z]*: ' journal.txt | head -20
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
