#!/usr/bin/env bash
# Configures and builds Korvel (the DLL, the host tool, tests and fixtures)
# for both widths: 32-bit in build/, 64-bit in build/x64/.
#   KORVEL_WIDTHS  "32 64" (default), or only one of them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/widths.sh"
status=0
for width in $korvel_widths; do
  korvel_check_width "$width"
  dir=$(korvel_width_build "$build" "$width")
  # Configured every time: folders that appear (a new test folder, say) are
  # picked up without a clean build.
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$(korvel_width_toolchain "$root" "$width")" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Progress lines are dropped; warnings, errors and the failing commands stay.
  set +e
  cmake --build "$dir" -- -j"$(nproc)" | grep -v -E '^\[[0-9]+/[0-9]+\] '
  result=${PIPESTATUS[0]}
  set -e
  if [ "$result" -ne 0 ]; then
    echo "build: the $width-bit build failed" >&2
    status=$result
  fi
done
exit "$status"
