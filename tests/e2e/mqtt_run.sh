#!/usr/bin/env bash
# The service publishing its inputs to a real mosquitto broker, started by this script on
# 127.0.0.1 on a free port with a configuration of its own, beside the feedback frames on
# ptys. A subscriber (mosquitto_sub) prints "RETAINED TOPIC PAYLOAD" for what it receives;
# a fresh one, with --retained-only, shows what the broker keeps for a newcomer.
# Usage: mqtt_run.sh RETROSIG RETROSIG_MONITOR IO24_SIM [CASE...]
# Cases: states board outage late login tls two_nodes bad_names odd_ca no_library (all when none is
# named; no_library needs MOSQUITTO_STAND_IN, the test library libmosquitto.so.1, in the
# environment); discovery problem events, named (Home Assistant's discovery, the problem
# topic, the numbered events); and window, named alone: the window on an Xvfb of its own with the keyboard
# simulation, which needs X11_CLOSE and X11_TAP (the test programs x11-close and x11-tap) in
# the environment.
set -euo pipefail
retrosig=$(realpath "$1") monitor=$(realpath "$2") io24sim=$(realpath "$3")
shift 3
source "$(dirname "$0")/rig.sh"
source "$(dirname "$0")/punctual.sh"
source "$(dirname "$0")/broker.sh"
require mosquitto mosquitto_sub mosquitto_passwd openssl
cases=("$@")
((${#cases[@]})) || cases=(states board outage late login tls two_nodes bad_names odd_ca no_library)

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY LANG LANGUAGE LC_ALL

rig_begin
show_logs=(err.log fb1.log io24.log broker.log live.log)
# The far ends of a case with an IO24 module: ports in `ports`.
start_io24_rig() {
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_pty io24 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  ports=(--port "1=$vort" --port "2=$fb" --port "5=$io24")
}

mqtt() { echo --mqtt "127.0.0.1:$broker_port" "$@"; }

# Retained states per input of the IO24 module, named as entrees.txt says, the status topic,
# live changes; frames as without MQTT.
states() {
  begin states
  settings 3
  printf 'io24 1 nom="Quai 1"\nio24 16 nom="Dépôt"\n' >entrees.txt
  set_reply 'FE FF 00'
  start_broker
  subscribe live.log
  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare)
  wait_for err.log 'MQTT : connecté au courtier 127.0.0.1:'
  wait_for live.log '^[01] retrosig/pi-gare/status online$'
  snapshot snap.log 17
  (($(grep -c '^1 ' snap.log) == 17)) || fail "not all retained: $(cat snap.log)"
  grep -qx '1 track/sensor/Quai 1 ACTIVE' snap.log || fail "Quai 1: $(cat snap.log)"
  grep -qx '1 track/sensor/Dépôt INACTIVE' snap.log || fail "Dépôt: $(cat snap.log)"
  for bit in $(seq 2 15); do grep -qx "1 track/sensor/$bit INACTIVE" snap.log || fail "input $bit"; done
  grep -qx '1 retrosig/pi-gare/status online' snap.log || fail "status: $(cat snap.log)"

  set_reply 'FD 7F 00'  # input 1 off, 2 and 16 on
  wait_for live.log '^0 track/sensor/Dépôt ACTIVE$'
  wait_for live.log '^0 track/sensor/2 ACTIVE$'
  wait_for live.log '^0 track/sensor/Quai 1 INACTIVE$'
  wait_count fb1.log '69 01 01 80 02 0D 0D 0A' 2
  [[ $(frames fb1.log | tr '\n' ,) == "00 01,00 01,80 02,80 02," ]] ||
    fail "frames: $(frames fb1.log | tr '\n' ,)"
  stop_tool
  ((status == 0)) || fail "status $status"
  wait_for live.log '^0 retrosig/pi-gare/status offline$'
  snapshot snap2.log 17
  grep -qx '1 retrosig/pi-gare/status offline' snap2.log || fail "after the stop: $(cat snap2.log)"
  grep -qx '1 track/sensor/Dépôt ACTIVE' snap2.log || fail "last states kept: $(cat snap2.log)"
  echo "--- a newcomer's view while the service ran (retained topic payload)"
  cat snap.log
  echo "--- live, from the start to the stop"
  cat live.log
  end_case
}

# The simulated VM110 board: inputs 1..5 and 6 for the analog one, under a prefix of its own.
board() {
  begin board
  settings 2
  printf '10000 255\n' >vm110-sim.txt
  start_broker
  subscribe live.log
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_service --board simulated --port "1=$vort" --port "2=$fb" \
    $(mqtt --mqtt-node pi-carte --mqtt-prefix reseau/carte/)
  wait_for live.log '^[01] retrosig/pi-carte/status online$'
  snapshot snap.log 7
  [[ $(tr '\n' , <snap.log) == "1 reseau/carte/1 ACTIVE,1 reseau/carte/2 INACTIVE,1 reseau/carte/3 INACTIVE,1 reseau/carte/4 INACTIVE,1 reseau/carte/5 INACTIVE,1 reseau/carte/6 INACTIVE,1 retrosig/pi-carte/status online," ]] ||
    fail "board: $(cat snap.log)"
  printf '00000 050\n' >vm110.tmp && mv vm110.tmp vm110-sim.txt
  wait_for live.log '^0 reseau/carte/6 ACTIVE$'
  wait_for live.log '^0 reseau/carte/1 INACTIVE$'
  # Input 1 off is the frame 00 00, which names no input: the broker still knows which.
  wait_count fb1.log '69 01 01 01 20 0D 0D 0A' 2
  stop_tool
  ((status == 0)) || fail "status $status"
  end_case
}

# The broker killed mid-run and started again (it keeps nothing): the frames go on byte for
# byte, the loss is told once, and a newcomer then finds every input's last state, each once.
outage() {
  begin outage
  settings 3
  set_reply 'FE FF 00'
  start_broker
  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare)
  wait_for err.log 'MQTT : connecté au courtier'
  snapshot before.log 17
  expect_io24_states before.log track/sensor/ 1
  kill_broker
  wait_for err.log 'MQTT : courtier 127.0.0.1:[0-9]* : connexion perdue ; nouvel essai automatique'
  local reply
  for reply in 'FC FF 00' 'F8 FF 00' 'FB FF 00'; do  # 1+2, 1+2+3, then 3 alone
    set_reply "$reply"
    wait_for io24.log "^served $reply"
  done
  wait_count fb1.log '69 01 01 00 04 0D 0D 0A' 2
  restart_broker
  subscribe live.log
  wait_for err.log 'de nouveau joint, 16 état(s) republié(s)' 90
  wait_for live.log 'retrosig/pi-gare/status online$'
  snapshot after.log 17
  expect_io24_states after.log track/sensor/ 3
  # Each input once: its last state, not the changes of the outage one by one.
  local repeated
  repeated=$(cut -d' ' -f2 live.log | sort | uniq -d)
  [[ -z $repeated ]] || fail "published more than once: $repeated"
  set_reply 'FF FF 00'
  wait_count fb1.log '69 01 01 00 00 0D 0D 0A' 2
  stop_tool
  ((status == 0)) || fail "status $status"
  [[ $(frames fb1.log | tr '\n' ,) == "00 01,00 01,00 03,00 03,00 07,00 07,00 04,00 04,00 00,00 00," ]] ||
    fail "frames: $(frames fb1.log | tr '\n' ,)"
  expect_all_frames_arrived err.log fb1.log
  (($(grep -c '^[0-9].* MQTT : courtier' err.log) == 2)) || fail "told: $(grep MQTT err.log)"
  echo "--- the service's log"
  grep '^[0-9].* MQTT' err.log
  echo "--- the newcomer before the outage, then after the restart"
  tr '\n' ';' <before.log && echo
  tr '\n' ';' <after.log && echo
  echo "--- live after the restart"
  cat live.log
  end_case
}

# No broker at start: the frames go, the absence is told once; once the broker is there the
# states are published without any restart of the service.
late() {
  begin late
  settings 3
  set_reply 'FE FF 00'
  start_broker
  kill_broker  # its port, free again
  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare)
  wait_for err.log 'MQTT : courtier 127.0.0.1:[0-9]* : injoignable'
  wait_count fb1.log '69 01 01 00 01 0D 0D 0A' 2
  set_reply 'FC FF 00'
  wait_count fb1.log '69 01 01 00 03 0D 0D 0A' 2
  restart_broker
  wait_for err.log 'MQTT : connecté au courtier' 90
  snapshot snap.log 17
  expect_io24_states snap.log track/sensor/ 1 2
  (($(grep -c '^[0-9].* injoignable' err.log) == 1)) || fail "told more than once: $(grep MQTT err.log)"
  stop_tool
  ((status == 0)) || fail "status $status"
  grep '^[0-9].* MQTT' err.log
  end_case
}

