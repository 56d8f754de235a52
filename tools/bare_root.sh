# Bare Debian 12 roots for the checks that prove what a new machine needs (sourced, not run).
# The caller runs as root in a mount namespace of its own, and unmounts what `mounted` lists.
source "$(dirname "${BASH_SOURCE[0]}")/apt_mirror.sh"

# bare_root_tar CACHE LOG: the path of a minimal debootstrap root (git and ca-certificates
# only) kept as a tar in CACHE, made again when absent or older than a week.
bare_root_tar() {
  local cache=$1 log=$2 bare=$1/bookworm-minbase.tar mirror
  if [[ ! -s $bare || -n $(find "$bare" -mtime +7) ]]; then
    mirror=$(apt_mirror) || return 1
    rm -rf "$cache/root"
    if ! debootstrap --variant=minbase --include=git,ca-certificates bookworm "$cache/root" \
      "$mirror" >"$log" 2>&1; then
      tail -30 "$log" >&2
      return 1
    fi
    tar -C "$cache/root" -cf "$bare.new" . && mv "$bare.new" "$bare"
    rm -rf "$cache/root"
  fi
  echo "$bare"
}

# bare_root_copy TAR DIR: a fresh copy of the bare root in DIR, with this machine's package
# sources and resolver, and its /dev, /dev/pts, /proc and /sys bound in (added to `mounted`).
bare_root_copy() {
  local bare=$1 dir=$2 system
  mkdir "$dir"
  tar -C "$dir" -xf "$bare"
  rm -f "$dir/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$dir/etc/apt/sources.list.d/"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  for system in /dev /dev/pts /proc /sys; do
    mount --bind "$system" "$dir$system"
    mounted+=("$dir$system")
  done
}

# bare_root_pids DIR: the processes whose root is DIR, one per line.
bare_root_pids() {
  local link
  for link in /proc/[0-9]*/root; do
    [[ $(readlink "$link" 2>/dev/null) == "$1" ]] && cut -d/ -f3 <<<"$link"
  done
  return 0
}
