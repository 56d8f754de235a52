#!/usr/bin/env bash
# The built tool's window closed the way a window manager closes it, or the process sent
# SIGTERM, SIGINT or SIGHUP, in the middle of a run, for each source: keyboard, VM110 on the
# simulated board, IO24 on a module simulator. The process must end by itself with status 0
# and release everything first: each serial link is closed, no port lock of its own is left
# behind, temp.txt is kept and, when strace can watch it, every descriptor it opened on a pty
# or in its working directory is closed before it exits.
# One more IO24 case has a module that answers after 60 ms and a 15 ms Escape tap, made while
# the source waits for that answer, that must end the run before the close.
# Usage: close_mid_run.sh RETROSIG RETROSIG_MONITOR X11_CLOSE IO24_SIM X11_TAP
set -euo pipefail
retrosig=$1 monitor=$2 x11close=$3 io24sim=$4 x11tap=$5
source "$(dirname "$0")/rig.sh"
require Xvfb xdotool pgrep

tracer=()
# Read ldd whole: with pipefail, `ldd | grep -q` fails at random when grep stops reading
# first (ldd dies of SIGPIPE), and the sanitizer build was then traced after all.
if [[ $(ldd "$retrosig" 2>/dev/null) == *libasan* ]]; then
  # LeakSanitizer cannot scan a process under ptrace: the sanitizer build keeps its leak
  # check at exit and leaves the descriptor trace to the plain build.
  echo "NOTE: sanitizer build: descriptors at exit are not traced"
elif command -v strace >/dev/null && strace -f -qq --seccomp-bpf -o /dev/null true 2>/dev/null; then
  # -y names the file behind every descriptor, so closes can be matched to opens.
  tracer=(strace -f -qq -y --seccomp-bpf -e trace=open,openat,creat,close -e signal=none -o)
else
  echo "NOTE: strace missing or not allowed here: descriptors at exit are not checked"
fi

rig_begin
show_logs=(trace.log)
launcher="" tool=""

source "$(dirname "$0")/punctual.sh"
start_xvfb || fail "Xvfb did not start"

