// One host block through a hosted effect, in the same run as its baselines:
//   (a) processBlock through the DirectShow pass-through filter, float stereo
//   (b) processBlock through the pass-through DMO in the platform's wrapper
//   (c) the same DMO driven directly by a minimal host of its own
//       (ProcessInput / ProcessOutput with the same conversions)
//   (d) memcpy of the block's bytes (two channels of float)
// and, to show where the time goes, (e) processBlock into a filter that
// takes the sample and delivers nothing (the module's own path: conversion,
// Deliver, Receive), and (f) one GetBuffer and Release on the platform's
// memory allocator, which every effect that delivers downstream pays once a
// block for the target pin's buffer
// at 64, 256, 1024 and 4096 frames (the conversion kernels alone are
// sample_kernels_bench's); then what the heap sees over 100,000 blocks:
// its busy blocks before and after (HeapWalk) and the allocation calls made
// on the processing thread meanwhile (counted at every module's imports).
// Then where one block's time goes at 64 and 256 frames: Korvel's own
// steps against the effect's side (for the DMO, the platform's wrapper).
// Needs the test effects registered (run it in the test prefix).
#include "bench/BenchHarness.h"
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "fixtures/HostingFixtures.h"
#include "hosting/HostedPlugin.h"
#include "hosting/PluginCreation.h"
#include "hosting/SampleConversion.h"
#include "module/ModuleSettings.h"
#include "support/ComPtr.h"
#include "support/SampleKernels.h"
#include "support/WaveFormat.h"

#include <windows.h>
#include <dshow.h>
#include <mediaobj.h>
#include <mmreg.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fx = hostingfixtures;

namespace {

// ---- allocation counting -------------------------------------------------

DWORD countedThread = 0;
volatile LONG allocationCalls = 0;

// Every thunk passes through here. The thunks stay in place once set, so countedThread is the
// switch: zero matches no running thread and turns counting off, and the id heapReport puts there
// limits it to the thread that runs the blocks.
void countCall()
{
    if (GetCurrentThreadId() == countedThread) InterlockedIncrement(&allocationCalls);
}

using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using TaskAllocFn = LPVOID(WINAPI*)(SIZE_T);
using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);

// Where the thunks forward to. hookAllocations fills each pointer through Hook::real with the
// address found in the first matching import, before it sends any import to the thunk, so a thunk
// in use has a target. A name that no module imports leaves its pointer null and its thunk
// unreached.
HeapAllocFn realHeapAlloc, realRtlAllocateHeap;
HeapReAllocFn realHeapReAlloc, realRtlReAllocateHeap;
TaskAllocFn realCoTaskMemAlloc;
MallocFn realMalloc;
CallocFn realCalloc;
ReallocFn realRealloc;

