#include "support/SampleKernels.h"

#include "support/Int16Sample.h"

#include <cpuid.h>
#include <immintrin.h>
#include <cstring>

namespace {

// ---- the scalar definition --------------------------------------------------
// Every access to the interleaved side goes through memcpy: the buffer may
// sit at an odd address, and a float's bits must pass untouched.

void scalarInt16FromChannels(const float* first, const float* second, void* out, int32_t frames) noexcept
{
    auto* bytes = static_cast<unsigned char*>(out);
    for (int32_t i = 0; i < frames; ++i, bytes += 4) {
        const int16_t pair[2] = {int16FromFloat(first[i]), int16FromFloat(second[i])};
        std::memcpy(bytes, pair, sizeof pair);
    }
}

void scalarChannelsFromInt16(const void* in, float* first, float* second, int32_t frames) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    for (int32_t i = 0; i < frames; ++i, bytes += 4) {
        int16_t pair[2];
        std::memcpy(pair, bytes, sizeof pair);
        first[i] = floatFromInt16(pair[0]);
        second[i] = floatFromInt16(pair[1]);
    }
}

void scalarInterleave(const float* first, const float* second, void* out, int32_t frames) noexcept
{
    auto* bytes = static_cast<unsigned char*>(out);
    for (int32_t i = 0; i < frames; ++i, bytes += 8) {
        std::memcpy(bytes, first + i, 4);
        std::memcpy(bytes + 4, second + i, 4);
    }
}

void scalarDeinterleave(const void* in, float* first, float* second, int32_t frames) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    for (int32_t i = 0; i < frames; ++i, bytes += 8) {
        std::memcpy(first + i, bytes, 4);
        std::memcpy(second + i, bytes + 4, 4);
    }
}

// ---- SSE2 -------------------------------------------------------------------
// Four frames a step; what is left over goes through the scalar definition.

// A float of magnitude 2.0 or more, infinity or NaN has bit 30 set, and no
// other float has: one test of the OR of a group tells whether any of its
// samples needs limiting, which real audio seldom does.
constexpr uint32_t beyondTwo = 0x40000000u;

// NaN to 0, then everything to within +-2.0: the scaled value stays far inside
// the rounding constant's range and still saturates to the same bound.
inline __m128 sse2Limited(__m128 v) noexcept
{
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(2.0f)), _mm_set1_ps(-2.0f));
}

// Two samples widened to double (where the product with 32767 is exact),
// scaled and rounded with the rounding constant.
inline __m128d sse2Rounded(__m128 two) noexcept
{
    return _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(two), _mm_set1_pd(double(int16Scale))),
                      _mm_set1_pd(int16RoundingConstant));
}

// The low 32 bits of the four sums: the rounded values.
inline __m128i sse2LowHalves(__m128d a, __m128d b) noexcept
{
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(a), _mm_castpd_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Four samples of one channel, rounded, as 32-bit values.
inline __m128i sse2FourRounded(__m128 v) noexcept
{
    return sse2LowHalves(sse2Rounded(v), sse2Rounded(_mm_movehl_ps(v, v)));
}

// The same straight from memory: each load folds into its conversion.
inline __m128i sse2FourRoundedAt(const float* at) noexcept
{
    return sse2LowHalves(sse2Rounded(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at)))),
                         sse2Rounded(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at + 2)))));
}

// Eight frames a step: each channel rounded to 32 bits, then the saturating
// packs clamp to -32768..32767 and the unpacks pair the channels up.
void sse2Int16FromChannels(const float* first, const float* second, void* out, int32_t frames) noexcept
{
    auto* bytes = static_cast<unsigned char*>(out);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m128 p0 = _mm_loadu_ps(first + i), p1 = _mm_loadu_ps(first + i + 4);
        __m128 q0 = _mm_loadu_ps(second + i), q1 = _mm_loadu_ps(second + i + 4);
        // Bit 30 of any sample, shifted into the sign bits that the mask
        // collects.
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_castps_si128(p0), _mm_castps_si128(p1)),
                                         _mm_or_si128(_mm_castps_si128(q0), _mm_castps_si128(q1)));
        __m128i p, q;
        if (!_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(any, 1)))) {
            p = _mm_packs_epi32(sse2FourRoundedAt(first + i), sse2FourRoundedAt(first + i + 4));
            q = _mm_packs_epi32(sse2FourRoundedAt(second + i), sse2FourRoundedAt(second + i + 4));
        } else {
            p = _mm_packs_epi32(sse2FourRounded(sse2Limited(p0)), sse2FourRounded(sse2Limited(p1)));
            q = _mm_packs_epi32(sse2FourRounded(sse2Limited(q0)), sse2FourRounded(sse2Limited(q1)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 4 * i), _mm_unpacklo_epi16(p, q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 4 * i + 16), _mm_unpackhi_epi16(p, q));
    }
    scalarInt16FromChannels(first + i, second + i, bytes + 4 * i, frames - i);
}

