#!/usr/bin/env python3
"""Cases for the recording checker: small recordings of the frame counter,
each with what the player logged, and the verdict the checker must give.

The recordings play the pattern from frame 1 after a little silence, with
the settling and the amount in order wanted made short (--settle 0.1,
--min-seconds 0.5) so that each fixture is a second or so of audio; where
a case's event falls is what matters, not how long it plays.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_recording.py")
RATE = 44100
SETTLED = 8820  # frames: past the settling of 0.1 s after the lead-in
LAST = 44100    # the pattern's last frame


def frame(n):
    return ((n & 0x3FFF) + 1, ((n >> 14) & 0x3FFF) + 1)


def recording(*parts):
    """Parts: ("play", first, last) plays frames first..last; ("silence",
    count); ("raw", left, right) one frame as it stands. A lead-in of
    silence comes first, the end's silence last."""
    samples = [(0, 0)] * 2205
    for part in parts:
        if part[0] == "play":
            samples += [frame(n) for n in range(part[1], part[2] + 1)]
        elif part[0] == "silence":
            samples += [(0, 0)] * part[1]
        else:
            samples.append((part[1], part[2]))
    samples += [(0, 0)] * 4410
    return b"".join(struct.pack("<hh", l, r) for l, r in samples)


def whole():
    return recording(("play", 1, LAST))


def broken_at(at, resume, silence=0):
    """The pattern up to `at`, `silence` frames of silence, then on from
    `resume` to the last frame."""
    parts = [("play", 1, at)]
    if silence:
        parts.append(("silence", silence))
    parts.append(("play", resume, LAST))
    return recording(*parts)


def glitches(count, silence):
    """`count` silences of `silence` frames, each losing 100 frames."""
    parts = []
    n = 1
    for i in range(count):
        upto = SETTLED + 1000 * (i + 1)
        parts += [("play", n, upto), ("silence", silence)]
        n = upto + 101
    parts.append(("play", n, LAST))
    return recording(*parts)


LOG = ["last frame %d" % LAST, "queue 52 ms"]
WATCHED = LOG + ["underruns watched"]
UNPROVOKED = WATCHED + ["underrun at frame 20001"]
STALL = "provoked 20001 20001 0"
# What the renderer saw at an underrun, as the player prints it.
SEEN = ("  the cursor moved %.1f ms in %.1f ms, past %.1f ms queued; 12.1 ms since the write before; "
        "the write cursor 10.0 ms ahead")
OUTRAN = SEEN % (60.0, 6.0, 52.2)   # as Wine's mixer takes 60 ms at the start
AT_PACE = SEEN % (41.0, 40.0, 30.0)
ONE_STEP = SEEN % (52.3, 42.2, 52.2)

