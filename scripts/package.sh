#!/usr/bin/env bash
# Builds and makes the release archive build/Korvel-VERSION-win32.zip:
# bin/Korvel.dll, bin/korvel.exe, bin/KorvelSamples.dll,
# include/korvel/Korvel.h, README.md, LICENSE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
KORVEL_BUILD_DIR=$build bash "$root/scripts/build.sh"
(cd "$build" && cpack -G ZIP >/dev/null)
archive=$(ls -t "$build"/Korvel-*-win32.zip | head -1)
cmake -E tar tf "$archive" | grep -v '/$' | sed 's/^/  /'
echo "Release archive: $archive"
