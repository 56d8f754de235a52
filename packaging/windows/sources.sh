# What the Windows build scripts share (sourced, not run): where their builds are kept, and
# how they fetch a Debian source package.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/apt_mirror.sh"

# windows_cache_root: the folder the Windows builds are kept in, made if needed: $RETROSIG_CACHE,
# else /var/cache/retrosig when writable (root, CI), else the user's cache.
windows_cache_root() {
  local root
  if [[ -n ${RETROSIG_CACHE:-} ]]; then
    root=$RETROSIG_CACHE
  elif mkdir -p /var/cache/retrosig 2>/dev/null && [[ -w /var/cache/retrosig ]]; then
    root=/var/cache/retrosig
  else
    root=${XDG_CACHE_HOME:-$HOME/.cache}/retrosig
  fi
  mkdir -p "$root"
  echo "$root"
}

# windows_cached LABEL WHAT PREFIX STEPS: the build kept in the cache folder PREFIX, made when
# it is not complete yet by the function STEPS, in the work folder $work (kept when a build
# stops, so that STEPS may go on from where it was) with its output in $work/build.log. STEPS
# stops at its first failing command; the log's end is then shown and the calling script
# stops. Two runs that want the same folder (CI beside a developer) build it once: the second
# waits for the first under the folder's lock. Prints PREFIX on its last line.
windows_cached() {
  local label=$1 what=$2 started=$SECONDS
  prefix=$3
  work=$(dirname "$prefix")/build-$(basename "$prefix")
  exec 9>"$prefix.lock"
  if ! flock -n 9; then
    echo "[$label] Une autre construction de $what occupe $prefix : attente de sa fin" >&2
    flock 9
  fi
  if [[ -e $prefix/.complete ]]; then
    echo "[$label] $what déjà en cache : $prefix" >&2
    echo "$prefix"
    return 0
  fi
  mkdir -p "$work"
  echo "[$label] Construction de $what dans $prefix (journal : $work/build.log)" >&2
  # In the background, not in a condition: a function run as a condition ignores `set -e`.
  ("$4") >>"$work/build.log" 2>&1 &
  if ! wait $!; then
    tail -n 30 "$work/build.log" >&2
    echo "[$label] La construction de $what a échoué (fin du journal ci-dessus, complet :" \
      "$work/build.log)" >&2
    exit 1
  fi
  rm -rf "$work"
  touch "$prefix/.complete"
  local wall=$((SECONDS - started))
  echo "[$label] $what construit en $((wall / 60)) min $((wall % 60)) s ($(du -sm "$prefix" |
    cut -f1) Mo) : $prefix" >&2
  echo "$prefix"
}

# debian_source PACKAGE VERSION FOLDER: Debian's source of PACKAGE at VERSION (or the newest
# one served, when VERSION is empty), unpacked in
# FOLDER, through an apt configuration of its own that knows the source entries of this
# machine's package sources (security updates included): the system's apt setup is left as
# it is and no root is needed.
debian_source() {
  local package=$1 version=$2 folder=$3 apt_dir
  apt_mirror >/dev/null || return 1
  apt_dir=$folder/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  apt_source_entries "$apt_dir"
  local options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root -o Debug::NoLocking=true -q)
  (
    cd "$folder"
    apt-get "${options[@]}" update
    # No version: the newest source whose files the archive serves (a security release may be
    # listed before its files are there); its version is printed as the last line.
    if [[ -z $version ]]; then
      local candidates candidate
      candidates=$(apt-cache "${options[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
        sort -u | sort -r -V)
      for candidate in $candidates; do
        if apt-get "${options[@]}" source "$package=$candidate"; then
          echo "$candidate"
          return 0
        fi
        rm -rf "${folder:?}/${package}"[-_]*
      done
      echo "Aucune source de $package n'a pu être obtenue" >&2
      return 1
    fi
    apt-get "${options[@]}" source "$package=$version"
  )
}

# serialport_tarball TREE: Qt Serial Port 6.4.2's upstream source beside the tree TREE (a
# worktree or a clone one level deeper); its expected place when it is nowhere.
serialport_tarball() {
  local name=qtserialport-everywhere-src-6.4.2.tar.xz folder
  for folder in "$1/../shared/third_party" "$1/../../shared/third_party" /work/shared/third_party; do
    [[ -r $folder/$name ]] && { echo "$folder/$name"; return 0; }
  done
  echo "$1/../shared/third_party/$name"
}
