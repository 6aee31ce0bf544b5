// The host tool's WAV reader and writer: every format round trip, the
// sample codes at full scale, clipping and dither, RF64, chunks copied
// through, streams whose sizes are placeholders, one message for each kind
// of damaged file, and thousands of mutated headers that must neither crash
// the reader nor make it allocate what the header claims.
#include "tests/tools/ToolRunner.h"
#include "tests/tools/ToolSignals.h"
#include "tools/korvel/Wav.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// The largest single allocation since the last reset: the fuzz test's
// measure of "no oversized allocation". GCC takes the replacement's free()
// for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<size_t> largestAllocation{0};
void* operator new(size_t n)
{
    size_t seen = largestAllocation.load();
    while (n > seen && !largestAllocation.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Bytes in memory, as a file (seekable) or as a pipe (not), which hands
// them out in uneven pieces as a pipe does.
class MemorySource : public ByteSource {
public:
    MemorySource(std::vector<uint8_t> bytes, bool seekable) : bytes(std::move(bytes)), seekable(seekable) {}
    size_t read(void* into, size_t n) override
    {
        const size_t piece = seekable ? n : 1 + (at * 7919) % 1500;
        const size_t step = std::min(std::min(n, piece), bytes.size() - at);
        std::memcpy(into, bytes.data() + at, step);
        at += step;
        return step;
    }
    int64_t size() const override { return seekable ? int64_t(bytes.size()) : -1; }
    void seek(uint64_t position) override { at = size_t(std::min<uint64_t>(position, bytes.size())); }

private:
    std::vector<uint8_t> bytes;
    bool seekable;
    size_t at = 0;
};

std::vector<float> readAll(WavReader& reader, size_t channel = 0)
{
    std::vector<float> l(1000), r(1000), all;
    float* into[2] = {l.data(), r.data()};
    for (size_t n; (n = reader.read(into, 1000)) > 0;)
        all.insert(all.end(), into[channel], into[channel] + n);
    return all;
}

const SampleFormat allFormats[] = {SampleFormat::pcm8,  SampleFormat::pcm16,   SampleFormat::pcm24,
                                   SampleFormat::pcm32, SampleFormat::float32, SampleFormat::float64};

// Written, read and written again: the same samples bit for bit and the
// same bytes, in every format, mono (with an odd data size) and stereo.
TEST(Wav, EveryFormatRoundTripsBitForBit)
{
    ScratchFolder scratch;
    for (SampleFormat format : allFormats)
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(formatName(format)) + (channels == 1 ? " mono" : " stereo"));
            Audio a;
            a.format = format;
            a.sampleRate = 48000;
            a.channels = {exactValues(format, 1001)};
            if (channels == 2) a.channels.emplace_back(a.channels[0].rbegin(), a.channels[0].rend());
            writeWav(scratch.path("a.wav"), a);
            const Audio b = readWav(scratch.path("a.wav"));
            EXPECT_EQ(b.format, format);
            EXPECT_EQ(b.sampleRate, 48000);
            ASSERT_EQ(b.channels.size(), size_t(channels));
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(std::memcmp(a.channels[size_t(c)].data(), b.channels[size_t(c)].data(), 1001 * 4), 0)
                    << "channel " << c;
            writeWav(scratch.path("b.wav"), b);
            EXPECT_EQ(readBytes(scratch.path("a.wav")), readBytes(scratch.path("b.wav")));
            // Microsoft asks for WAVE_FORMAT_EXTENSIBLE beyond 16 bits.
            const std::vector<uint8_t> bytes = readBytes(scratch.path("a.wav"));
            const uint16_t tag = uint16_t(bytes[20 + 36] | bytes[21 + 36] << 8);
            EXPECT_EQ(tag, format == SampleFormat::pcm24 || format == SampleFormat::pcm32 ? 0xFFFE
                           : isFloat(format)                                            ? 3
                                                                                        : 1);
        }
}

