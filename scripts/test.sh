#!/usr/bin/env bash
# The test command: installs what is missing, builds, makes a fresh Wine
# prefix with the test effects, an X display and a sound server, and runs
# every test program under Wine. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
KORVEL_BUILD_DIR=$build bash "$root/scripts/build.sh"

. "$root/scripts/harness.sh"
trap harness_stop EXIT
harness_start "$build"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
