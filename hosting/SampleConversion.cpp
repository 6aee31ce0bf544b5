#include "hosting/SampleConversion.h"

#include "support/SampleKernels.h"

#include <algorithm>
#include <cstring>

void fillSample(const float* const* input, int32_t frames, int32_t isFloat, int32_t channelCount,
                  void* out, int32_t capacity) noexcept
{
    if (!input || !out || frames <= 0 || capacity <= 0) return;
    const float* p = input[0];
    const float* q = input[1];
    if (!isFloat) {
        int32_t n = std::min(frames, capacity / 4);
        sampleKernels().int16FromChannels(p, q, out, n);
    } else if (channelCount == 1) {
        // The host's channel holds `frames` floats; never read beyond them
        // even when the sample is larger.
        std::memcpy(out, p, size_t(std::min(capacity, frames * 4)));
    } else {
        int32_t n = std::min(frames, capacity / 8);
        sampleKernels().interleave(p, q, out, n);
    }
}
