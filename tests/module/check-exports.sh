#!/bin/sh
# The export table of Korvel.dll names GetQelFactory and nothing else, and the
# DLL imports nothing beyond system DLLs.
set -eu
dll=$1
dump=$(i686-w64-mingw32-objdump -p "$dll")
exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF;next} t{t=0}')
if [ "$exports" != "GetQelFactory" ]; then
  echo "exports: expected only GetQelFactory, got:"; printf '%s\n' "$exports"; exit 1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
for dllname in $imports; do
  case "$dllname" in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|ole32.dll|oleaut32.dll|msvcrt.dll|comctl32.dll|dsound.dll|msdmo.dll|winmm.dll|quartz.dll|api-ms-win-*) ;;
    *) echo "unexpected import: $dllname"; exit 1 ;;
  esac
done
echo "exports: GetQelFactory; imports: $(echo $imports)"
