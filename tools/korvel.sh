#!/usr/bin/env bash
# Runs the Korvel host tool under Wine, in the tool's own prefix.
#   KORVEL_BUILD_DIR  where the build is (default: build/ beside this folder)
#   KORVEL_PREFIX     the Wine prefix (default: the build's korvel-prefix)
# The prefix is made, and the sample effects installed in it, on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/wine-env.sh"
export WINEPREFIX=${KORVEL_PREFIX:-$build/korvel-prefix}
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$WINEPREFIX/.korvel-samples-installed" ]; then
  bash "$root/scripts/prepare-prefix.sh" "$build" "$WINEPREFIX"
fi
if [ ! -f "$build/bin/korvel.exe" ]; then
  echo "korvel: $build/bin/korvel.exe is not built yet: run 'bash scripts/build.sh'" >&2
  exit 1
fi
exec wine "$build/bin/korvel.exe" "$@"
