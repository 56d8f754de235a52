#!/usr/bin/env bash
# The Windows program, end to end: builds its zip (tools/windows_zip.sh: the cached Windows Qt,
# or a new one when the cache is empty, about an hour of CPU), the Linux far ends the tests
# drive (frame monitor, IO24 module simulator, window closer), then runs the zip's
# retrosig.exe under Wine 8 and Xvfb (tests/e2e/wine_run.sh). Prints each step's time.
#   tools/windows_e2e.sh [QTSERIALPORT_TARBALL]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/packages.sh windows

started=$SECONDS
zip=$(tools/windows_zip.sh "$@" | tail -1)
echo "== Windows : zip construit en $((SECONDS - started)) s ($zip)"

step=$SECONDS
host=build-wine-host
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$host.configure.log" 2>&1 || {
  cat "$host.configure.log" >&2
  exit 1
}
nice -n 10 cmake --build "$host" -j2 --target retrosig-monitor retrosig-io24-sim x11-close >/dev/null
echo "== Windows : outils Linux des tests en $((SECONDS - step)) s"

step=$SECONDS
bash tests/e2e/wine_run.sh "$zip" "$host/tools/retrosig-monitor" "$host/simulation/retrosig-io24-sim" \
  "$host/tests/e2e/x11-close"
echo "== Windows : tests sous Wine en $((SECONDS - step)) s ; en tout $((SECONDS - started)) s"