// Callers enter these straight from their import slots, so signature and calling convention have
// to match the real function's exactly. One allocation may count more than once: a malloc that
// reaches HeapAlloc through a patched import adds two. The figure is calls, not blocks.
LPVOID WINAPI countedHeapAlloc(HANDLE h, DWORD f, SIZE_T n) { countCall(); return realHeapAlloc(h, f, n); }
LPVOID WINAPI countedRtlAllocateHeap(HANDLE h, DWORD f, SIZE_T n) { countCall(); return realRtlAllocateHeap(h, f, n); }
LPVOID WINAPI countedHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { countCall(); return realHeapReAlloc(h, f, p, n); }
LPVOID WINAPI countedRtlReAllocateHeap(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { countCall(); return realRtlReAllocateHeap(h, f, p, n); }
LPVOID WINAPI countedCoTaskMemAlloc(SIZE_T n) { countCall(); return realCoTaskMemAlloc(n); }
void* __cdecl countedMalloc(size_t n) { countCall(); return realMalloc(n); }
void* __cdecl countedCalloc(size_t a, size_t b) { countCall(); return realCalloc(a, b); }
void* __cdecl countedRealloc(void* p, size_t n) { countCall(); return realRealloc(p, n); }

// One function to count: its name as import tables spell it, the pointer that keeps its real
// address, and the thunk to put in its place.
struct Hook {
    const char* name;
    void** real;
    void* counted;
};
Hook hooks[] = {
    {"HeapAlloc", reinterpret_cast<void**>(&realHeapAlloc), reinterpret_cast<void*>(&countedHeapAlloc)},
    {"RtlAllocateHeap", reinterpret_cast<void**>(&realRtlAllocateHeap), reinterpret_cast<void*>(&countedRtlAllocateHeap)},
    {"HeapReAlloc", reinterpret_cast<void**>(&realHeapReAlloc), reinterpret_cast<void*>(&countedHeapReAlloc)},
    {"RtlReAllocateHeap", reinterpret_cast<void**>(&realRtlReAllocateHeap), reinterpret_cast<void*>(&countedRtlReAllocateHeap)},
    {"CoTaskMemAlloc", reinterpret_cast<void**>(&realCoTaskMemAlloc), reinterpret_cast<void*>(&countedCoTaskMemAlloc)},
    {"malloc", reinterpret_cast<void**>(&realMalloc), reinterpret_cast<void*>(&countedMalloc)},
    {"calloc", reinterpret_cast<void**>(&realCalloc), reinterpret_cast<void*>(&countedCalloc)},
    {"realloc", reinterpret_cast<void**>(&realRealloc), reinterpret_cast<void*>(&countedRealloc)},
};

// Points every import of the functions above, in every loaded module, at a
// counting thunk. An import that resolves elsewhere than the first one seen
// for its name is left alone (and counted as skipped).
void hookAllocations(int& patched, int& skipped)
{
    HMODULE modules[512];
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return;
    for (DWORD m = 0; m < needed / sizeof(HMODULE); ++m) {
        BYTE* base = reinterpret_cast<BYTE*>(modules[m]);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE) continue;
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!dir.VirtualAddress) continue;
        for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
            // The two tables run side by side: the first keeps the imported names, the second
            // holds the addresses the loader filled in. Without the first there is nothing to
            // match a name against.
            if (!desc->OriginalFirstThunk) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                for (Hook& hook : hooks) {
                    if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0) continue;
                    void* current = reinterpret_cast<void*>(slots->u1.Function);
                    // A slot that already holds the thunk is done. Taken further, it would differ
                    // from the real address and be counted as skipped.
                    if (current == hook.counted) break;
                    // The first address seen for a name becomes the real one, and a thunk can
                    // forward to one function alone. If two C runtimes each supply malloc, modules
                    // bound to the second keep their own import; sent through the thunk, they
                    // would get memory from one runtime and free it in the other.
                    if (!*hook.real) *hook.real = current;
                    if (*hook.real != current) {
                        ++skipped;
                        break;
                    }
                    DWORD old;
                    // Import slots are often on read-only pages, so the page is opened for the
                    // write and then given its former protection back. A refused change leaves the
                    // slot as it was and counts as neither patched nor skipped.
                    if (VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old)) {
                        slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.counted);
                        VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
                        ++patched;
                    }
                    break;
                }
            }
        }
    }
}

struct HeapTotals {
    size_t blocks = 0;
    size_t bytes = 0;
};

// Adds up the busy entries of the process's heaps, so that growth shows whether it is in the
// default heap or in one a library made for itself. heapReport compares two such totals, one from
// each side of its run.
HeapTotals heapTotals()
{
    HeapTotals totals;
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        // The lock keeps other threads from changing the heap in mid-walk. A heap that cannot be
        // locked is missing from the totals.
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                ++totals.blocks;
                totals.bytes += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return totals;
}

// ---- a minimal host of its own for the DMO ---------------------------------

