// Output benchmark: our DirectSound renderer against the platform's own
// (CLSID_DSoundRender), both fed by our StreamingSource at the same output
// buffer size, on the first DirectSound device. Prints, per renderer:
//   - CPU time per second of audio played: under Wine every thread of the
//     process but the main one, whose only work meanwhile is this
//     program's own readings (from the Linux scheduler's per-thread count,
//     which is exact; GetProcessTimes there counts in 10 ms ticks), split
//     into Wine's audio threads (mixer, sound server's loop and timer,
//     which serve both renderers alike) and the rest (the source's worker
//     and the renderer's own threads); elsewhere the whole process;
//   - latency: audio handed to the graph but not yet played, in ms, mean
//     and maximum over the run. For the platform's renderer: the frames the
//     host has filled less the stream time of its clock. For ours, whose
//     clock runs ahead of the cursor by what the ring holds: the same
//     difference plus the bytes queued in the ring ahead of the play cursor
//     (shown on their own as "ring mean").
// Run it in the test harness (a sound server is needed); not a test.
#include "module/ModuleApp.h"
#include "module/ModuleSettings.h"
#include "output/DirectSoundRenderer.h"
#include "output/OutputDevice.h"
#include "output/StreamingSource.h"

#include <korvel/Korvel.h>

#include <windows.h>
#include <uuids.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

class FillingCallback : public AudioCallback {
public:
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        int16_t* out = static_cast<int16_t*>(buffer);
        for (KorvelInt i = 0; i < 2 * frames; ++i) out[i] = int16_t((phase += 37) & 0x0FFF);
        filled += frames;
    }
    uint32_t phase = 0;
    std::atomic<long long> filled{0};
};

std::string readWholeFile(const std::string& path)
{
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// CPU time, split by who spends it. Under Wine, GetProcessTimes counts each
// thread in 10 ms ticks, too coarse for a few seconds of audio; the Linux
// scheduler's own count (schedstat, nanoseconds per thread) is read through
// the Z: drive instead when this process can be told apart there: the only
// one whose name is ours. There the count leaves out this program's main
// thread, whose only work while measuring is the latency readings, and
// tells Wine's audio threads (the mixer, the sound server's loop and timer:
// named "wine...") from the rest (the source's worker and the renderer's
// own threads).
struct CpuTime {
    double total = 0;
    double wineAudio = -1;  // -1: not told apart
    // Times the threads other than Wine's audio threads went to sleep (each
    // one a wake-up later, the kernel's share of their CPU); -1: not counted.
    double restSleeps = -1;
};

// A thread's voluntary context switches, from its status file.
double voluntarySwitches(const std::string& status)
{
    const char* key = "voluntary_ctxt_switches:";
    size_t at = status.find(key);
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + std::strlen(key));
}