# A broker that wants a login: a login file others may read is refused before any port
# opens; a wrong password is told once and the frames go on; the right one publishes. The
# password shows nowhere.
login() {
  begin login
  settings 3
  set_reply 'FE FF 00'
  mosquitto_passwd -b -c passwd jmri 'bon secret'
  start_broker "allow_anonymous false" "password_file $PWD/passwd"
  printf 'jmri\nbon secret\n' >bon.txt
  printf 'jmri\nmauvais\n' >faux.txt
  chmod 644 bon.txt
  chmod 600 faux.txt
  run_tool --port 1=/dev/null --port 2=/dev/null $(mqtt --mqtt-login bon.txt)
  ((status == 2)) || fail "login file 0644: status $status: $(cat err.log)"
  grep -q "MQTT : fichier d'identifiants « bon.txt » refusé : il est ouvert aux autres utilisateurs (droits 0644) ; retirez-leur tout accès : chmod o-rwx bon.txt" err.log ||
    fail "login file 0644: $(cat err.log)"
  grep -q '^open: ' err.log && fail "a port was opened"
  cp err.log refused.log

  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare --mqtt-login faux.txt)
  wait_for err.log "MQTT : courtier .* : nom d'utilisateur ou mot de passe refusé"
  wait_count fb1.log '69 01 01 00 01 0D 0D 0A' 2
  set_reply 'FC FF 00'
  wait_count fb1.log '69 01 01 00 03 0D 0D 0A' 2
  kill -0 "$tool" || fail "the service ended"
  stop_tool
  ((status == 0)) || fail "wrong password: status $status"
  (($(grep -c '^[0-9].* mot de passe refusé' err.log) == 1)) || fail "told: $(grep MQTT err.log)"
  grep -q 'mauvais' err.log && fail "the password is in the trace"
  cp err.log wrong.log

  chmod 640 bon.txt
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare --mqtt-login bon.txt)
  wait_for err.log 'MQTT : connecté au courtier'
  snapshot snap.log 17 -u jmri -P 'bon secret'
  expect_io24_states snap.log track/sensor/ 1 2
  stop_tool
  grep -q 'bon secret' err.log && fail "the password is in the trace"
  echo "--- refused login file"; grep -v '^[a-z]*: ' refused.log || true
  echo "--- wrong password"; grep '^[0-9].* MQTT' wrong.log
  end_case
}

