#!/usr/bin/env bash
# The test command: installs what is missing, builds, makes a fresh Wine
# prefix with the test effects, an X display and a sound server, and runs
# every test program under Wine. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/harness.sh"
harness_prepare "$root" "$build"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
