#!/usr/bin/env python3
"""Checks a recording of the test sink's monitor for the host's frame counter.

The player writes frame n (counted from 1) as left = (n & 0x3FFF) + 1 and
right = ((n >> 14) & 0x3FFF) + 1, so no frame of the pattern is silent, up
to its last frame, then silence. Its log (--player-log) says what it did:
  last frame N          the pattern's last frame
  provoked LO HI [LOSS] a stall or renegotiation the test made on purpose:
                        the stream may fall silent there and resume at a
                        frame from LO to HI, losing at most LOSS frames
                        before it (any number when LOSS is not given;
                        the sound server may slip there too)
  underruns watched     the renderer's underruns are reported, as
  underrun at frame F   an underrun of Korvel's own ring, after which the
                        stream resumed with frame F; the next line may say
                        what the renderer saw then:
    the cursor moved X ms in Y ms, past Z ms queued; ...
                        the play cursor had moved X ms of the stream in Y
                        ms of time since it was last looked at, when Z ms
                        lay queued ahead of it
  queue N ms            what the ring queued at a buffer size it played
  held off at frame F for N ms
                        the player's process was kept from running for N
                        ms while the host filled about frame F

What is judged:
- A damaged frame or a step back (audio heard again) always fails.
- Once the pattern has played for --settle seconds (the sound server
  settles its latency at the start of a stream, losing frames as it does),
  every frame must be the next one. Where it is not:
  - at a provoked event: allowed, once per event, as the event allows;
  - an underrun of Korvel's that the test did not provoke fails, wherever
    it falls after the settling (a silence of the sound server's own never
    counts an underrun of ours), unless the player was held off near it
    for half its shortest queue or more: a machine that keeps the process
    from running for longer than the queue lasts starves any ring, and the
    renderer's part then is to play silence, not old audio; or unless the
    cursor outran the stream: it overtook what was queued in less time
    than that lasts, less one period of Wine's mixer (10 ms, the cursor's
    step). Wine's mixer takes 60 ms of a buffer at once when it starts,
    and takes a burst again whenever the sound server's sink catches up
    after its own thread was late; a ring that queues less is overtaken
    with no fault of its writer, and its part is again to play silence
    (up to as much as was lost), not old audio;
  - otherwise the sound server lost frames (Wine's DirectSound over
    PulseAudio, recorded with parec; a DirectSound buffer filled in advance
    and played without Korvel shows the same): up to --slip frames (by
    default one 10 ms period of Wine's mixer, the most it was seen to lose
    at once) lost with no silence is a slip, counted; a silence after which
    up to --slip frames are lost is a glitch, however long the silence;
    where the player was held off near it, the sound server may drop up to
    as much as it was silent (what comes in late, behind the point it
    plays at), and that is a glitch too; any other gap fails. When the player cannot report underruns, a glitch
    may also be an underrun of ours: the starved ring played silence and
    the stream went on in order, which is what the renderer guarantees.
- Glitches are judged by how much of the pattern's time they silence
  together, not by their number: the sound server's come as often as a
  busy machine holds its threads off (a silence of 5 ms to 60 ms, in
  steps of the null sink's 5 ms; about one a second with every core busy,
  even with the whole audio chain in the real-time class), while a stream
  that keeps starving (the pacing gone wrong) is silent for a good part of
  its time. More than --glitch-share of the judged pattern's length in
  glitch silences fails.
- The pattern must be heard up to its last frame (within a slip), and at
  least --min-seconds of it in order.
"""
import argparse
import re
import struct
import sys

RATE = 44100
# The play cursor's step under Wine's mixer: one period.
CURSOR_STEP_MS = 10
# How far from a frame the player may have been filling when it was held
# off: the ring's queue and the platform's buffers lie between the two.
HELD_OFF_REACH = RATE // 2


def decode(left, right):
    if left < 1 or left > 0x4000 or right < 1 or right > 0x4000:
        return None
    return (left - 1) | ((right - 1) << 14)


