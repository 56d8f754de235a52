# Sourced by the scripts that publish to a real mosquitto broker: one started on 127.0.0.1 on
# a free port with a configuration of its own in the case's folder, and mosquitto_sub as the
# subscriber. Needs rig.sh's fail and wait_for; every process here is a job of the script's.

# The broker: launch_broker writes broker.conf for `broker_port` with the lines of
# `broker_extra` and starts it, logging to broker.log; false when it could not listen (the
# port was taken). Its pid in broker.
broker="" broker_port="" broker_extra=()
launch_broker() {
  {
    echo "listener $broker_port 127.0.0.1"
    # Unless a case asks for a broker that keeps its sessions when stopped.
    [[ " ${broker_extra[*]} " == *" persistence true "* ]] || echo "persistence false"
    echo "log_dest stderr"
    # As root it would switch to the mosquitto user, who cannot read this case's files.
    [[ $(id -u) -ne 0 ]] || echo "user root"
    # A listener of its own admits no anonymous client unless told so.
    [[ " ${broker_extra[*]} " == *" allow_anonymous "* ]] || echo "allow_anonymous true"
    printf '%s\n' "${broker_extra[@]}"
  } >broker.conf
  echo "--- broker start" >>broker.log
  local from
  from=$(wc -l <broker.log)
  mosquitto -c broker.conf 2>>broker.log &
  broker=$!
  local deadline=$((SECONDS + 30))
  until tail -n +"$((from + 1))" broker.log | grep -q ' running$'; do
    if ! kill -0 "$broker" 2>/dev/null; then
      wait "$broker" 2>/dev/null || true
      return 1
    fi
    ((SECONDS < deadline)) || fail "the broker did not start"
    sleep 0.05
  done
}
# start_broker [CONF_LINE...]: on a free port, found by trying.
start_broker() {
  broker_extra=("$@")
  local try
  for try in $(seq 20); do
    broker_port=$((20000 + RANDOM % 40000))
    launch_broker && return 0
  done
  fail "no free port for the broker"
}
restart_broker() { launch_broker || fail "the broker did not start again on $broker_port"; }
kill_broker() {
  kill -KILL "$broker"
  wait "$broker" 2>/dev/null || true
}
# subscribe LOG [ARGS...]: a subscriber to every topic in the background.
subscribe() {
  local log=$1
  shift
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t '#' -F '%r %t %p' "$@" >"$log" 2>&1 &
}
# snapshot LOG N [ARGS...]: what a newcomer gets: the N retained messages, sorted.
# A newcomer's view: asked again until the broker holds n retained messages (a station
# publishes its states only once its first poll is whole, a moment after it connects; a
# newcomer that comes before sees the rest arrive live and stops there).
snapshot() {
  local log=$1 n=$2 deadline=$((SECONDS + 60))
  shift 2
  until timeout 20 mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t '#' -F '%r %t %p' \
    --retained-only -C "$n" "$@" | sort >"$log" && (($(wc -l <"$log") >= n)); do
    ((SECONDS < deadline)) || fail "fewer than $n retained messages: $(cat "$log")"
    sleep 0.2
  done
}
# expect_io24_states LOG PREFIX ON...: LOG holds, retained, the 16 inputs with those on ACTIVE.
expect_io24_states() {
  local log=$1 prefix=$2 bit state
  shift 2
  for bit in $(seq 16); do
    state=INACTIVE
    [[ " $* " == *" $bit "* ]] && state=ACTIVE
    grep -qx "1 $prefix$bit $state" "$log" || fail "$log: not '1 $prefix$bit $state'"
  done
}
