#!/usr/bin/env bash
# Builds both widths and makes the release archive build/Korvel-VERSION.zip:
#   x86/bin/  Korvel.dll, korvel.exe, KorvelSamples.dll  (32-bit)
#   x86/lib/  Korvel.lib (Microsoft's linker), libKorvel.dll.a (MinGW)
#   x64/bin/, x64/lib/  the same, 64-bit
#   include/korvel/Korvel.h, samples/host/ (an example host), README.md, LICENSE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/widths.sh"
bash "$root/scripts/setup.sh"
KORVEL_BUILD_DIR=$build KORVEL_WIDTHS="32 64" bash "$root/scripts/build.sh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=Korvel-$version
work=$build/package
rm -rf "$work"
mkdir -p "$work"
# Both builds install into one folder: each its width's folder, and the same
# header, example and texts.
for width in 32 64; do
  cmake --install "$(korvel_width_build "$build" "$width")" --prefix "$work/$name" --strip >/dev/null
done
archive=$build/$name.zip
rm -f "$archive"
(cd "$work" && cmake -E tar cf "$archive" --format=zip "$name")
cmake -E tar tf "$archive" | grep -v '/$' | sed 's/^/  /'
echo "Release archive: $archive"