class ProcessClock {
public:
    ProcessClock()
    {
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        std::string name = module;
        name = name.substr(name.find_last_of("\\/") + 1).substr(0, 15);  // as Linux keeps it
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
        if (search == INVALID_HANDLE_VALUE) return;
        int matches = 0;
        do {
            if (found.cFileName[0] < '0' || found.cFileName[0] > '9') continue;
            std::string comm = readWholeFile(std::string("Z:\\proc\\") + found.cFileName + "\\comm");
            if (comm == name + "\n") {
                taskFolder = std::string("Z:\\proc\\") + found.cFileName + "\\task\\";
                // The main thread runs on the process's first task.
                mainTask = found.cFileName;
                ++matches;
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
        if (matches != 1) taskFolder.clear();
    }
    const char* name() const
    {
        return taskFolder.empty() ? "GetProcessTimes (whole process)" : "Linux schedstat (all but the main thread)";
    }

    // Per-thread counts now; threads that end meanwhile keep what they had.
    struct Snapshot {
        struct Task {
            double seconds;
            bool wineAudio;
            double sleeps;
        };
        std::map<std::string, Task> tasks;
        double process = 0;                                    // without per-thread counts
    };
    Snapshot now() const
    {
        Snapshot snapshot;
        if (taskFolder.empty()) {
            snapshot.process = processTimes();
            return snapshot;
        }
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((taskFolder + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return snapshot;
        do {
            std::string task = found.cFileName;
            if (task[0] == '.' || task == mainTask) continue;
            double seconds = std::atof(readWholeFile(taskFolder + task + "\\schedstat").c_str()) / 1e9;
            bool audio = readWholeFile(taskFolder + task + "\\comm").compare(0, 4, "wine") == 0;
            double sleeps = voluntarySwitches(readWholeFile(taskFolder + task + "\\status"));
            snapshot.tasks[task] = {seconds, audio, sleeps};
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return snapshot;
    }
    CpuTime between(const Snapshot& from, const Snapshot& to) const
    {
        CpuTime spent;
        if (taskFolder.empty()) {
            spent.total = to.process - from.process;
            return spent;
        }
        spent.wineAudio = 0;
        spent.restSleeps = 0;
        for (const auto& task : to.tasks) {
            auto before = from.tasks.find(task.first);
            bool seen = before != from.tasks.end();
            double seconds = task.second.seconds - (seen ? before->second.seconds : 0);
            spent.total += seconds;
            if (task.second.wineAudio)
                spent.wineAudio += seconds;
            else
                spent.restSleeps += task.second.sleeps - (seen ? before->second.sleeps : 0);
        }
        return spent;
    }

private:
    static double processTimes()
    {
        FILETIME created, exited, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        auto seconds = [](const FILETIME& t) {
            return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
        };
        return seconds(kernel) + seconds(user);
    }

    std::string taskFolder;  // empty: not found
    std::string mainTask;
};

const ProcessClock& processClock()
{
    static ProcessClock clock;
    return clock;
}

struct Figures {
    bool ok = false;
    double cpuPerAudioSecond = 0;
    double wineAudioPerAudioSecond = -1;  // -1: not told apart
    double restSleepsPerAudioSecond = -1;
    double latencyMeanMs = 0, latencyMaxMs = 0;
    double ringMeanMs = -1, ringMaxMs = -1;
};

Figures measure(const OutputDeviceEntry& entry, bool ours, double seconds)
{
    Figures figures;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.putVoid()))) return figures;
    ComPtr<IMediaControl> control = graph.query<IMediaControl>();
    ComPtr<IMediaFilter> graphFilter = graph.query<IMediaFilter>();
    ComPtr<StreamingSource> source = ComPtr<StreamingSource>::retain(new StreamingSource());
    graph->AddFilter(source.get(), L"TamStreamer");

    ComPtr<IBaseFilter> renderer;
    DirectSoundRenderer* ourRenderer = nullptr;
    if (ours) {
        HRESULT hr = S_OK;
        ourRenderer = new DirectSoundRenderer(entry, &hr);
        renderer = ComPtr<IBaseFilter>::retain(ourRenderer);
    } else if (FAILED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBaseFilter, renderer.putVoid()))) {
        return figures;
    }
    graph->AddFilter(renderer.get(), L"Renderer");
    if (graph->Render(source->GetPin(0)) != S_OK) return figures;

    FillingCallback callback;
    moduleSettings().audioCallback = &callback;
    // The renderer's clock becomes the graph's, as the graph would choose it.
    ComPtr<IReferenceClock> clock = renderer.query<IReferenceClock>();
    if (!clock) return figures;
    graphFilter->SetSyncSource(clock.get());
    control->Pause();
    OAFilterState state;
    control->GetState(2000, &state);
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    REFERENCE_TIME tStart = now + 100000;  // 10 ms from now
    long long filledAtStart = callback.filled;  // the sample held while paused
    if (FAILED(graphFilter->Run(tStart))) return figures;

