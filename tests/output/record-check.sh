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

# The player and the recorder run at the priority an audio application is
# given: Korvel's streaming threads ask for time-critical priority, which
# Wine cannot grant on the Unix side, so beside ordinary work they would be
# starved and the recording would show the machine's scheduler, not Korvel.
# Where raising the priority is not allowed they run as they are.
boost=""
if nice -n -15 true 2>/dev/null; then boost="nice -n -15"; fi

$boost parec -d "$KORVEL_TEST_SINK.monitor" --format=s16le --rate=44100 --channels=2 --raw >"$recording" &
recorder=$!
load_pids=""
if [ "${KORVEL_LOAD:-0}" = 1 ]; then
  # Bounded busy loops, one per core; each ends by itself after its time-out.
  cores=$(nproc)
  i=0
  while [ $i -lt "$cores" ]; do
    # At the lowest priority: our threads ask for time-critical priority,
    # which Wine cannot always give them on the Unix side, so the load
    # stands in for ordinary work below the audio threads.
    nice -n 19 timeout 120 sh -c 'while :; do :; done' &
    load_pids="$load_pids $!"
    i=$((i + 1))
  done
fi
sleep 0.5

# shellcheck disable=SC2086
$boost wine "$player" $player_args
status=$?

sleep 0.5
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
for pid in $load_pids; do kill "$pid" 2>/dev/null; done
for pid in $load_pids; do wait "$pid" 2>/dev/null; done

if [ $status -ne 0 ]; then
  echo "the player failed ($status)" >&2
  exit 1
fi
python3 "$here/check_recording.py" "$recording" "$@"
