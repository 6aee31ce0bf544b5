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

// A body and its baseline timed in turns, round by round, so that both meet
// the same moment of a shared machine's load: the medians of each and of the
// per-round ratio (subject / baseline), which holds steadier than the ratio
// of the two medians when other work comes and goes.
struct PairedTiming {
    double baseline = 0;
    double subject = 0;
    double ratio = 0;
};

template <class Baseline, class Subject>
PairedTiming pairedMedians(Baseline&& baseline, Subject&& subject, int rounds = 31, int inner = 100)
{
    std::vector<double> base, body, ratios;
    for (int r = 0; r < rounds; ++r) {
        double start = nowNanoseconds();
        for (int i = 0; i < inner; ++i) baseline();
        double middle = nowNanoseconds();
        for (int i = 0; i < inner; ++i) subject();
        double end = nowNanoseconds();
        base.push_back((middle - start) / inner);
        body.push_back((end - middle) / inner);
        ratios.push_back((end - middle) / (middle - start));
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(base), median(body), median(ratios)};
}

// Instruction counts, repeatable whatever else the machine runs: under
// callgrind (`scripts/bench.sh --count NAME`, collection off at the start)
// this counts only what `calls` calls of body execute, ours and the
// platform's alike, and dumps them under the label; the script prints
// instructions per call. Without callgrind's header, or outside callgrind,
// it runs nothing.
#if defined(KORVEL_CALLGRIND)
#include <callgrind.h>
#endif

template <class Body>
void countInstructions(const char* label, Body&& body, int calls = 1000)
{
#if defined(KORVEL_CALLGRIND)
    for (int i = 0; i < 10; ++i) body();  // warm, uncounted
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < calls; ++i) body();
    CALLGRIND_TOGGLE_COLLECT;
    char name[160];
    std::snprintf(name, sizeof name, "%s/%d", label, calls);
    CALLGRIND_DUMP_STATS_AT(name);
#else
    (void)label;
    (void)body;
    (void)calls;
#endif
}