// The codes at and beyond full scale; clipping counted on integer output
// only, and full scale itself is no clipping.
TEST(Wav, FullScaleCodesAndClipping)
{
    struct Case {
        SampleFormat format;
        std::vector<float> in;
        std::vector<int64_t> codes;  // little-endian sample values as written
        uint64_t clipped;
    };
    const Case cases[] = {
        {SampleFormat::pcm8, {1.0f, -1.0f, 0.0f, 2.0f, -2.0f}, {255, 0, 128, 255, 0}, 2},
        {SampleFormat::pcm24, {1.0f, -1.0f, 0.5f, 1.5f}, {8388607, -8388608, 4194304, 8388607}, 1},
        {SampleFormat::pcm32, {1.0f, -1.0f, -3.0f}, {2147483647, -2147483647 - 1, -2147483647 - 1}, 1},
        {SampleFormat::pcm16, {floatFromInt16(-32768), -1.5f, 1.25f}, {-32768, -32768, 32767}, 2},
        {SampleFormat::float32, {2.0f, -7.5f}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatName(c.format));
        SampleEncoder encoder(c.format, Dither::none);
        std::vector<uint8_t> out(c.in.size() * size_t(bytesPerSample(c.format)));
        const float* from[1] = {c.in.data()};
        encoder.encode(from, 1, c.in.size(), out.data());
        EXPECT_EQ(encoder.clipped(), c.clipped);
        for (size_t i = 0; i < c.codes.size(); ++i) {
            const int width = bytesPerSample(c.format);
            int64_t v = 0;
            for (int b = width - 1; b >= 0; --b) v = v << 8 | out[i * size_t(width) + size_t(b)];
            if (c.format != SampleFormat::pcm8 && (v >> (8 * width - 1))) v -= int64_t(1) << (8 * width);
            EXPECT_EQ(v, c.codes[i]) << "sample " << i;
        }
        std::vector<float> back(c.in.size());
        float* to[1] = {back.data()};
        decodeSamples(out.data(), c.format, 1, c.in.size(), to);
        if (isFloat(c.format)) {
            EXPECT_EQ(back, c.in) << "float keeps any value";
        }
    }
}

TEST(Wav, DitherOnlyWhereBitsAreDroppedAndTheSameEveryRun)
{
    struct Case {
        SampleFormat from, to;
        Dither expected;
    };
    const Case cases[] = {
        {SampleFormat::float32, SampleFormat::pcm16, Dither::tpdf}, {SampleFormat::pcm24, SampleFormat::pcm16, Dither::tpdf},
        {SampleFormat::pcm16, SampleFormat::pcm8, Dither::tpdf},    {SampleFormat::pcm16, SampleFormat::pcm16, Dither::none},
        {SampleFormat::pcm16, SampleFormat::pcm24, Dither::none},   {SampleFormat::float32, SampleFormat::pcm24, Dither::none},
        {SampleFormat::float64, SampleFormat::float32, Dither::none}, {SampleFormat::pcm32, SampleFormat::float32, Dither::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultDither(c.from, c.to), c.expected) << formatName(c.from) << " to " << formatName(c.to);

    // A slow ramp a fraction of a step high: dithered, each sample is within
    // one step of the value and the errors average out; the same twice.
    std::vector<float> ramp(20000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / float(ramp.size()) * 3.0f / 32767.0f;
    const float* from[1] = {ramp.data()};
    std::vector<uint8_t> first(ramp.size() * 2), second(ramp.size() * 2);
    SampleEncoder a(SampleFormat::pcm16, Dither::tpdf), b(SampleFormat::pcm16, Dither::tpdf);
    a.encode(from, 1, ramp.size(), first.data());
    b.encode(from, 1, ramp.size(), second.data());
    EXPECT_EQ(first, second);
    double error = 0;
    int distinct = 0;
    for (size_t i = 0; i < ramp.size(); ++i) {
        const int16_t s = int16_t(first[2 * i] | first[2 * i + 1] << 8);
        const double e = double(s) - double(ramp[i]) * 32767.0;
        ASSERT_LE(std::fabs(e), 1.5) << "sample " << i;
        error += e;
        distinct += i > 0 && first[2 * i] != first[2 * i - 2];
    }
    EXPECT_LT(std::fabs(error / double(ramp.size())), 0.05) << "dither adds no offset";
    EXPECT_GT(distinct, 1000) << "the noise moves the samples";
}

// A file that outgrows what a RIFF size says turns into RF64 (here at a
// threshold of a few bytes instead of 4 GiB); one that fits stays RIFF.
TEST(Wav, LargeFilesAreWrittenAsRf64AndReadBack)
{
    ScratchFolder scratch;
    Audio a;
    a.format = SampleFormat::pcm24;
    a.channels = {exactValues(SampleFormat::pcm24, 777), exactValues(SampleFormat::pcm24, 777)};
    WavFormat f;
    f.sample = SampleFormat::pcm24;
    const float* from[2] = {a.channels[0].data(), a.channels[1].data()};
    for (uint64_t threshold : {uint64_t(1000), uint64_t(100000)}) {
        SCOPED_TRACE(threshold);
        {
            WavWriter writer(scratch.path("big.wav"), f, Dither::none, {{"LIST", {'a', 'b', 'c'}}}, unknownLength, threshold);
            writer.write(from, 777);
            writer.finish();
        }
        const std::vector<uint8_t> bytes = readBytes(scratch.path("big.wav"));
        const bool large = threshold < bytes.size();
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), large ? "RF64" : "RIFF");
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), large ? "ds64" : "JUNK");
        if (large) {
            uint64_t riff = 0, data = 0, frames = 0;
            for (int i = 7; i >= 0; --i) {
                riff = riff << 8 | bytes[20 + size_t(i)];
                data = data << 8 | bytes[28 + size_t(i)];
                frames = frames << 8 | bytes[36 + size_t(i)];
            }
            EXPECT_EQ(riff, bytes.size() - 8);
            EXPECT_EQ(data, 777u * 6);
            EXPECT_EQ(frames, 777u);
        }
        WavReader reader(scratch.path("big.wav"));
        EXPECT_EQ(reader.frames(), 777u);
        ASSERT_EQ(reader.chunks().size(), 1u);
        EXPECT_EQ(reader.chunks()[0].id, "LIST");
        EXPECT_EQ(readAll(reader), a.channels[0]);
    }
}

