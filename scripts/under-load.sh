#!/usr/bin/env bash
# Runs the whole test suite RUNS times at once, each from a clean clone of
# this checkout's current commit, with every core kept busy by one loop per
# core at the lowest priority for as long as the runs take. Each run has its
# own build, Wine prefix, X display and sound server (the harness makes them
# below the clone's build folder), so the runs do not hear each other.
#   scripts/under-load.sh [RUNS [ctest arguments]]    (default 5 runs)
# e.g. `scripts/under-load.sh 2 -R 'output_recording|output_soak'` runs only
# the recording tests, twice at once.
# Prints each run's closing line and the load average as the runs go, and
# keeps each run's output in its folder (printed at the start). Exits 0 when
# every run passed.
#   KORVEL_LOAD_DIR   where the clones go (default: a new temporary folder)
set -euo pipefail
runs=${1:-5}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse HEAD)
dir=${KORVEL_LOAD_DIR:-$(mktemp -d -t korvel-load.XXXXXX)}
mkdir -p "$dir"
echo "under-load: $runs runs of $commit in $dir"

# Set-up once, before the runs: concurrent package installs would fight
# over the package manager's lock.
bash "$root/scripts/setup.sh"

load_pids=()
run_pids=()
stop() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${run_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT

# One busy loop per core at nice 19, each bounded (ten hours) in case this
# script is killed without its trap.
for _ in $(seq "$(nproc)"); do
  nice -n 19 timeout 36000 sh -c 'while :; do :; done' &
  load_pids+=($!)
done

for i in $(seq "$runs"); do
  clone="$dir/run-$i"
  rm -rf "$clone"
  git clone -q "$root" "$clone"
  git -C "$clone" checkout -q "$commit"
  # Each run in a process group of its own, so that stopping one ends all
  # that it started.
  setsid bash -c 'cd "$1" && shift && CI=true bash scripts/test.sh "$@" </dev/null >test.log 2>&1' _ "$clone" "$@" &
  run_pids+=($!)
done

start=$(date +%s)
while :; do
  running=0
  for pid in "${run_pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
  [ "$running" -eq 0 ] && break
  echo "under-load: $((($(date +%s) - start) / 60)) min, $running running, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  sleep 60
done

status=0
for i in $(seq "$runs"); do
  wait "${run_pids[$((i - 1))]}" || true
  line=$(grep '^total:' "$dir/run-$i/test.log" | tail -1 || true)
  echo "run $i: ${line:-no summary (see $dir/run-$i/test.log)}"
  case "$line" in *" 0 failed") ;; *) status=1 ;; esac
done
echo "under-load: done after $((($(date +%s) - start) / 60)) min, load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
