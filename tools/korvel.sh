#!/usr/bin/env bash
# Runs the Korvel host tool under Wine, in the tool's own prefix.
#   KORVEL_BUILD_DIR  where the build is (default: build/ beside this folder)
#   KORVEL_PREFIX     the Wine prefix (default: the build's korvel-prefix)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/wine-env.sh"
export WINEPREFIX=${KORVEL_PREFIX:-$build/korvel-prefix}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  bash "$root/scripts/prepare-prefix.sh" "$build" "$WINEPREFIX"
fi
exec wine "$build/bin/korvel.exe" "$@"