# TLS with a certificate authority made here: trusted, the states arrive; another authority,
# the failure is told and the frames go on.
tls() {
  begin tls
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
  start_io24_rig
  start_service "${ports[@]}" --mqtt "mqtts://localhost:$broker_port" --mqtt-ca ca.pem \
    --mqtt-node pi-gare
  wait_for err.log "MQTT : connecté au courtier mqtts://localhost:$broker_port"
  snapshot snap.log 17 --cafile ca.pem -h localhost
  expect_io24_states snap.log track/sensor/ 1
  stop_tool
  ((status == 0)) || fail "status $status"

  start_service "${ports[@]}" --mqtt "mqtts://localhost:$broker_port" --mqtt-ca other.pem
  wait_for err.log 'MQTT : courtier .* : échec TLS'
  set_reply 'FC FF 00'
  wait_count fb1.log '69 01 01 00 03 0D 0D 0A' 2
  stop_tool
  ((status == 0)) || fail "status $status"
  grep '^[0-9].* MQTT' err.log
  end_case
}

# Two services, two modules, one broker: each under its own name; one subscriber sees both.
two_nodes() {
  begin two_nodes
  start_broker
  subscribe live.log
  local node pids=()
  for node in gare depot; do
    mkdir "$node"
    cd "$node"
    settings 3
    start_io24_rig
    cd ..
  done
  node_reply() { printf '%s\n' "$2" >"$1/reply.tmp" && mv "$1/reply.tmp" "$1/reply.txt"; }
  node_reply gare 'FE FF 00'
  node_reply depot 'FF FE 00'
  for node in gare depot; do
    local vort fb io24
    vort=$(sed -n 's/^device: //p' "$node/vort.log")
    fb=$(sed -n 's/^device: //p' "$node/fb1.log")
    io24=$(sed -n 's/^device: //p' "$node/io24.log")
    (cd "$node" && exec "$retrosig" --headless --trace --port "1=$vort" --port "2=$fb" \
      --port "5=$io24" $(mqtt --mqtt-node "pi-$node" --mqtt-prefix "track/sensor/$node-") \
      2>err.log) &
    pids+=($!)
  done
  wait_for live.log '^[01] retrosig/pi-gare/status online$'
  wait_for live.log '^[01] retrosig/pi-depot/status online$'
  snapshot snap.log 34
  expect_io24_states snap.log track/sensor/gare- 1
  expect_io24_states snap.log track/sensor/depot- 9
  node_reply depot 'FF FC 00'
  wait_for live.log '^0 track/sensor/depot-10 ACTIVE$'
  kill -TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait_exit "$pid"; ((status == 0)) || fail "status $status"; done
  wait_for live.log '^0 retrosig/pi-gare/status offline$'
  wait_for live.log '^0 retrosig/pi-depot/status offline$'
  echo "--- one subscriber, two stations"
  grep -E 'status|-1 |-9 |-10 ' live.log
  end_case
}