class PlayerLog:
    def __init__(self, path):
        self.last_frame = None
        self.provoked = []  # [lo, hi, loss or None, used]
        self.watched = False
        self.underruns = []
        self.underrun_seen = {}  # frame: (cursor travel, time, queued) in ms
        self.queues_ms = []
        self.held_off = []  # [frame, ms]
        if not path:
            return
        for line in open(path, errors="replace"):
            line = line.strip()
            m = re.match(r"last frame (\d+)$", line)
            if m:
                self.last_frame = int(m.group(1))
            m = re.match(r"provoked (\d+) (\d+)(?: (\d+))?$", line)
            if m:
                loss = int(m.group(3)) if m.group(3) is not None else None
                self.provoked.append([int(m.group(1)), int(m.group(2)), loss, False])
            if line == "underruns watched":
                self.watched = True
            m = re.match(r"underrun at frame (\d+)$", line)
            if m:
                self.underruns.append(int(m.group(1)))
            m = re.match(r"the cursor moved ([\d.]+) ms in ([\d.]+) ms, past ([\d.]+) ms queued", line)
            if m and self.underruns:
                self.underrun_seen.setdefault(self.underruns[-1], tuple(float(g) for g in m.groups()))
            m = re.match(r"queue (\d+) ms$", line)
            if m:
                self.queues_ms.append(int(m.group(1)))
            m = re.match(r"held off at frame (\d+) for (\d+) ms$", line)
            if m:
                self.held_off.append([int(m.group(1)), int(m.group(2))])

    def held_off_near(self, lo, hi, ms=0):
        """Was the player held off for `ms` or more while it filled about
        frames lo..hi?"""
        return any(lo - HELD_OFF_REACH <= frame <= hi + HELD_OFF_REACH and late >= ms
                   for frame, late in self.held_off)

    def machine_underrun(self, frame):
        """Was an underrun at `frame` the machine's: the player held off
        there for half its shortest queue or more?"""
        if not self.queues_ms:
            return False
        return self.held_off_near(frame, frame, min(self.queues_ms) / 2)

    def cursor_outran(self, frame):
        """Did the play cursor overtake the ring at the underrun at `frame`
        faster than the stream plays: what lay queued ahead of it lasts
        longer than the time it took, by more than one step of it?"""
        seen = self.underrun_seen.get(frame)
        if not seen:
            return False
        _, took, queued = seen
        return took + CURSOR_STEP_MS < queued

    def seen_text(self, frame):
        seen = self.underrun_seen.get(frame)
        if not seen:
            return ""
        return "; the cursor moved %.1f ms in %.1f ms, past %.1f ms queued" % seen

    def event_at(self, resumed, expected, slip):
        """The unused provoked event that explains a resumption at `resumed`
        after `expected` was due, if any (and marks it used). The sound
        server may have slipped there too, by up to `slip` frames, on
        either side: after a long stall Wine's mixer has been seen to take
        a period past the write cursor it reported, so the first frames
        written there were never heard."""
        for event in self.provoked:
            lo, hi, loss, used = event
            if used or not lo <= resumed <= hi + slip:
                continue
            if loss is not None and lo - expected > loss + slip:
                continue
            event[3] = True
            return event
        return None

    def provoked_underrun(self, frame):
        return any(lo <= frame <= hi for lo, hi, _, _ in self.provoked)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--player-log")
    parser.add_argument("--min-seconds", type=float, default=5.0)
    parser.add_argument("--settle", type=float, default=2.0)
    parser.add_argument("--slip", type=int, default=441)
    parser.add_argument("--glitch-share", type=float, default=0.1)
    args = parser.parse_args()
    log = PlayerLog(args.player_log)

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
    settled_at = None  # the first frame of the pattern judged
    slips = 0
    glitches = 0
    glitch_silence = 0
    machine_underruns = 0
    outrun_underruns = 0
    events = 0
    expected = None
    last = None
    in_order = 0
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
        if expected is not None and n < expected:
            print("FAIL: repeat at %.4f s: frame %d where %d was due (silence before: %d frames)"
                  % (i / RATE, n, expected, silent_run))
            return 1
        if i < settle_end:
            # The sound server settles: follow the counter forwards.
            silent_run = 0
            expected = n + 1
            last = n
            i += 1
            continue
        if settled_at is None:
            settled_at = n
        if expected is not None and (n != expected or silent_run):
            jump = n - expected
            event = log.event_at(n, expected, args.slip)
            if event:
                events += 1
                print("provoked break at %.4f s: %d frames of silence, resumed at frame %d, %d frames on"
                      % (i / RATE, silent_run, n, jump))
            elif log.watched and n in log.underruns and log.provoked_underrun(n):
                print("FAIL: lost at the provoked break at %.4f s: frame %d where %d was due (silence before: %d frames)"
                      % (i / RATE, n, expected, silent_run))
                return 1
            elif (log.watched and n in log.underruns and log.machine_underrun(n)
                  and jump <= silent_run + args.slip):
                machine_underruns += 1
                print("underrun of ours at %.4f s (frame %d) while the player was held off: %d frames of "
                      "silence, %d frames lost" % (i / RATE, n, silent_run, jump))
            elif (log.watched and n in log.underruns and log.cursor_outran(n)
                  and jump <= silent_run + args.slip):
                outrun_underruns += 1
                travel, took, queued = log.underrun_seen[n]
                print("underrun of ours at %.4f s (frame %d) where the cursor outran the stream (%.1f ms in "
                      "%.1f ms, past %.1f ms queued): %d frames of silence, %d frames lost"
                      % (i / RATE, n, travel, took, queued, silent_run, jump))
            elif log.watched and n in log.underruns:
                print("FAIL: Korvel's ring underran at %.4f s (frame %d) where the test provoked nothing "
                      "(silence before: %d frames%s)" % (i / RATE, n, silent_run, log.seen_text(n)))
                return 1
            elif silent_run == 0 and jump <= args.slip:
                slips += 1
                print("slip at %.4f s: %d frames lost by the sound server" % (i / RATE, jump))
            elif silent_run and (jump <= args.slip
                                 or (jump <= silent_run + args.slip and log.held_off_near(expected, n))):
                glitches += 1
                glitch_silence += silent_run
                print("glitch at %.4f s: %d frames of silence, %d frames lost" % (i / RATE, silent_run, jump))
            else:
                what = "silence" if jump == 0 else "gap"
                print("FAIL: %s at %.4f s: frame %d where %d was due (silence before: %d frames)"
                      % (what, i / RATE, n, expected, silent_run))
                return 1
        silent_run = 0
        expected = n + 1
        last = n
        in_order += 1
        i += 1

    if settled_at is None:
        print("FAIL: the pattern ended while the sound server settled")
        return 1
    # Underruns of ours are judged wherever they fall after the settling,
    # also where the recording shows nothing (an underrun counted without
    # one moves the writing ahead of audio still queued).
    for frame in log.underruns:
        after_pattern = log.last_frame is not None and frame > log.last_frame
        if (frame >= settled_at and not after_pattern and not log.provoked_underrun(frame)
                and not log.machine_underrun(frame) and not log.cursor_outran(frame)):
            print("FAIL: Korvel's ring underran at frame %d where the test provoked nothing%s"
                  % (frame, log.seen_text(frame)))
            return 1
    seconds = in_order / RATE
    print("pattern from %.3f s, checked from %.3f s (frame %d): %.2f s in order, %d provoked break(s), "
          "%d slip(s), %d glitch(es) silent for %d frames, %d underrun(s) of ours while held off, "
          "%d where the cursor outran the stream, %d frames of silence at the end"
          % (start / RATE, settle_end / RATE, settled_at, seconds, events, slips, glitches, glitch_silence,
             machine_underruns, outrun_underruns, silent_run))
    if glitch_silence > args.glitch_share * in_order:
        print("FAIL: glitches silenced %.2f s of %.2f s of the pattern, more than %g of it"
              % (glitch_silence / RATE, seconds, args.glitch_share))
        return 1
    if log.last_frame is not None:
        if last > log.last_frame:
            print("FAIL: frame %d after the pattern's last, %d" % (last, log.last_frame))
            return 1
        if last < log.last_frame - args.slip:
            print("FAIL: the pattern stops at frame %d; its last frame, %d, was never heard" % (last, log.last_frame))
            return 1
    if seconds < args.min_seconds:
        print("FAIL: only %.2f s of the pattern, %.2f s wanted" % (seconds, args.min_seconds))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
