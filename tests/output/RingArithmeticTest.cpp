// The numbers the output pacing stands on: buffer counts, ring sizes, the
// clock's tick, the ring's queue and budget, and the overtaking test.
#include "output/RingArithmetic.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <strmif.h>

namespace {

// A size of 1000 holds three whole blocks of 256 frames and gives 4: the remainder is dropped,
// then one buffer is added.
TEST(RingArithmetic, BufferCountsFollowTheOutputBufferSize)
{
    const struct {
        int32_t size, buffers;
    } cases[] = {{256, 2}, {768, 4}, {1000, 4}, {1024, 5}, {8192, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ring::bufferCount(c.size), c.buffers);
    }
}

TEST(RingArithmetic, RingIsTwiceTheQueueButNeverBelowTheMinimum)
{
    const struct {
        int32_t buffers;
        int32_t queue;
        uint32_t ring;
    } cases[] = {{2, 2048, 51200}, {4, 4096, 51200}, {25, 25600, 51200}, {26, 26624, 53248}, {33, 33792, 67584}};
    // The queue takes 1024 bytes per buffer, and the ring is twice that or 51200, whichever is
    // more. 25 buffers give exactly 2 * 25600 = 51200; from 26 on the doubling decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffers);
        ring::Layout layout = ring::layoutFor(c.buffers, 1024);
        EXPECT_EQ(layout.chunkBytes, 1024);
        EXPECT_EQ(layout.queueLimit, c.queue);
        EXPECT_EQ(layout.ringBytes, c.ring);
    }
}

TEST(RingArithmetic, OneTickIsOneSampleAndTheClockMatchesTheSourcesStamps)
{
    // 1024 bytes at 176400 bytes a second last 58049.88 units of 100 ns. The duration drops the
    // fraction and the tick is one unit longer.
    EXPECT_EQ(ring::duration(1024, 176400), 58049);
    EXPECT_EQ(ring::tickLength(1024, 176400), 58050);
    // After k ticks from T the clock stands at sample k's start time.
    const REFERENCE_TIME T = 123456789;
    REFERENCE_TIME clock = T, sampleStart = 0;
    // The two sides advance by separately computed steps, so a difference of a single unit would
    // add up to 1000 over the loop.
    for (int k = 0; k < 1000; ++k) {
        EXPECT_EQ(clock - T, sampleStart) << k;
        clock += ring::tickLength(1024, 176400);
        sampleStart += ring::duration(1024, 176400) + 1;
    }
    EXPECT_EQ(clock, T + 1000 * 58050);
}

TEST(RingArithmetic, QueueAndBudget)
{
    const struct {
        const char* name;
        uint32_t writeOffset, play;
        int32_t queued, budget;
    } cases[] = {
        {"cursor at the write offset: empty ring", 4096, 4096, 0, 1024},
        {"cursor at 0, written 4096", 4096, 0, 4096, 0},
        {"cursor at 0, written 3072", 3072, 0, 3072, 1024},
        {"written across the end", 1024, 50176, 2048, 1024},
        {"cursor one byte behind", 4096, 4095, 1, 1024},
    };
    // Queued bytes are the distance from the cursor to the write offset, modulo the ring: 1024 -
    // 50176 + 51200 = 2048. Equal offsets count as empty, not full, which is unambiguous while the
    // queue limit is at most half the ring.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t queued = ring::queuedBytes(51200, c.writeOffset, c.play);
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(ring::budgetFor(queued, 4096, 1024), c.budget);
    }
}

TEST(RingArithmetic, WriteOffsetWrapsAtTheEndOfTheRing)
{
    EXPECT_EQ(ring::advance(50688, 1024, 51200), 512u);
    // Landing exactly on the end must give 0, since 51200 itself is no position in the ring.
    EXPECT_EQ(ring::advance(50176, 1024, 51200), 0u);
    EXPECT_EQ(ring::advance(0, 1024, 51200), 1024u);
}

TEST(RingArithmetic, OvertakingIsSeenFromTheCursorsTravel)
{
    const struct {
        const char* name;
        uint32_t lastPlay, writeOffset, play;
        uint64_t elapsed;
        bool overtaken;
    } cases[] = {
        {"cursor still behind the write offset", 0, 4096, 3000, 3000, false},
        {"cursor exactly at the write offset", 0, 4096, 4096, 4096, false},
        {"cursor past the write offset", 0, 4096, 10584, 10584, true},
        {"past it across the end of the ring", 50000, 512, 1000, 2200, true},
        {"behind it across the end of the ring", 50000, 1024, 600, 1800, false},
        {"gone round the whole ring", 0, 4096, 2000, 60000, true},
        {"nothing written, cursor moved", 0, 0, 1764, 1764, true},
        {"nothing written, cursor still", 0, 0, 0, 0, false},
    };
    // The travel is compared with the bytes that lay ahead of the last cursor position. From 50000
    // to 512 that is 1712, so 2200 has passed it; to 1024 it is 2224, so 1800 has not. A cursor at
    // 2000 looks as if it were still behind 4096, and only the 60000 bytes elapsed show the lap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ring::overtaken(51200, c.lastPlay, c.writeOffset, c.play, c.elapsed), c.overtaken);
    }
    // The offset moves up to a four-byte frame boundary, and wraps when that boundary is the end
    // of the ring.
    EXPECT_EQ(ring::resumeOffset(12347, 51200), 12348u);
    EXPECT_EQ(ring::resumeOffset(51199, 51200), 0u);
}

TEST(RingArithmetic, TheClocksNextReadingComesWithTheCursorsNextStep)
{
    // Wine's cursor moves 1764 bytes (10 ms) at a time; one tick is 58050.
    const int64_t tick = 58050;
    const struct {
        const char* name;
        int32_t queued, queueLimit;
        uint32_t stepBytes;
        int64_t sinceStep, wait;
    } cases[] = {
        {"steps not seen yet: the plain interval", 5000, 4096, 0, 0, tick},
        {"room already: the next step all the same", 3000, 4096, 1764, 0, 110000},
        {"full: the step that makes room, 1 ms after it", 5048, 4096, 1764, 10000, 100000},
        {"two steps needed, but no longer than half the queue", 6100, 4096, 1764, 10000, 116099},
        {"a small queue caps the wait at half of it", 2500, 2048, 1764, 0, 58049},
        {"the step is late: look again in 1 ms", 5048, 4096, 1764, 105000, 10000},
        {"the cursor stands still: back to the plain interval", 5048, 4096, 1764, 250000, tick},
        {"a cursor that moves in small steps", 4300, 4096, 176, 0, 29954},
    };
    // 1764 bytes last 100000 units. From 5048 queued, one step gets below 4096: 100000 - 10000
    // already elapsed + 10000 of margin = 100000. 6100 needs two steps, but half the queue, 2048
    // bytes, caps the wait at 116099. Steps of 176 need two to clear the excess of 204: 352 bytes
    // last 19954, plus 10000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ring::readingWait(c.queued, c.queueLimit, c.stepBytes, c.sinceStep, tick), c.wait);
    }
}

}  // namespace