# close_mid_run SOURCE SOURCE_CHOICE HOW: HOW is "window" or a signal's name.
close_mid_run() {
  local source=$1 choice=$2 how=$3
  case_name="$source, $how"
  mkdir "$work/$source-$how"
  cd "$work/$source-$how"
  local dir
  dir=$(pwd -P)
  vort="" feedback="" io24=""
  start_pty vort vort.log "$monitor" --pty
  start_pty feedback feedback.log "$monitor" --pty
  printf '1\r\n' >port_VORT.txt
  printf '2\r\n' >port_retro.txt
  printf '%s\r\n' "$choice" >retro.txt
  printf '5\r\n' >port_IO24.txt
  printf '5\r\n' >portIO24.txt
  printf '10010 50\n' >vm110-sim.txt  # inputs 1 and 4 on, analog input on
  local args=(--trace --board simulated --port "1=$vort" --port "2=$feedback")
  case $source in
    # The tool gives the module 0.1 s: the slow one answers with 40 ms to spare.
    io24) start_pty io24 io24.log "${punctual[@]}" "$io24sim" ;;
    io24_slow) start_pty io24 io24.log "${punctual[@]}" "$io24sim" --delay=60 ;;
  esac
  [[ -n $io24 ]] && args+=(--port "5=$io24")

  if ((${#tracer[@]})); then
    "${tracer[@]}" "$dir/fds.strace" "$retrosig" "${args[@]}" 2>trace.log &
  else
    "$retrosig" "${args[@]}" 2>trace.log &
  fi
  launcher=$!
  tool=$launcher
  if ((${#tracer[@]})); then
    tool=""
    local deadline=$((SECONDS + 30))
    # strace forks a short-lived probe of its own before the tool; wait for the tool.
    until tool=$(pgrep -P "$launcher" -x "$(basename "$retrosig")"); do
      ((SECONDS < deadline)) || fail "the traced tool did not start"
      sleep 0.05
    done
    rig_pids=("$tool")  # not this shell's child: the clean-up ends it if the script fails
  fi

  find_window
  wait_for trace.log "^open: 2 $feedback"
  # "Départ " sits at 136,152 (121 x 33 px).
  xdotool mousemove --window "$window" 196 168 click 1
  wait_for trace.log '^status: programme en cours'
  case $source in
    keyboard)
      xdotool keydown a
      wait_for trace.log '^frame: 69 01 01 00 01'
      xdotool keyup a
      ;;
    io24*)
      wait_for trace.log "^open: 5 $io24"
      wait_for io24.log '^served'
      ;;
  esac
  wait_for trace.log '^frame: 69 01 01'

  # Mid-run, what the close must release is held right now.
  [[ -d /proc/$tool/fd ]] || fail "no /proc entry for the tool"
  local held
  held=$(for fd in "/proc/$tool/fd/"*; do readlink "$fd" || true; done 2>/dev/null)
  for path in "$dir/commandes.txt" "$dir/commandes vort.txt" "$dir/temp.txt" "$vort" "$feedback" \
    ${io24:+"$io24"}; do
    grep -qxF -- "$path" <<<"$held" || fail "$path not held during the run"
  done
  # Qt's port locks, LCK..pts_N in the first lock directory it may write to, hold its pid.
  local locks=() lockdirs
  lockdirs=$(realpath -e /var/lock /run/lock /etc/locks /var/spool/locks /var/spool/uucp /tmp \
    2>/dev/null | sort -u || true)
  for lock in $lockdirs; do
    for pts in "$vort" "$feedback" ${io24:+"$io24"}; do
      local file="$lock/LCK..${pts#/dev/}"
      file=${file//pts\//pts_}
      [[ -f $file ]] && [[ $(head -1 "$file") == "$tool" ]] && locks+=("$file")
    done
  done

  if [[ $source == io24_slow ]]; then
    "$x11tap" Escape 15
    wait_for trace.log '^status: Fin du programme'
  fi

  if [[ $how == window ]]; then
    "$x11close" "$window"
  else
    kill -s "$how" "$tool"
  fi
  wait_exit "$launcher"
  launcher=""
  local pid=$tool
  tool="" rig_pids=()
  ((status == 0)) || fail "exit status $status"

  grep -q '^status: Fin du programme' trace.log || fail "the run did not shut down"
  for port in 1 2 ${io24:+5}; do
    grep -q "^close: $port\$" trace.log || fail "link of port $port not closed"
  done
  grep -q '^error: ' trace.log && fail "an error was reported"
  [[ -f temp.txt ]] || fail "temp.txt was not kept"
  for file in "${locks[@]}"; do
    [[ -f $file && $(head -1 "$file" 2>/dev/null) == "$pid" ]] && fail "lock $file left behind"
  done
  if ((${#tracer[@]})); then
    local open_at_exit
    open_at_exit=$(awk -v dir="$dir/" '
      /(open|openat|creat)\(|(open|openat|creat) resumed/ && match($0, /= [0-9]+<.*>$/) {
        s = substr($0, RSTART + 2, RLENGTH - 3)
        i = index(s, "<")
        held[substr(s, 1, i - 1)] = substr(s, i + 1)
        next
      }
      match($0, /close\([0-9]+/) { delete held[substr($0, RSTART + 6, RLENGTH - 6)] }
      END {
        for (fd in held)
          if (index(held[fd], dir) == 1 || index(held[fd], "/dev/pts/") == 1 ||
              index(held[fd], "/LCK..") > 0)
            print "  fd " fd ": " held[fd]
      }' fds.strace)
    [[ -z $open_at_exit ]] || fail "still open when the process exited:"$'\n'"$open_at_exit"
  fi
  echo "ok: $case_name (${#locks[@]} port lock(s) watched${tracer:+, descriptors traced})"

  stop_jobs  # the case's far ends; Xvfb goes on
  cd "$work"
}

for how in window TERM; do
  close_mid_run keyboard 1 $how
  close_mid_run vm110 2 $how
  close_mid_run io24 3 $how
done
close_mid_run keyboard 1 INT
close_mid_run io24 3 HUP
close_mid_run io24_slow 3 window
echo "PASS"
