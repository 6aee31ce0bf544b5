// The player of the recording tests: a host that loads Korvel.dll, opens an
// output device and plays a running frame counter, so that the recording of
// the sink can show every frame arrived, in order.
//   output_player play SECONDS [--buffer FRAMES] [--device NAME]
//   output_player resize SECONDS   (changes the buffer size while playing)
//   output_player stall SECONDS [--stall-ms MS]  (the host is late once,
//                                  by 150 ms unless told otherwise)
// SECONDS is an amount of the pattern, counted in frames filled, not in wall
// time: a busy machine gives the recording as much pattern as a quiet one.
// After the pattern the player fills a second of silence before it closes,
// so the whole pattern has left the ring and the platform's buffers when
// the device stops. What the checker needs to know it prints as lines of
// its own: "last frame N", "provoked LO HI" (a stall or a renegotiation
// whose resumption is by design somewhere in frames LO..HI) and, with
// --inner (the module's inner classes instead of the DLL, so the renderer
// can be asked), "underrun at frame F" for every underrun the renderer
// counted, F being the first frame of the block it then wrote, and under
// it what the renderer saw then (how far the play cursor had moved since
// it was last looked at, in how long, past how much queued). Whatever
// the mode it prints "queue N ms" (what the ring queues ahead of the
// cursor) for each buffer size it plays with, and "held off at frame F for
// N ms" for every time its own process was kept from running: a watch
// thread at the worker's priority asks for 1 ms sleeps, and a wake 10 ms
// or more late is noted with the frame the host was filling then. That is
// the machine's doing, where the sound server may lose what came late and
// where a short queue may run dry with no fault of Korvel's.
#include "tests/support/TestHost.h"

#include "module/ModuleApp.h"
#include "output/DirectSoundRenderer.h"
#include "output/OutputDevice.h"
#include "output/RingArithmetic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t rate = 44100;

// Frame n (from 1): left = low 14 bits + 1, right = next 14 bits + 1, so no
// frame of the pattern is silence. After lastFrame: silence.
class FrameCounter : public AudioCallback {
public:
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        noteUnderruns();
        int16_t* out = static_cast<int16_t*>(buffer);
        uint32_t first = next.load();
        for (KorvelInt i = 0; i < frames; ++i) {
            uint32_t n = first + uint32_t(i);
            bool pattern = n <= lastFrame;
            out[2 * i] = pattern ? int16_t((n & 0x3FFF) + 1) : 0;
            out[2 * i + 1] = pattern ? int16_t(((n >> 14) & 0x3FFF) + 1) : 0;
        }
        blockFirst = first;
        next.store(first + uint32_t(frames));
        long call = calls.fetch_add(1) + 1;
        // Late once, half way through the pattern: an underrun.
        if (stallAtCall && call == stallAtCall) Sleep(stallMs);
    }

    // The renderer counts an underrun while it writes a block, on this
    // thread, between two fills: the block written then is the one filled
    // last, and the recording resumes with its first frame. Underruns
    // counted before the first look are given the first block.
    void noteUnderruns()
    {
        DirectSoundRenderer* r = renderer.load();
        if (r != watched) {
            watched = r;
            seenUnderruns = 0;
        }
        if (!r) return;
        DirectSoundRenderer::RingState state = r->ringState();
        for (; seenUnderruns < state.underruns; ++seenUnderruns)
            if (underrunCount < maxUnderruns) underrunRecords[underrunCount++] = {blockFirst, state.lastUnderrun};
    }
    // The renderer to ask (its count runs from its creation, at open), or
    // none; read by the worker at its next fill.
    void watch(DirectSoundRenderer* r) { renderer.store(r); }

    long stallAtCall = 0;
    DWORD stallMs = 150;
    uint32_t lastFrame = 0;
    std::atomic<uint32_t> next{1};
    std::atomic<long> calls{0};
    static constexpr int maxUnderruns = 64;
    struct UnderrunRecord {
        uint32_t frame;
        DirectSoundRenderer::RingState::Underrun seen;
    };
    UnderrunRecord underrunRecords[maxUnderruns] = {};
    int underrunCount = 0;

private:
    std::atomic<DirectSoundRenderer*> renderer{nullptr};
    DirectSoundRenderer* watched = nullptr;  // the worker's own
    uint32_t seenUnderruns = 0;
    uint32_t blockFirst = 1;
};

// Waits until the worker has filled up to frame `frame`. Fills are paced by
// the device, so this is a wait in the stream's time, however busy the
// machine.
void waitForFrame(const FrameCounter& counter, uint32_t frame)
{
    while (counter.next.load() <= frame) Sleep(5);
}

// Notes the times the process was held off, from open to close.
class HeldOffWatch {
public:
    explicit HeldOffWatch(const FrameCounter& counter) : counter(counter) {}
    ~HeldOffWatch() { stop(); }
    bool start()
    {
        thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        return thread != nullptr;
    }
    void stop()
    {
        if (!thread) return;
        stopping.store(true);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    // After stop.
    void print() const
    {
        double longest = 0;
        for (int i = 0; i < count; ++i) {
            std::printf("held off at frame %lu for %.0f ms\n", (unsigned long)records[i].frame, records[i].ms);
            if (records[i].ms > longest) longest = records[i].ms;
        }
        std::printf("held off %d time(s), longest %.0f ms\n", count, longest);
    }

private:
    static DWORD WINAPI run(void* self)
    {
        static_cast<HeldOffWatch*>(self)->watch();
        return 0;
    }
    void watch()
    {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        while (!stopping.load()) {
            QueryPerformanceCounter(&before);
            Sleep(1);
            QueryPerformanceCounter(&after);
            double ms = double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart) - 1.0;
            if (ms >= lateMs && count < maxRecords) records[count++] = Record{counter.next.load(), ms};
        }
    }

