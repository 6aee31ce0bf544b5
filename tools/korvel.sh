#!/usr/bin/env bash
# Runs the Korvel host tool under Wine, in the tool's own prefix.
#   tools/korvel.sh [--32|--64] COMMAND ...
# --32 and --64 pick the width (default: KORVEL_WIDTH, or 64): the 64-bit
# korvel.exe lists and runs the 64-bit effects, the 32-bit one the 32-bit
# effects; each width has a prefix of its own.
#   KORVEL_WIDTH      32 or 64
#   KORVEL_BUILD_DIR  where the build is (default: build/ beside this folder;
#                     the 64-bit build is in its x64/ folder)
#   KORVEL_PREFIX     the Wine prefix (default: the width's build folder's
#                     korvel-prefix)
# The prefix is made, and the width's sample effects installed in it, on
# first use. The line on standard error says which width and prefix run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/widths.sh"
width=${KORVEL_WIDTH:-64}
case "${1:-}" in
  --32|--64) width=${1#--}; shift ;;
esac
korvel_check_width "$width"
build=$(korvel_width_build "${KORVEL_BUILD_DIR:-$root/build}" "$width")
arch=$(korvel_width_winearch "$width")
prefix=${KORVEL_PREFIX:-$build/korvel-prefix}
if [ ! -f "$build/bin/korvel.exe" ]; then
  echo "korvel: $build/bin/korvel.exe is not built yet: run 'bash scripts/build.sh'" >&2
  exit 1
fi
# A 32-bit prefix cannot run a 64-bit program (a 64-bit one runs both).
if [ "$width" = 64 ] && grep -qx '#arch=win32' "$prefix/system.reg" 2>/dev/null; then
  echo "korvel: $prefix is a 32-bit Wine prefix; the 64-bit tool needs a 64-bit one (or use --32)" >&2
  exit 1
fi
if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/.korvel-samples-installed-$width" ]; then
  bash "$root/scripts/prepare-prefix.sh" "$build" "$prefix" "$width"
fi
. "$root/scripts/wine-env.sh"
wine_use_prefix "$prefix" "$arch"
# The loader of the tool's width, so that the tool is the process started
# here and a terminal's Ctrl-C reaches it.
export PATH="$root/scripts/bin:$PATH"
echo "korvel: $width-bit, Wine prefix $prefix" >&2
exec wine "$build/bin/korvel.exe" "$@"
