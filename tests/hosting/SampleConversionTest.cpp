// The conversion of host blocks into the stream formats, and its bounds.
#include "hosting/SampleConversion.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Checks how host floats become 16-bit values, and how fillSample packs two separate channel
// arrays into one interleaved stream buffer. The scalar functions come first, since the 16-bit
// fillSample test takes int16FromFloat as its reference; float streams are compared with the input
// as raw bytes. The remaining tests give fillSample a block and a buffer of different sizes, where
// the smaller of the two has to set how much is converted.
TEST(ToInt16, RoundsToNearestHalvesToEvenAndClamps)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x;
        int16_t expected;
    };
    // The inputs are already scaled by 32767. Half of full scale is 16383.5, a tie, and goes to
    // the even 16384. At 32767.5 the even neighbour would be 32768, one more than an int16_t
    // holds, so the clamp has to give 32767.
    const Case cases[] = {
        {"silence", 0.0, 0},
        {"negative zero", -0.0, 0},
        {"full scale", 1.0 * 32767.0, 32767},
        {"negative full scale", -1.0 * 32767.0, -32767},
        {"half", 0.5 * 32767.0, 16384},
        {"negative half", -0.5 * 32767.0, -16384},
        {"beyond full scale", 2.0 * 32767.0, 32767},
        {"beyond negative full scale", -2.0 * 32767.0, -32768},
        {"one step, 1/32767", double(1.0f / 32767.0f) * 32767.0, 1},
        {"a half rounds to even, up", 2.5, 2},
        {"a half rounds to even, down", 3.5, 4},
        {"a negative half rounds to even", -2.5, -2},
        {"just above a half", 2.5000000001, 3},
        {"just below a half", 2.4999999999, 2},
        {"a tiny negative value", -0.25, 0},
        {"a very quiet value", 0.4999, 0},
        {"the lowest value", -32768.0, -32768},
        {"half a step below the lowest", -32768.5, -32768},
        {"half a step above the highest", 32767.5, 32767},
        {"far beyond", 1.0e6, 32767},
        {"far below", -1.0e6, -32768},
        {"beyond the rounding constant's range", 1.0e300, 32767},
        {"below the rounding constant's range", -1.0e300, -32768},
        {"infinity", inf, 32767},
        {"minus infinity", -inf, -32768},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
        {"negative NaN", -std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Converting a NaN, or a double outside the integer's range, is undefined in C++, so these
        // cases need a result of their own: 0 for a NaN, the nearer limit for the rest.
        EXPECT_EQ(toInt16(c.x), c.expected);
    }
}

// A host reading 16-bit audio holds k / 32767; writing it back must give k,
// for every one of the 65,536 values.
TEST(ToInt16, EverySixteenBitValueSurvivesTheWayThereAndBack)
{
    // The counter is wider than 16 bits because an int16_t could never exceed 32767 and the loop
    // would not end.
    for (int32_t k = -32768; k <= 32767; ++k) {
        const float x = floatFromInt16(int16_t(k));
        // Exact equality pins the conversion to a float multiplication by the reciprocal; a
        // division by 32767 could differ in the last bit.
        ASSERT_EQ(x, float(k) * (1.0f / 32767.0f)) << k;
        ASSERT_EQ(int16FromFloat(x), k) << k;
    }
    EXPECT_EQ(floatFromInt16(32767), 1.0f);
    EXPECT_EQ(floatFromInt16(-32767), -1.0f);
    // The scale is 32767 on both sides, so the lowest value lies one step beyond -1: 32768 / 32767
    // is about 1.0000305.
    EXPECT_EQ(floatFromInt16(-32768), -1.000030517578125f);
}

// A block with every kind of value, including the awkward ones.
std::vector<float> testChannel(int frames, float seed)
{
    std::vector<float> v(frames);
    // The factor 1.25 lets the sine go past full scale, so that clamping is exercised too.
    for (int i = 0; i < frames; ++i) v[i] = std::sin(seed * float(i + 1)) * 1.25f;
    // The special values fill indices 0 to 4; a shorter block keeps just the sine.
    if (frames > 4) {
        v[0] = 1.0f;
        v[1] = -1.0f;
        v[2] = 0.5f;
        v[3] = -0.0f;
        v[4] = 1e-40f;  // a denormal
    }
    return v;
}