// A buffer the host owns outright; the DMO's references are not counted.
class FixedBuffer final : public IMediaBuffer {
public:
    explicit FixedBuffer(DWORD size) : storage(size) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IMediaBuffer) {
            *out = static_cast<IMediaBuffer*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, neither of them zero: DirectDmoHost holds the buffers as members, so their
    // lifetime is its own and no Release can end it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetLength(DWORD n) override
    {
        // A length beyond the storage is refused and the former length kept, so a reader that goes
        // by length stays within the storage.
        if (n > storage.size()) return E_INVALIDARG;
        length = n;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* n) override
    {
        *n = DWORD(storage.size());
        return S_OK;
    }
    STDMETHODIMP GetBufferAndLength(BYTE** data, DWORD* n) override
    {
        if (data) *data = storage.data();
        if (n) *n = length;
        return S_OK;
    }
    BYTE* data() { return storage.data(); }
    DWORD length = 0;

private:
    std::vector<BYTE> storage;
};

// Drives the pass-through DMO without DirectShow: the constructor creates and configures it,
// process() converts to 16-bit, runs it and converts back, and processOnly() is the middle step,
// which is also timed alone. Check ready() first, since both process calls use dmo without a test
// for null.
class DirectDmoHost {
public:
    // The input buffer holds one block exactly, at 4 bytes for a stereo 16-bit frame. The output
    // has 65536 bytes whatever the block; the largest here, 4096 frames, comes to 16384.
    explicit DirectDmoHost(int32_t frames) : frames(frames), in(DWORD(frames) * 4), out(65536)
    {
        CoCreateInstance(fx::passThroughDmo, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, dmo.putVoid());
        if (!dmo) return;
        WAVEFORMATEX wave = pcmFormat(2, 44100, 16);
        DMO_MEDIA_TYPE type = {};
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = 4;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof wave;
        type.pbFormat = reinterpret_cast<BYTE*>(&wave);
        // The types are set before the streaming resources are asked for, and the DMO is dropped
        // at the first refusal, which is what ready() reports.
        if (FAILED(dmo->SetInputType(0, &type, 0)) || FAILED(dmo->SetOutputType(0, &type, 0)) ||
            FAILED(dmo->AllocateStreamingResources()))
            dmo.reset();
    }
    bool ready() const { return bool(dmo); }

    // The same conversions as the module's endpoints, both ways.
    void process(const float* const* input, float** output)
    {
        fillSample(input, frames, 0, 2, in.data(), frames * 4);
        processOnly();
        // The frame count comes from what the DMO wrote, not from frames: 1024 bytes give 256
        // frames, and no output gives 0.
        sampleKernels().channelsFromInt16(out.data(), output[0], output[1], int32_t(out.length / 4));
    }

    // The DMO's own part of a block: one buffer in, one buffer out.
    void processOnly()
    {
        // Both buffers are used again for each block, so their lengths are set anew: the input
        // full, the output empty. A length left from the former block would otherwise pass for
        // fresh output.
        in.length = DWORD(frames) * 4;
        dmo->ProcessInput(0, &in, 0, 0, 0);
        out.length = 0;
        DMO_OUTPUT_DATA_BUFFER result = {&out, 0, 0, 0};
        DWORD status = 0;
        dmo->ProcessOutput(0, 1, &result, &status);
    }

private:
    int32_t frames;
    ComPtr<IMediaObject> dmo;
    FixedBuffer in, out;
};

// ---- the host side of a block ----------------------------------------------

struct Block {
    explicit Block(int32_t frames) : frames(frames)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(frames);
            out[c].resize(frames);
            // A sine at 0.9 of full scale stays clear of clipping in the 16-bit paths, and the
            // second channel runs at twice the rate of the first, so the two hold different
            // samples.
            for (int32_t i = 0; i < frames; ++i) in[c][i] = 0.9f * std::sin(0.01f * float(i) * float(c + 1));
        }
    }
    // processBlock advances the output positions; each block starts over.
    void process(PluginBase* plugin)
    {
        float* input[2] = {in[0].data(), in[1].data()};
        float* output[2] = {out[0].data(), out[1].data()};
        plugin->processBlock(input, output, 0);
    }
    int32_t frames;
    std::vector<float> in[2], out[2];
};