// Chunks before and after the audio (odd sizes, with their pad byte) come
// through, and the audio between them is read exactly.
TEST(Wav, OtherChunksAreKeptAndPaddingHonoured)
{
    std::vector<uint8_t> data(3 * 2 * 2 + 2);  // three 16-bit stereo frames and half a frame
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
    std::vector<uint8_t> file = wavBytes(1, 2, 44100, 16, {});
    file.resize(file.size() - 8);  // without its empty data chunk
    appendChunk(file, "LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 1, 0, 0, 0, 'x'});
    appendChunk(file, "data", data);
    appendChunk(file, "cue ", {1, 2, 3});
    appendChunk(file, "JUNK", std::vector<uint8_t>(10));
    put32At(file, 4, uint32_t(file.size() - 8));
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "file" : "stream");
        WavReader reader(std::make_unique<MemorySource>(file, seekable), "in.wav");
        EXPECT_TRUE(reader.lengthKnown());
        const std::vector<float> left = readAll(reader);
        reader.finishReading();
        ASSERT_EQ(left.size(), 3u);
        EXPECT_EQ(left[2], floatFromInt16(int16_t(9 | 10 << 8)));
        std::vector<WavChunk> chunks = reader.chunks();
        chunks.insert(chunks.end(), reader.chunksAfterAudio().begin(), reader.chunksAfterAudio().end());
        ASSERT_EQ(chunks.size(), 2u) << "JUNK is padding, not copied";
        EXPECT_EQ(chunks[0].id, "LIST");
        EXPECT_EQ(chunks[0].body.size(), 13u);
        EXPECT_EQ(chunks[1].id, "cue ");
        EXPECT_EQ(chunks[1].body, (std::vector<uint8_t>{1, 2, 3}));
    }
}

