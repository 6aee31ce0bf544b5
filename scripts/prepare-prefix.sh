#!/usr/bin/env bash
# Makes the host tool's Wine prefix: a new prefix with the effects that the
# build ships installed in it.
set -euo pipefail
build=$1
prefix=$2
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
export WINEPREFIX=$prefix
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
for dll in "$build"/bin/KorvelSamples.dll; do
  [ -f "$dll" ] && wine regsvr32 /s "$(winepath -w "$dll")" >/dev/null 2>&1
done
wineserver -w
