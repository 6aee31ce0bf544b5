// The sample kernels per host block, every set side by side (the scalar
// definition, SSE2, AVX2 where the machine has it), against memcpy of the
// block's float bytes (two channels of `frames` floats) measured in the same
// run, at 256, 1024 and 4096 frames. Each kernel and the copy are timed in
// turns; the ratio is the median of the per-round ratios.
#include "bench/BenchHarness.h"
#include "support/SampleKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

int main()
{
    std::vector<const SampleKernels*> sets = {&scalarSampleKernels(), &sse2SampleKernels()};
    if (const SampleKernels* avx2 = avx2SampleKernels()) sets.push_back(avx2);

    std::printf("sample kernels: median ns per block, and x memcpy of the block's float bytes (frames x 8)\n");
    std::printf("the module runs the %s set on this machine\n", sampleKernels().name);
    std::printf("%6s  %-22s %9s", "frames", "kernel", "memcpy");
    for (const SampleKernels* set : sets) std::printf(" %9s %6s", set->name, "x");
    std::printf("\n");

    for (int32_t frames : {256, 1024, 4096}) {
        const size_t n = size_t(frames);
        std::vector<float> first(n), second(n), backFirst(n), backSecond(n);
        for (size_t i = 0; i < n; ++i) {
            first[i] = 0.9f * std::sin(0.01f * float(i));
            second[i] = 0.9f * std::cos(0.013f * float(i));
        }
        // Interleaved side: room for float pairs, the larger layout.
        std::vector<unsigned char> stream(n * 8), plain(n * 8);
        // About 60 us a round whatever the size, so every median sees the
        // same mix of the machine's noise.
        const int inner = 16384 * 16 / frames;

        auto copy = [&] {
            std::memcpy(plain.data(), first.data(), n * 4);
            std::memcpy(plain.data() + n * 4, second.data(), n * 4);
        };

        struct Row {
            const char* name;
            decltype(&SampleKernels::interleave) toStream;      // or null
            decltype(&SampleKernels::deinterleave) fromStream;  // or null
        };
        const Row rows[] = {
            {"float -> 16-bit pairs", &SampleKernels::int16FromChannels, nullptr},
            {"16-bit pairs -> float", nullptr, &SampleKernels::channelsFromInt16},
            {"float interleave", &SampleKernels::interleave, nullptr},
            {"float de-interleave", nullptr, &SampleKernels::deinterleave},
        };
        for (const Row& row : rows) {
            std::printf("%6d  %-22s", frames, row.name);
            double copyTime = 0;
            char figures[256] = "";
            for (const SampleKernels* set : sets) {
                const PairedTiming t = pairedMedians(copy, [&] {
                    if (row.toStream)
                        (set->*row.toStream)(first.data(), second.data(), stream.data(), frames);
                    else
                        (set->*row.fromStream)(stream.data(), backFirst.data(), backSecond.data(), frames);
                }, 31, inner);
                copyTime = std::max(copyTime, t.baseline);
                size_t used = std::strlen(figures);
                std::snprintf(figures + used, sizeof figures - used, " %9.0f %6.2f", t.subject, t.ratio);
            }
            std::printf(" %9.0f%s\n", copyTime, figures);
        }
    }
    return 0;
}
