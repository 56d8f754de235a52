#!/usr/bin/env bash
# The built tool as a service: `retrosig --headless` with no display at all, on ptys, against
# the IO24 module simulator and the simulated VM110 board. Each case runs in a directory of
# its own and checks what reaches the far end of the feedback pty, the exit status and the
# time-stamped lines on stderr.
# Usage: headless_run.sh RETROSIG RETROSIG_MONITOR IO24_SIM [CASE...]
# Every case runs when none is named; a case that another job wants (a qemu run, say) can be
# named alone: io24_frames io24_replug feedback_late vm110_frames keyboard io24_silent
# bad_settings command_files io24_conditioned bad_inputs io24_simulated.
set -euo pipefail
retrosig=$(realpath "$1") monitor=$(realpath "$2") io24sim=$(realpath "$3")
shift 3
source "$(dirname "$0")/rig.sh"
source "$(dirname "$0")/punctual.sh"
cases=("$@")
((${#cases[@]})) || cases=(io24_frames io24_replug feedback_late vm110_frames keyboard io24_silent
  bad_settings command_files io24_conditioned bad_inputs io24_simulated)

# Nothing of the caller's display or locale may reach the tool.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY LANG LANGUAGE LC_ALL

rig_begin
show_logs=(err.log fb1.log fb2.log io24.log)
# No port lock file holding the tool's pid is left behind.
expect_ports_free() {
  local lock file
  for lock in /var/lock /run/lock /tmp; do
    for file in "$lock"/LCK..*; do
      [[ -f $file && $(head -1 "$file" 2>/dev/null | tr -d ' ') == "$tool" ]] &&
        fail "lock $file left behind"
    done
  done
  return 0
}

# Frames for input changes on an IO24 module; SIGTERM ends with status 0 and frees the ports;
# a second service on the same ports is refused.
io24_frames() {
  begin io24_frames
  settings 3
  set_reply 'FE FF 00'
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_pty io24 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  local ports=(--port "1=$vort" --port "2=$fb" --port "5=$io24")
  start_service "${ports[@]}"
  wait_for fb1.log '69 01 01 00 01 0D 0D 0A'
  set_reply 'FD FE 00'
  wait_count fb1.log '69 01 01 01 02 0D 0D 0A' 2  # both copies
  [[ $(frames fb1.log | tr '\n' ,) == "00 01,00 01,01 02,01 02," ]] ||
    fail "frames: $(frames fb1.log | tr '\n' ,)"
  # The trace shows every frame the OS took, as the window's does.
  [[ $(sed -n 's/^frame: //p' err.log | tr '\n' ,) == "69 01 01 00 01 0D 0D 0A,69 01 01 00 01 0D 0D 0A,69 01 01 01 02 0D 0D 0A,69 01 01 01 02 0D 0D 0A," ]] ||
    fail "trace frames: $(grep '^frame: ' err.log | tr '\n' ,)"
  grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ programme en cours$' err.log ||
    fail "no time-stamped status line"
  grep -q '/platforms/' "/proc/$tool/maps" && fail "a GUI platform plugin is loaded"
  # The service's own program: nothing of the window's, nor of the board it does not watch,
  # nor of the broker it was not given.
  local loaded
  loaded=$(grep -oE 'lib(Qt6Widgets|Qt6Gui|xcb|X11|EGL|GL|fontconfig|freetype|hidapi|usb|mosquitto|ssl|crypto)[-.a-zA-Z0-9]*\.so' \
    "/proc/$tool/maps" | sort -u | tr '\n' ' ') || true
  [[ -z $loaded ]] || fail "libraries the service does not use: $loaded"

  local first=$tool
  ( "$retrosig" --headless --trace "${ports[@]}" 2>second.log ) && second=0 || second=$?
  ((second == 2)) || fail "second instance: status $second: $(cat second.log)"
  grep -q 'port déjà utilisé' second.log || fail "second instance: $(cat second.log)"
  # A lock file may go (a cleanup, or Qt judging it stale) and root goes through the tty's
  # exclusive mode: with the first one's lock files gone, the port is still taken.
  local lock file
  for lock in /var/lock /run/lock /tmp; do
    for file in "$lock"/LCK..*; do
      [[ -f $file && $(head -1 "$file" 2>/dev/null | tr -d ' ') == "$first" ]] && rm -f "$file"
    done
  done
  ( "$retrosig" --headless --trace "${ports[@]}" 2>second.log ) && second=0 || second=$?
  ((second == 2)) || fail "second instance, lock files gone: status $second: $(cat second.log)"
  grep -q 'port déjà utilisé' second.log || fail "second instance, lock files gone: $(cat second.log)"
  # A second service of its own, whose module port only is held by the first: a set-up fault,
  # status 2, not a failing source.
  start_pty vort2 vort2.log "$monitor" --pty
  start_pty fb2 fb2.log "$monitor" --pty
  ( "$retrosig" --headless --trace --port "1=$vort2" --port "2=$fb2" --port "5=$io24" \
    2>second.log ) && second=0 || second=$?
  ((second == 2)) || fail "IO24 port held: status $second: $(cat second.log)"
  grep -q 'Module IO24 : .*port déjà utilisé' second.log || fail "IO24 port held: $(cat second.log)"
  tool=$first

  stop_tool
  ((status == 0)) || fail "status $status after SIGTERM"
  expect_ports_free
  grep -q 'Fin du programme' err.log || fail "no close sequence"
  for port in 1 2 5; do grep -q "^close: $port\$" err.log || fail "port $port not closed"; done
  end_case
}

# The feedback pty pulled mid-run: two changes while it is gone, then a new pty under the
# same name: both reports arrive first, in order, each twice, and scanning goes on.
io24_replug() {
  begin io24_replug
  settings 3
  set_reply 'FE FF 00'
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  local fb1=$last_pid
  ln -s "$fb" feedback
  start_pty io24 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  start_service --port "1=$vort" --port "2=$PWD/feedback" --port "5=$io24"
  wait_for fb1.log '69 01 01 00 01 0D 0D 0A'

  kill "$fb1"
  rm feedback
  wait_for err.log 'Rétrosignalisation perdue : '
  set_reply 'FB FF 00'
  wait_for io24.log '^served FB FF 00'
  set_reply 'F7 FF 00'
  wait_for io24.log '^served F7 FF 00'

  start_pty fb2 fb2.log "$monitor" --pty
  ln -s "$fb2" feedback
  wait_for err.log 'Rétrosignalisation rétablie : 2 rapport(s) envoyé(s) après coupure'
  wait_for fb2.log '69 01 01 00 08 0D 0D 0A'
  set_reply 'EF FF 00'
  wait_count fb2.log '69 01 01 00 10 0D 0D 0A' 2  # both copies
  [[ $(frames fb2.log | tr '\n' ,) == "00 04,00 04,00 08,00 08,00 10,00 10," ]] ||
    fail "after the replug: $(frames fb2.log | tr '\n' ,)"
  (($(grep -c '^[0-9].* Rétrosignalisation perdue' err.log) == 1)) || fail "loss told more than once"

  # SIGTERM while the link is being reopened.
  kill "$last_pid"
  rm feedback
  wait_count err.log '^[0-9].* Rétrosignalisation perdue : ' 2
  local t0=$EPOCHREALTIME
  stop_tool
  ((status == 0)) || fail "status $status after SIGTERM during reopen attempts"
  echo "note: SIGTERM during reopen attempts: ended after $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }') s"
  end_case
}

# Started before the feedback adapter is plugged in: told once, works once it appears.
feedback_late() {
  begin feedback_late
  settings 3
  set_reply 'FE FF 00'
  start_pty vort vort.log "$monitor" --pty
  start_pty io24 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  start_service --port "1=$vort" --port "2=$PWD/feedback" --port "5=$io24"
  wait_for err.log 'Rétrosignalisation perdue : .*ce port n.existe pas'
  wait_for io24.log '^served'
  start_pty fb fb1.log "$monitor" --pty
  ln -s "$fb" feedback
  wait_for fb1.log '69 01 01 00 01 0D 0D 0A'
  wait_for err.log 'Rétrosignalisation rétablie : 1 rapport(s)'
  (($(grep -c '^[0-9].* Rétrosignalisation perdue' err.log) == 1)) || fail "absence told more than once"
  stop_tool
  ((status == 0)) || fail "status $status"
  end_case
}

# The simulated VM110 board: a changed input is reported.
vm110_frames() {
  begin vm110_frames
  settings 2
  printf '00000 255\n' >vm110-sim.txt
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_service --board simulated --port "1=$vort" --port "2=$fb"
  wait_for err.log 'programme en cours'
  printf '00100 255\n' >vm110.tmp && mv vm110.tmp vm110-sim.txt
  wait_for fb1.log '69 01 01 00 04 0D 0D 0A'
  stop_tool
  ((status == 0)) || fail "status $status"
  end_case
}

# The IO24 module inside the program (--io24 simulé): frames as io24-sim.txt is edited, no
# port opened for it.
io24_simulated() {
  begin io24_simulated
  settings 3
  printf '10000000 00000000\n' >io24-sim.txt
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_service --io24 simulé --port "1=$vort" --port "2=$fb"
  wait_for fb1.log '69 01 01 00 01 0D 0D 0A'
  printf '10000000 10000000\n' >io24.tmp && mv io24.tmp io24-sim.txt
  wait_for fb1.log '69 01 01 01 01 0D 0D 0A'
  grep -q '^open: 5 module IO24 simulé, io24-sim.txt' err.log || fail "trace: $(grep '^open' err.log)"
  stop_tool
  ((status == 0)) || fail "status $status"
  end_case
}

# The keyboard simulation needs the window: status 2, the file named, no port opened.
keyboard() {
  begin keyboard
  for choice in 1 7; do
    settings $choice
    run_tool --port 1=/dev/null --port 2=/dev/null
    ((status == 2)) || fail "retro.txt $choice: status $status"
    grep -q 'retro.txt : .*la simulation clavier a besoin de la fenêtre' err.log ||
      fail "retro.txt $choice: $(cat err.log)"
    grep -q '^open: ' err.log && fail "a port was opened"
  done
  end_case
}

# A module that stops answering ends the service with status 3 and the source's message.
io24_silent() {
  begin io24_silent
  settings 3
  set_reply 'FE FF 00'
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  start_pty io24 io24.log "${punctual[@]}" "$io24sim" --reply-file reply.txt
  start_service --port "1=$vort" --port "2=$fb" --port "5=$io24"
  wait_for fb1.log '69 01 01 00 01 0D 0D 0A'
  set_reply muet
  wait_exit "$tool"  # the module fell silent: the service ends by itself
  ((status == 3)) || fail "status $status"
  grep -q 'Module IO24 : pas de réponse correcte' err.log || fail "no source message"
  expect_ports_free
  end_case
}

# Bad settings and an unusable working directory: a named error, status 2, no port opened.
bad_settings() {
  begin bad_settings
  settings 3
  rm port_retro.txt
  run_tool --port 1=/dev/null --port 2=/dev/null
  ((status == 2)) || fail "missing port_retro.txt: status $status"
  grep -q 'port_retro.txt' err.log || fail "missing file not named: $(cat err.log)"
  grep -q '^open: ' err.log && fail "a port was opened"
  settings 3
  printf 'x\r\n' >portIO24.txt
  run_tool --port 1=/dev/null --port 2=/dev/null
  ((status == 2)) && grep -q 'portIO24.txt' err.log || fail "bad portIO24.txt: $(cat err.log)"
  # A --ports pattern that names no port is told first, in the window's words.
  settings 3
  rm port_retro.txt
  run_tool --ports /dev/ttyUSB --port 1=/dev/null
  ((status == 2)) || fail "pattern with no {n}: status $status"
  head -1 err.log | grep -qE '^[0-9-]+ [0-9:.]+ Modèle de nom de port "/dev/ttyUSB" sans \{n\} ni \{n-1\}' ||
    fail "pattern problem not told first: $(cat err.log)"
  grep -q 'port_retro.txt' err.log || fail "pattern: the missing file not told: $(cat err.log)"
  # The IO24 port is the feedback or the VORT device under another name: refused before any
  # port opens, so no poll can reach the command program nor a frame the module.
  settings 3
  start_pty fb fb1.log "$monitor" --pty
  local target
  for target in "$fb" /dev/null; do  # the feedback pty, then VORT's device
    local link="de la rétrosignalisation"
    [[ $target == "$fb" ]] || link="de VORT"
    ln -sfn "$target" io24-alias
    run_tool --port 1=/dev/null --port "2=$fb" --port "5=$PWD/io24-alias"
    ((status == 2)) || fail "IO24 port $target: status $status: $(cat err.log)"
    grep -qF "portIO24.txt : le port IO24 COM5 ($PWD/io24-alias) est déjà celui $link" err.log ||
      fail "IO24 port $target: $(cat err.log)"
    grep -q '^open: ' err.log && fail "IO24 port $target: a port was opened"
  done
  # VORT and feedback one device under two names: the second open is refused, and why.
  ln -sfn "$fb" fb-alias
  run_tool --port "1=$fb" --port "2=$PWD/fb-alias"
  ((status == 2)) || fail "one device under two names: status $status: $(cat err.log)"
  grep -q 'port_retro.txt : Port COM2 .* port déjà utilisé' err.log &&
    grep -q 'indiquent le même périphérique sous deux noms : COM1' err.log ||
    fail "one device under two names: $(cat err.log)"
  [[ -z $(frames fb1.log) ]] || fail "frames reached the feedback pty: $(frames fb1.log | tr '\n' ,)"
  if ((EUID != 0)); then
    settings 3
    chmod a-w .
    run_tool --port 1=/dev/null --port 2=/dev/null
    chmod u+w .
    ((status == 2)) && grep -q 'Dossier de travail .*écriture impossible' err.log ||
      fail "read-only directory: $(cat err.log)"
  fi
  end_case
}

# A FIFO, a device, a folder or a socket where a command file belongs: named, status 2, and
# nothing blocks (a FIFO opened for writing waits for a reader forever).
command_files() {
  begin command_files
  printf '00000 255\n' >vm110-sim.txt
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --pty
  local file kind named
  for file in commandes.txt 'commandes vort.txt'; do
    for kind in fifo device folder socket; do
      settings 2
      rm -rf "$file"
      case $kind in
        fifo) mkfifo "$file" && named="c'est un tube nommé (FIFO), pas un fichier" ;;
        device) ln -s /dev/zero "$file" && named="c'est un périphérique, pas un fichier" ;;
        folder) mkdir "$file" && named="c'est un dossier" ;;
        socket)
          perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die' "$file"
          named="c'est une socket, pas un fichier"
          ;;
      esac
      run_tool --board simulated --port "1=$vort" --port "2=$fb"
      ((status == 2)) || fail "$file as a $kind: status $status: $(cat err.log)"
      grep -qF "Impossible de créer \"$file\" ($named)" err.log ||
        fail "$file as a $kind: $(cat err.log)"
      rm -rf "$file"
    done
  done
  end_case
}

