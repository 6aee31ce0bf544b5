#!/bin/sh
# Installs the test effects DLL in a prefix of its own, checks that the
# discovery registrations are there, uninstalls it and checks that none of
# them is left.
#   check-unregister.sh FIXTURES_DLL IDS_HEADER WORK_DIR
set -u
dll=$1
header=$2
work=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/wine-env.sh"
unset DISPLAY
export WINEPREFIX="$work/unregister-prefix"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT

wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
wine regsvr32 /s "$(winepath -w "$dll")" >/dev/null 2>&1 || { echo "regsvr32 failed"; exit 1; }
wineserver -w

# Filter identifiers appear anywhere; DMO identifiers (without braces) under
# the DMO runtime's keys. The standard effects' identifiers also name the
# platform's own COM classes, which must stay.
filters=$(sed -n '/constexpr Filter filters/,/^};/p' "$header" | grep -o '"{[0-9A-F-]*}"' | tr -d '"{}')
category=$(sed -n '/constexpr CategoryFilter categoryFilters/,/^};/p' "$header" | grep -o '"{[0-9A-F-]*}"' | tr -d '"{}')
dmos=$(sed -n '/^struct Dmo {/,$p' "$header" | grep -o '"{[0-9A-F-]*}"' | tr -d '"{}')
[ -n "$filters" ] && [ -n "$category" ] && [ -n "$dmos" ] || { echo "no identifiers found in $header"; exit 1; }

count() { grep -c -i "$1" "$WINEPREFIX/system.reg"; }
status=0
for id in $filters; do
  [ "$(count "Filter\\\\\\\\{$id}")" -eq 1 ] || { echo "filter $id not registered"; status=1; }
done
for id in $dmos; do
  [ "$(count "MediaObjects\\\\\\\\$id")" -ge 1 ] || { echo "DMO $id not registered"; status=1; }
done
for id in $category; do
  [ "$(count "Instance\\\\\\\\{$id}")" -eq 1 ] || { echo "category filter $id not registered"; status=1; }
done

wine regsvr32 /s /u "$(winepath -w "$dll")" >/dev/null 2>&1
wineserver -w
for id in $filters; do
  [ "$(count "$id")" -eq 0 ] || { echo "filter $id left behind:"; grep -i "$id" "$WINEPREFIX/system.reg"; status=1; }
done
for id in $category; do
  [ "$(count "$id")" -eq 0 ] || { echo "category filter $id left behind:"; grep -i "$id" "$WINEPREFIX/system.reg"; status=1; }
done
for id in $dmos; do
  [ "$(count "MediaObjects.*$id")" -eq 0 ] || { echo "DMO $id left behind:"; grep -i "MediaObjects.*$id" "$WINEPREFIX/system.reg"; status=1; }
done
[ $status -eq 0 ] && echo "all discovery registrations installed and removed"
exit $status
