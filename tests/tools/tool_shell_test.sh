#!/usr/bin/env bash
# The host tool from a Linux shell, where users and their scripts meet it:
# lines end in LF through pipes, texts are UTF-8, WAV goes through pipes
# between korvel and sox both ways, every --json output parses, exit codes
# reach the shell, Ctrl-C (SIGINT) ends a run with 130 and leaves no file
# behind, and play without a sound server says so in one line.
#   bash tool_shell_test.sh KORVEL.EXE
# Runs in the test harness's prefix (WINEPREFIX and the sound server as the
# test command sets them).
set -uo pipefail
korvel_exe=$1
scratch=$(mktemp -d)
failures=0
background=()
cleanup() {
  local pid
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# Every run here ends within seconds, even on a busy machine; one still going
# after hang_seconds is hung. It is ended and named (in a file, as runs in
# pipelines are subshells), so that a hang fails its case at once instead of
# taking the test's whole time.
hang_seconds=120
hung="$scratch/hung"
korvel() {
  timeout -k 10 "$hang_seconds" wine "$korvel_exe" "$@"
  local status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then echo "korvel $* still ran after ${hang_seconds}s" >>"$hung"; fi
  return "$status"
}
# wait_bounded PID: as wait, for a run started in the background.
wait_bounded() {
  local i
  for i in $(seq $((hang_seconds * 10))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "background run $1 still ran after ${hang_seconds}s" >>"$hung"
    # Where its threads wait, as the kernel sees them (Wine's debugger
    # cannot attach to a program whose thread is in a pipe's read).
    local task
    for task in /proc/"$1"/task/*; do
      echo "  thread ${task##*/}: $(cut -d' ' -f3 "$task/stat" 2>/dev/null) in $(cat "$task/wchan" 2>/dev/null)" >>"$hung"
    done
    kill -KILL "$1" 2>/dev/null
  fi
  wait "$1"
}
# expect NAME ACTUAL EXPECTED
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }
# expect_status NAME EXPECTED korvel ARGS...: the run's exit code, with
# what it wrote to stderr shown when the code is not the one expected.
expect_status() {
  local name=$1 expected=$2 status
  shift 2
  "$@" >/dev/null 2>"$scratch/stderr"
  status=$?
  if [ "$status" != "$expected" ]; then
    fail "$name: got '$status', expected '$expected'; its stderr:"
    cat "$scratch/stderr" >&2
  fi
}

tone="Korvel Sample Gain/Tone"
echo="Korvel Sample Echo"
float_pass="Korvel Test Float Stereo"

# Lines end in LF on stdout and stderr alike, through pipes into grep and cut.
out=$(korvel list | od -An -c | grep -c '\\r')
expect "CR on stdout through a pipe" "$out" 0
expect "grep counts the sample effects" "$(korvel list | grep -c '^DMO  yes  Korvel Sample')" 2
expect "cut takes a column" "$(korvel list | grep 'Korvel Sample Echo' | cut -c1-8)" "DMO  yes"
out=$(korvel process 2>&1 >/dev/null | od -An -c | grep -c '\\r')
expect "CR on stderr through a pipe" "$out" 0

# Exit codes as the shell sees them.
expect_status "bad command line" 2 korvel process
expect_status "failed run" 1 korvel process "$scratch/none.wav" "$scratch/out.wav" -e "$tone"
korvel --version >/dev/null
expect "--version" "$?" 0

# UTF-8 on pipes: a name in several scripts comes out as it went in.
name="$scratch/ça ü 日本 😀.wav"
out=$(korvel generate "$name" --seconds 0.2 | grep -cF "ça ü 日本 😀.wav")
expect "UTF-8 name through a pipe" "$out" 1
[ -f "$name" ] || fail "no file with the Unicode name"

# WAV through pipes: korvel to korvel to korvel, korvel to sox, sox to korvel
# (sox writes a guess near 2 GiB as its sizes to a pipe) and on to sox again
# (korvel then writes the placeholders of a stream).
korvel generate - --seconds 2 -q | korvel process - - -e "$tone" -q | korvel process - "$scratch/chain.wav" -e "$tone" -q
expect "korvel pipe chain" "$(soxi -s "$scratch/chain.wav" 2>&1)" 88200
expect "sox reads korvel's stream" "$(korvel generate - --seconds 1 -q | sox -t wav - -n stat 2>&1 | grep -c 'Samples read: *88200')" 1
sox -n -b 24 -r 44100 -t wav - synth 1.5 sine 440 2>/dev/null | korvel process - - -e "$float_pass" -q |
  sox -t wav - "$scratch/from-sox.wav" 2>/dev/null
expect "sox to korvel to sox" "$(soxi -s "$scratch/from-sox.wav" 2>&1)" 66150
expect "sox's 24 bits kept" "$(soxi -b "$scratch/from-sox.wav" 2>&1)" 24