# name, recording, player log, extra arguments, passes, what the output says
CASES = [
    ("the whole pattern in order", whole(), LOG, [], True, "PASS"),
    ("no log: the pattern in order", whole(), None, [], True, "PASS"),
    ("silent recording", recording(), LOG, [], False, "silent"),
    ("a frame heard again after a silence (old audio)",
     broken_at(20000, 19000, silence=500), LOG, [], False, "repeat"),
    ("a frame heard again with no silence", broken_at(20000, 19990), LOG, [], False, "repeat"),
    ("a damaged frame", recording(("play", 1, 20000), ("raw", 0x4001, 1), ("play", 20001, LAST)),
     LOG, [], False, "damaged"),
    ("the sound server lost 100 frames (a slip)", broken_at(20000, 20101), LOG, [], True, "1 slip"),
    ("1000 frames lost with no silence", broken_at(20000, 21001), LOG, [], False, "gap"),
    ("60 ms of silence, 68 frames lost, underruns not reported (a glitch)",
     broken_at(20000, 20069, silence=2640), LOG, ["--glitch-share", "1"], True, "1 glitch"),
    ("a second of silence, then in order, underruns not reported (a glitch)",
     broken_at(20000, 20001, silence=44100), LOG, ["--glitch-share", "2"], True, "1 glitch"),
    ("silence, then 1000 frames lost", broken_at(20000, 21001, silence=2640), LOG, [], False, "gap"),
    ("the player held off, the sound server silent, then frames it got late dropped",
     broken_at(20000, 23481, silence=12978), LOG + ["held off at frame 30000 for 300 ms"],
     ["--glitch-share", "1"], True, "1 glitch"),
    ("the player held off, then more frames lost than the silence lasted",
     broken_at(20000, 23481, silence=2640), LOG + ["held off at frame 30000 for 300 ms"],
     ["--glitch-share", "1"], False, "gap"),
    # About 36000 frames judged: a tenth of them is 3600 frames of silence.
    ("thirty glitches of 5 ms (a busy machine)", glitches(30, 50), LOG, [], True, "30 glitch"),
    ("glitches silencing more than the share allowed (a starving stream)", glitches(10, 500), LOG, [],
     False, "glitches silenced"),
    ("an underrun of ours nobody provoked, heard",
     broken_at(20000, 20001, silence=2000), WATCHED + ["underrun at frame 20001"], [], False,
     "underran at"),
    ("an underrun of ours nobody provoked, not heard",
     whole(), WATCHED + ["underrun at frame 20001"], [], False, "underran at frame 20001"),
    ("an underrun of ours nobody provoked, the player held off there for half the queue",
     broken_at(20000, 20001, silence=2000), UNPROVOKED + ["held off at frame 24000 for 26 ms"], [], True,
     "1 underrun(s) of ours while held off"),
    ("an underrun of ours nobody provoked, not heard, the player held off there",
     whole(), UNPROVOKED + ["held off at frame 19000 for 60 ms"], [], True, "PASS"),
    ("an underrun of ours nobody provoked, the player held off for less than half the queue",
     broken_at(20000, 20001, silence=2000), UNPROVOKED + ["held off at frame 24000 for 25 ms"], [], False,
     "underran at"),
    ("an underrun of ours nobody provoked, the player held off far from it",
     broken_at(20000, 20001, silence=2000), UNPROVOKED + ["held off at frame 43000 for 200 ms"], [], False,
     "underran at"),
    ("an underrun of ours while the player was held off that lost more than its silence",
     broken_at(20000, 23001, silence=2000),
     WATCHED + ["underrun at frame 23001", "held off at frame 24000 for 60 ms"], [], False,
     "underran at"),
    ("an underrun of ours where the cursor outran the stream (Wine's mixer took a burst)",
     broken_at(20000, 20001, silence=353), UNPROVOKED + [OUTRAN], [], True,
     "1 where the cursor outran the stream"),
    ("an underrun of ours where the cursor outran the stream, not heard",
     whole(), UNPROVOKED + [OUTRAN], [], True, "PASS"),
    ("an underrun of ours where the cursor outran the stream that lost more than its silence",
     broken_at(20000, 23001, silence=353), WATCHED + ["underrun at frame 23001", OUTRAN], [], False,
     "60.0 ms in 6.0 ms"),
    ("an underrun of ours where the cursor kept the stream's pace (the writes came late)",
     broken_at(20000, 20001, silence=353), UNPROVOKED + [AT_PACE], [], False, "41.0 ms in 40.0 ms"),
    ("an underrun of ours where the cursor was one step ahead of its pace",
     broken_at(20000, 20001, silence=353), UNPROVOKED + [ONE_STEP], [], False, "underran at"),
    ("an underrun of ours while the sound server settles",
     whole(), WATCHED + ["underrun at frame 2305"], [], True, "PASS"),
    ("an underrun of ours after the pattern",
     whole(), WATCHED + ["underrun at frame %d" % (LAST + 256)], [], True, "PASS"),
    ("the provoked stall: silence, then the late block",
     broken_at(20000, 20001, silence=6000), WATCHED + [STALL, "underrun at frame 20001"], [], True,
     "1 provoked break"),
    ("the provoked stall: Wine's mixer took a period past the write cursor",
     broken_at(20000, 20442, silence=6000), WATCHED + [STALL, "underrun at frame 20001"], [], True,
     "1 provoked break"),
    ("the provoked stall resumed where nothing was written",
     broken_at(20000, 21001, silence=6000), WATCHED + [STALL, "underrun at frame 20001"], [], False,
     "gap"),
    ("a provoked stall that loses frames before it",
     broken_at(19000, 20001, silence=6000), WATCHED + [STALL, "underrun at frame 20001"], [], False,
     "lost at the provoked break"),
    ("a renegotiation: resumed in its window, frames before it dropped",
     broken_at(19000, 20100, silence=3000), WATCHED + ["provoked 20001 20200"], [], True,
     "1 provoked break"),
    ("the pattern ends early", recording(("play", 1, LAST - 1000)), LOG, [], False, "never heard"),
    ("frames after the pattern's last", recording(("play", 1, LAST + 10)), LOG, [], False,
     "after the pattern"),
]


def run(case, folder):
    name, data, log, extra, passes, says = case
    raw = os.path.join(folder, "recording.raw")
    with open(raw, "wb") as f:
        f.write(data)
    command = [sys.executable, CHECKER, raw, "--settle", "0.1", "--min-seconds", "0.5"] + extra
    if log is not None:
        path = os.path.join(folder, "player.log")
        with open(path, "w") as f:
            f.write("\n".join(log) + "\n")
        command += ["--player-log", path]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    problems = []
    if (result.returncode == 0) != passes:
        problems.append("passed" if result.returncode == 0 else "failed")
    if says not in result.stdout:
        problems.append("did not say %r" % says)
    if problems:
        print("FAIL: %s: %s\n%s" % (name, ", ".join(problems), result.stdout))
        return False
    return True


def main():
    with tempfile.TemporaryDirectory() as folder:
        failed = [case[0] for case in CASES if not run(case, folder)]
    print("%d case(s), %d failed" % (len(CASES), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