void sse2ChannelsFromInt16(const void* in, float* first, float* second, int32_t frames) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    const __m128 step = _mm_set1_ps(int16Step);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        // Each 32-bit lane holds one frame: first channel low, second high.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
        const __m128i left = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        const __m128i right = _mm_srai_epi32(v, 16);
        _mm_storeu_ps(first + i, _mm_mul_ps(_mm_cvtepi32_ps(left), step));
        _mm_storeu_ps(second + i, _mm_mul_ps(_mm_cvtepi32_ps(right), step));
    }
    scalarChannelsFromInt16(bytes + 4 * i, first + i, second + i, frames - i);
}

// Shuffles only: no arithmetic touches the values, so every bit passes.
void sse2Interleave(const float* first, const float* second, void* out, int32_t frames) noexcept
{
    auto* bytes = static_cast<unsigned char*>(out);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m128 left0 = _mm_loadu_ps(first + i), left1 = _mm_loadu_ps(first + i + 4);
        const __m128 right0 = _mm_loadu_ps(second + i), right1 = _mm_loadu_ps(second + i + 4);
        _mm_storeu_ps(reinterpret_cast<float*>(bytes + 8 * i), _mm_unpacklo_ps(left0, right0));
        _mm_storeu_ps(reinterpret_cast<float*>(bytes + 8 * i + 16), _mm_unpackhi_ps(left0, right0));
        _mm_storeu_ps(reinterpret_cast<float*>(bytes + 8 * i + 32), _mm_unpacklo_ps(left1, right1));
        _mm_storeu_ps(reinterpret_cast<float*>(bytes + 8 * i + 48), _mm_unpackhi_ps(left1, right1));
    }
    scalarInterleave(first + i, second + i, bytes + 8 * i, frames - i);
}

void sse2Deinterleave(const void* in, float* first, float* second, int32_t frames) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 8 * i));       // p0 q0 p1 q1
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 8 * i + 16));  // p2 q2 p3 q3
        _mm_storeu_ps(first + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(second + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    scalarDeinterleave(bytes + 8 * i, first + i, second + i, frames - i);
}

// ---- AVX2 -------------------------------------------------------------------
// Eight frames a step. Built for AVX2 and FMA function by function, so the
// rest of the module keeps to the SSE2 baseline; only called once the
// processor and the operating system have been asked. Helpers take and give
// 256-bit values only inline, never through the stack. Each kernel clears the
// upper halves before it leaves (the compiler does not always, before a tail
// call): SSE code run with them dirty, the tail here or the host's own,
// pays for it on every instruction.
#define KORVEL_AVX2 __attribute__((target("avx2,fma")))
#define KORVEL_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

KORVEL_AVX2_INLINE __m256 avx2Limited(__m256 v) noexcept
{
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    return _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(2.0f)), _mm256_set1_ps(-2.0f));
}

// Eight samples of one channel, given as two halves, scaled and rounded: the
// fused multiply-add rounds once, the exact product plus the constant, which
// is what the separate exact product and add give. The low 32 bits of each
// sum come out in the order 0 1 4 5 | 2 3 6 7.
KORVEL_AVX2_INLINE __m256 avx2Rounded(__m128 low, __m128 high) noexcept
{
    const __m256d scale = _mm256_set1_pd(double(int16Scale));
    const __m256d magic = _mm256_set1_pd(int16RoundingConstant);
    const __m256d lo = _mm256_fmadd_pd(_mm256_cvtps_pd(low), scale, magic);
    const __m256d hi = _mm256_fmadd_pd(_mm256_cvtps_pd(high), scale, magic);
    return _mm256_shuffle_ps(_mm256_castpd_ps(lo), _mm256_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
}

KORVEL_AVX2 void avx2Int16FromChannels(const float* first, const float* second, void* out, int32_t frames) noexcept
{
    auto* bytes = static_cast<unsigned char*>(out);
    // Within each 128-bit half the pack gives p p p p q q q q; this puts each
    // frame's two samples side by side.
    const __m256i pairUp = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                            0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i beyond = _mm256_set1_epi32(int32_t(beyondTwo));
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256 left = _mm256_loadu_ps(first + i);
        __m256 right = _mm256_loadu_ps(second + i);
        __m256 p, q;
        if (_mm256_testz_si256(_mm256_or_si256(_mm256_castps_si256(left), _mm256_castps_si256(right)), beyond)) {
            // Widened straight from memory: the loads fold into the
            // conversions, which spares the shuffle unit two extracts.
            p = avx2Rounded(_mm_loadu_ps(first + i), _mm_loadu_ps(first + i + 4));
            q = avx2Rounded(_mm_loadu_ps(second + i), _mm_loadu_ps(second + i + 4));
        } else {
            left = avx2Limited(left);
            right = avx2Limited(right);
            p = avx2Rounded(_mm256_castps256_ps128(left), _mm256_extractf128_ps(left, 1));
            q = avx2Rounded(_mm256_castps256_ps128(right), _mm256_extractf128_ps(right, 1));
        }
        // Halves: frames 0 1 4 5 and 2 3 6 7; as 64-bit quarters
        // (0 1)(4 5)(2 3)(6 7), put back in order below.
        const __m256i packed = _mm256_packs_epi32(_mm256_castps_si256(p), _mm256_castps_si256(q));
        const __m256i pairs = _mm256_shuffle_epi8(packed, pairUp);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + 4 * i),
                            _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    _mm256_zeroupper();
    sse2Int16FromChannels(first + i, second + i, bytes + 4 * i, frames - i);
}

