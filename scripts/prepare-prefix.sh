#!/usr/bin/env bash
# Makes the host tool's Wine prefix ready: creates it when it is new, and
# (re)installs the sample effects that the build ships, so that a prefix made
# before they were built gets them too. Quick when all is in place.
#   prepare-prefix.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1
prefix=$2
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
export WINEPREFIX=$prefix
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  echo "korvel: making the Wine prefix $prefix (once)" >&2
  wineboot -i >/dev/null 2>&1
fi
samples="$build/bin/KorvelSamples.dll"
stamp="$prefix/.korvel-samples-installed"
if [ -f "$samples" ] && { [ ! -f "$stamp" ] || [ "$samples" -nt "$stamp" ]; }; then
  if wine regsvr32 /s "$(winepath -w "$samples")" >/dev/null 2>&1; then
    touch "$stamp"
  else
    echo "korvel: installing the sample effects into $prefix failed" >&2
  fi
fi
wineserver -w
