#include "hosting/SampleConversion.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstring>

namespace {

// NaN to 0 and everything to within +-2.0, where the scaled value stays far
// inside the rounding constant's range and still saturates the same way.
inline __m128 limited(__m128 v, __m128 low, __m128 high) noexcept
{
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_max_ps(_mm_min_ps(v, high), low);
}

// Four frames: limit, interleave, widen to double, scale and round, gather
// the low 32 bits of each sum, and let the saturating pack do the clamp to
// -32768..32767.
inline __m128i fourFramesToInt16(__m128 left, __m128 right, __m128d scale, __m128d magic) noexcept
{
    const __m128 low = _mm_set1_ps(-2.0f), high = _mm_set1_ps(2.0f);
    left = limited(left, low, high);
    right = limited(right, low, high);
    __m128 lo = _mm_unpacklo_ps(left, right);  // p0 q0 p1 q1
    __m128 hi = _mm_unpackhi_ps(left, right);  // p2 q2 p3 q3
    __m128d d0 = _mm_cvtps_pd(lo);
    __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
    __m128d d2 = _mm_cvtps_pd(hi);
    __m128d d3 = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
    d0 = _mm_add_pd(_mm_mul_pd(d0, scale), magic);
    d1 = _mm_add_pd(_mm_mul_pd(d1, scale), magic);
    d2 = _mm_add_pd(_mm_mul_pd(d2, scale), magic);
    d3 = _mm_add_pd(_mm_mul_pd(d3, scale), magic);
    // Low dword of each double: lanes 0 and 2 of each pair.
    __m128i a = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(d0), _mm_castpd_ps(d1), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i b = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(d2), _mm_castpd_ps(d3), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm_packs_epi32(a, b);
}

void toInt16Stereo(const float* p, const float* q, int16_t* out, int32_t frames) noexcept
{
    const __m128d scale = _mm_set1_pd(double(int16Scale));
    const __m128d magic = _mm_set1_pd(int16RoundingConstant);
    int32_t i = 0;
    // Eight frames a round: two independent chains keep the units busy.
    for (; i + 8 <= frames; i += 8) {
        __m128i first = fourFramesToInt16(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i), scale, magic);
        __m128i second = fourFramesToInt16(_mm_loadu_ps(p + i + 4), _mm_loadu_ps(q + i + 4), scale, magic);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), second);
    }
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                         fourFramesToInt16(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i), scale, magic));
    for (; i < frames; ++i) {
        out[2 * i] = int16FromFloat(p[i]);
        out[2 * i + 1] = int16FromFloat(q[i]);
    }
}

// Bit for bit: shuffles only, no arithmetic on the values.
void interleaveFloat(const float* p, const float* q, float* out, int32_t frames) noexcept
{
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m128 left = _mm_loadu_ps(p + i);
        __m128 right = _mm_loadu_ps(q + i);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(left, right));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(left, right));
    }
    for (; i < frames; ++i) {
        std::memcpy(out + 2 * i, p + i, sizeof(float));
        std::memcpy(out + 2 * i + 1, q + i, sizeof(float));
    }
}

}  // namespace

void convertBlock(const float* const* input, int32_t frames, int32_t isFloat, int32_t channelCount,
                  void* out, int32_t capacity) noexcept
{
    if (!input || !out || frames <= 0 || capacity <= 0) return;
    const float* p = input[0];
    const float* q = input[1];
    if (!isFloat) {
        int32_t n = std::min(frames, capacity / 4);
        toInt16Stereo(p, q, static_cast<int16_t*>(out), n);
    } else if (channelCount == 1) {
        // The host's channel holds `frames` floats; never read beyond them
        // even when the sample is larger.
        std::memcpy(out, p, size_t(std::min(capacity, frames * 4)));
    } else {
        int32_t n = std::min(frames, capacity / 8);
        interleaveFloat(p, q, static_cast<float*>(out), n);
    }
}

void fillSample(const float* const* input, IMediaSample* sample, int32_t isFloat, int32_t channelCount,
                int32_t blockSize) noexcept
{
    if (!sample) return;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer) return;
    convertBlock(input, blockSize, isFloat, channelCount, buffer, sample->GetSize());
}
