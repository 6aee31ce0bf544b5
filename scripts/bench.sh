#!/usr/bin/env bash
# Runs one benchmark (or all of them) under Wine on the test harness (a
# fresh prefix with the test effects, an X display and a sound server), at
# both widths one after the other, each in a prefix of its width, and prints
# the two runs as one table: each figure of the 32-bit build beside the
# 64-bit build's.
#   bash scripts/bench.sh                  every benchmark
#   bash scripts/bench.sh output_bench 4   one, with its arguments
#   bash scripts/bench.sh --count NAME     its steps' instruction counts (32-bit)
#   KORVEL_WIDTHS=64 bash scripts/bench.sh one width only
# A benchmark is a program bench/NAME.cpp builds, or a script bench/NAME.sh
# (run with KORVEL_BUILD_DIR naming the width's build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/widths.sh"
. "$root/scripts/harness.sh"
harness_prepare "$root" "$build"

# One benchmark of one build: its program, or its script.
run_benchmark() {
  local dir=$1 name=$2
  shift 2
  if [ -f "$root/bench/$name.sh" ]; then
    KORVEL_BUILD_DIR=$dir bash "$root/bench/$name.sh" "$@"
  else
    wine "$dir/bin/$name.exe" "$@"
  fi
}

# Every benchmark of one build, one after the other.
run_benchmarks() {
  local dir=$1
  shift
  if [ $# -gt 0 ]; then
    local name=${1%.exe}
    shift
    run_benchmark "$dir" "$name" "$@"
  else
    local exe name
    for exe in "$dir"/bin/*_bench.exe "$root"/bench/*.sh; do
      name=$(basename "${exe%.*}")
      echo "== $name"
      run_benchmark "$dir" "$name"
    done
  fi
}

# --count: instructions per step under callgrind, repeatable whatever else
# the machine runs. Callgrind shows the program no AVX, so the SSE2 kernels
# are the ones counted.
count_instructions() {
  local dir=$1
  local name=${2%.exe}
  local out="$dir/harness/callgrind"
  rm -rf "$out"
  mkdir -p "$out"
  valgrind --tool=callgrind --trace-children=yes --collect-atstart=no --smc-check=all-non-file \
    --callgrind-out-file="$out/callgrind.out.%p" wine "$dir/bin/$name.exe" --count >/dev/null 2>"$out/valgrind.log" ||
    { tail -20 "$out/valgrind.log" >&2; return 1; }
  echo "$name: instructions per call"
  # One file a dump, in the order the steps ran; the label ends in the
  # number of calls counted.
  local f label ir
  for f in $(ls -v "$out"/callgrind.out.*); do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    [ -n "$label" ] || continue
    ir=$(sed -n 's/^summary: //p' "$f")
    printf '%s\t%s\n' "$label" "$ir"
  done | awk -F'\t' '{ n = split($1, p, "/"); printf "  %-40s %10.0f\n", p[1], $2 / p[n] }'
}

# Instructions are counted in the 32-bit build only (see bench/CMakeLists.txt).
if [ "${1:-}" = "--count" ]; then korvel_widths=32; fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
outputs=()
for width in $korvel_widths; do
  dir=$(korvel_width_build "$build" "$width")
  out="$dir/bench.out"
  echo "bench: running the $width-bit benchmarks" >&2
  harness_start "$dir" "$(korvel_width_winearch "$width")"
  set +e
  if [ "${1:-}" = "--count" ]; then
    count_instructions "$dir" "$2" >"$out"
  else
    run_benchmarks "$dir" "$@" >"$out"
  fi
  set -e
  harness_stop
  outputs+=("$out")
done
# The machine may be shared: what else ran shows in its load.
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
if [ ${#outputs[@]} -eq 2 ]; then
  python3 "$root/scripts/bench-table.py" "${outputs[@]}"
else
  cat "${outputs[@]}"
fi