// What a 16-bit stream between host and effect gives back.
float quantised(float x)
{
    // Uses the module's own two conversions, so the checks on (b) and (c) can compare floats for
    // equality and need no tolerance.
    return floatFromInt16(int16FromFloat(x));
}

// The class id travels as text in the entry, so it is written out here first. The cast is
// unchecked and relies on createHostedPlugin making a HostedPlugin; a null result stays null. The
// caller gives the plug-in back with destroy().
HostedPlugin* makePlugin(const CLSID& clsid, bool isDmo)
{
    wchar_t wide[40];
    StringFromGUID2(clsid, wide, 40);
    PluginEntry entry;
    entry.displayName = "bench";
    entry.clsidText = narrowFromWide(wide);
    entry.isDmo = isDmo ? 1 : 0;
    return static_cast<HostedPlugin*>(createHostedPlugin(entry));
}

// Each block size gets its own graph, put in the shared settings before its plug-ins are made and
// after those of the former size were destroyed, so no measured block runs in a graph that carries
// filters of an earlier size.
void freshGraph()
{
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid());
    moduleSettings().moduleGraph = graph;
}

// Looks at the heap use of body in two ways: a walk before and after shows what stayed allocated,
// and the counter shows allocations that were freed again and leave both walks equal.
// hookAllocations has to run first, or the count stays at zero.
template <class Body>
void heapReport(const char* name, Body&& body)
{
    // First-use allocations fall in these 1000 calls, ahead of the first walk, and do not show as
    // growth.
    for (int i = 0; i < 1000; ++i) body();  // warm
    HeapTotals before = heapTotals();
    allocationCalls = 0;
    // Counting starts last and ends first, so neither the heap walks nor the printing is in the
    // count.
    countedThread = GetCurrentThreadId();
    for (int i = 0; i < 100000; ++i) body();
    countedThread = 0;
    LONG calls = allocationCalls;
    HeapTotals after = heapTotals();
    std::printf("  %-34s allocation calls %ld; heap busy blocks %zu -> %zu, bytes %zu -> %zu\n", name, long(calls),
                before.blocks, after.blocks, before.bytes, after.bytes);
}

// Korvel's own steps of one block, each timed alone on the plug-in's own
// objects, and the whole block.
struct Profile {
    const char* kind = "";
    int32_t frames = 0;
    // A zero means not measured: dmoAlone for a plug-in without a DMO, receive and sample when no
    // allocator or sample could be had. main then leaves that time in the rest of the block.
    double whole = 0, fill = 0, receive = 0, sample = 0, dmoAlone = 0;
};

// Times the whole block first, then its steps one by one on the plug-in's own pins, so each step
// has the buffers and format of a real block. direct is null for an effect that is not a DMO.
Profile profileBlock(const char* kind, int32_t frames, HostedPlugin* plugin, Block& block, DirectDmoHost* direct)
{
    Profile p;
    p.kind = kind;
    p.frames = frames;
    p.whole = medianNanoseconds([&] { block.process(plugin); }, 31);
    EndpointOutputPin* sourcePin = plugin->sourceEndpoint()->outputPin();
    EndpointInputPin* targetPin = plugin->targetEndpoint()->inputPin();
    const float* input[2] = {block.in[0].data(), block.in[1].data()};
    p.fill = medianNanoseconds([&] {
        fillSample(input, frames, sourcePin->isFloat, sourcePin->channelCount, sourcePin->currentBuffer,
                   sourcePin->currentSize);
    }, 31);
    // The allocator the effect's output pin takes its samples from: the one
    // it told the target pin about.
    ComPtr<IMemAllocator> allocator;
    if (SUCCEEDED(targetPin->GetAllocator(allocator.put()))) {
        p.sample = medianNanoseconds([&] {
            IMediaSample* sample = nullptr;
            // Release puts the sample back in the allocator, so the next call finds one free and
            // does not wait.
            if (SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) sample->Release();
        }, 31);
        ComPtr<IMediaSample> sample;
        if (SUCCEEDED(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0))) {
            const long bytes = frames * (targetPin->isFloat ? 8 : 4);
            // A stereo frame is 8 bytes as float and 4 as 16-bit, so 256 frames make 2048 or 1024
            // bytes. The minimum holds the length to what the sample can store.
            sample->SetActualDataLength(std::min(bytes, sample->GetSize()));
            float* cursor[2];
            p.receive = medianNanoseconds([&] {
                cursor[0] = block.out[0].data();
                cursor[1] = block.out[1].data();
                targetPin->channelCursor = cursor;
                targetPin->receivedBytes = 0;
                targetPin->Receive(sample.get());
            }, 31);
            targetPin->channelCursor = nullptr;
        }
    }
    if (direct) p.dmoAlone = medianNanoseconds([&] { direct->processOnly(); }, 31);
    return p;
}

}  // namespace

