#!/bin/sh
# Plays through Korvel while recording the test sink's monitor, then checks
# the recording for the player's frame counter.
#   record-check.sh PLAYER.exe NAME [player arguments] -- [checker arguments]
# Optional: KORVEL_LOAD=1 keeps every core busy while the player runs.
set -u
player=$1
name=$2
shift 2
player_args=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do player_args="$player_args $1"; shift; done
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(dirname "$player")/recordings
mkdir -p "$work"
recording="$work/$name.raw"
rm -f "$recording"

if [ -z "${KORVEL_TEST_SINK:-}" ]; then
  echo "no test sink: run through the test command" >&2
  exit 1
fi

# The audio chain runs in the round-robin real-time class at priority 5,
# the class the sound server gives its own mixing thread, for as long as
# the recording lasts: the player and the recorder, and two processes of
# this harness that they wait on, the wineserver (every wait, event and
# timer of a Wine program goes through it) and PulseAudio's main thread (it
# takes the streams in; only its sink's thread puts itself in that class).
# Korvel's streaming threads ask for time-critical priority, which Wine
# cannot grant on the Unix side; at an ordinary priority a busy machine kept
# the chain waiting longer than the ring's queue lasts, and the recording
# showed the machine's scheduler, not Korvel. nice alone does not help: the
# kernel shares the processors between sessions first, whatever their nice
# values. The wineserver and the sound server go back to the ordinary class
# when the recording ends: the rest of the suite runs on them as it is.
# Where the real-time class is not allowed, the player and the recorder run
# at nice -15 where that is, or as they are.
boost=""
if chrt -r 5 true 2>/dev/null; then
  boost="chrt -r 5"
elif nice -n -15 true 2>/dev/null; then
  boost="nice -n -15"
fi

# This harness's wineserver and its sound server's main thread. A
# wineserver works in a folder named after its prefix's device and inode.
chain_servers() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    # shellcheck disable=SC2046
    folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
    for pid in $(pgrep wineserver); do
      case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$folder") echo "$pid" ;; esac
    done
  fi
  cat "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/pid" 2>/dev/null
}
raised=""
raise_servers() {
  case "$boost" in chrt*) ;; *) return 0 ;; esac
  for pid in $(chain_servers); do
    if chrt -r -p 5 "$pid" >/dev/null 2>&1; then raised="$raised $pid"; fi
  done
}
lower_servers() {
  for pid in $raised; do chrt -o -p 0 "$pid" >/dev/null 2>&1; done
  raised=""
}
trap lower_servers EXIT

# The size of a file in bytes (0 while it does not exist).
size_of() { if [ -f "$1" ]; then wc -c <"$1"; else echo 0; fi; }

# Waits until the recording holds `bytes` more than `from`: the recorder's
# own progress, so the wait lasts as long as the stream needs, in the
# stream's time, however busy the machine. Bounded for a recorder that
# stopped.
wait_for_recording() {
  from=$1
  bytes=$2
  tries=0
  while [ $(($(size_of "$recording") - from)) -lt "$bytes" ]; do
    if ! kill -0 "$recorder" 2>/dev/null || [ $tries -ge 600 ]; then return 1; fi
    tries=$((tries + 1))
    sleep 0.1
  done
}

# 44100 frames of 4 bytes: one second of the stream.
second=176400

raise_servers
$boost parec -d "$KORVEL_TEST_SINK.monitor" --format=s16le --rate=44100 --channels=2 --raw >"$recording" &
recorder=$!
load_pids=""
stop_all() {
  lower_servers
  kill "$recorder" 2>/dev/null
  wait "$recorder" 2>/dev/null
  for pid in $load_pids; do kill "$pid" 2>/dev/null; done
  for pid in $load_pids; do wait "$pid" 2>/dev/null; done
}
# The player starts once the recorder records (the sink's monitor streams
# silence from then on): a recorder that connects late would miss the start.
if ! wait_for_recording 0 4096; then
  echo "the recorder did not start" >&2
  stop_all
  exit 1
fi
if [ "${KORVEL_LOAD:-0}" = 1 ]; then
  # Bounded busy loops, one per core; each ends by itself after its time-out.
  cores=$(nproc)
  i=0
  while [ $i -lt "$cores" ]; do
    # At the lowest priority: our threads ask for time-critical priority,
    # which Wine cannot always give them on the Unix side, so the load
    # stands in for ordinary work below the audio threads.
    nice -n 19 timeout 300 sh -c 'while :; do :; done' &
    load_pids="$load_pids $!"
    i=$((i + 1))
  done
fi

log="$work/$name.log"
# shellcheck disable=SC2086
$boost wine "$player" $player_args >"$log"
status=$?
cat "$log"

# The player filled a second of silence after the pattern before it closed;
# half a second more of recording holds whatever the sound server still had.
wait_for_recording "$(size_of "$recording")" $((second / 2)) || echo "the recorder stopped early" >&2
stop_all

if [ $status -ne 0 ]; then
  echo "the player failed ($status)" >&2
  exit 1
fi
python3 "$here/check_recording.py" "$recording" --player-log "$log" "$@"
