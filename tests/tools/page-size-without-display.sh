#!/bin/sh
# The sample effects' property page measures itself from its dialog's font:
# the size it gives without a display is the one it gives with one.
#   page-size-without-display.sh SAMPLE_EFFECTS_TESTS.exe
set -u
tests=$1
filter=--gtest_filter=SampleEffects.ThePageMeasuresItselfByItsDialogsFont
with=$(wine "$tests" "$filter" 2>/dev/null | grep '^page size')
without=$(unset DISPLAY; wine "$tests" "$filter" 2>/dev/null | grep '^page size')
echo "with a display:    $with"
echo "without a display: $without"
if [ -z "$with" ] || [ "$with" != "$without" ]; then
  echo "FAIL: the page measures itself differently without a display"
  exit 1
fi
echo "PASS"