    static constexpr double lateMs = 10;
    static constexpr int maxRecords = 1024;
    struct Record {
        uint32_t frame;
        double ms;
    };
    const FrameCounter& counter;
    HANDLE thread = nullptr;
    std::atomic<bool> stopping{false};
    Record records[maxRecords] = {};
    int count = 0;  // the watch thread's own until it is stopped
};

// What the ring queues ahead of the cursor at an output buffer size.
void printQueue(KorvelInt bufferSize)
{
    double frames = double(ring::bufferCount(int32_t(bufferSize)) * ring::chunkBytesRequested / ring::bytesPerFrame);
    std::printf("queue %.0f ms\n", frames * 1000.0 / rate);
}

int fail(const char* what)
{
    std::fprintf(stderr, "player: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return fail("usage: output_player play|resize SECONDS [--buffer FRAMES] [--device NAME]");
    const char* mode = argv[1];
    double seconds = std::atof(argv[2]);
    int buffer = 0;
    int stallMs = 150;
    const char* deviceName = nullptr;
    bool inner = false;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--inner")) inner = true;
        if (i + 1 >= argc) break;
        if (!std::strcmp(argv[i], "--buffer")) buffer = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--stall-ms")) stallMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--device")) deviceName = argv[++i];
    }

    LoadedModule korvel;
    OutputDevice* device = nullptr;
    KorvelOutputDevice* innerDevice = nullptr;
    if (inner) {
        ModuleApp::initInstance();
        device = innerDevice = new KorvelOutputDevice();
    } else {
        if (!korvel.loaded()) return fail("Korvel.dll not loaded");
        ComponentFactory* factory = korvel.newFactory();
        if (!factory) return fail("no factory");
        device = factory->newOutputDevice();
        factory->release();
    }
    if (!device) return fail("no output device");

    device->enumerate();
    for (int i = 0; i < device->count(); ++i) std::printf("device %d: %s\n", i, device->deviceName(i));
    int index = deviceName ? device->findByName(deviceName) : -1;
    if (deviceName && index < 0) return fail("device not found");
    if (buffer) device->setOutputBufferSize(buffer);

    FrameCounter counter;
    uint32_t pattern = uint32_t(seconds * rate);
    counter.lastFrame = pattern;
    // Half way through the pattern, in whole blocks of 256 frames.
    if (!std::strcmp(mode, "stall")) counter.stallAtCall = long(pattern / 2 / 256);
    counter.stallMs = DWORD(stallMs);
    device->setAudioCallback(&counter);
    HeldOffWatch heldOff(counter);
    if (!heldOff.start()) return fail("no watch thread");
    if (!device->open(index)) return fail("open failed");
    std::printf("playing on %s, buffer %d frames\n", device->deviceName(device->currentIndex()),
                int(device->outputBufferSize()));
    printQueue(device->outputBufferSize());
    std::printf("last frame %lu\n", (unsigned long)pattern);
    if (counter.stallAtCall) {
        // The late block is written once the host returns, right where the
        // stream resumes: the ring played all it held, nothing is lost.
        unsigned long late = (unsigned long)(counter.stallAtCall - 1) * 256 + 1;
        std::printf("provoked %lu %lu 0\n", late, late);
    }
    if (innerDevice) {
        counter.watch(static_cast<DirectSoundRenderer*>(innerDevice->currentRenderer()));
        std::printf("underruns watched\n");
    }
    std::fflush(stdout);

    if (!std::strcmp(mode, "resize")) {
        // Each renegotiation drops what the old ring still held; the new
        // graph starts with the next frame the host fills.
        const int sizes[] = {4096, 1536, 3072};
        uint32_t step = pattern / 4;
        uint32_t at = 0;
        for (int size : sizes) {
            at += step;
            waitForFrame(counter, at);
            unsigned long before = counter.next.load();
            device->setOutputBufferSize(size);
            unsigned long after = counter.next.load();
            std::printf("buffer now %d frames\nprovoked %lu %lu\n", int(device->outputBufferSize()), before, after);
            printQueue(device->outputBufferSize());
            std::fflush(stdout);
        }
    }
    waitForFrame(counter, pattern + rate);
    device->close();
    heldOff.stop();
    std::printf("%lu blocks filled, %lu frames\n", (unsigned long)counter.calls.load(),
                (unsigned long)counter.next.load() - 1);
    heldOff.print();
    // The worker has gone with the graph: its records are complete.
    auto ms = [](uint32_t bytes) { return double(bytes) * 1000.0 / (double(rate) * ring::bytesPerFrame); };
    for (int i = 0; i < counter.underrunCount; ++i) {
        const FrameCounter::UnderrunRecord& u = counter.underrunRecords[i];
        std::printf("underrun at frame %lu\n", (unsigned long)u.frame);
        std::printf("  the cursor moved %.1f ms in %.1f ms, past %.1f ms queued; %.1f ms since the write before; "
                    "the write cursor %.1f ms ahead\n",
                    ms(u.seen.cursorTravel), ms(u.seen.sinceLook), ms(u.seen.queuedAhead), ms(u.seen.sinceWrite),
                    ms(u.seen.deviceAhead));
    }
    device->setAudioCallback(nullptr);
    device->release();
    return 0;
}
