#!/usr/bin/env bash
# Makes the host tool's Wine prefix ready: creates it when it is new, and
# (re)installs the sample effects that the build ships, so that a prefix made
# before they were built gets them too. Quick when all is in place.
#   prepare-prefix.sh BUILD_DIR PREFIX WIDTH
# BUILD_DIR is the build of WIDTH (32 or 64); a new prefix is made of that
# width. `wine regsvr32` hands each DLL to the regsvr32 of its own width, so
# the sample effects land in that width's registry view; a 64-bit prefix
# may hold both widths' (a 32-bit tool run in it finds its own).
set -euo pipefail
build=$1
prefix=$2
width=$3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/widths.sh"
. "$root/scripts/wine-env.sh"
korvel_check_width "$width"
wine_use_prefix "$prefix" "$(korvel_width_winearch "$width")"
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  echo "korvel: making the $WINEARCH Wine prefix $prefix (once)" >&2
  wineboot -i >/dev/null 2>&1
fi
samples="$build/bin/KorvelSamples.dll"
stamp="$prefix/.korvel-samples-installed-$width"
if [ -f "$samples" ] && { [ ! -f "$stamp" ] || [ "$samples" -nt "$stamp" ]; }; then
  if wine regsvr32 /s "$(winepath -w "$samples")" >/dev/null 2>&1; then
    touch "$stamp"
  else
    echo "korvel: installing the sample effects into $prefix failed" >&2
  fi
fi
wineserver -w