    Sleep(500);  // settle
    ProcessClock::Snapshot cpuStart = processClock().now();
    long long framesStart = callback.filled;
    double latencySum = 0, ringSum = 0;
    int readings = 0;
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < DWORD(seconds * 1000)) {
        Sleep(7);
        REFERENCE_TIME t = 0;
        clock->GetTime(&t);
        double handedMs = double(callback.filled - filledAtStart + 256) * 1000.0 / 44100.0;
        double playedMs = double(t - tStart) / 10000.0;
        double latency = handedMs - playedMs;
        if (ourRenderer && ourRenderer->ring()) {
            DWORD play = 0, write = 0;
            ourRenderer->ring()->GetCurrentPosition(&play, &write);
            DirectSoundRenderer::RingState ring = ourRenderer->ringState();
            double queuedMs = double(ring::queuedBytes(ring.ringBytes, uint32_t(ring.writeOffset), play)) / 176.4;
            ringSum += queuedMs;
            if (queuedMs > figures.ringMaxMs) figures.ringMaxMs = queuedMs;
            latency += queuedMs;
        }
        latencySum += latency;
        if (latency > figures.latencyMaxMs) figures.latencyMaxMs = latency;
        ++readings;
    }
    CpuTime cpu = processClock().between(cpuStart, processClock().now());

    double audioSeconds = double(callback.filled - framesStart) / 44100.0;
    control->Stop();
    moduleSettings().audioCallback = nullptr;
    figures.ok = audioSeconds > 0 && readings > 0;
    figures.cpuPerAudioSecond = audioSeconds > 0 ? cpu.total / audioSeconds : 0;
    if (cpu.wineAudio >= 0 && audioSeconds > 0) figures.wineAudioPerAudioSecond = cpu.wineAudio / audioSeconds;
    if (cpu.restSleeps >= 0 && audioSeconds > 0) figures.restSleepsPerAudioSecond = cpu.restSleeps / audioSeconds;
    figures.latencyMeanMs = readings ? latencySum / readings : 0;
    if (ourRenderer) figures.ringMeanMs = readings ? ringSum / readings : 0;
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    // A second argument, "korvel" or "platform", runs that renderer alone
    // (to profile one of them); the ratios then are not printed.
    const std::string only = argc > 2 ? argv[2] : "";
    ModuleApp::initInstance();
    CoInitialize(nullptr);
    {
        KorvelOutputDevice* device = new KorvelOutputDevice();
        device->enumerate();
        OutputDeviceEntry entry;
        bool found = false;
        for (const OutputDeviceEntry& e : device->entries())
            if (!e.isWdm) {
                entry = e;
                found = true;
                break;
            }
        device->release();
        if (!found) {
            std::printf("no DirectSound device\n");
            return 1;
        }
        std::printf("device: %s, %.1f s per run, CPU time from %s\n", entry.name.c_str(), seconds,
                    processClock().name());
        std::printf("%-22s %6s %13s %11s %11s %8s %13s %12s %10s\n", "renderer", "buffer", "CPU ms per s", "Wine audio",
                    "the rest", "sleeps", "latency mean", "latency max", "ring mean");
        const KorvelInt sizes[] = {768, 2048};
        // The two renderers take turns, five runs each, the platform's
        // first in each round. Each figure is the median of its five, and
        // each ratio the median of the five rounds' own ratios, so that a
        // busy moment of the machine, or a slow drift of the sound server's
        // cost, does not decide a ratio.
        constexpr int rounds = 5;
        auto median = [](double* values) {
            std::sort(values, values + rounds);
            return values[rounds / 2];
        };
        auto medianOf = [&](const Figures* f, auto&& value) {
            double values[rounds];
            for (int i = 0; i < rounds; ++i) values[i] = value(f[i]);
            return median(values);
        };
        auto rest = [](const Figures& f) { return f.cpuPerAudioSecond - f.wineAudioPerAudioSecond; };
        for (KorvelInt size : sizes) {
            moduleSettings().outputBufferSize = size;
            Figures runs[2][rounds];
            for (int round = 0; round < rounds; ++round) {
                if (only != "korvel") runs[0][round] = measure(entry, false, seconds);
                if (only != "platform") runs[1][round] = measure(entry, true, seconds);
            }
            bool ok[2];
            for (int r = 0; r < 2; ++r) {
                const Figures* f = runs[r];
                ok[r] = std::all_of(f, f + rounds, [](const Figures& x) { return x.ok; });
            }
            bool split = runs[0][0].wineAudioPerAudioSecond >= 0 || runs[1][0].wineAudioPerAudioSecond >= 0;
            const char* names[2] = {"CLSID_DSoundRender", "Korvel DirectSound"};
            for (int r = 0; r < 2; ++r) {
                const Figures* f = runs[r];
                if (!ok[r]) {
                    std::printf("%-22s %6d   (did not run)\n", names[r], int(size));
                    continue;
                }
                std::printf("%-22s %6d %13.2f", names[r], int(size),
                            1000 * medianOf(f, [](const Figures& x) { return x.cpuPerAudioSecond; }));
                if (split)
                    std::printf(" %11.2f %11.2f %8.0f",
                                1000 * medianOf(f, [](const Figures& x) { return x.wineAudioPerAudioSecond; }),
                                1000 * medianOf(f, rest),
                                medianOf(f, [](const Figures& x) { return x.restSleepsPerAudioSecond; }));
                else
                    std::printf(" %11s %11s %8s", "-", "-", "-");
                std::printf(" %10.1f ms %9.1f ms", medianOf(f, [](const Figures& x) { return x.latencyMeanMs; }),
                            medianOf(f, [](const Figures& x) { return x.latencyMaxMs; }));
                if (f[0].ringMeanMs >= 0)
                    std::printf(" %7.1f ms\n", medianOf(f, [](const Figures& x) { return x.ringMeanMs; }));
                else
                    std::printf(" %10s\n", "-");
            }
            if (!ok[0] || !ok[1]) continue;
            double cpu[rounds], own[rounds], latency[rounds];
            for (int i = 0; i < rounds; ++i) {
                const Figures& platform = runs[0][i];
                const Figures& korvel = runs[1][i];
                cpu[i] = korvel.cpuPerAudioSecond / platform.cpuPerAudioSecond;
                own[i] = split ? rest(korvel) / rest(platform) : 0;
                latency[i] = korvel.latencyMeanMs / platform.latencyMeanMs;
            }
            std::printf("  ratio Korvel/platform at %d frames: CPU %.2f", int(size), median(cpu));
            if (split) std::printf(" (the rest alone %.2f)", median(own));
            std::printf(", mean latency %.2f\n", median(latency));
        }
    }
    CoUninitialize();
    return 0;
}
