// Whole WAV files in memory for the host tool's tests (the tool itself
// streams), test signals and sample-by-sample comparisons.
#pragma once

#include "support/Int16Sample.h"
#include "tools/korvel/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Audio {
    int sampleRate = 44100;
    SampleFormat format = SampleFormat::pcm16;
    std::vector<std::vector<float>> channels;  // 1 or 2

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

inline Audio readWav(const std::string& path)
{
    WavReader reader(path);
    Audio a;
    a.sampleRate = int(reader.format().rate);
    a.format = reader.format().sample;
    a.channels.assign(size_t(reader.format().channels), {});
    std::vector<float> l(4096), r(4096);
    float* into[2] = {l.data(), r.data()};
    for (size_t n; (n = reader.read(into, 4096)) > 0;) {
        a.channels[0].insert(a.channels[0].end(), l.begin(), l.begin() + long(n));
        if (a.channels.size() > 1) a.channels[1].insert(a.channels[1].end(), r.begin(), r.begin() + long(n));
    }
    return a;
}

inline void writeWav(const std::string& path, const Audio& a, Dither dither = Dither::none)
{
    WavFormat f;
    f.rate = uint32_t(a.sampleRate);
    f.sample = a.format;
    f.channels = int(a.channels.size());
    WavWriter writer(path, f, dither);
    const float* from[2] = {a.channels[0].data(), a.channels[a.channels.size() - 1].data()};
    writer.write(from, a.frames());
    writer.finish();
}

// Every 16-bit value that matters: full scale both ways, zero, small values
// and a ramp, different on the two channels.
inline Audio testSignal(int rate, size_t frames)
{
    Audio a;
    a.sampleRate = rate;
    a.channels.assign(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const int32_t l = int32_t((i * 2654435761u) % 65536) - 32768;
        a.channels[0][i] = floatFromInt16(int16_t(l));
        a.channels[1][i] = floatFromInt16(int16_t(i % 2 ? 1000 - int(i % 700) : -int(i % 3000)));
    }
    a.channels[0][0] = floatFromInt16(32767);
    a.channels[0][1] = floatFromInt16(-32768);
    return a;
}

// Values each format holds exactly (and a float holds too), full scale
// both ways included.
inline std::vector<float> exactValues(SampleFormat format, size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = uint32_t(i * 2654435761u) >> 8;  // any 24 bits
        switch (format) {
        case SampleFormat::pcm8: v[i] = float(int8_t(k)) / 128.0f; break;
        case SampleFormat::pcm16: v[i] = floatFromInt16(int16_t(k)); break;
        case SampleFormat::pcm24: v[i] = float(int32_t(k << 8) >> 8) / 8388608.0f; break;
        case SampleFormat::pcm32: v[i] = float(int32_t(k << 8)) / 2147483648.0f; break;
        case SampleFormat::float32:
        case SampleFormat::float64: v[i] = float(int32_t(k << 8) >> 8) / 1000000.0f; break;  // beyond full scale too
        }
    }
    if (n > 1) {
        v[0] = format == SampleFormat::pcm16 ? floatFromInt16(32767) : isFloat(format) ? 1.0f : 1.0f - 1.0f / 128.0f;
        v[1] = format == SampleFormat::pcm16 ? floatFromInt16(-32768) : -1.0f;
    }
    return v;
}

// The gain at a normalised setting n: -24 dB at 0 to +12 dB at 1.
inline float gainAt(double n) { return float(std::pow(10.0, (-24.0 + 36.0 * n) / 20.0)); }

// The effect sees the host's float through 16-bit samples on both sides;
// allow the conversions three steps of 16-bit each way.
inline void expectScaled(const Audio& in, const Audio& out, float gain, size_t frames)
{
    ASSERT_EQ(out.channels.size(), in.channels.size());
    ASSERT_EQ(out.frames(), frames);
    for (size_t c = 0; c < in.channels.size(); ++c)
        for (size_t i = 0; i < frames; ++i) {
            const float expected = std::max(-1.0f, std::min(1.0f, in.channels[c][i] * gain));
            ASSERT_NEAR(out.channels[c][i], expected, 3.0f / 32768) << "channel " << c << " frame " << i;
        }
}
