#!/usr/bin/env bash
# Runs a compatibility host under Wine and passes on its exit code. A host
# still running after hang_seconds is hung (alone it ends in half a minute,
# on a busy machine in a few): before it is ended, Wine's debugger is asked
# what each of its threads is doing, so that a hang in a suite run says where
# every thread waits instead of only that the test timed out.
#   bash run-host.sh HANG_SECONDS HOST.EXE
# Runs in the test harness's prefix (WINEPREFIX as the test command sets it).
set -uo pipefail
hang_seconds=$1
host=$2
name=$(basename "$host")

wine "$host" &
pid=$!
for _ in $(seq $((hang_seconds * 10))); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "$name still ran after ${hang_seconds}s; its threads:"
  # "Backtracing for thread 0034 in process 0030 (C:\...\compat_host.exe):"
  # opens each thread's lines; only the host's own are shown. The debugger
  # is bounded too: it can hang on a thread it cannot stop.
  timeout -k 10 120 winedbg --command "bt all" 2>&1 |
    awk -v name="$name" '/^Backtracing for /{keep = index(tolower($0), tolower(name)) > 0} keep'
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
fi
wait "$pid"
