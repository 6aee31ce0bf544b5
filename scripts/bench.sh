#!/usr/bin/env bash
# Runs one benchmark (or all of them) under Wine on the test harness: a fresh
# prefix with the test effects, an X display and a sound server.
#   bash scripts/bench.sh                  every benchmark
#   bash scripts/bench.sh output_bench 4   one, with its arguments
#   bash scripts/bench.sh --count NAME     its steps' instruction counts
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/harness.sh"
harness_prepare "$root" "$build"
harness_start "$build" win32

# --count: instructions per step under callgrind, repeatable whatever else
# the machine runs. Callgrind shows the program no AVX, so the SSE2 kernels
# are the ones counted.
if [ "${1:-}" = "--count" ]; then
  name=${2%.exe}
  out="$build/harness/callgrind"
  rm -rf "$out"
  mkdir -p "$out"
  valgrind --tool=callgrind --trace-children=yes --collect-atstart=no --smc-check=all-non-file \
    --callgrind-out-file="$out/callgrind.out.%p" wine "$build/bin/$name.exe" --count >/dev/null 2>"$out/valgrind.log" ||
    { tail -20 "$out/valgrind.log" >&2; exit 1; }
  echo "$name: instructions per call"
  # One file a dump, in the order the steps ran; the label ends in the
  # number of calls counted.
  for f in $(ls -v "$out"/callgrind.out.*); do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    [ -n "$label" ] || continue
    ir=$(sed -n 's/^summary: //p' "$f")
    printf '%s\t%s\n' "$label" "$ir"
  done | awk -F'\t' '{ n = split($1, p, "/"); printf "  %-40s %10.0f\n", p[1], $2 / p[n] }'
  exit 0
fi

if [ $# -gt 0 ]; then
  name=${1%.exe}
  shift
  wine "$build/bin/$name.exe" "$@"
else
  for exe in "$build"/bin/*_bench.exe; do
    echo "== $(basename "$exe" .exe)"
    wine "$exe"
  done
fi
