#!/usr/bin/env bash
# The README's two commands on a bare Debian 12, as a new user runs them: a minimal
# debootstrap root (git and ca-certificates only) gets a clone of the commit under test, then,
# in an empty environment (only PATH and HOME: no LANG, no DISPLAY):
#   1. tools/demo.sh as root, on an Xvfb started here: "Départ " and A pressed with xdotool,
#      the two frames looked for in the demo's monitor output, then Ctrl+C;
#   2. tools/test.sh as root (installs what the tests add, builds, runs the plain suite);
#   3. tools/test.sh again as an ordinary user, once the packages are in: the same tree, so
#      it reruns the tests rather than the builds.
# With --tout (what .ci/run asks), stages 2 and 3 run tools/test.sh --tout (every check, the
# package among them), and the package built there is then tried:
#   4. the .deb, in a second bare root: apt-get install, retrosig --version, man retrosig,
#      reinstall, remove, purge, and what is left (packaging/install_cycle.sh);
#   5. the service from that .deb started by systemd under its sandbox in a third, booted
#      copy of the root, the board simulated (packaging/sandbox_check.sh).
# Without it, the check is the README's newcomer's path and its figures.
# Prints each stage's time and the download sizes. Needs root (debootstrap, mounts, chroot).
# The bare root is cached in /var/cache/retrosig-fresh (RETROSIG_FRESH_CACHE), never a root
# with the project's packages in it; logs stay in /var/tmp/retrosig-fresh-logs.
# Usage: tools/fresh_check.sh [--tout] [COMMIT]   (default: HEAD)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/tools/bare_root.sh"
test_form=()
if [[ ${1:-} == --tout ]]; then
  test_form=(--tout)
  shift
fi
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
test_command="tools/test.sh${test_form[*]:+ ${test_form[*]}}"

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh_check.sh construit une racine Debian (debootstrap, montages, chroot) : lancez-le en root." >&2
  exit 1
fi
# A mount namespace of our own: the binds below can never leak into the machine's mounts,
# and vanish with the namespace even if this script is killed.
if [[ -z ${RETROSIG_FRESH_NS:-} ]]; then
  RETROSIG_FRESH_NS=1 exec unshare --mount --propagation private "$0" "${test_form[@]}" "$commit"
fi

cache=${RETROSIG_FRESH_CACHE:-/var/cache/retrosig-fresh}
logs=${RETROSIG_FRESH_LOGS:-/var/tmp/retrosig-fresh-logs}
mkdir -p "$cache" "$logs"
rm -f "$logs"/*.log
stage_start=$SECONDS
stage() {
  echo "== $1 : $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

# What this script itself uses on the machine.
host_missing=()
for package in debootstrap xvfb xdotool systemd-container; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || host_missing+=("$package")
done
if ((${#host_missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${host_missing[@]}" >"$logs/host-packages.log" 2>&1 ||
    { tail -20 "$logs/host-packages.log" >&2; exit 1; }
fi

work=$(mktemp -d /var/tmp/retrosig-fresh.XXXXXX)
root="$work/root"
mounted=() xvfb="" demo=""
cleanup() {
  local status=$?
  set +e
  [[ -n $demo ]] && kill -- "-$demo" 2>/dev/null
  # Whatever still runs inside the root was started by this script.
  local pids
  mapfile -t pids < <(bare_root_pids "$root")
  ((${#pids[@]})) && kill -KILL "${pids[@]}" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
  done
  if [[ -n $(findmnt -rn -o TARGET | grep -F "$work" || true) ]]; then
    echo "Montages restés sous $work : rien n'est effacé" >&2
  else
    rm -rf "$work"
  fi
  ((status == 0)) || echo "ÉCHEC de fresh_check (journaux : $logs)" >&2
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The bare root: debootstrap once, then a copy of it per run.
fresh_bare=$(bare_root_tar "$cache" "$logs/debootstrap.log")
bare_root_copy "$fresh_bare" "$root"
stage "racine Debian 12 nue prête"

git clone -q --no-checkout "$repo" "$root/srv/retrosig"
git -C "$root/srv/retrosig" checkout -q --detach "$commit"
echo "Commit : $(git -C "$root/srv/retrosig" log -1 --format='%h %s')"

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# in_root COMMAND...: runs COMMAND as root inside the root, with an empty environment but for
# PATH and HOME.
in_root() {
  chroot "$root" env -i PATH="$path" HOME=/root "$@"
}

# What each command downloads on a bare machine, as apt tells it before installing anything.
in_root apt-get -q update >"$logs/apt-update.log" 2>&1 || { tail "$logs/apt-update.log" >&2; exit 1; }
download_size() {
  local packages
  packages=$(in_root /srv/retrosig/tools/packages.sh "$1" --list)
  # shellcheck disable=SC2086
  in_root apt-get install --assume-no --no-install-recommends $packages 2>/dev/null |
    sed -n 's/^Need to get \([0-9.,]* [kMG]\{0,1\}B\).*/\1/p'
}
echo "Téléchargement sur machine nue : tools/demo.sh $(download_size build)," \
  "tools/test.sh $(download_size suite), tools/test.sh --tout $(download_size all)"
