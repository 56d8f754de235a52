#!/usr/bin/env bash
# The Windows program, end to end: builds its zip and MSI (packaging/windows/zip.sh: the
# cached Windows Qt and libraries, or new ones when the cache is empty, about an hour of CPU),
# the Linux far ends the tests drive (frame monitor, IO24 module simulator, window closer),
# then runs the zip's retrosig.exe, its service and its installer under Wine 8 and Xvfb
# (tests/e2e/wine_run.sh). Prints each step's time.
#   packaging/windows/e2e.sh [QTSERIALPORT_TARBALL]
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/packages.sh windows

started=$SECONDS
zip=$(packaging/windows/zip.sh "$@" | tail -1)
echo "== Windows : zip et MSI construits en $((SECONDS - started)) s ($zip)"

step=$SECONDS
host=build-wine-host
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$host.configure.log" 2>&1 || {
  cat "$host.configure.log" >&2
  exit 1
}
nice -n 10 cmake --build "$host" -j2 --target retrosig-monitor retrosig-io24-sim x11-close >/dev/null
echo "== Windows : outils Linux des tests en $((SECONDS - step)) s"

step=$SECONDS
bash tests/e2e/wine_run.sh "$zip" "$host/monitor/retrosig-monitor" "$host/simulation/retrosig-io24-sim" \
  "$host/tests/e2e/x11-close"
echo "== Windows : tests sous Wine en $((SECONDS - step)) s ; en tout $((SECONDS - started)) s"
