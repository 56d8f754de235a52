#!/usr/bin/env bash
# The packaged service running under its own unit, sandbox included, on a machine whose PID 1
# is not systemd: a bare Debian 12 root gets systemd, udev and the .deb, and is booted with
# systemd-nspawn; inside, systemd starts retrosig.service as shipped, with a drop-in that only
# changes its command line (simulated board, two pseudo-terminals as serial ports, owned by
# root:dialout 0660 like real ones). Proven: frames reach the far end, one more when the
# simulated board changes; the process runs as retrosig with the unit's seccomp filter, no
# capabilities, no new privileges, its own mount and network namespaces and a read-only
# system; SIGTERM stops it with status 0. The udev rule is run by `udevadm test` on a
# stand-in sysfs of a VM110 (usbfs and hidraw nodes).
# Not provable here: DevicePolicy/DeviceAllow. On this cgroup v1 machine nspawn hands the
# container no devices hierarchy, and BPF device filters are not available inside it, so the
# container's systemd starts the unit without its device list (a probe in the same unit
# opens /dev/net/tun); the list itself is read by systemd-analyze.
# Usage (root): packaging/sandbox_check.sh BARE_ROOT.tar PACKAGE.deb
#   BARE_ROOT may also be a directory: that root is used in place and kept (for a rerun).
set -euo pipefail
shopt -s extglob
bare=$1
package=$(realpath "$2")
fail() {
  echo "Service sous bac à sable : $*" >&2
  exit 1
}
[[ $(id -u) -eq 0 ]] || fail "il faut root (systemd-nspawn)"
command -v systemd-nspawn >/dev/null || fail "systemd-nspawn absent (paquet systemd-container)"

