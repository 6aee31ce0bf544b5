// Every vector set of the sample kernels against the scalar definition: the
// same bits for every 16-bit value, for awkward floats, for every short block
// (the tails) and at every alignment of either side.
#include "support/Int16Sample.h"
#include "support/SampleKernels.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<const SampleKernels*> vectorSets()
{
    std::vector<const SampleKernels*> sets = {&sse2SampleKernels()};
    if (const SampleKernels* avx2 = avx2SampleKernels()) sets.push_back(avx2);
    return sets;
}

float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Values where a conversion can go wrong: signed zeros, denormals, NaNs with
// payloads (quiet and signalling), infinities, the 16-bit bounds and the
// halves between steps, values beyond +-65536 and huge ones; then random bit
// patterns (every exponent) and random values around full scale.
std::vector<float> awkwardFloats(size_t count, unsigned seed)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, fromBits(0x00000001u), fromBits(0x807FFFFFu), fromBits(0x00800000u),
                            inf, -inf, fromBits(0x7FC00000u), fromBits(0xFFC01234u), fromBits(0x7F800001u),
                            fromBits(0xFF80ABCDu), fromBits(0x7FC00007u), 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -1.5f,
                            32768.0f / 32767.0f, -32768.0f / 32767.0f, 32767.5f / 32767.0f, -32768.5f / 32767.0f,
                            2.0f, -2.0f, 65536.0f, -65536.0f, 65538.0f, -65539.0f, 1e10f, -1e10f,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e-30f};
    for (int k = -40; k <= 40; ++k) v.push_back((float(k) + 0.5f) / 32767.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> nearFullScale(-1.5f, 1.5f);
    while (v.size() < count) {
        v.push_back(fromBits(uint32_t(random())));
        v.push_back(nearFullScale(random));
    }
    v.resize(count);
    std::shuffle(v.begin(), v.end(), random);
    return v;
}

std::string hex(const unsigned char* bytes, size_t n)
{
    std::string s;
    char part[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, "%02x", bytes[i]);
        s += part;
    }
    return s;
}

// The first byte where two results differ, for the failure message.
::testing::AssertionResult sameBytes(const void* expected, const void* actual, size_t n)
{
    const auto* a = static_cast<const unsigned char*>(expected);
    const auto* b = static_cast<const unsigned char*>(actual);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) {
            size_t from = i & ~size_t(3);
            return ::testing::AssertionFailure() << "byte " << i << ": expected " << hex(a + from, 4) << ", got "
                                                 << hex(b + from, 4);
        }
    return ::testing::AssertionSuccess();
}

TEST(SampleKernels, EverySixteenBitValueConvertsAsTheScalarDefinition)
{
    // All 65,536 values as a host holds them (k / 32767), their float
    // neighbours and the halves between steps, as 16-bit pairs and back.
    std::vector<float> first, second;
    for (int32_t k = -32768; k <= 32767; ++k) {
        const float x = floatFromInt16(int16_t(k));
        first.push_back(x);
        second.push_back(std::nextafter(x, (k & 1) ? 2.0f : -2.0f));
        first.push_back((float(k) + 0.5f) / 32767.0f);
        second.push_back(std::nextafter(x, (k & 1) ? -2.0f : 2.0f));
    }
    const int32_t frames = int32_t(first.size());
    std::vector<int16_t> expected(2 * frames), actual(2 * frames);
    scalarSampleKernels().int16FromChannels(first.data(), second.data(), expected.data(), frames);
    // The scalar definition itself holds every value on the way there.
    for (int32_t k = -32768; k <= 32767; ++k) ASSERT_EQ(expected[4 * (k + 32768)], k);

    std::vector<int16_t> every(65536);
    for (int32_t k = -32768; k <= 32767; ++k) every[k + 32768] = int16_t(k);
    std::vector<float> backFirst(32768), backSecond(32768), gotFirst(32768), gotSecond(32768);
    scalarSampleKernels().channelsFromInt16(every.data(), backFirst.data(), backSecond.data(), 32768);

    for (const SampleKernels* set : vectorSets()) {
        SCOPED_TRACE(set->name);
        set->int16FromChannels(first.data(), second.data(), actual.data(), frames);
        EXPECT_TRUE(sameBytes(expected.data(), actual.data(), expected.size() * 2)) << "to 16 bits";
        set->channelsFromInt16(every.data(), gotFirst.data(), gotSecond.data(), 32768);
        EXPECT_TRUE(sameBytes(backFirst.data(), gotFirst.data(), 32768 * 4)) << "back, first channel";
        EXPECT_TRUE(sameBytes(backSecond.data(), gotSecond.data(), 32768 * 4)) << "back, second channel";
    }
}

