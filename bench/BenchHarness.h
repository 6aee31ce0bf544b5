// A small benchmark harness: run a body many times, report the median.
#pragma once

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <vector>

inline double nowNanoseconds()
{
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1e9 / double(frequency.QuadPart);
}

// Median nanoseconds of one call of body, over `rounds` rounds of `inner`
// calls each.
template <class Body>
double medianNanoseconds(Body&& body, int rounds = 15, int inner = 100)
{
    std::vector<double> samples;
    for (int r = 0; r < rounds; ++r) {
        double start = nowNanoseconds();
        for (int i = 0; i < inner; ++i) body();
        samples.push_back((nowNanoseconds() - start) / inner);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}