# Names that cannot be topics: refused at load, before any port opens; fine without MQTT.
bad_names() {
  begin bad_names
  settings 3
  printf 'io24 1 nom="Voie #1"\nio24 2 nom="3"\n' >entrees.txt
  run_tool --port 1=/dev/null --port 2=/dev/null --mqtt 127.0.0.1:1
  ((status == 2)) || fail "status $status: $(cat err.log)"
  grep -q 'entrees.txt : io24 1 : nom « Voie #1 » impossible comme sujet MQTT : caractère « # » interdit (joker MQTT)' err.log ||
    fail "name with #: $(cat err.log)"
  grep -q 'entrees.txt : io24 3 et io24 2 : même sujet MQTT « track/sensor/3 »' err.log ||
    fail "shared topic: $(cat err.log)"
  grep -q '^open: ' err.log && fail "a port was opened"
  grep -v '^[a-z]*: ' err.log
  end_case
}

# --mqtt-ca naming something other than a regular file: refused at start, before any port,
# told in French; a FIFO with no writer never holds the start.
odd_ca() {
  begin odd_ca
  settings 3
  mkfifo fifo.pem
  mkdir folder.pem
  ln -s /dev/zero zero.pem
  local file expected
  for file in fifo.pem folder.pem zero.pem absent.pem; do
    case $file in
      fifo.pem) expected='refusée \(--mqtt-ca\) : c.est un tube nommé \(FIFO\), pas un fichier' ;;
      folder.pem) expected='refusée \(--mqtt-ca\) : c.est un dossier' ;;
      zero.pem) expected='refusée \(--mqtt-ca\) : c.est un périphérique, pas un fichier' ;;
      absent.pem) expected='introuvable \(--mqtt-ca\)' ;;
    esac
    run_tool --port 1=/dev/null --port 2=/dev/null --mqtt mqtts://127.0.0.1:1 --mqtt-ca "$file"
    ((status == 2)) || fail "$file: status $status: $(cat err.log)"
    grep -qE "MQTT : autorité de certification « $file » $expected ; rien n.est publié\$" err.log ||
      fail "$file: $(cat err.log)"
    grep -q '^open: ' err.log && fail "$file: a port was opened"
    grep -v '^[a-z]*: ' err.log
  done
  end_case
}

