#!/usr/bin/env bash
# The host tool on long files, against sox in the same run:
#  - peak memory (resident set, as GNU time reports it) of `korvel process`
#    on a one-second file and on an hour of 44.1 kHz 16-bit stereo, and on a
#    second and twenty minutes of 96 kHz float stereo: streaming keeps the
#    long ones within a few MB of the short ones;
#  - wall time, start-up included, of ten minutes of 16-bit stereo through
#    the sample echo and through sox's own echo, the median of ROUNDS rounds
#    taken in turns, and the ratio of the two.
#   bash scripts/bench.sh tool_bench [ROUNDS]
# Run by scripts/bench.sh on the test harness (its prefix has the sample
# effects). The files are made below the harness folder, which the next run
# of the harness removes; they take some 3.5 GB while it runs.
set -euo pipefail
rounds=${1:-5}
build=${KORVEL_BUILD_DIR:?run through scripts/bench.sh}
korvel_exe="$build/bin/korvel.exe"
work="$build/harness/tool-bench"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

korvel() { wine "$korvel_exe" "$@"; }
# Peak resident set in MB and wall seconds of one command: "MB SECONDS". Under
# Wine the program is its own Linux process (wineserver apart), so this is
# the program's own.
measure() {
  /usr/bin/time -f "%M %e" -o "$work/time.txt" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f %.2f\n", $1 / 1024, $2 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

echo "making the files ..."
korvel generate "$work/short-16.wav" --seconds 1 -q
korvel generate "$work/long-16.wav" --seconds 3600 --signal sine -q
korvel generate "$work/short-96f.wav" --seconds 1 --rate 96000 --format float -q
korvel generate "$work/long-96f.wav" --seconds 1200 --rate 96000 --format float --signal sine -q
korvel generate "$work/ten-16.wav" --seconds 600 -q
sync

echo
echo "peak memory of korvel process through the sample echo (resident set)"
printf '%-34s %10s %10s %12s\n' "file" "peak MB" "seconds" "vs 1 s file"
for pair in "short-16 long-16" "short-96f long-96f"; do
  read -r short long <<<"$pair"
  base=""
  for name in $short $long; do
    read -r mb seconds < <(measure wine "$korvel_exe" process "$work/$name.wav" "$work/out.wav" -e "Korvel Sample Echo" -q)
    rm -f "$work/out.wav"
    [ -z "$base" ] && base=$mb
    describe="$(soxi -d "$work/$name.wav"), $(soxi -r "$work/$name.wav") Hz"
    printf '%-34s %10s %10s %+11.1f\n' "$name.wav ($describe)" "$mb" "$seconds" "$(awk "BEGIN { print $mb - $base }")"
  done
done

# The long files out of the way and written back to the disk, so that no
# backlog of writing stalls a timed round.
rm -f "$work"/long-*.wav
sync

echo
echo "ten minutes of 44.1 kHz 16-bit stereo through an echo, $rounds rounds in turns (wall time, start-up included)"
: >"$work/korvel.times"
: >"$work/sox.times"
for _ in $(seq "$rounds"); do
  read -r kmb ks < <(measure wine "$korvel_exe" process "$work/ten-16.wav" "$work/k.wav" -e "Korvel Sample Echo" -q)
  echo "$ks $kmb" >>"$work/korvel.times"
  # sox's echo: the dry sound at 65 %, one repeat at 35 % after 350 ms, as
  # the sample echo's first repeat.
  read -r smb ss < <(measure sox "$work/ten-16.wav" "$work/s.wav" echo 0.65 1 350 0.35)
  echo "$ss $smb" >>"$work/sox.times"
done
korvel_median=$(cut -d' ' -f1 "$work/korvel.times" | median)
sox_median=$(cut -d' ' -f1 "$work/sox.times" | median)
korvel_mb=$(cut -d' ' -f2 "$work/korvel.times" | median)
sox_mb=$(cut -d' ' -f2 "$work/sox.times" | median)
printf '%-30s %10s %10s\n' "" "median s" "peak MB"
printf '%-30s %10s %10s\n' "korvel (Korvel Sample Echo)" "$korvel_median" "$korvel_mb"
printf '%-30s %10s %10s\n' "sox (echo)" "$sox_median" "$sox_mb"
printf 'korvel / sox wall time: %.2f\n' "$(awk "BEGIN { print $korvel_median / $sox_median }")"
echo "korvel rounds: $(cut -d' ' -f1 "$work/korvel.times" | tr '\n' ' ')"
echo "sox rounds:    $(cut -d' ' -f1 "$work/sox.times" | tr '\n' ' ')"
echo
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
