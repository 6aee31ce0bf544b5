#include "hosting/SampleConversion.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstring>

namespace {

// 32767 as a single-precision constant; its product with a float sample is
// exact in double precision (24 + 15 significant bits).
constexpr float int16Scale = 32767.0f;
constexpr double roundingOffset = 0.5;
// 1.5 * 2^52: added to a double of magnitude below 2^51 it leaves the value
// rounded to an integer (nearest, halves to even) in the low mantissa bits.
constexpr double roundingConstant = 6755399441055744.0;

// Four frames: interleave, widen to double, scale, offset and round, gather
// the low 32 bits of each sum, and let the saturating pack do the clamp to
// -32768..32767.
inline __m128i fourFramesToInt16(__m128 left, __m128 right, __m128d scale, __m128d half, __m128d magic) noexcept
{
    __m128 lo = _mm_unpacklo_ps(left, right);  // p0 q0 p1 q1
    __m128 hi = _mm_unpackhi_ps(left, right);  // p2 q2 p3 q3
    __m128d d0 = _mm_cvtps_pd(lo);
    __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
    __m128d d2 = _mm_cvtps_pd(hi);
    __m128d d3 = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
    d0 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(d0, scale), half), magic);
    d1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(d1, scale), half), magic);
    d2 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(d2, scale), half), magic);
    d3 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(d3, scale), half), magic);
    // Low dword of each double: lanes 0 and 2 of each pair.
    __m128i a = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(d0), _mm_castpd_ps(d1), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i b = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(d2), _mm_castpd_ps(d3), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm_packs_epi32(a, b);
}

void toInt16Stereo(const float* p, const float* q, int16_t* out, int32_t frames) noexcept
{
    const __m128d scale = _mm_set1_pd(double(int16Scale));
    const __m128d half = _mm_set1_pd(roundingOffset);
    const __m128d magic = _mm_set1_pd(roundingConstant);
    int32_t i = 0;
    // Eight frames a round: two independent chains keep the units busy.
    for (; i + 8 <= frames; i += 8) {
        __m128i first = fourFramesToInt16(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i), scale, half, magic);
        __m128i second = fourFramesToInt16(_mm_loadu_ps(p + i + 4), _mm_loadu_ps(q + i + 4), scale, half, magic);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), second);
    }
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                         fourFramesToInt16(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i), scale, half, magic));
    for (; i < frames; ++i) {
        out[2 * i] = toInt16(double(p[i]) * double(int16Scale));
        out[2 * i + 1] = toInt16(double(q[i]) * double(int16Scale));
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

int16_t toInt16(double x) noexcept
{
    double y = x - roundingOffset;
    double sum = y + roundingConstant;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    int32_t n = int32_t(uint32_t(bits));
    if (n < -32768) return -32768;
    if (n > 32767) return 32767;
    return int16_t(n);
}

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
