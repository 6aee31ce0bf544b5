// The kernels on the sample path: a host's two float channels to and from
// the interleaved stream layouts that run through an effect. Each comes in
// three sets that give the same bits for every input: the scalar definition,
// SSE2 (the build's baseline) and AVX2, which sampleKernels() picks at run
// time when both the processor and the operating system support it.
//
// The kernels touch only the buffers they are given, allocate nothing and
// take no lock; any thread may call them. The interleaved side may sit at any
// byte address (a media sample's buffer need not be aligned); the channel
// side at any float address. Nothing is read or written beyond `frames`.
#pragma once

#include <cstdint>

struct SampleKernels {
    const char* name;
    // Two channels to interleaved signed 16-bit pairs (first, second), each
    // sample int16FromFloat: rounded to nearest, halves to even, clamped;
    // NaN gives 0.
    void (*int16FromChannels)(const float* first, const float* second, void* out, int32_t frames) noexcept;
    // Interleaved signed 16-bit pairs back to two channels, each sample
    // floatFromInt16.
    void (*channelsFromInt16)(const void* in, float* first, float* second, int32_t frames) noexcept;
    // Two channels to interleaved float pairs, bit for bit (NaN payloads
    // included).
    void (*interleave)(const float* first, const float* second, void* out, int32_t frames) noexcept;
    // Interleaved float pairs back to two channels, bit for bit.
    void (*deinterleave)(const void* in, float* first, float* second, int32_t frames) noexcept;
};

// The definition the others are held to.
const SampleKernels& scalarSampleKernels() noexcept;
const SampleKernels& sse2SampleKernels() noexcept;
// Null when the processor lacks AVX2 or FMA, or the operating system does
// not save the 256-bit registers across thread switches.
const SampleKernels* avx2SampleKernels() noexcept;
// The fastest set this machine runs, chosen once.
const SampleKernels& sampleKernels() noexcept;