work=$(mktemp -d /var/tmp/retrosig-sandbox.XXXXXX)
root=$work/root
[[ -d $bare ]] && root=$(realpath "$bare")
leader=""
nspawn=""
cleanup() {
  local status=$?
  set +e
  [[ -n $nspawn ]] && kill "$nspawn" 2>/dev/null && wait "$nspawn" 2>/dev/null
  if findmnt -rn -o TARGET | grep -qF "$work"; then
    echo "Montages restés sous $work : rien n'est effacé" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
log=$work/log
if [[ ! -d $bare ]]; then
  mkdir "$root"
  tar -C "$root" -xf "$bare"
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
fi

# The root's own commands, not booted (nspawn gives it /proc, /dev and the network).
in_root() {
  systemd-nspawn -q --register=no --keep-unit -D "$root" --setenv=DEBIAN_FRONTEND=noninteractive "$@"
}
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$package" "$root/var/tmp/"
if ! { in_root apt-get -q update && in_root apt-get install -y -q --no-install-recommends \
  systemd systemd-sysv udev dbus "/var/tmp/$(basename "$package")"; } >"$log" 2>&1; then
  tail -30 "$log" >&2
  fail "installation dans la racine impossible"
fi
rm "$root/usr/sbin/policy-rc.d"

# --- The udev rule on a stand-in sysfs: a VM110 at address 0 (usb 1-1, 10cf:5500), its HID
# interface and its hidraw node, as the kernel lays them out.
sys=$root/tmp/sys
usb=$sys/devices/pci0000:00/0000:00:14.0/usb1/1-1
hid=$usb/1-1:1.0/0003:10CF:5500.0001
mkdir -p "$sys/bus/usb" "$sys/bus/hid" "$sys/class/hidraw" "$hid/hidraw/hidraw0"
printf 'DEVTYPE=usb_device\nMAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nPRODUCT=10cf/5500/0\n' \
  >"$usb/uevent"
echo 10cf >"$usb/idVendor"
echo 5500 >"$usb/idProduct"
echo 189:1 >"$usb/dev"
ln -sfn ../../../../../bus/usb "$usb/subsystem"
printf 'DEVTYPE=usb_interface\n' >"$usb/1-1:1.0/uevent"
ln -sfn ../../../../../../bus/usb "$usb/1-1:1.0/subsystem"
printf 'HID_ID=0003:000010CF:00005500\n' >"$hid/uevent"
ln -sfn ../../../../../../../bus/hid "$hid/subsystem"
printf 'MAJOR=245\nMINOR=0\nDEVNAME=hidraw0\n' >"$hid/hidraw/hidraw0/uevent"
echo 245:0 >"$hid/hidraw/hidraw0/dev"
ln -sfn ../../../../../../../../../class/hidraw "$hid/hidraw/hidraw0/subsystem"
udev_test() {
  # The stand-in over /sys, an empty /dev: udevadm touches no real device.
  # SYSTEMD_DEVICE_VERIFY_SYSFS=0: udev's own tests' switch to accept a sysfs that is not one.
  unshare --mount --propagation private chroot "$root" /bin/sh -c \
    'mount --bind /tmp/sys /sys && mount -t tmpfs none /dev &&
     SYSTEMD_DEVICE_VERIFY_SYSFS=0 SYSTEMD_LOG_LEVEL=debug udevadm test --action=add "$1" 2>&1' \
    sh "$1"
}
plugdev=$(chroot "$root" getent group plugdev | cut -d: -f3)
for node in "${usb#"$sys"}" "${hid#"$sys"}/hidraw/hidraw0"; do
  out=$(udev_test "/sys$node") || { echo "$out" >&2; fail "udevadm test $node a échoué"; }
  # The last rule to set the group and the mode is the one that counts.
  group=$(grep -E '\.rules:[0-9]+ GROUP ' <<<"$out" | tail -1 || true)
  mode=$(grep -E '\.rules:[0-9]+ MODE ' <<<"$out" | tail -1 || true)
  if [[ $group != *60-retrosig-vm110.rules:*" GROUP "*@(plugdev|$plugdev)* ||
    $mode != *60-retrosig-vm110.rules:*" MODE 0660"* ]] ||
    ! grep -qE '^TAGS=.*:uaccess:' <<<"$out"; then
    grep -E 'rules:[0-9]+|^TAGS=' <<<"$out" >&2
    fail "udev ne donne pas $node à plugdev en 0660 et au poste (uaccess)"
  fi
  echo "udevadm test $node :"
  printf '  %s\n' "${group#*: }" "${mode#*: }" "$(grep '^TAGS=' <<<"$out")"
done

# --- The service, booted.
ports=/var/lib/retrosig
printf '1\r\n' >"$root$ports/port_VORT.txt"
printf '2\r\n' >"$root$ports/port_retro.txt"
printf '2\r\n' >"$root$ports/retro.txt"
printf '00000 0\n' >"$root$ports/vm110-sim.txt"
systemd-nspawn -q --register=no --keep-unit --boot -D "$root" >"$work/boot.log" 2>&1 &
nspawn=$!
# The container's PID 1 is systemd-nspawn's child.
for _ in $(seq 600); do
  for pid in $(cat /proc/"$nspawn"/task/*/children 2>/dev/null); do
    if [[ $(cat "/proc/$pid/comm" 2>/dev/null) == systemd ]]; then
      leader=$pid
      break 2
    fi
  done
  kill -0 "$nspawn" 2>/dev/null || { cat "$work/boot.log" >&2; fail "le conteneur n'a pas démarré"; }
  sleep 0.1
done
[[ -n $leader ]] || fail "pas de systemd dans le conteneur"
run() {
  nsenter --target "$leader" --all -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
for _ in $(seq 600); do
  run test -S /run/systemd/private && break
  sleep 0.1
done
state=$(run timeout 120 systemctl is-system-running --wait || true)
echo "Conteneur démarré sous systemd $(run systemctl --version | head -1 | cut -d' ' -f2) : $state"

# The far ends: retrosig-monitor on two pseudo-terminals, run by this container's systemd.
rm -f "$root"/var/log/bout-*.log
for port in retro vort; do
  run systemd-run -q --unit="bout-$port" -p StandardOutput="truncate:/var/log/bout-$port.log" \
    /usr/bin/retrosig-monitor --pty
done
devices=()
for port in retro vort; do
  device=""
  for _ in $(seq 300); do
    device=$(sed -n 's/^device: //p' "$root/var/log/bout-$port.log" 2>/dev/null || true)
    [[ -n $device ]] && break
    sleep 0.1
  done
  [[ -n $device ]] || fail "retrosig-monitor n'a pas donné de pseudo-terminal ($port)"
  run chgrp dialout "$device"
  run chmod 0660 "$device"
  devices+=("$device")
done
mkdir -p "$root/etc/systemd/system/retrosig.service.d"
cat >"$root/etc/systemd/system/retrosig.service.d/essai.conf" <<CONF
[Service]
ExecStart=
ExecStart=/usr/libexec/retrosig/retrosig-service --headless --trace --board simulated --port 1=${devices[1]} --port 2=${devices[0]}
CONF
run systemctl daemon-reload
run systemctl start retrosig.service

# count_frames PATTERN: frames seen so far at the far end of the feedback port.
count_frames() { grep -c "$1" "$root/var/log/bout-retro.log" 2>/dev/null || true; }
wait_frame() {
  local deadline=$((SECONDS + 60))
  until (($(count_frames "$1") > 0)); do
    if ((SECONDS > deadline)); then
      run journalctl -b -u retrosig.service --no-pager | tail -30 >&2
      fail "pas de trame « $1 » à l'autre bout"
    fi
    sleep 0.2
  done
}
wait_frame '69 01 01'
# Inputs 1 and 4 of the simulated board on: the frame of input 1 (low byte 0x01) was not
# there before.
(($(count_frames '69 01 01 00 01 0D') == 0)) || fail "trame de l'entrée 1 avant le changement"
printf '10010 50\n' >"$root$ports/vm110-sim.txt"
wait_frame '69 01 01 00 01 0D'
echo "Trames reçues à l'autre bout (${devices[0]}) :"
sed -n '/69 01 01/p' "$root/var/log/bout-retro.log" | sed 's/^/  /'

pid=$(run systemctl show -P MainPID retrosig.service)
((pid > 0)) || fail "pas de processus principal"
status=$(run cat "/proc/$pid/status")
user=$(run stat -c %U "/proc/$pid")
echo "Processus $pid ($user) : $(run cat "/proc/$pid/cmdline" | tr '\0' ' ')"
echo "  groupes : $(run id -nG "$user")"
grep -E '^(Uid|Gid|Groups|NoNewPrivs|Seccomp|Seccomp_filters|CapEff|CapBnd):' <<<"$status" | sed 's/^/  /'
[[ $user == retrosig ]] || fail "le service ne tourne pas en retrosig"
grep -qE '^Seccomp:\s+2' <<<"$status" || fail "pas de filtre seccomp"
grep -qE '^NoNewPrivs:\s+1' <<<"$status" || fail "NoNewPrivs absent"
grep -qE '^CapBnd:\s+0+$' <<<"$status" || fail "des capacités restent"
for ns in mnt net uts ipc; do
  [[ $(run readlink "/proc/$pid/ns/$ns") != $(run readlink "/proc/1/ns/$ns") ]] ||
    fail "espace de noms $ns partagé avec le système"
done
echo "  espaces de noms propres : mnt net uts ipc"
# Writes tried from inside the service's mount namespace (as root there: only the mounts
# stop them).
for path in /usr /etc /var/lib /home /root; do
  if run nsenter --target "$pid" --mount -- sh -c "touch '$path/.essai-retrosig'" 2>/dev/null; then
    fail "$path est inscriptible pour le service"
  fi
done
for path in /var/lib/retrosig /run/lock; do
  run nsenter --target "$pid" --mount -- sh -c "touch '$path/.essai-retrosig' && rm '$path/.essai-retrosig'" ||
    fail "$path n'est pas inscriptible pour le service"
done
echo "  /usr /etc /var/lib /home /root en lecture seule ; /var/lib/retrosig /run/lock inscriptibles"
echo "  interfaces réseau vues par le service : $(run cat "/proc/$pid/net/dev" | sed -n '3,$s/:.*//p' | tr -d ' ' | tr '\n' ' ')"
echo "systemd-analyze security (dans le conteneur) :"
run systemd-analyze security retrosig.service --no-pager | tail -1 | sed 's/^/  /'

run systemctl stop retrosig.service
result=$(run systemctl show -P ExecMainStatus retrosig.service)
echo "Journal du service :"
run journalctl -b -u retrosig.service --no-pager -o cat | grep -v '^$' | tail -12 | sed 's/^/  /'
[[ $result == 0 ]] || fail "arrêt par SIGTERM : code $result au lieu de 0"
echo "Arrêté par SIGTERM : code 0"
# The real board's path under the same sandbox: no VM110 here, but libusb must start
# (usbfs folder, netlink socket, its thread) for the board to be looked for at all; the
# service then says the board is not found and exits with status 3. The usbfs folder is
# made as a machine with USB has it.
run mkdir -p /dev/bus/usb
cat >"$root/etc/systemd/system/retrosig.service.d/essai.conf" <<CONF
[Service]
ExecStart=
ExecStart=/usr/libexec/retrosig/retrosig-service --headless --port 1=${devices[1]} --port 2=${devices[0]}
CONF
run systemctl daemon-reload
run systemctl start retrosig.service
deadline=$((SECONDS + 60))
until run journalctl -b -u retrosig.service --no-pager -o cat | grep -q 'Carte VM110 : carte introuvable'; do
  if ((SECONDS > deadline)); then
    run journalctl -b -u retrosig.service --no-pager | tail -20 >&2
    fail "la carte réelle n'est pas cherchée sous le bac à sable"
  fi
  sleep 0.2
done
run systemctl stop retrosig.service
if run journalctl -b -u retrosig.service --no-pager -o cat | grep 'hid_init a échoué'; then
  fail "libusb ne démarre pas sous le bac à sable"
fi
echo "Carte réelle (aucune ici) : libusb démarre sous le bac à sable, puis :"
run journalctl -b -u retrosig.service --no-pager -o cat | grep -m1 'Carte VM110 : ' | sed 's/^/  /'
run systemctl poweroff || true
wait "$nspawn" 2>/dev/null || true
nspawn=""
echo "Service sous bac à sable : tout est passé"
