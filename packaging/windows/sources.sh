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

# debian_source PACKAGE VERSION FOLDER: Debian's source of PACKAGE at VERSION, unpacked in
# FOLDER, through an apt configuration of its own that only knows the deb-src entries for this
# machine's mirror: the system's apt setup is left as it is and no root is needed.
debian_source() {
  local package=$1 version=$2 folder=$3 mirror apt_dir
  mirror=$(apt_mirror) || return 1
  apt_dir=$folder/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$mirror" bookworm "$mirror" bookworm-updates >"$apt_dir/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root -o Debug::NoLocking=true -q)
  (
    cd "$folder"
    apt-get "${options[@]}" update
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