stage "mesure des téléchargements"

# --- 1. The demo, as root, on an Xvfb of ours: the root shares this machine's network, so its
# programs reach the X server's abstract socket.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb n'a pas démarré" >&2; exit 1; }
display=":$(head -1 "$work/display")"

demo_log="$logs/demo.log"
setsid chroot "$root" env -i PATH="$path" HOME=/root DISPLAY="$display" \
  bash -c 'cd /srv/retrosig && exec tools/demo.sh' >"$demo_log" 2>&1 &
demo=$!
# wait_for PATTERN SECONDS: a line in the demo's output, or the end of the check.
wait_for() {
  local deadline=$((SECONDS + $2))
  until grep -q -- "$1" "$demo_log"; do
    if ! kill -0 "$demo" 2>/dev/null || ((SECONDS > deadline)); then
      tail -40 "$demo_log" >&2
      echo "Démonstration : pas de « $1 »" >&2
      exit 1
    fi
    sleep 0.5
  done
}
wait_for '^Trames reçues' 3600
grep -E '^(Installation|Installés)' "$demo_log" || true
window=$(DISPLAY=$display LC_ALL=C.UTF-8 xdotool search --sync --onlyvisible --class retrosig | head -1)
[[ -n $window ]] || { echo "Démonstration : pas de fenêtre" >&2; exit 1; }
# "Départ " sits at 136,152 (121 x 33 px); A is input 1.
# A is pressed through XTEST, as a real keyboard would, until its frame comes: the run may
# still be starting when the first press comes.
export DISPLAY=$display
xdotool mousemove --window "$window" 196 168 click 1
deadline=$((SECONDS + 120))
until (($(grep -c '69 01 01 00 01 0D 0D 0A' "$demo_log") >= 2)); do
  if ((SECONDS > deadline)); then
    tail -20 "$demo_log" >&2
    echo "Démonstration : les deux trames de A ne sont pas arrivées" >&2
    exit 1
  fi
  xdotool keydown a sleep 0.3 keyup a sleep 2