// What programs that cannot seek write as sizes, on a stream: the audio is
// all there is (all ones, zero) or at most the size (a guess near 2 GiB); a
// true size that the stream does not reach is a truncated file.
TEST(Wav, StreamPlaceholdersReadToTheEnd)
{
    const std::vector<uint8_t> data(4 * 500, 7);
    struct Case {
        const char* name;
        uint32_t riffSize, dataSize;
        bool seekable;
        bool known;
        const char* error;
    };
    const Case cases[] = {
        {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, false, false, nullptr},
        {"zero", 0, 0, false, false, nullptr},
        {"a guess near 2 GiB", 0x7FFFF024, 0x7FFFF000, false, false, nullptr},
        {"all ones, saved to a file", 0xFFFFFFFF, 0xFFFFFFFF, true, true, nullptr},
        {"true size, stream too short", 0, 4 * 600, false, true, "truncated"},
        {"data size past the end of a file", 2036, 0xFFFFFFFF, true, true, "its data chunk says 4294967295 bytes"},
        {"a guess, saved to a file", 0x7FFFF024, 0x7FFFF000, true, true, "give it through a pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = wavBytes(1, 2, 44100, 16, data);
        put32At(file, 4, c.riffSize);
        put32At(file, 40, c.dataSize);
        try {
            WavReader reader(std::make_unique<MemorySource>(file, c.seekable), "in.wav");
            EXPECT_EQ(reader.lengthKnown(), c.known);
            EXPECT_EQ(readAll(reader).size(), 500u);
            EXPECT_EQ(c.error, nullptr);
        } catch (const ToolError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// Each kind of damage gets its own message, naming the file.
TEST(Wav, DamagedFilesGetOneClearMessageEach)
{
    const std::vector<uint8_t> good = wavBytes(1, 2, 44100, 16, std::vector<uint8_t>(400));
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
        return f;
    };
    std::vector<uint8_t> extensible = wavBytes(0xFFFE, 2, 44100, 16, {});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    const Case cases[] = {
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a WAV file"},
        {"empty", {}, "not a WAV file"},
        {"truncated data", wavBytes(1, 2, 44100, 16, std::vector<uint8_t>(400), 4000), "truncated WAV file"},
        {"unknown format tag", with(20, {0x55, 0}), "format tag 0x0055 (MPEG layer 3) is neither PCM nor float"},
        {"zero channels", with(22, {0, 0}), "it says it has 0 channels"},
        {"zero rate", with(24, {0, 0, 0, 0}), "its sample rate is 0"},
        {"six channels", wavBytes(1, 6, 44100, 16, std::vector<uint8_t>(1200)), "6 channels: korvel reads mono and stereo"},
        {"12-bit PCM", wavBytes(1, 1, 44100, 12, {}), "12-bit PCM is not supported"},
        {"16-bit float", wavBytes(3, 1, 44100, 16, {}), "16-bit float is not supported"},
        {"block alignment", with(32, {3, 0}), "block alignment is 3 bytes"},
        {"short format chunk", with(16, {12, 0, 0, 0}), "format chunk is 12 bytes"},
        {"extensible too short", extensible, "extensible format chunk is 16 bytes"},
        {"ends before the audio", std::vector<uint8_t>(good.begin(), good.begin() + 36), "ends before its data chunk"},
        {"chunk past the end", with(36, {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0}), "'LIST' chunk says 65535 bytes"},
        {"audio before format", with(12, {'d', 'a', 't', 'a', 0, 0, 0, 0}), "data chunk comes before its format chunk"},
        {"RF64 without ds64", with(0, {'R', 'F', '6', '4'}), "must begin with its ds64 chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WavReader reader(std::make_unique<MemorySource>(c.file, true), "bad.wav");
            readAll(reader);
            ADD_FAILURE() << "read without complaint";
        } catch (const ToolError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("bad.wav: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
    }
}

// Thousands of headers with bytes changed, sizes made up and ends cut off,
// as a file and as a stream: each is read or refused with a ToolError, and
// no allocation grows with what a header claims.
TEST(Wav, MutatedHeadersNeitherCrashNorAllocateWhatTheyClaim)
{
    // A full extensible format chunk (24-bit stereo at 44100 Hz), a LIST
    // chunk and a little audio.
    const std::vector<uint8_t> fmt = {0xFE, 0xFF, 2, 0, 0x44, 0xAC, 0, 0, 0x98, 0x09, 0x04, 0, 6, 0, 24, 0, 22, 0, 24, 0,
                                      3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    appendChunk(file, "fmt ", fmt);
    appendChunk(file, "LIST", {'I', 'N', 'F', 'O', 'x'});
    appendChunk(file, "data", std::vector<uint8_t>(6 * 40, 0x55));
    put32At(file, 4, uint32_t(file.size() - 8));

    uint32_t random = 12345;
    auto next = [&] {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    int read = 0, refused = 0;
    size_t largest = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<uint8_t> mutated = file;
        const int changes = 1 + int(next() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = next() % 100;
            switch (next() % 3) {
            case 0: mutated[at] = uint8_t(next()); break;
            case 1: put32At(mutated, at & ~size_t(3), next() % 2 ? 0xFFFFFFFF : next() << 8); break;
            default: mutated[at] ^= uint8_t(1u << (next() % 8)); break;
            }
        }
        if (next() % 4 == 0) mutated.resize(next() % mutated.size());
        largestAllocation = 0;
        try {
            WavReader reader(std::make_unique<MemorySource>(mutated, round % 2 == 0), "fuzz.wav");
            readAll(reader);
            reader.finishReading();
            ++read;
        } catch (const ToolError&) {
            ++refused;
        }
        largest = std::max(largest, largestAllocation.load());
    }
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
    // The reader's own buffer (256 KB) and a block of audio; nothing near
    // the gigabytes a mutated size claims.
    EXPECT_LT(largest, size_t(1) << 20);
}

}  // namespace
