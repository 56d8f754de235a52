# The Debian mirror this machine uses, for the scripts that fetch from it (sourced, not run).

# apt_mirror: the Debian archive this machine's apt is set up with (the first `URIs:` of a
# deb822 source naming the bookworm suite, else the first `deb` line of a one-line list for
# it), as apt-config says where those files are. None: told, and a failure.
apt_mirror() {
  local etc parts list mirror="" file
  eval "$(apt-config shell etc Dir::Etc/d parts Dir::Etc::sourceparts/d list Dir::Etc::sourcelist/f)"
  etc=${etc:-/etc/apt/} parts=${parts:-${etc%/}/sources.list.d/} list=${list:-${etc%/}/sources.list}
  for file in "${parts%/}"/*.sources; do
    [[ -r $file ]] || continue
    # One stanza at a time: its Types, URIs and Suites, the first one for Debian's own suite.
    mirror=$(awk '
      function flush() { if (deb && bookworm && uri != "" && found == "") found = uri; deb = bookworm = 0; uri = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { bookworm = ($0 ~ /[[:space:]]bookworm([[:space:]]|$)/) }
      END { flush(); print found }' "$file")
    [[ -n $mirror ]] && break
  done
  if [[ -z $mirror ]]; then
    for file in "$list" "${parts%/}"/*.list; do
      [[ -r $file ]] || continue
      mirror=$(sed -n -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+bookworm([[:space:]].*)?$/\2/p' "$file" | head -1)
      [[ -n $mirror ]] && break
    done
  fi
  if [[ -z $mirror ]]; then
    echo "Aucun miroir Debian (bookworm) dans la configuration d'apt de cette machine" \
      "(${parts%/}/*.sources, $list) : ajoutez-en un pour obtenir les sources Debian" >&2
    return 1
  fi
  echo "$mirror"
}
