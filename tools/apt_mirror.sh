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

# apt_source_entries FOLDER: the machine's Debian package sources (every `deb` entry of apt's
# configuration: the main archive, its updates, its security archive) as source-package
# entries, written into FOLDER/sources.list and FOLDER/parts, for an apt run of its own.
apt_source_entries() {
  local folder=$1 etc parts list file
  eval "$(apt-config shell etc Dir::Etc/d parts Dir::Etc::sourceparts/d list Dir::Etc::sourcelist/f)"
  etc=${etc:-/etc/apt/} parts=${parts:-${etc%/}/sources.list.d/} list=${list:-${etc%/}/sources.list}
  mkdir -p "$folder/parts"
  : >"$folder/sources.list"
  for file in "${parts%/}"/*.sources; do
    [[ -r $file ]] || continue
    awk '/^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) print "Types: deb-src"; else print "Types: none"; next }
      { print }' "$file" | awk 'BEGIN { RS = ""; ORS = "\n\n" } !/Types: none/' \
      >"$folder/parts/$(basename "$file")"
  done
  for file in "$list" "${parts%/}"/*.list; do
    [[ -r $file ]] || continue
    sed -n -E 's/^deb([[:space:]])/deb-src\1/p' "$file" >>"$folder/sources.list"
  done
}