# Every --json output is one object a JSON parser takes.
korvel generate "$scratch/in.wav" --seconds 0.5 -q
json_commands=(
  "list"
  "info|$echo"
  "devices"
  "process|$scratch/in.wav|$scratch/j.wav|-e|$echo"
)
for command in "${json_commands[@]}"; do
  IFS='|' read -r -a words <<<"$command"
  korvel "${words[@]}" --json | jq -e 'type == "object"' >/dev/null || fail "--json of '${words[*]}' does not parse"
done
korvel process "$scratch/in.wav" - -e "$echo" --json 2>&1 >/dev/null | jq -e '.output.file == "-"' >/dev/null ||
  fail "--json on stderr when the audio goes to stdout"

# Ctrl-C while the work runs: the run ends with 130, nothing is left of the
# output. The input is an hour of float audio from a pipe, so the run is
# surely still going when the signal comes.
partial_gone() { ! ls "$1"/*.partial-* >/dev/null 2>&1 && [ ! -e "$1/out.wav" ]; }
# wait_for_partial DIR [BYTES]: until DIR holds a partial output of more
# than BYTES (of any size unless told).
wait_for_partial() {
  local i f
  for i in $(seq 300); do
    for f in "$1"/*.partial-*; do
      [ -f "$f" ] && [ "$(wc -c <"$f")" -gt "${2:--1}" ] && return 0
    done
    sleep 0.1
  done
  return 1
}
# Wine 8 starts a program's Ctrl-C thread from inside its SIGINT handler,
# and that thread's start allocates: a signal that lands while the program
# itself allocates on the Unix side (its start, loading the X11 driver,
# say) deadlocks it for good (seen with gdb: the handler's pthread_create
# waiting on the malloc lock the interrupted code holds, in about one run
# of a hundred signalled right as the output appeared). That is Wine's, and
# a user's Ctrl-C in a run's first moment can meet it as well. These cases
# signal a run that is past its start, so that they see the tool's own
# handling: once it writes audio, or once it waits on its pipe.
# The program's main thread (its Linux process's first) in a pipe's read for
# a second on end: the run has read all the pipe had and waits for more.
wait_for_pipe_read() {
  local i still=0
  for i in $(seq 300); do
    case "$(cat "/proc/$1/wchan" 2>/dev/null)" in
      *pipe_read*) still=$((still + 1)) ;;
      *) still=0 ;;
    esac
    [ "$still" -ge 10 ] && return 0
    [ -r "/proc/$1/wchan" ] || return 0
    sleep 0.1
  done
  return 1
}
mkdir "$scratch/busy"
# (wine itself in the background, not the shell function, so that the
# signal goes to the tool as a terminal's Ctrl-C does.)
wine "$korvel_exe" process - "$scratch/busy/out.wav" -e "$tone" -q < <(korvel generate - --seconds 3600 --format float -q 2>/dev/null) &
pid=$!
background+=("$pid")
wait_for_partial "$scratch/busy" || fail "the busy run never started writing"
wait_for_partial "$scratch/busy" 65536 || fail "the busy run never wrote audio"
kill -INT "$pid"
wait_bounded "$pid"
expect "Ctrl-C while working" "$?" 130
partial_gone "$scratch/busy" || fail "a busy run left its output behind: $(ls "$scratch/busy")"

# Ctrl-C while the tool waits on a pipe that sends nothing more: the handler
# removes the output itself after its grace time.
mkdir "$scratch/blocked"
mkfifo "$scratch/fifo"
(head -c 10000 "$scratch/in.wav"; sleep 60) >"$scratch/fifo" &
background+=("$!")
wine "$korvel_exe" process - "$scratch/blocked/out.wav" -e "$tone" -q <"$scratch/fifo" &
pid=$!
background+=("$pid")
wait_for_partial "$scratch/blocked" || fail "the blocked run never started writing"
wait_for_pipe_read "$pid" || fail "the blocked run never waited on its pipe"
kill -INT "$pid"
wait_bounded "$pid"
expect "Ctrl-C while waiting on a pipe" "$?" 130
partial_gone "$scratch/blocked" || fail "a blocked run left its output behind: $(ls "$scratch/blocked")"

# No sound server: one line, no library's complaints. The test's prefix has
# a render device of the test effects, so this runs in a prefix of its own,
# with no way to the run's sound server.
(
  before=$failures
  WINEPREFIX="$(dirname "$WINEPREFIX")/no-sound-prefix"
  export WINEPREFIX
  unset XDG_RUNTIME_DIR
  export PULSE_SERVER=unix:/nonexistent/native
  wineboot -i >/dev/null 2>&1
  out=$(korvel play "$scratch/in.wav" 2>&1)
  expect "play without a sound server" "$?" 1
  expect "its one message" "$out" "korvel play: no output devices (is a sound server running?)"
  wineserver -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
  [ "$failures" -eq "$before" ]
) || failures=$((failures + 1))

if [ -s "$hung" ]; then
  while read -r line; do fail "hung: $line"; done <"$hung"
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all shell cases passed"
