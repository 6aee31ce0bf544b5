#!/bin/sh
# Korvel.dll is a PE file of its width (the machine field of its file
# header, and PE32 or PE32+), its export table names GetQelFactory and
# nothing else, undecorated, and it imports nothing beyond system DLLs. The
# same table holds for both widths.
#   check-exports.sh DLL WIDTH
set -eu
dll=$1
width=$2
case "$width" in
  32) want_machine=014c want_magic=010b ;;  # IMAGE_FILE_MACHINE_I386, PE32
  64) want_machine=8664 want_magic=020b ;;  # IMAGE_FILE_MACHINE_AMD64, PE32+
  *) echo "unknown width $width"; exit 1 ;;
esac
# Little-endian fields: e_lfanew at 0x3c; the machine follows "PE\0\0"; the
# optional header's magic comes after the 20-byte file header.
field() { od -An -t x1 -j "$1" -N "$2" "$dll" | awk '{for (i = NF; i >= 1; i--) printf "%s", $i}'; }
pe=$((0x$(field 60 4)))
signature=$(field "$pe" 4)
machine=$(field $((pe + 4)) 2)
magic=$(field $((pe + 24)) 2)
if [ "$signature" != 00004550 ]; then
  echo "not a PE file: $dll"; exit 1
fi
if [ "$machine" != "$want_machine" ] || [ "$magic" != "$want_magic" ]; then
  echo "machine $machine, magic $magic: expected $want_machine and $want_magic for $width bits"; exit 1
fi
# The x86_64 objdump reads both widths (the i686 one only 32-bit files).
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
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
echo "machine $machine ($width-bit); exports: GetQelFactory; imports: $(echo $imports)"
