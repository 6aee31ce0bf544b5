// The reload cycle as hosts run it: load Korvel.dll, enumerate both kinds,
// host an effect of each kind, process blocks, open an editor, play on a
// device, release everything and free the DLL, a hundred times. After each
// cycle the module must be unmapped; the process's handles, threads and
// memory stay flat; a sink or callback given to an earlier load is never
// called again, and each load starts with the module's initial settings.
#include "Host.h"

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
__declspec(dllimport) unsigned long __stdcall GetTickCount();
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) void* __stdcall CreateEventA(void* attributes, int manual, int initial, const char* name);
__declspec(dllimport) void* __stdcall CreateToolhelp32Snapshot(unsigned long flags, unsigned long process);
__declspec(dllimport) int __stdcall Thread32First(void* snapshot, void* entry);
__declspec(dllimport) int __stdcall Thread32Next(void* snapshot, void* entry);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) int __stdcall K32GetProcessMemoryInfo(void* process, void* counters, unsigned long size);
__declspec(dllimport) void* __stdcall CreateWindowExA(unsigned long exStyle, const char* className, const char* name,
                                                      unsigned long style, int x, int y, int width, int height,
                                                      void* parent, void* menu, void* instance, void* param);
__declspec(dllimport) int __stdcall DestroyWindow(void* window);
__declspec(dllimport) int __stdcall PeekMessageA(void* message, void* window, unsigned int first, unsigned int last,
                                                 unsigned int remove);
__declspec(dllimport) int __stdcall TranslateMessage(const void* message);
__declspec(dllimport) long __stdcall DispatchMessageA(const void* message);
}