done
unset DISPLAY
grep '69 01 01 00 01 0D 0D 0A' "$demo_log"
# Ctrl+C, as in the terminal: SIGINT to the demo's whole process group.
kill -INT -- "-$demo"
status=0
wait "$demo" || status=$?
demo=""
mapfile -t left < <(bare_root_pids "$root")
if ((${#left[@]})); then
  ps -o pid,args -p "${left[@]}" >&2 || true
  echo "Démonstration : des processus restent après Ctrl+C" >&2
  exit 1
fi
ls "$root"/run/lock/LCK..* "$root"/tmp/LCK..* 2>/dev/null && { echo "Démonstration : verrou de port laissé" >&2; exit 1; }
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=""
stage "tools/demo.sh en root (paquets « build », compilation, deux trames, Ctrl+C ; code $status)"

# --- 2. The test command as root.
summary='^(== |Installation|Installés|Paquet|Dépendances|[0-9]+% tests passed|The following tests FAILED|.*\(Failed\)|FAIL)'
if ! in_root bash -c "cd /srv/retrosig && $test_command" >"$logs/test-root.log" 2>&1; then
  tail -80 "$logs/test-root.log" >&2
  echo "$test_command en root a échoué" >&2
  exit 1
fi
grep -E "$summary" "$logs/test-root.log" || true
# A root-owned lock left here would block the ordinary user on that pty number.
ls "$root"/run/lock/LCK..* "$root"/tmp/LCK..* 2>/dev/null && { echo "Verrou de port laissé par les tests" >&2; exit 1; }
# The amd64 package built in the bare root stays beside the tree, where the arm64 check
# compares its file list with the arm64 package's.
if ((${#test_form[@]})); then
  mkdir -p "$repo/build"
  cp "$root"/srv/retrosig/build/retrosig_*_amd64.deb "$repo/build/"
fi
stage "$test_command en root"

# --- 3. The test command as an ordinary user, in the same tree: nothing to install, nothing
# to rebuild, every test run again.
in_root useradd --create-home --shell /bin/bash cheminot
# Numbers, not names: the user exists only inside the root.
user=$(in_root id -u cheminot):$(in_root id -g cheminot)
chown -R "$user" "$root/srv/retrosig"
if ! chroot --userspec="$user" "$root" env -i PATH="$path" HOME=/home/cheminot \
  bash -c "cd /srv/retrosig && $test_command" >"$logs/test-user.log" 2>&1; then
  tail -80 "$logs/test-user.log" >&2
  echo "$test_command en utilisateur a échoué" >&2
  exit 1
fi
grep -E "$summary" "$logs/test-user.log" || true
ls "$root"/run/lock/LCK..* "$root"/tmp/LCK..* 2>/dev/null && { echo "Verrou de port laissé par les tests" >&2; exit 1; }
stage "$test_command en utilisateur"

if ((${#test_form[@]} == 0)); then
  echo "fresh_check : tout est passé ($SECONDS s ; le paquet ne s'essaie qu'avec --tout)"
  exit 0
fi

# --- 4. The package on a bare Debian 12, as a user installs it: a second copy of the bare
# root, the .deb from stage 2, its dependencies from the archive.
cycle="$work/cycle"
bare_root_copy "$fresh_bare" "$cycle"
if ! "$root/srv/retrosig/packaging/install_cycle.sh" "$cycle" \
  "$(ls "$root"/srv/retrosig/build/retrosig_*_amd64.deb)" \
  >"$logs/install-cycle.log" 2>&1; then
  cat "$logs/install-cycle.log" >&2
  echo "Cycle du paquet (installation, réinstallation, suppression, purge) en échec" >&2
  exit 1
fi
cat "$logs/install-cycle.log"
stage "paquet sur racine nue (installation, man, réinstallation, suppression, purge)"

# --- 5. The service as packaged, under its unit's sandbox, started by systemd in a booted
# copy of the bare root (systemd-nspawn: this machine's PID 1 is not systemd).
if ! "$root/srv/retrosig/packaging/sandbox_check.sh" "$fresh_bare" \
  "$(ls "$root"/srv/retrosig/build/retrosig_*_amd64.deb)" >"$logs/sandbox.log" 2>&1; then
  cat "$logs/sandbox.log" >&2
  echo "Le service empaqueté ne tourne pas sous son bac à sable" >&2
  exit 1
fi
grep -v '^\(Get\|Reading\|Fetched\)' "$logs/sandbox.log" | sed -n '/^udevadm test/,$p'
stage "service sous bac à sable (systemd-nspawn, carte simulée, trames à l'autre bout)"
echo "fresh_check : tout est passé ($SECONDS s)"
