# Sourced by the scripts that start the tool on pseudo-terminals (demo, end-to-end tests).

# release_port_locks DEVICE...: removes the serial port locks (LCK..NAME, NAME being the path
# without /dev/ and with / as _) that a tool killed by the script left for these devices. A
# lock held by a live process stays. A stale lock owned by root blocks every other user on
# that pty number later, so no script may leave one.
release_port_locks() {
  local device name dir file pid
  for device; do
    [[ -n $device ]] || continue
    name=${device#/dev/}
    name=${name//\//_}
    for dir in /var/lock /run/lock /tmp; do
      file="$dir/LCK..$name"
      [[ -f $file ]] || continue
      # Another test's tool may take its lock away between the test and the read: under
      # `set -e -o pipefail` a failed read must not end the caller's clean-up.
      pid=$(head -1 "$file" 2>/dev/null | tr -dc 0-9) || continue
      [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && continue
      rm -f "$file"
    done
  done
}