# entrees.txt on an IO24 module whose inputs flicker: a flicker shorter than its delay never
# reaches the far end; the final off is sent once its off-delay has passed though the module
# answers the same thing all along; the names show in the log, the trace and the monitor.
# The flickers last a few replies, so no load on the machine can stretch them to 1 s.
io24_conditioned() {
  begin io24_conditioned
  settings 3
  cat >entrees.txt <<'EOF'
# Canton 1 : libre seulement après 1,5 s ; canton 2 : occupé seulement après 1 s.
io24 1  nom="Canton 1" retombée=1500
io24 2  nom="Canton 2" anti-rebond=1000
EOF
  cat >script.txt <<'EOF'
FE FF 00 x200  # canton 1 occupé
FF FF 00 x3    # canton 1 libre le temps de 3 réponses : plus court que sa retombée
FE FF 00 x200
FC FF 00 x3    # canton 2 occupé le temps de 3 réponses : plus court que son anti-rebond
FE FF 00 x200
FF FF 00       # canton 1 libre pour de bon
EOF
  start_pty vort vort.log "$monitor" --pty
  start_pty fb fb1.log "$monitor" --inputs entrees.txt --pty
  start_pty io24 io24.log "${punctual[@]}" "$io24sim" --script script.txt
  start_service --port "1=$vort" --port "2=$fb" --port "5=$io24"
  wait_count fb1.log '69 01 01 00 00 0D 0D 0A' 2
  [[ $(frames fb1.log | tr '\n' ,) == "00 01,00 01,00 00,00 00," ]] ||
    fail "frames: $(frames fb1.log | tr '\n' ,)"
  # The module did flicker: both flickers and the final off were served.
  (($(grep -c '^served' io24.log) == 6)) || fail "the module's replies: $(cat io24.log)"
  grep -q 'haut 0x00 bas 0x01  entrée 1 « Canton 1 »' fb1.log || fail "monitor: no name"
  grep -q '^input: io24 1 « Canton 1 » à 1$' err.log || fail "trace: no named input line"
  grep -qE '^[0-9-]+ [0-9:.]+ Entrée io24 1 « Canton 1 » à 0$' err.log || fail "log: no named line"
  grep -q 'io24 2' err.log && fail "the flicker of io24 2 was believed"
  stop_tool
  ((status == 0)) || fail "status $status"
  echo "--- far end (retrosig-monitor --inputs entrees.txt)"
  grep '69 01 01' fb1.log
  echo "--- the service's log and trace about inputs"
  grep -E 'Entrée |^input: ' err.log
  end_case
}

# A bad entrees.txt: every bad line told with its number, status 2, no port opened.
bad_inputs() {
  begin bad_inputs
  settings 3
  printf 'io24 1 nom="Canton 1"\ncarte 6\nio24 2 retombée=2s\n' >entrees.txt
  run_tool --port 1=/dev/null --port 2=/dev/null
  ((status == 2)) || fail "status $status: $(cat err.log)"
  grep -q 'Fichier "entrees.txt" refusé : ligne 2 : carte 6' err.log &&
    grep -q 'Fichier "entrees.txt" refusé : ligne 3 : io24 2 : retombée=2s' err.log ||
    fail "bad lines not told: $(cat err.log)"
  grep -q '^open: ' err.log && fail "a port was opened"
  end_case
}

for c in "${cases[@]}"; do "$c"; done
echo "PASS"