namespace {

typedef decltype(sizeof 0) size;

const int cycles = 100;
const int warmUpCycles = 10;
const int32 frames = 256;
void* const currentProcess = reinterpret_cast<void*>(static_cast<decltype(sizeof 0)>(-1));

class CountingSink : public LogSink {
public:
    void logLine(const char*) override { ++lines; }
    volatile long lines = 0;
};

class CountingCallback : public AudioCallback {
public:
    void fillBlock(void* buffer, int32 n) override
    {
        short* out = static_cast<short*>(buffer);
        for (int32 i = 0; i < 2 * n; ++i) out[i] = 0;
        calls = calls + 1;
    }
    volatile long calls = 0;
};

CountingSink sinks[cycles];
long sinkLinesAfter[cycles];
CountingCallback callbacks[cycles];
long callbackCallsAfter[cycles];

struct Counts {
    size nextHandle;      // the handle a new object gets
    unsigned long threads;
    size committedBytes;  // private memory committed
};

// Wine: GetProcessHandleCount answers 0 and PrivateUsage is 0. Handles are
// counted by the slot the next one takes: Wine gives out the lowest free
// slot, so one handle leaked per cycle moves it up for good. Memory is the
// commit charge, PagefileUsage.
Counts countsNow()
{
    Counts c = {0, 0, 0};
    void* probe = CreateEventA(nullptr, 1, 0, nullptr);
    c.nextHandle = reinterpret_cast<size>(probe);
    if (probe) CloseHandle(probe);
    // THREADENTRY32: seven 32-bit fields.
    unsigned long entry[7] = {sizeof entry};
    void* snapshot = CreateToolhelp32Snapshot(4 /* TH32CS_SNAPTHREAD */, 0);
    if (snapshot && snapshot != currentProcess) {
        for (int ok = Thread32First(snapshot, entry); ok; ok = Thread32Next(snapshot, entry))
            if (entry[3] == GetCurrentProcessId()) ++c.threads;
        CloseHandle(snapshot);
    }
    // PROCESS_MEMORY_COUNTERS: a 32-bit size and count, then eight sizes;
    // PagefileUsage is the seventh.
    struct {
        unsigned long cb;
        unsigned long pageFaults;
        size values[8];
    } memory = {sizeof memory};
    if (K32GetProcessMemoryInfo(currentProcess, &memory, sizeof memory)) c.committedBytes = memory.values[6];
    return c;
}

void pump(unsigned long ms)
{
    struct {
        void* window;
        unsigned int message;
        decltype(sizeof 0) wParam;
        decltype(sizeof 0) lParam;
        unsigned long time;
        long x, y;
        unsigned long reserved[4];  // room for what newer systems add
    } message;
    unsigned long start = GetTickCount();
    do {
        while (PeekMessageA(&message, nullptr, 0, 0, 1 /* PM_REMOVE */)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

int32 find(PluginEnumerator* e, const char* name)
{
    for (int32 i = 0; i < e->count(); ++i)
        if (sameText(e->entryName(i), name)) return i;
    return -1;
}

float in[2][frames];
float out[2][frames];

bool processes(PluginBase* p)
{
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < frames; ++i) {
            in[c][i] = float((i * 7 + c * 3) % 64) / 128.0f - 0.25f;
            out[c][i] = -9.0f;
        }
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    p->processBlock(inputs, outputs, 0);
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < frames; ++i)
            if (out[c][i] == -9.0f) return false;
    return true;
}

// Nothing given to an earlier load hears from the module again.
bool earlierLoadsSilent(int cycle)
{
    for (int i = 0; i < cycle; ++i)
        if (sinks[i].lines != sinkLinesAfter[i] || callbacks[i].calls != callbackCallsAfter[i]) return false;
    return true;
}

void oneCycle(int cycle)
{
    void* module = LoadLibraryA("Korvel.dll");
    EXPECT_THAT(module != nullptr);
    if (!module) return;
    typedef ComponentFactory* (__cdecl * GetFactory)();
    GetFactory get = reinterpret_cast<GetFactory>(GetProcAddress(module, "GetQelFactory"));
    ComponentFactory* factory = get ? get() : nullptr;
    EXPECT_THAT(factory != nullptr);
    if (!factory) return;
    const bool giveSink = cycle % 2 == 0;

    PluginEnumerator* filters = factory->newFilterEnumerator();
    PluginEnumerator* dmos = factory->newDmoEnumerator();
    if (giveSink) dmos->setLogSink(&sinks[cycle]);
    EXPECT_THAT(filters->enumerate(44100, frames) == 1);
    EXPECT_THAT(dmos->enumerate(44100, frames) == 1);
    EXPECT_THAT(sinks[cycle].lines == (giveSink ? 4 : 0));

    PluginBase* filter = filters->createPlugin(uint32(find(filters, "Korvel Test Float Stereo")));
    PluginBase* dmo = dmos->createPlugin(uint32(find(dmos, "Korvel Test Parameters")));
    EXPECT_THAT(filter != nullptr && dmo != nullptr);
    for (int b = 0; b < 4; ++b) {
        if (filter) EXPECT_THAT(processes(filter));
        if (dmo) EXPECT_THAT(processes(dmo));
    }

    if (dmo) {
        EXPECT_THAT(dmo->prepareEditor() == 1);
        int32 left = 0, top = 0, width = 0, height = 0;
        dmo->editorRect(&left, &top, &width, &height);
        EXPECT_THAT(width > 0 && height > 0);
        void* window = CreateWindowExA(0, "STATIC", "host", 0x00CF0000 /* WS_OVERLAPPEDWINDOW, not shown */, 0, 0,
                                       width + 40, height + 60, nullptr, nullptr, nullptr, nullptr);
        EXPECT_THAT(window != nullptr);
        EXPECT_THAT(dmo->openEditor(window) == 1);
        // Now and then long enough for the editor's timer to fire.
        pump(cycle % 10 == 0 ? 150 : 10);
        // Either way round: the editor closed first, or the host's window
        // destroyed with the editor in it.
        if (cycle % 3 == 0) {
            DestroyWindow(window);
            dmo->closeEditor();
        } else {
            dmo->closeEditor();
            DestroyWindow(window);
        }
    }

    OutputDevice* device = factory->newOutputDevice();
    EXPECT_THAT(device != nullptr);
    if (device) {
        EXPECT_THAT(device->outputBufferSize() == 768);
        device->setOutputBufferSize(1024);
        EXPECT_THAT(device->enumerate() == 1);
        if (giveSink) device->setAudioCallback(&callbacks[cycle]);
        EXPECT_THAT(device->open(-1) == 1);
        if (giveSink)
            EXPECT_THAT(waitForCount(callbacks[cycle].calls, 5));
        else
            Sleep(30);
        device->close();
        device->release();
    }

    // Released in the orders hosts use: some through release, some through
    // the destructor slot, the factory before the objects it made.
    factory->release();
    if (filter) delete filter;
    if (dmo) dmo->release();
    filters->release();
    delete dmos;

    EXPECT_THAT(FreeLibrary(module) != 0);
    EXPECT_THAT(GetModuleHandleA("Korvel.dll") == nullptr);
    // A window, timer or thread of the module left behind would run its code
    // now, in memory that is no longer there.
    pump(10);

    sinkLinesAfter[cycle] = sinks[cycle].lines;
    callbackCallsAfter[cycle] = callbacks[cycle].calls;
    EXPECT_THAT(earlierLoadsSilent(cycle));
}

void sayCounts(const char* when, const Counts& c)
{
    say("compat host: ");
    say(when);
    say(": next handle ");
    sayNumber(long(c.nextHandle));
    say(", ");
    sayNumber(long(c.threads));
    say(" threads, ");
    sayNumber(long(c.committedBytes / 1024));
    say(" KB committed\n");
}

}  // namespace

// Expects Korvel.dll not to be loaded when it starts.
void checkReloading()
{
    EXPECT_THAT(GetModuleHandleA("Korvel.dll") == nullptr);
    Counts warm = {0, 0, 0};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        oneCycle(cycle);
        if (cycle + 1 == warmUpCycles) warm = countsNow();
    }
    Counts end = countsNow();
    sayCounts("after the warm-up cycles", warm);
    sayCounts("after the last cycle", end);
    // Flat after the platform's first-use allocations: a leak of one handle,
    // thread or graph per cycle would show ninety times over. (The runtime
    // linked into the module leaves a few kilobytes per load: the memory
    // bound is for what the module itself holds.)
    EXPECT_THAT(end.nextHandle <= warm.nextHandle + 4 * 16);
    EXPECT_THAT(end.threads <= warm.threads + 2);
    EXPECT_THAT(end.committedBytes <= warm.committedBytes + 8 * 1024 * 1024);
}
