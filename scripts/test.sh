#!/usr/bin/env bash
# The test command: installs what is missing, builds both widths, and runs
# every test program under Wine, one run after the other, each on a harness
# of its own (a fresh Wine prefix with the test effects, an X display and a
# sound server):
#   the 32-bit build in a 32-bit prefix,
#   the 64-bit build in a 64-bit prefix,
#   the 32-bit build in a 64-bit prefix (WoW64: a 32-bit host on 64-bit
#   Windows).
# The runs never overlap: the recording tests hear the sound server in real
# time. Extra arguments go to ctest, in every run. It ends with one summary.
#   KORVEL_WIDTHS  "32 64" (default), or one of them: only its runs
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
. "$root/scripts/widths.sh"
. "$root/scripts/harness.sh"
harness_prepare "$root" "$build"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

runs=()
for width in $korvel_widths; do runs+=("$width:$(korvel_width_winearch "$width")"); done
case " $korvel_widths " in *" 32 "*) runs+=("32:win64") ;; esac

summary=()
total_passed=0
total_failed=0
for run in "${runs[@]}"; do
  width=${run%%:*}
  arch=${run#*:}
  dir=$(korvel_width_build "$build" "$width")
  if [ "$width" = 32 ] && [ "$arch" = win64 ]; then
    title="32-bit build in a 64-bit prefix (WoW64)"
    harness=harness-wow64
  else
    title="$width-bit build in a $width-bit prefix"
    harness=harness
  fi
  echo
  echo "== $title"
  log="$dir/$harness.ctest.log"
  passed=0
  failed=0
  if harness_start "$dir" "$arch" "$harness"; then
    set +e
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    # ctest's closing line: "N% tests passed, F tests failed out of T".
    counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -1)
    if [ -n "$counts" ]; then
      failed=${counts% *}
      passed=$((${counts#* } - failed))
    elif [ "$status" -ne 0 ] || ! grep -q 'No tests were found' "$log"; then
      failed=1
    fi
    # ctest failing for a reason of its own still fails the run.
    [ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1
  else
    echo "the harness did not start"
    failed=1
  fi
  harness_stop
  summary+=("$(printf '%-42s %d passed, %d failed' "$title:" "$passed" "$failed")")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
