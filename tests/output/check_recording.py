#!/usr/bin/env python3
"""Checks a recording of the test sink's monitor for the host's frame counter.

The player writes frame n (counted from 1) as left = (n & 0x3FFF) + 1 and
right = ((n >> 14) & 0x3FFF) + 1, so no frame of the pattern is silent.
Once the pattern has played for --settle seconds (the sound server settles
its latency at the start of a stream, losing frames as it does), every frame
must be the next one, until the stream ends in silence. A renegotiation
(--allowed-breaks) may leave one stretch of silence after which the counter
resumes further on; it must never go back.

The sound server itself (Wine's DirectSound over PulseAudio, recorded with
parec) now and then loses a few frames: a DirectSound buffer filled in
advance and played without Korvel shows the same. Such slips of fewer than
--slip frames, with no silence and no step back, are counted and reported,
not failed. Under load its mixer also misses a period now and then: a
short silence (up to --glitch-silence frames) after which the counter goes
on with fewer than --slip frames lost; up to --glitches of them are counted,
not failed. A step back (stale audio), a damaged frame, or more longer
silences or lost stretches than --allowed-breaks fails.
"""
import argparse
import struct
import sys

RATE = 44100


def decode(left, right):
    if left < 1 or left > 0x4000 or right < 1 or right > 0x4000:
        return None
    return (left - 1) | ((right - 1) << 14)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--min-seconds", type=float, default=5.0)
    parser.add_argument("--allowed-breaks", type=int, default=0)
    parser.add_argument("--settle", type=float, default=2.0)
    parser.add_argument("--slip", type=int, default=200)
    parser.add_argument("--glitches", type=int, default=10)
    parser.add_argument("--glitch-silence", type=int, default=2205)
    args = parser.parse_args()

    data = open(args.recording, "rb").read()
    frames = len(data) // 4
    samples = struct.unpack("<%dh" % (frames * 2), data[: frames * 4])
    print("recorded %.2f s" % (frames / RATE))

    i = 0
    while i < frames and samples[2 * i] == 0 and samples[2 * i + 1] == 0:
        i += 1
    if i == frames:
        print("FAIL: the recording is silent")
        return 1
    start = i
    settle_end = start + int(args.settle * RATE)
    slips = 0
    glitches = 0
    expected = None
    in_order = 0
    breaks = 0
    silent_run = 0
    while i < frames:
        left, right = samples[2 * i], samples[2 * i + 1]
        if left == 0 and right == 0:
            silent_run += 1
            i += 1
            continue
        n = decode(left, right)
        if n is None:
            print("FAIL: damaged frame at %.4f s: (%d, %d)" % (i / RATE, left, right))
            return 1
        if i < settle_end:
            # The sound server settles: follow the counter wherever it goes.
            silent_run = 0
            expected = n + 1
            i += 1
            continue
        if expected is not None and n < expected:
            print("FAIL: repeat at %.4f s: frame %d where %d was due (silence before: %d frames)"
                  % (i / RATE, n, expected, silent_run))
            return 1
        if expected is not None and (n != expected or silent_run):
            jump = n - expected
            if silent_run == 0 and jump < args.slip:
                slips += 1
                print("slip at %.4f s: %d frames lost by the sound server" % (i / RATE, jump))
            elif silent_run <= args.glitch_silence and jump < args.slip and glitches < args.glitches:
                # The sound server's mixer missed a period or two.
                glitches += 1
                print("glitch at %.4f s: %d frames of silence, %d frames lost" % (i / RATE, silent_run, jump))
            elif breaks < args.allowed_breaks:
                breaks += 1
                print("break %d at %.4f s: %d frames of silence, resumed %d frames on"
                      % (breaks, i / RATE, silent_run, jump))
            else:
                what = "silence" if jump == 0 else "gap"
                print("FAIL: %s at %.4f s: frame %d where %d was due (silence before: %d frames)"
                      % (what, i / RATE, n, expected, silent_run))
                return 1
        silent_run = 0
        expected = n + 1
        in_order += 1
        i += 1

    seconds = in_order / RATE
    print("pattern from %.3f s, checked from %.3f s: %.2f s in order, %d break(s), %d slip(s), %d glitch(es), "
          "%d frames of silence at the end"
          % (start / RATE, settle_end / RATE, seconds, breaks, slips, glitches, silent_run))
    if seconds < args.min_seconds:
        print("FAIL: only %.2f s of the pattern, %.2f s wanted" % (seconds, args.min_seconds))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
