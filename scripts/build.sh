#!/usr/bin/env bash
# Configures and builds Korvel (the DLL, the host tool, tests and fixtures).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
# Configured every time: folders that appear (a new test folder, say) are
# picked up without a clean build.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Progress lines are dropped; warnings, errors and the failing commands stay.
set +e
cmake --build "$build" -- -j"$(nproc)" | grep -v -E '^\[[0-9]+/[0-9]+\] '
status=${PIPESTATUS[0]}
set -e
exit "$status"