# libmosquitto is loaded only for --mqtt: when what the loader finds under its name cannot
# serve, the service says so in French and stops as for any set-up fault, before any port.
no_library() {
  begin no_library
  [[ -n ${MOSQUITTO_STAND_IN:-} ]] ||
    fail "MOSQUITTO_STAND_IN must name the test library libmosquitto.so.1"
  settings 3
  mkdir empty short
  : >empty/libmosquitto.so.1  # a file of that name that is no library at all
  cp "$MOSQUITTO_STAND_IN" short/libmosquitto.so.1
  local folder expected
  for folder in empty short; do
    case $folder in
      empty) expected='MQTT : bibliothèque libmosquitto\.so\.1 \(paquet libmosquitto1\) impossible à charger : .+ ; rien n.est publié$' ;;
      short) expected='MQTT : fonction mosquitto_new absente de libmosquitto\.so\.1 ; rien n.est publié$' ;;
    esac
    status=0
    LD_LIBRARY_PATH=$PWD/$folder timeout 60 "$retrosig" --headless --trace \
      --port 1=/dev/null --port 2=/dev/null --mqtt 127.0.0.1:1 2>err.log || status=$?
    ((status == 2)) || fail "$folder: status $status: $(cat err.log)"
    grep -qE "$expected" err.log || fail "$folder: $(cat err.log)"
    grep -q '^open: ' err.log && fail "$folder: a port was opened"
    grep -v '^[a-z]*: ' err.log
  done
  end_case
}

payloads=$(dirname "$(realpath "$0")")/mqtt_payloads.py
pub() { mosquitto_pub -h 127.0.0.1 -p "$broker_port" "$@"; }
# retained_under FILTER LOG: what the broker retains under FILTER, as a newcomer gets it
# (the retained messages come at once; the wait is only a ceiling).
retained_under() { timeout 20 mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t "$1" \
  -F '%r %t %p' --retained-only -W 3 >"$2" 2>/dev/null || true; }

# Home Assistant's discovery: a retained config per input of the module, and for the problem
# topic, parsed field by field; sent again when Home Assistant says "online"; a start without
# discovery empties them all, so the entities go; the states stay as JMRI reads them.
discovery() {
  begin discovery
  settings 3
  printf 'io24 1 nom="Quai 1"\nio24 16 nom="Dépôt"\n' >entrees.txt
  set_reply 'FE FF 00'
  start_broker
  subscribe live.log
  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare --mqtt-decouverte)
  wait_for live.log '^[01] retrosig/pi-gare/status online$'
  wait_count live.log '^0 homeassistant/binary_sensor/pi-gare_io24_[0-9]*/config {' 16
  wait_for live.log '^0 homeassistant/binary_sensor/pi-gare_probleme/config {'
  echo "--- the config of io24 1, as published"
  python3 "$payloads" configs live.log pi-gare track/sensor/ 'Module IO24' 'Quai 1' 'Dépôt' ||
    fail "configs"
  retained_under 'homeassistant/#' kept.log
  (($(grep -c '^1 homeassistant/binary_sensor/pi-gare_io24_' kept.log) == 16)) ||
    fail "not retained: $(cat kept.log)"
  pub -t homeassistant/status -m online  # Home Assistant (re)started
  wait_count live.log '^0 homeassistant/binary_sensor/pi-gare_io24_[0-9]*/config {' 32
  stop_tool
  ((status == 0)) || fail "status $status"

  # Discovery off: what the last start announced is emptied, the states are as before.
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare)
  wait_count live.log '^0 homeassistant/binary_sensor/pi-gare_io24_[0-9]*/config $' 16
  wait_for live.log '^0 homeassistant/binary_sensor/pi-gare_probleme/config $'
  wait_for live.log '^0 homeassistant/sensor/pi-gare_probleme_texte/config $'
  retained_under 'homeassistant/#' gone.log
  [[ ! -s gone.log ]] || fail "still retained: $(cat gone.log)"
  wait_for live.log '^0 retrosig/pi-gare/probleme $'
  snapshot snap.log 17
  (($(grep -c '^1 track/sensor/' snap.log) == 16)) || fail "states: $(cat snap.log)"
  grep -qx '1 track/sensor/Quai 1 ACTIVE' snap.log || fail "Quai 1: $(cat snap.log)"
  grep -q probleme snap.log && fail "problem topic left: $(cat snap.log)"
  stop_tool
  ((status == 0)) || fail "status $status"
  echo "--- the service's trace of its broker"
  grep '^mqtt: ' err.log
  end_case
}