// The same steps as the tables below, counted in instructions per call
// (scripts/bench.sh --count process_block_bench).
int countSteps()
{
    for (int32_t frames : {64, 256}) {
        moduleSettings().blockSize = frames;
        freshGraph();
        HostedPlugin* dsp = makePlugin(fx::floatStereo, false);
        HostedPlugin* dmo = makePlugin(fx::passThroughDmo, true);
        DirectDmoHost direct(frames);
        if (!dsp || !dmo || !direct.ready()) return 1;
        Block block(frames);
        char label[64];
        auto count = [&](const char* step, auto&& body) {
            std::snprintf(label, sizeof label, "%d %s", frames, step);
            countInstructions(label, body);
        };
        const float* input[2] = {block.in[0].data(), block.in[1].data()};
        count("(a) DSP processBlock", [&] { block.process(dsp); });
        count("(b) DMO processBlock", [&] { block.process(dmo); });
        count("(c) DMO direct", [&] {
            float* output[2] = {block.out[0].data(), block.out[1].data()};
            direct.process(input, output);
        });
        count("(c) DMO direct, the DMO alone", [&] { direct.processOnly(); });
        // 8 bytes a frame is the float size; the 16-bit kernels use the first half of it.
        std::vector<BYTE> stream(size_t(frames) * 8);
        count("16-bit kernels alone, there and back", [&] {
            sampleKernels().int16FromChannels(input[0], input[1], stream.data(), frames);
            sampleKernels().channelsFromInt16(stream.data(), block.out[0].data(), block.out[1].data(), frames);
        });
        count("float kernels alone, there and back", [&] {
            sampleKernels().interleave(input[0], input[1], stream.data(), frames);
            sampleKernels().deinterleave(stream.data(), block.out[0].data(), block.out[1].data(), frames);
        });
        for (HostedPlugin* plugin : {dsp, dmo}) {
            const char* kind = plugin == dsp ? "DSP" : "DMO";
            EndpointOutputPin* sourcePin = plugin->sourceEndpoint()->outputPin();
            EndpointInputPin* targetPin = plugin->targetEndpoint()->inputPin();
            char step[64];
            std::snprintf(step, sizeof step, "%s fill", kind);
            count(step, [&] {
                fillSample(input, frames, sourcePin->isFloat, sourcePin->channelCount, sourcePin->currentBuffer,
                   sourcePin->currentSize);
            });
            ComPtr<IMemAllocator> allocator;
            // Without an allocator or a sample the remaining steps of this plug-in are passed
            // over, and the loop goes on to the next one.
            if (FAILED(targetPin->GetAllocator(allocator.put()))) continue;
            std::snprintf(step, sizeof step, "%s output sample", kind);
            count(step, [&] {
                IMediaSample* sample = nullptr;
                if (SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) sample->Release();
            });
            ComPtr<IMediaSample> sample;
            if (FAILED(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0))) continue;
            sample->SetActualDataLength(std::min(long(frames * (targetPin->isFloat ? 8 : 4)), sample->GetSize()));
            float* cursor[2];
            std::snprintf(step, sizeof step, "%s copy-out", kind);
            count(step, [&] {
                cursor[0] = block.out[0].data();
                cursor[1] = block.out[1].data();
                targetPin->channelCursor = cursor;
                targetPin->receivedBytes = 0;
                targetPin->Receive(sample.get());
            });
            targetPin->channelCursor = nullptr;
        }
        // The plug-ins go before their graph does, here and at the end of each block size in main.
        destroy(static_cast<PluginBase*>(dsp));
        destroy(static_cast<PluginBase*>(dmo));
    }
    moduleSettings().moduleGraph.reset();
    return 0;
}