TEST(FillSample, SixteenBitFramesHoldFirstThenSecondChannelLikeTheScalarRule)
{
    // Several counts are not multiples of four, so a conversion that takes frames in groups has
    // its leftover frames checked as well.
    for (int frames : {1, 3, 4, 5, 64, 257}) {
        SCOPED_TRACE(frames);
        std::vector<float> p = testChannel(frames, 0.37f), q = testChannel(frames, 1.91f);
        const float* input[2] = {p.data(), q.data()};
        // The fill pattern keeps an unwritten frame from passing as silence.
        std::vector<int16_t> out(frames * 2, 0x5555);
        // The last argument is the capacity in bytes, not values: 257 frames make 514 values and
        // 1028 bytes.
        fillSample(input, frames, 0, 2, out.data(), int32_t(out.size() * 2));
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(out[2 * i], int16FromFloat(p[i])) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], int16FromFloat(q[i])) << "frame " << i;
        }
    }
}

TEST(FillSample, FloatStreamsCarryTheHostSamplesBitForBit)
{
    const int frames = 67;
    std::vector<float> p = testChannel(frames, 0.11f), q = testChannel(frames, 2.3f);
    uint32_t nanBits = 0x7FC01234u, negBits = 0xFF800000u;  // a payloaded NaN, minus infinity
    std::memcpy(&p[7], &nanBits, 4);
    std::memcpy(&q[9], &negBits, 4);
    const float* input[2] = {p.data(), q.data()};

    std::vector<float> stereo(frames * 2);
    fillSample(input, frames, 1, 2, stereo.data(), int32_t(stereo.size() * 4));
    for (int i = 0; i < frames; ++i) {
        // Bytes are compared because a NaN never equals itself and -0.0 equals 0.0, so == would
        // fail on the first and miss a lost sign on the second.
        ASSERT_EQ(std::memcmp(&stereo[2 * i], &p[i], 4), 0) << "frame " << i;
        ASSERT_EQ(std::memcmp(&stereo[2 * i + 1], &q[i], 4), 0) << "frame " << i;
    }

    // Mono: the first channel only; the second is never read.
    const float* monoInput[2] = {p.data(), nullptr};
    std::vector<float> mono(frames);
    fillSample(monoInput, frames, 1, 1, mono.data(), int32_t(mono.size() * 4));
    EXPECT_EQ(std::memcmp(mono.data(), p.data(), frames * 4), 0);
}

// The standing sample is sized when the graph is built; a block size that
// has grown since must not write past it, in any format.
TEST(FillSample, NeverWritesPastTheSampleWhenTheBlockHasGrown)
{
    struct Case {
        const char* name;
        int32_t isFloat, channels, bytesPerFrame;
    };
    const Case cases[] = {{"16-bit stereo", 0, 2, 4}, {"float mono", 1, 1, 4}, {"float stereo", 1, 2, 8}};
    const int frames = 512, capacityFrames = 100;
    std::vector<float> p = testChannel(frames, 0.5f), q = testChannel(frames, 0.7f);
    const float* input[2] = {p.data(), q.data()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t capacity = capacityFrames * c.bytesPerFrame;
        // At 4160 bytes the buffer has room for all 512 frames of the widest format, 4096 bytes,
        // so a write past the stated capacity lands on the 0xAB pattern and is seen here instead
        // of corrupting other memory.
        std::vector<uint8_t> buffer(frames * 8 + 64, 0xAB);
        fillSample(input, frames, c.isFloat, c.channels, buffer.data(), capacity);
        for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << "byte " << i;
        // What fits is still converted.
        std::vector<uint8_t> full(frames * 8);
        // The same block with ample room serves as the reference: for 16-bit stereo the first 400
        // bytes, 100 frames, must match.
        fillSample(input, frames, c.isFloat, c.channels, full.data(), int32_t(full.size()));
        EXPECT_EQ(std::memcmp(buffer.data(), full.data(), capacity), 0);
    }
}

// A block that has shrunk reads no more of the host's channel than it holds.
TEST(FillSample, MonoReadsNoMoreThanTheBlockWhenTheSampleIsLarger)
{
    std::vector<float> p = testChannel(16, 0.3f);
    const float* input[2] = {p.data(), nullptr};
    // Since testChannel stays within 1.25, a 7 can only be a value that was never overwritten.
    std::vector<float> out(64, 7.0f);
    fillSample(input, 16, 1, 1, out.data(), int32_t(out.size() * 4));
    EXPECT_EQ(std::memcmp(out.data(), p.data(), 16 * 4), 0);
    // The 48 frames beyond the block keep their old contents; they are not cleared.
    for (int i = 16; i < 64; ++i) EXPECT_EQ(out[i], 7.0f);
}

}  // namespace