// One kernel run on buffers placed at given offsets inside guarded storage,
// so that a write before or after the block shows.
struct Placement {
    int32_t frames;
    size_t streamOffset;   // bytes, on the interleaved side
    size_t channelOffset;  // floats, on the channel side
};

constexpr unsigned char guardByte = 0xA5;
constexpr size_t guardBytes = 64;

struct Buffers {
    Buffers(const Placement& at, size_t bytesPerFrame)
        : stream(guardBytes + 32 + at.frames * bytesPerFrame + guardBytes, guardByte),
          first((guardBytes + 32 + at.frames * 4 + guardBytes) / 4, fromBits(0xA5A5A5A5u)),
          second(first.size(), fromBits(0xA5A5A5A5u)),
          streamAt(stream.data() + guardBytes + at.streamOffset),
          firstAt(first.data() + guardBytes / 4 + at.channelOffset),
          // The two channels seldom share an alignment in a host.
          secondAt(second.data() + guardBytes / 4 + (at.channelOffset + 3) % 8)
    {
    }
    std::vector<unsigned char> stream;
    std::vector<float> first, second;
    unsigned char* streamAt;
    float* firstAt;
    float* secondAt;
};

// One kernel of a set: which way it goes, and how wide a frame is on the
// interleaved side.
struct Kernel {
    const char* name;
    decltype(&SampleKernels::interleave) toStream;      // channels to the stream, or null
    decltype(&SampleKernels::deinterleave) fromStream;  // the stream to channels, or null
    size_t streamBytesPerFrame;
};

const Kernel kernels[] = {
    {"float channels to 16-bit pairs", &SampleKernels::int16FromChannels, nullptr, 4},
    {"16-bit pairs to float channels", nullptr, &SampleKernels::channelsFromInt16, 4},
    {"float channels interleaved", &SampleKernels::interleave, nullptr, 8},
    {"float pairs de-interleaved", nullptr, &SampleKernels::deinterleave, 8},
};

// Fills the input side of a kernel from source and runs it. Random bits go
// into the 16-bit input too: every pair of values is a frame.
void run(const SampleKernels& set, const Kernel& kernel, Buffers& b, const float* source, int32_t frames)
{
    if (kernel.toStream) {
        std::memcpy(b.firstAt, source, size_t(frames) * 4);
        std::memcpy(b.secondAt, source + frames, size_t(frames) * 4);
        (set.*kernel.toStream)(b.firstAt, b.secondAt, b.streamAt, frames);
    } else {
        std::memcpy(b.streamAt, source, size_t(frames) * kernel.streamBytesPerFrame);
        (set.*kernel.fromStream)(b.streamAt, b.firstAt, b.secondAt, frames);
    }
}

