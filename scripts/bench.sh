#!/usr/bin/env bash
# Runs one benchmark (or all of them) under Wine on the test harness: a fresh
# prefix with the test effects, an X display and a sound server.
#   bash scripts/bench.sh                  every benchmark
#   bash scripts/bench.sh output_bench 4   one, with its arguments
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/harness.sh"
harness_prepare "$root" "$build"

if [ $# -gt 0 ]; then
  name=${1%.exe}
  shift
  wine "$build/bin/$name.exe" "$@"
else
  for exe in "$build"/bin/*_bench.exe; do
    echo "== $(basename "$exe" .exe)"
    wine "$exe"
  done
fi