int main(int argc, char** argv)
{
    CoInitialize(nullptr);
    if (argc > 1 && std::strcmp(argv[1], "--count") == 0) return countSteps();
    const int32_t sizes[] = {64, 256, 1024, 4096};

    std::printf("processBlock, median ns per block (31 rounds of 100 blocks, each path in turns with its baseline;\n"
                "the ratios are medians of the per-round ratios)\n");
    // Two kinds of effect at two sizes, 64 and 256 frames, fill the four places. Letting more
    // sizes through the test on frames below needs a larger array.
    Profile profiles[4];
    int profileCount = 0;
    std::printf("%6s %10s %10s %10s %10s %8s %8s %10s %10s\n", "frames", "(a) DSP", "(b) DMO", "(c) direct",
                "(d) memcpy", "a/d", "b/c", "(e) own", "(f) alloc");
    ComPtr<IMemAllocator> allocator;
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.putVoid());
    if (!allocator) return 1;
    ALLOCATOR_PROPERTIES wanted = {2, 65536, 1, 0}, granted = {};
    allocator->SetProperties(&wanted, &granted);
    allocator->Commit();
    for (int32_t frames : sizes) {
        // processBlock is passed no frame count, so the block size reaches the plug-ins through
        // the settings, set before they are made.
        moduleSettings().blockSize = frames;
        freshGraph();
        HostedPlugin* dsp = makePlugin(fx::floatStereo, false);
        HostedPlugin* dmo = makePlugin(fx::passThroughDmo, true);
        HostedPlugin* swallow = makePlugin(fx::swallowsSamples, false);
        DirectDmoHost direct(frames);
        if (!dsp || !dmo || !swallow || !direct.ready()) {
            std::printf("the test effects are not installed here\n");
            return 1;
        }
        Block block(frames);
        // Each path gives the block back before it is timed.
        bool right = true;
        block.process(dsp);
        // The float path must give the first channel back bit for bit. The 16-bit paths are
        // checked at the last frame of the second channel, where a block that came up short would
        // show.
        right = right && std::memcmp(block.out[0].data(), block.in[0].data(), size_t(frames) * 4) == 0;
        block.process(dmo);
        right = right && block.out[1][frames - 1] == quantised(block.in[1][frames - 1]);
        {
            // (b) has just left the right values in this channel. Cleared, it cannot pass for the
            // output of a direct host that wrote nothing.
            std::fill(block.out[1].begin(), block.out[1].end(), 0.0f);
            float* output[2] = {block.out[0].data(), block.out[1].data()};
            const float* input[2] = {block.in[0].data(), block.in[1].data()};
            direct.process(input, output);
            right = right && block.out[1][frames - 1] == quantised(block.in[1][frames - 1]);
        }
        if (!right) std::printf("(a wrong block at %d frames)\n", frames);
        // Each path in turns with its baseline: (a) with (d), (b) with (c).
        const size_t channelBytes = size_t(frames) * 4;
        // pairedMedians takes the baseline first and the subject second; the ratio is subject over
        // baseline, so 2.00 under a/d means the effect takes twice as long as the copy.
        const PairedTiming ad = pairedMedians([&] {
            std::memcpy(block.out[0].data(), block.in[0].data(), channelBytes);
            std::memcpy(block.out[1].data(), block.in[1].data(), channelBytes);
        }, [&] { block.process(dsp); });
        const PairedTiming bc = pairedMedians([&] {
            float* output[2] = {block.out[0].data(), block.out[1].data()};
            const float* input[2] = {block.in[0].data(), block.in[1].data()};
            direct.process(input, output);
        }, [&] { block.process(dmo); });
        double e = medianNanoseconds([&] { block.process(swallow); });
        double f = medianNanoseconds([&] {
            IMediaSample* sample = nullptr;
            if (SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) sample->Release();
        });
        std::printf("%6d %10.0f %10.0f %10.0f %10.0f %8.2f %8.2f %10.0f %10.0f\n", frames, ad.subject, bc.subject,
                    bc.baseline, ad.baseline, ad.ratio, bc.ratio, e, f);
        if (frames <= 256) {
            profiles[profileCount++] = profileBlock("DSP", frames, dsp, block, nullptr);
            profiles[profileCount++] = profileBlock("DMO", frames, dmo, block, &direct);
        }
        destroy(static_cast<PluginBase*>(swallow));
        destroy(static_cast<PluginBase*>(dsp));
        destroy(static_cast<PluginBase*>(dmo));
    }

    std::printf("\nwhere one block goes, median ns: Korvel's own steps timed alone on the plug-in's own objects\n"
                "(the fill of the standing sample, the target pin's copy-out, the output sample the effect takes\n"
                "from the target pin's allocator and gives back), and the rest of the block: the effect's own\n"
                "Receive, which for the DMO is the platform's wrapper filter around the DMO's own work\n");
    std::printf("%6s %5s %8s | %6s %9s %7s %7s | %8s %9s %9s\n", "frames", "kind", "block", "fill", "copy-out",
                "sample", "Korvel", "rest", "DMO alone", "wrapper");
    for (int i = 0; i < profileCount; ++i) {
        const Profile& p = profiles[i];
        const double own = p.fill + p.receive + p.sample;
        // What the three steps do not explain. With a block of 1000 ns and steps of 400 the rest
        // is 600, and a DMO that takes 150 alone leaves 450 for the wrapper. The medians come from
        // separate runs, so a difference near zero, or even below it, is noise.
        const double rest = p.whole - own;
        std::printf("%6d %5s %8.0f | %6.0f %9.0f %7.0f %7.0f | %8.0f", p.frames, p.kind, p.whole, p.fill, p.receive,
                    p.sample, own, rest);
        if (p.dmoAlone > 0)
            std::printf(" %9.0f %9.0f\n", p.dmoAlone, rest - p.dmoAlone);
        else
            std::printf("\n");
    }

    {
        const int32_t frames = 256;
        moduleSettings().blockSize = frames;
        freshGraph();
        HostedPlugin* dsp = makePlugin(fx::floatStereo, false);
        HostedPlugin* dmo = makePlugin(fx::passThroughDmo, true);
        Block block(frames);
        int patched = 0, skipped = 0;
        // Hooked after the timings, which the thunks would slow, and after both plug-ins are made,
        // so the modules loaded for them are patched too. A module loaded later would keep its own
        // imports.
        hookAllocations(patched, skipped);
        std::printf("\nheap over 100,000 blocks of %d frames (%d imports counted, %d left alone)\n", frames, patched,
                    skipped);
        heapReport("(a) DSP processBlock", [&] { block.process(dsp); });
        heapReport("(b) DMO processBlock", [&] { block.process(dmo); });
        // A known allocation per block, to show the counting sees one.
        heapReport("control: one new/delete per block", [&] {
            // The volatile pointer keeps the compiler from dropping the new and delete as a pair
            // without effect.
            char* volatile p = new char[16];
            p[0] = 1;
            delete[] p;
        });
        destroy(static_cast<PluginBase*>(dsp));
        destroy(static_cast<PluginBase*>(dmo));
    }
    allocator->Decommit();
    moduleSettings().moduleGraph.reset();
    return 0;
}