# The problem topic through a module that falls silent (the service ends on it), then
# answers again at the next start.
problem() {
  begin problem
  settings 3
  set_reply 'FE FF 00'
  start_broker
  subscribe live.log
  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare --mqtt-decouverte)
  wait_for live.log '^0 retrosig/pi-gare/probleme OK$'
  set_reply muet  # the module falls silent
  wait_for live.log '^0 retrosig/pi-gare/probleme Module IO24 : pas de réponse correcte'
  wait_exit "$tool"
  ((status != 0)) || fail "the service went on without its module"
  retained_under retrosig/pi-gare/probleme away.log
  grep -q '^1 retrosig/pi-gare/probleme Module IO24 : pas de réponse' away.log ||
    fail "not retained: $(cat away.log)"
  set_reply 'FE FF 00'  # the module answers again; the service is started again
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare --mqtt-decouverte)
  wait_count live.log '^0 retrosig/pi-gare/probleme OK$' 2
  stop_tool
  ((status == 0)) || fail "status $status"
  echo "--- a subscriber's view of the problem topic and the status"
  grep -E ' retrosig/pi-gare/(probleme|status) ' live.log
  end_case
}

# Numbered events in a session the broker keeps (it saves it when stopped): 5 changes while
# the broker is stopped for 20 s arrive after its return, in order, with consecutive seq.
events() {
  begin events
  settings 3
  set_reply 'FF FF 00'
  start_broker "persistence true" "persistence_location $PWD/"
  # A subscriber whose session the broker keeps too: what comes while it is away waits.
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t retrosig/pi-gare/evenements -q 1 -c \
    -i abonne-evenements -F '%r %t %p' >events.log 2>/dev/null &
  start_io24_rig
  start_service "${ports[@]}" $(mqtt --mqtt-node pi-gare --mqtt-evenements)
  wait_for err.log 'MQTT : connecté au courtier'
  wait_for io24.log '^served FF FF 00'
  set_reply 'FE FF 00'
  wait_count events.log '"seq":' 1
  kill -TERM "$broker"
  wait "$broker" 2>/dev/null || true
  local stopped=$SECONDS reply
  wait_for err.log 'MQTT : courtier 127.0.0.1:[0-9]* : connexion perdue'
  for reply in 'FC FF 00' 'F8 FF 00' 'F0 FF 00' 'F8 FF 00' 'FC FF 00'; do  # on, on, on, off, off
    set_reply "$reply"
    wait_for io24.log "^served $reply"
  done
  wait_count fb1.log '69 01 01 00 03 0D 0D 0A' 4
  # The outage lasts its 20 s whatever the changes took.
  while ((SECONDS < stopped + 20)); do sleep 0.2; done
  restart_broker
  wait_count events.log '"seq":' 6 90
  echo "--- the events a subscriber got, across the outage"
  python3 "$payloads" events events.log 1 6 || fail "events"
  stop_tool
  ((status == 0)) || fail "status $status"
  end_case
}

# The window with the keyboard simulation: a tap of A is input 1 ACTIVE, INACTIVE once its
# 5 s latch is over; the first connection leaves the status line to the window's own words.
window() {
  begin window
  [[ -n ${X11_CLOSE:-} && -n ${X11_TAP:-} ]] || fail "X11_CLOSE and X11_TAP must name the test programs"
  require Xvfb xdotool
  start_xvfb || fail "Xvfb did not start"
  settings 1
  start_broker
  subscribe live.log
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_tool err.log --trace --port "1=$vort" --port "2=$fb" $(mqtt --mqtt-node poste)
  find_window
  wait_for err.log '^mqtt: MQTT : connecté au courtier'
  grep -q '^status: MQTT' err.log && fail "the connection took the status line"
  # "Départ " sits at 136,152 (121 x 33 px).
  xdotool mousemove --window "$window" 196 168 click 1
  wait_for err.log 'status: programme en cours'
  wait_for live.log '^0 retrosig/poste/status online$'
  wait_for live.log '^0 track/sensor/1 INACTIVE$'
  "$X11_TAP" a 20
  wait_count fb1.log '69 01 01 00 01 0D 0D 0A' 2
  wait_for live.log '^0 track/sensor/1 ACTIVE$'
  wait_count live.log '^0 track/sensor/1 INACTIVE$' 2
  xdotool key Escape
  wait_for err.log 'status: Fin du programme'
  wait_for live.log '^0 retrosig/poste/status offline$'
  "$X11_CLOSE" "$window"
  wait_exit "$tool"
  ((status == 0)) || fail "status $status"
  echo "--- input 1 and the status, live"
  grep -E 'sensor/1 |status' live.log
  end_case
}

for c in "${cases[@]}"; do "$c"; done
echo "PASS"
