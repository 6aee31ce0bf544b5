#!/usr/bin/env bash
# The main job. On a fresh machine: installs what is missing, builds the
# 64-bit Korvel and sample effects, makes the 64-bit host tool's Wine prefix
# with the sample effects installed, then renders a generated clip (a chord over drums)
# through a chain of two sample effects into a WAV file, prints the summary
# and says where the file is. With sox present it also draws a spectrogram of
# the input and the output side by side.
#   KORVEL_DEMO_DIR  where the files go (default: build/demo)
# Extra arguments go to 'korvel process' (e.g. --block 1024).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
demo=${KORVEL_DEMO_DIR:-$build/demo}
. "$root/scripts/widths.sh"
build64=$(korvel_width_build "$build" 64)
korvel() { KORVEL_BUILD_DIR=$build KORVEL_WIDTH=64 bash "$root/tools/korvel.sh" "$@"; }

bash "$root/scripts/setup.sh"
# The demo needs the 64-bit build only; the test command builds both.
KORVEL_BUILD_DIR=$build KORVEL_WIDTHS=64 bash "$root/scripts/build.sh"
bash "$root/scripts/prepare-prefix.sh" "$build64" "${KORVEL_PREFIX:-$build64/korvel-prefix}" 64

mkdir -p "$demo"
input=$demo/groove.wav
output=$demo/groove-warm-echo.wav
korvel generate "$input" --signal groove --seconds 4 >/dev/null
echo "Rendering $input through Korvel Sample Gain/Tone (program Warm)"
echo "and Korvel Sample Echo (program Ping-pong dotted eighths):"
echo
korvel process "$input" "$output" \
  --effect "Korvel Sample Gain/Tone" --program 1 \
  --effect "Korvel Sample Echo" --program 2 --param Mix=40% \
  --tail 1.5 "$@"
echo

if command -v sox >/dev/null 2>&1; then
  picture=$demo/spectrogram.png
  sox -D "$input" -n remix - spectrogram -X 120 -y 257 -t "input: generated groove" -o "$demo/input.png"
  sox -D "$output" -n remix - spectrogram -X 120 -y 257 -t "output: Warm tone, ping-pong echo" -o "$demo/output.png"
  convert=""
  if command -v magick >/dev/null 2>&1; then convert="magick"; elif command -v convert >/dev/null 2>&1; then convert="convert"; fi
  if [ -n "$convert" ]; then
    $convert "$demo/input.png" "$demo/output.png" +append "$picture"
    echo "Spectrograms, input and output side by side: $picture"
  else
    echo "Spectrograms: $demo/input.png and $demo/output.png (ImageMagick joins them into one)"
  fi
fi
echo "Your processed file: $output"
echo
echo "Next, try:  tools/korvel.sh play \"$output\"      (tools/korvel.sh --help lists every command)"
