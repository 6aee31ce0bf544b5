// The arithmetic of the output stream: how many buffers the source asks for,
// how big the renderer's DirectSound ring is, how much may be written next,
// how far the clock moves per tick, and when the play cursor has overtaken
// what was written. Pure functions, so that the numbers the pacing relies on
// can be checked without a sound device.
#pragma once

#include <cstdint>

namespace ring {

// The fixed stream: 44100 Hz, two channels, 16 bits.
constexpr uint32_t bytesPerSecond = 176400;
constexpr int32_t bytesPerFrame = 4;
// The allocator's buffers hold 256 frames each.
constexpr int32_t chunkBytesRequested = 1024;
// About 290 ms of the stream: the smallest ring.
constexpr uint32_t minimumRingBytes = 51200;

// Buffers the source asks the allocator for, given the output buffer size in
// frames: one more than the size covers in whole 256-frame buffers.
constexpr int32_t bufferCount(int32_t outputBufferSize) { return (outputBufferSize + 256) / 256; }

struct Layout {
    int32_t chunkBytes;   // one sample, and what one clock tick covers
    int32_t queueLimit;   // kept queued ahead of the play cursor
    uint32_t ringBytes;   // the looping secondary buffer
};

// The ring for an allocator of `buffers` buffers of `bufferBytes` each:
// twice the queue, but never less than the minimum.
constexpr Layout layoutFor(int32_t buffers, int32_t bufferBytes)
{
    int32_t queue = buffers * bufferBytes;
    uint32_t twice = 2u * uint32_t(queue);
    return Layout{bufferBytes, queue, twice > minimumRingBytes ? twice : minimumRingBytes};
}

// 100 ns units that `bytes` of the stream last, truncated.
constexpr int64_t duration(uint32_t bytes, uint32_t avgBytesPerSecond)
{
    return int64_t(uint64_t(bytes) * 10000000u / avgBytesPerSecond);
}

// How far the clock moves per tick: one sample's duration plus the one unit
// the source leaves between a sample's end and the next sample's start.
constexpr int64_t tickLength(uint32_t chunkBytes, uint32_t avgBytesPerSecond)
{
    return duration(chunkBytes, avgBytesPerSecond) + 1;
}

// Bytes written but not yet played. A play cursor equal to the write offset
// counts as an empty ring.
constexpr int32_t queuedBytes(uint32_t ringBytes, uint32_t writeOffset, uint32_t playCursor)
{
    uint32_t gap = playCursor > writeOffset ? playCursor - writeOffset
                                            : ringBytes - writeOffset + playCursor;
    return int32_t(ringBytes - gap);
}

// What the next rendered sample may write: one chunk while less than the
// queue limit is queued, else nothing.
constexpr int32_t budgetFor(int32_t queued, int32_t queueLimit, int32_t chunkBytes)
{
    return queued < queueLimit ? chunkBytes : 0;
}

// The write offset after `written` bytes, wrapped into the ring.
constexpr uint32_t advance(uint32_t writeOffset, uint32_t written, uint32_t ringBytes)
{
    uint32_t next = writeOffset + written;
    return next >= ringBytes ? next - ringBytes : next;
}

// Forward distance from `from` to `to` around the ring.
constexpr uint32_t distance(uint32_t from, uint32_t to, uint32_t ringBytes)
{
    return to >= from ? to - from : ringBytes - from + to;
}

// Has the play cursor overtaken the write offset since it was last seen at
// `lastPlayCursor`? It has when it travelled further than what lay ahead of
// it then, or when more time passed than the whole ring lasts (the cursor
// may have gone round, which positions alone cannot tell).
constexpr bool overtaken(uint32_t ringBytes, uint32_t lastPlayCursor, uint32_t writeOffset,
                         uint32_t playCursor, uint64_t bytesElapsed)
{
    if (bytesElapsed >= ringBytes) return true;
    return distance(lastPlayCursor, playCursor, ringBytes) > distance(lastPlayCursor, writeOffset, ringBytes);
}

// Where writing resumes after the cursor overtook it: at DirectSound's write
// cursor (the first byte it has not yet committed), on a frame boundary.
constexpr uint32_t resumeOffset(uint32_t writeCursor, uint32_t ringBytes)
{
    uint32_t aligned = (writeCursor + uint32_t(bytesPerFrame) - 1) / uint32_t(bytesPerFrame) * uint32_t(bytesPerFrame);
    return aligned >= ringBytes ? aligned - ringBytes : aligned;
}

// How long (100 ns units) the clock's thread waits before its next reading
// of the ring. DirectSound's play cursor moves in steps of `stepBytes` (0:
// not seen move yet), the last one `sinceStep` ago; room for another sample
// comes with the first step that takes what is queued below the limit, so a
// reading before it cannot tick. A step later than that is looked for every
// millisecond while it may still come (up to the wait again), then at the
// plain interval of one tick; never longer than half what the queue lasts.
constexpr int64_t readingWait(int32_t queued, int32_t queueLimit, uint32_t stepBytes, int64_t sinceStep,
                              int64_t tick)
{
    constexpr int64_t oneMs = 10000;
    if (stepBytes == 0) return tick;
    int32_t need = queued - queueLimit + 1;
    uint32_t steps = need <= 0 ? 1 : (uint32_t(need) + stepBytes - 1) / stepBytes;
    int64_t untilRoom = duration(steps * stepBytes, bytesPerSecond);
    int64_t wait = untilRoom + oneMs - sinceStep;
    if (wait < oneMs) wait = sinceStep < 2 * untilRoom ? oneMs : tick;
    int64_t longest = duration(uint32_t(queueLimit), bytesPerSecond) / 2;
    return wait < longest ? wait : longest;
}

}  // namespace ring
