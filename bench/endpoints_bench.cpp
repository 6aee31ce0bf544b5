// The target endpoint's copy-out per host block, against a plain copy of the
// same bytes measured in the same run; and a whole delivery from the source
// endpoint to the target in the platform's filter graph.
#include "bench/BenchHarness.h"
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "module/ModuleSettings.h"
#include "support/ComPtr.h"
#include "support/WaveFormat.h"

#include <dshow.h>
#include <mmreg.h>
#include <cstring>

namespace {

// The subtype is PCM for both kinds; float or 16-bit is told by the WAVEFORMATEX that pcmFormat
// fills in. The format block belongs to the returned media type, so a caller frees nothing.
CMediaType streamType(bool useFloat)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = pcmFormat(2, 44100, useFloat ? 32 : 16, useFloat);
    return type;
}

}  // namespace

int main()
{
    CoInitialize(nullptr);
    const int frames = moduleSettings().blockSize;
    const size_t count = static_cast<size_t>(frames);
    std::vector<float> left(count), right(count), plain(count * 2);

    std::printf("endpoint copy-out, %d frames a block (median ns per block)\n", frames);
    for (bool useFloat : {false, true}) {
        // Two channels of 4 or 2 bytes a sample: 256 frames make 2048 bytes as float and 1024 as
        // 16-bit.
        const long bytes = 2L * frames * (useFloat ? 4 : 2);
        ComPtr<IMemAllocator> allocator;
        if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                    allocator.putVoid()))) {
            std::printf("no memory allocator\n");
            return 1;
        }
        // One buffer the size of a block is enough, because the one sample taken below is reused
        // for all the timed calls. The order of the fields is count, size, alignment, prefix.
        ALLOCATOR_PROPERTIES wanted = {1, bytes, 1, 0}, granted = {};
        allocator->SetProperties(&wanted, &granted);
        // The platform's allocator hands out samples only once it is committed, so this has to
        // come before GetBuffer.
        allocator->Commit();
        ComPtr<IMediaSample> sample;
        allocator->GetBuffer(sample.put(), nullptr, nullptr, 0);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (long n = 0; n < bytes; ++n) data[n] = BYTE(n * 7);
        sample->SetActualDataLength(bytes);

        EndpointFilter target("HN-Target Filter", 1);
        EndpointInputPin& pin = *target.inputPin();
        pin.setStreamFormat(streamType(useFloat));
        float* cursor[2];
        double receive = medianNanoseconds([&] {
            // Receive is given fresh positions and a zero byte count in each timed call, so each
            // copy starts at the beginning of left and right, which have room for one block and no
            // more.
            cursor[0] = left.data();
            cursor[1] = right.data();
            pin.channelCursor = cursor;
            pin.receivedBytes = 0;
            pin.Receive(sample.get());
        }, 15, 2000);
        double copy = medianNanoseconds([&] { std::memcpy(plain.data(), data, size_t(bytes)); }, 15, 2000);
        std::printf("  %-14s Receive %8.0f   memcpy of the block %8.0f   ratio %5.2f\n",
                    useFloat ? "float stereo" : "16-bit stereo", receive, copy, receive / copy);
        // The pin must not keep a pointer to cursor, which ends with this pass of the loop.
        pin.channelCursor = nullptr;
        // The sample goes back before Decommit, so the allocator has no buffer still out when it
        // gives up its memory.
        sample.reset();
        allocator->Decommit();
    }

    // Source to target through the graph's connection: Deliver of the
    // standing sample, against the copy-out alone.
    {
        ComPtr<IFilterGraph> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.putVoid());
        EndpointFilter source("HN-Source Filter", 0);
        EndpointFilter target("HN-Target Filter", 1);
        source.outputPin()->setStreamFormat(streamType(true));
        source.outputPin()->setBufferSize(2 * frames * 4);
        target.inputPin()->setStreamFormat(streamType(true));
        graph->AddFilter(&source, L"Halvanto Source");
        graph->AddFilter(&target, L"Halvanto Target");
        // The target runs first, so it is ready when its upstream neighbour starts. A failure at
        // one step skips the ones after it.
        if (FAILED(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), nullptr)) || FAILED(target.Run(0))
            || FAILED(source.Run(0))) {
            std::printf("graph could not be built\n");
            return 1;
        }
        EndpointOutputPin& out = *source.outputPin();
        EndpointInputPin& in = *target.inputPin();
        float* cursor[2];
        auto arm = [&] {
            cursor[0] = left.data();
            cursor[1] = right.data();
            in.channelCursor = cursor;
            in.receivedBytes = 0;
        };
        // Both timings include arm() and use the source pin's current sample, so their difference
        // is what the way through Deliver adds to a direct call of Receive.
        double deliver = medianNanoseconds([&] { arm(); out.Deliver(out.currentSample); }, 15, 2000);
        double receive = medianNanoseconds([&] { arm(); in.Receive(out.currentSample); }, 15, 2000);
        std::printf("  float stereo   Deliver %8.0f   Receive alone %8.0f        ratio %5.2f\n", deliver, receive,
                    deliver / receive);
        in.channelCursor = nullptr;
        source.Stop();
        target.Stop();
        // The filters are locals that die before graph does, so the graph has to let go of them
        // here.
        graph->RemoveFilter(&source);
        graph->RemoveFilter(&target);
    }
    CoUninitialize();
    return 0;
}