TEST(SampleKernels, EveryBlockSizeAndAlignmentGivesTheScalarBits)
{
    std::vector<int32_t> sizes;
    for (int32_t n = 1; n <= 64; ++n) sizes.push_back(n);
    sizes.push_back(4095);
    sizes.push_back(4097);
    // Each placement reads its own window, so that the short blocks meet
    // the awkward values too.
    const size_t windows = 4096;
    const std::vector<float> source = awkwardFloats(2 * 4097 + windows, 15);

    for (const Kernel& kernel : kernels)
        for (const SampleKernels* set : vectorSets()) {
            SCOPED_TRACE(std::string(kernel.name) + ", " + set->name);
            for (int32_t frames : sizes)
                for (size_t streamOffset = 0; streamOffset < 32; ++streamOffset)
                    for (size_t channelOffset = 0; channelOffset < 8; ++channelOffset) {
                        const Placement at = {frames, streamOffset, channelOffset};
                        Buffers expected(at, kernel.streamBytesPerFrame), actual(at, kernel.streamBytesPerFrame);
                        const float* from = source.data() + (streamOffset * 8 + channelOffset) * 61 % windows;
                        run(scalarSampleKernels(), kernel, expected, from, frames);
                        run(*set, kernel, actual, from, frames);
                        // Whole storage compared: the block and the guards round it.
                        auto same = [&] {
                            return sameBytes(expected.stream.data(), actual.stream.data(), expected.stream.size()) &&
                                   sameBytes(expected.first.data(), actual.first.data(), expected.first.size() * 4) &&
                                   sameBytes(expected.second.data(), actual.second.data(),
                                             expected.second.size() * 4);
                        };
                        ASSERT_TRUE(same()) << frames << " frames, stream at +" << streamOffset
                                            << " bytes, channels at +" << channelOffset << " floats";
                    }
        }
}

// The scalar definition never writes beyond the block either: the guards
// of the comparison above are only as good as this.
TEST(SampleKernels, TheScalarDefinitionStaysInsideTheBlock)
{
    const std::vector<float> source = awkwardFloats(2 * 67, 3);
    const Placement at = {67, 5, 3};
    for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        const size_t bytesPerFrame = kernel.streamBytesPerFrame;
        Buffers b(at, bytesPerFrame);
        run(scalarSampleKernels(), kernel, b, source.data(), at.frames);
        const unsigned char* stream = b.stream.data();
        const size_t streamStart = guardBytes + at.streamOffset, streamEnd = streamStart + at.frames * bytesPerFrame;
        for (size_t i = 0; i < b.stream.size(); ++i) {
            if (i >= streamStart && i < streamEnd) continue;
            ASSERT_EQ(stream[i], guardByte) << "stream byte " << i;
        }
        const float* channels[2] = {b.firstAt, b.secondAt};
        const std::vector<float>* storage[2] = {&b.first, &b.second};
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < storage[ch]->size(); ++i) {
                const float* slot = storage[ch]->data() + i;
                if (slot >= channels[ch] && slot < channels[ch] + at.frames) continue;
                uint32_t bits;
                std::memcpy(&bits, slot, 4);
                ASSERT_EQ(bits, 0xA5A5A5A5u) << "channel " << ch << " float " << i;
            }
    }
}

// Interleaving and back gives every bit, NaN payloads included.
TEST(SampleKernels, FloatPairsCarryEveryBit)
{
    const int32_t frames = 1027;
    const std::vector<float> source = awkwardFloats(2 * frames, 7);
    std::vector<unsigned char> stream(size_t(frames) * 8);
    std::vector<float> first(frames), second(frames);
    std::vector<const SampleKernels*> sets = vectorSets();
    sets.push_back(&scalarSampleKernels());
    for (const SampleKernels* set : sets) {
        SCOPED_TRACE(set->name);
        set->interleave(source.data(), source.data() + frames, stream.data(), frames);
        set->deinterleave(stream.data(), first.data(), second.data(), frames);
        EXPECT_TRUE(sameBytes(source.data(), first.data(), size_t(frames) * 4));
        EXPECT_TRUE(sameBytes(source.data() + frames, second.data(), size_t(frames) * 4));
        float pair[2];
        std::memcpy(pair, stream.data() + 8 * 5, 8);
        EXPECT_TRUE(sameBytes(&source[5], &pair[0], 4));
        EXPECT_TRUE(sameBytes(&source[frames + 5], &pair[1], 4));
    }
}

}  // namespace