KORVEL_AVX2 void avx2ChannelsFromInt16(const void* in, float* first, float* second, int32_t frames) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    const __m256 step = _mm256_set1_ps(int16Step);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 4 * i));
        const __m256i left = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
        const __m256i right = _mm256_srai_epi32(v, 16);
        _mm256_storeu_ps(first + i, _mm256_mul_ps(_mm256_cvtepi32_ps(left), step));
        _mm256_storeu_ps(second + i, _mm256_mul_ps(_mm256_cvtepi32_ps(right), step));
    }
    _mm256_zeroupper();
    sse2ChannelsFromInt16(bytes + 4 * i, first + i, second + i, frames - i);
}

KORVEL_AVX2 void avx2Interleave(const float* first, const float* second, void* out, int32_t frames) noexcept
{
    auto* bytes = static_cast<unsigned char*>(out);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256 left = _mm256_loadu_ps(first + i);
        const __m256 right = _mm256_loadu_ps(second + i);
        const __m256 lo = _mm256_unpacklo_ps(left, right);  // frames 0 1 | 4 5
        const __m256 hi = _mm256_unpackhi_ps(left, right);  // frames 2 3 | 6 7
        _mm256_storeu_ps(reinterpret_cast<float*>(bytes + 8 * i), _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(reinterpret_cast<float*>(bytes + 8 * i + 32), _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    _mm256_zeroupper();
    sse2Interleave(first + i, second + i, bytes + 8 * i, frames - i);
}

KORVEL_AVX2 void avx2Deinterleave(const void* in, float* first, float* second, int32_t frames) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(bytes + 8 * i));       // frames 0-3
        const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(bytes + 8 * i + 32));  // frames 4-7
        // In-lane picks give 0 1 4 5 | 2 3 6 7; the 64-bit permute restores
        // the order.
        const __m256 p = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 q = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(first + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(p), _MM_SHUFFLE(3, 1, 2, 0))));
        _mm256_storeu_ps(second + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(q), _MM_SHUFFLE(3, 1, 2, 0))));
    }
    _mm256_zeroupper();
    sse2Deinterleave(bytes + 8 * i, first + i, second + i, frames - i);
}

// ---- choosing ---------------------------------------------------------------

__attribute__((target("xsave"))) uint64_t savedRegisterState() noexcept
{
    return _xgetbv(0);
}

// AVX2 needs the processor's AVX, AVX2 and FMA, and an operating system that
// saves the SSE and AVX register state (XCR0 bits 1 and 2) across switches;
// without the latter the upper halves would be lost at the next preemption.
bool avx2Usable() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool osSaves = ecx & bit_OSXSAVE;
    if (!osSaves || !(ecx & bit_AVX) || !(ecx & bit_FMA)) return false;
    if ((savedRegisterState() & 0x6) != 0x6) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ebx & bit_AVX2;
}

const SampleKernels scalarSet = {"scalar", scalarInt16FromChannels, scalarChannelsFromInt16, scalarInterleave,
                                 scalarDeinterleave};
const SampleKernels sse2Set = {"SSE2", sse2Int16FromChannels, sse2ChannelsFromInt16, sse2Interleave,
                               sse2Deinterleave};
const SampleKernels avx2Set = {"AVX2", avx2Int16FromChannels, avx2ChannelsFromInt16, avx2Interleave,
                               avx2Deinterleave};

}  // namespace

const SampleKernels& scalarSampleKernels() noexcept
{
    return scalarSet;
}

const SampleKernels& sse2SampleKernels() noexcept
{
    return sse2Set;
}

const SampleKernels* avx2SampleKernels() noexcept
{
    static const bool usable = avx2Usable();
    return usable ? &avx2Set : nullptr;
}

const SampleKernels& sampleKernels() noexcept
{
    static const SampleKernels& chosen = avx2SampleKernels() ? avx2Set : sse2Set;
    return chosen;
}
