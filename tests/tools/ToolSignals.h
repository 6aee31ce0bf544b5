// Test signals and sample-by-sample comparisons for the host tool's tests.
#pragma once

#include "tools/korvel/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Every 16-bit value that matters: full scale both ways, zero, small values
// and a ramp, different on the two channels.
inline Audio testSignal(int rate, size_t frames)
{
    Audio a;
    a.sampleRate = rate;
    a.channels.assign(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const int32_t l = int32_t((i * 2654435761u) % 65536) - 32768;
        a.channels[0][i] = fromInt16(int16_t(l));
        a.channels[1][i] = fromInt16(int16_t(i % 2 ? 1000 - int(i % 700) : -int(i % 3000)));
    }
    a.channels[0][0] = 1.0f - 1.0f / 32768;
    a.channels[0][1] = -1.0f;
    return a;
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

