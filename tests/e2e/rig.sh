# Sourced by every end-to-end script: a scratch directory cleaned up on exit, the far ends
# on pseudo-terminals, the tool, and waits for a line or a count, each under a ceiling that
# a loaded machine stays far below. A script sets `retrosig` (the tool) and may name in
# `show_logs` the files fail() shows; `case_name` labels its failures.

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/port_locks.sh"

work="" case_name="" show_logs=() tool=""
rig_pids=() rig_devices=() rig_xvfb=""

# stop_jobs: ends the processes this shell started that still run (a case's far ends), all but
# the Xvfb, which the next case uses too.
stop_jobs() {
  local live pid
  live=()
  for pid in $(jobs -p); do
    [[ $pid == "${rig_xvfb:-}" ]] || live+=("$pid")
  done
  ((${#live[@]} == 0)) || { kill "${live[@]}" 2>/dev/null; wait "${live[@]}" 2>/dev/null; } || true
}

# rig_begin: makes the scratch directory $work and cleans up on exit: every process the
# script started and left running, the port locks they may leave, the directory.
rig_begin() {
  work=$(mktemp -d)
  trap rig_cleanup EXIT
}
rig_cleanup() {
  # This shell's children still running, and what a script put in rig_pids while it runs
  # (a process that is not its child); a pid already waited for may be someone else's by now.
  ((${#rig_pids[@]} == 0)) || kill "${rig_pids[@]}" 2>/dev/null || true
  stop_jobs
  [[ -z ${rig_xvfb:-} ]] || { kill "$rig_xvfb" 2>/dev/null; wait "$rig_xvfb" 2>/dev/null; } || true
  release_port_locks "${rig_devices[@]}"
  [[ -z $work ]] || rm -rf "$work"
}

# fail MESSAGE: says what failed, shows the logs in show_logs that exist, and exits 1.
fail() {
  echo "FAIL${case_name:+ [$case_name]}: $*" >&2
  local log
  for log in "${show_logs[@]}"; do
    [[ -f $log ]] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
  done
  exit 1
}

# wait_for FILE PATTERN [SECONDS]: waits for a line matching PATTERN (grep) in FILE.
wait_for() {
  local deadline=$((SECONDS + ${3:-30}))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "timed out waiting for '$2' in $(basename "$1")"
    sleep 0.05
  done
}

# count FILE PATTERN: how many lines of FILE match.
count() {
  local n
  n=$(grep -c -- "$2" "$1" 2>/dev/null) || true
  echo "${n:-0}"
}

# wait_count FILE PATTERN N [SECONDS]: waits for at least N matching lines (frames that
# reached the far end, trace events).
wait_count() {
  local deadline=$((SECONDS + ${4:-30}))
  until (($(count "$1" "$2") >= $3)); do
    ((SECONDS < deadline)) || fail "timed out waiting for $3 lines '$2' in $(basename "$1")"
    sleep 0.05
  done
}

# expect_count FILE PATTERN N: exactly N matching lines now. Called once a later event has
# shown that anything more would already be there.
expect_count() {
  local got
  got=$(count "$1" "$2")
  ((got == $3)) || fail "expected $3 lines '$2' in $(basename "$1"), got $got"
}

# wait_gone PID [SECONDS]: waits for a process to end.
wait_gone() {
  local deadline=$((SECONDS + ${2:-30}))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "process $1 still running after ${2:-30} s"
    sleep 0.05
  done
}

# wait_exit PID [SECONDS]: waits for a child to end; its exit status in `status`.
wait_exit() {
  wait_gone "$@"
  status=0
  wait "$1" || status=$?
}

# start_pty VAR LOG COMMAND...: starts a far end that prints "device: PATH" first (the
# monitor, the IO24 module simulator) and puts that path in VAR; its pid in last_pid.
# For scripts made of named cases, each in a folder of its own under $work:
# settings CHOICE writes the settings files of a case (VORT on port 1, feedback on 2, the IO24
# module on 5, retro.txt CHOICE); begin NAME enters the case's folder; end_case stops its jobs.
settings() {
  printf '1\r\n' >port_VORT.txt
  printf '2\r\n' >port_retro.txt
  printf '%s\r\n' "$1" >retro.txt
  printf '5\r\n' >portIO24.txt
}
begin() {
  case_name=$1
  mkdir "$work/$1"
  cd "$work/$1"
}
end_case() {
  stop_jobs
  echo "ok: $case_name"
  cd "$work"
}

# The service's cases (the module's reply in reply.txt, the trace in err.log):
# set_reply BYTES changes what the simulated module answers; start_service ARGS... starts the
# service in the background (its pid in tool); run_tool ARGS... runs it to its end (its status
# in status); stop_tool ends it with SIGTERM as systemd does.
set_reply() { printf '%s\n' "$1" >reply.tmp && mv reply.tmp reply.txt; }
start_service() { start_tool err.log --headless --trace "$@"; }
run_tool() {
  status=0
  timeout 60 "$retrosig" --headless --trace "$@" 2>err.log || status=$?
}
stop_tool() {
  kill -TERM "$tool" 2>/dev/null || fail "the service had stopped by itself before its SIGTERM"
  wait_exit "$tool"
}

start_pty() {
  local var=$1 log=$2
  shift 2
  "$@" >"$log" &
  last_pid=$!
  wait_for "$log" '^device: '
  printf -v "$var" '%s' "$(sed -n 's/^device: //p' "$log")"
  rig_devices+=("${!var}")
}

# start_tool LOG ARGS...: the tool in the background, its trace (stderr) in LOG; pid in tool.
start_tool() {
  local log=$1
  shift
  "$retrosig" "$@" 2>"$log" &
  tool=$!
}

# frames LOG: the high and low bytes of each frame the monitor got, one "HH LL" a line.
frames() { grep -o '69 01 01 [0-9A-F][0-9A-F] [0-9A-F][0-9A-F] 0D 0D 0A' "$1" | cut -d' ' -f4,5; }

# expect_all_frames_arrived TRACE FEEDBACK_LOG: once the tool has ended, the far end got
# exactly the frames the tool traced as taken by the OS, nothing more.
expect_all_frames_arrived() {
  local traced
  traced=$(count "$1" '^frame: ')
  wait_count "$2" '69 01 01 .. .. 0D 0D 0A' "$traced"
  expect_count "$2" '69 01 01 .. .. 0D 0D 0A' "$traced"
}

# start_xvfb: an Xvfb of the script's own on whichever display number is free, logging to
# $work/xvfb.log; exports DISPLAY for it. Fails when the server does not come up.
start_xvfb() {
  # Whatever the caller's locale (a bare login has none), the window's accented caption must
  # reach xdotool as UTF-8, or `xdotool search --name` finds nothing.
  export LC_ALL=C.UTF-8
  exec 3>"$work/display"
  # -noreset: a window started just as the previous one closed would otherwise meet the
  # server's reset and find no display.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  rig_xvfb=$!
  exec 3>&-
  local deadline=$((SECONDS + 30))
  until [[ -s $work/display ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$work/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

# require TOOL...: skips the script (status 77) when a tool it drives is missing.
require() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
}

# find_window: the tool's window, once it shows; its id in window.
find_window() {
  window=$(timeout 60 xdotool search --sync --onlyvisible \
    --name 'Commande du réseau par VORT et SPROG II' | head -1) || true
  [[ -n $window ]] || fail "window not found"
}
