# Sourced by the scripts that drive the built tool under an Xvfb of their own.

# Whatever the caller's locale (a bare login has none), the window's accented caption must
# reach xdotool as UTF-8, or `xdotool search --name` finds nothing.
export LC_ALL=C.UTF-8

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/port_locks.sh"

# wait_for FILE PATTERN [SECONDS]: waits for a line to appear; the caller's fail() reports a
# timeout.
wait_for() {
  local deadline=$((SECONDS + ${3:-20}))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "timed out waiting for '$2' in $(basename "$1")"
    sleep 0.1
  done
}

# start_xvfb DIR: an Xvfb on whichever display number is free, logging to DIR/xvfb.log; exports
# DISPLAY for it and leaves its pid in xvfb_pid. Fails when the server does not come up.
start_xvfb() {
  local dir=$1
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.1; done
  [[ -s $dir/display ]] || return 1
  export DISPLAY=":$(head -1 "$dir/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

