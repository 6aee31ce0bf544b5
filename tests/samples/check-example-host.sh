#!/bin/sh
# The example host as a host developer meets it: the build installed in the
# package's layout, the example built from there with its own CMake file and
# this width's MinGW compiler (linking with the import library), then run in
# the run's prefix: it lists the sample effects and runs a WAV through the
# echo, which comes out as long as it went in and changed.
#   check-example-host.sh BUILD_DIR TOOLCHAIN_FILE WORK_DIR
set -u
build=$1
toolchain=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
package=$work/package
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$package" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
cmake -S "$package/samples/host" -B "$work/host-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/host-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
host=$work/host-build/korvel-host.exe

list=$(wine "$host") || fail "listing: $list"
echo "$list"
for name in "Korvel Sample Echo" "Korvel Sample Gain/Tone"; do
  echo "$list" | grep -q "^DMO  $name " || fail "$name not listed"
done

python3 - "$work/in.wav" <<'PY' || fail "writing the input"
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    # Short clicks a quarter second apart: an echo adds copies between them.
    frames = bytearray()
    for i in range(44100):
        v = int(16000 * math.sin(i * 0.06)) if i % 11025 < 300 else 0
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY
wine "$host" "sample echo" "$(winepath -w "$work/in.wav")" "$(winepath -w "$work/out.wav")" || fail "processing"
python3 - "$work/in.wav" "$work/out.wav" <<'PY'
import sys, wave
a, b = (wave.open(p, "rb") for p in sys.argv[1:3])
assert (b.getnchannels(), b.getsampwidth(), b.getframerate()) == (2, 2, 44100), "output format"
assert b.getnframes() == a.getnframes(), "output length %d, input %d" % (b.getnframes(), a.getnframes())
assert b.readframes(b.getnframes()) != a.readframes(a.getnframes()), "the echo changed nothing"
print("processed %d frames" % b.getnframes())
PY
