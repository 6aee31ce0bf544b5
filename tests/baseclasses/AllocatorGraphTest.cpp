// The kit's allocator where it earns its keep: the target endpoint's input
// pin offers it, an effect of another maker (the fixtures' pass-through) in
// the platform's filter graph takes its output buffers from it, block after
// block, and stopping decommits it.
#include "baseclasses/MemAllocator.h"
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "fixtures/TestTransformFilter.h"
#include "module/ModuleSettings.h"
#include "support/ComPtr.h"
#include "tests/baseclasses/KitTestSupport.h"

#include <gtest/gtest.h>
#include <dshow.h>
#include <mmreg.h>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t blockFrames = 64;

// 32-bit float stereo at 44100 Hz: two channels of 4 bytes make 8-byte frames, hence 352800 bytes
// a second. Only the format tag says the samples are floats; the subtype stays PCM.
CMediaType floatStereo()
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = {WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
    type.SetSampleSize(8);
    return type;
}

// Replaces the module-wide block size for one scope and puts the old value back, also when a
// failed ASSERT leaves the test early. In the test it is declared before the filters, so they are
// destroyed before the setting returns.
struct BlockSize {
    explicit BlockSize(int32_t frames) : saved(moduleSettings().blockSize) { moduleSettings().blockSize = frames; }
    ~BlockSize() { moduleSettings().blockSize = saved; }
    int32_t saved;
};

TEST(AllocatorGraph, TheTargetPinsAllocatorIsTheKitsAndCarriesTheEffectsOutput)
{
    // Declared first and so destroyed last, after the pointers below have released their COM
    // objects.
    ComScope com;
    BlockSize block(blockFrames);
    // Both endpoint filters are locals, not heap objects, so every reference the graph and the
    // effect take on them has to be gone before the test returns.
    EndpointFilter source("HN-Source Filter", 0);
    EndpointFilter target("HN-Target Filter", 1);
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.putVoid()),
              S_OK);
    ComPtr<IBaseFilter> effect;
    ASSERT_EQ(CoCreateInstance(CLSID_TestTransformFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               effect.putVoid()),
              S_OK)
        << "the test effects are not installed";
    ComPtr<IPin> effectIn, effectOut;
    ASSERT_EQ(effect->FindPin(L"Input", effectIn.put()), S_OK);
    ASSERT_EQ(effect->FindPin(L"Output", effectOut.put()), S_OK);
    ASSERT_EQ(graph->AddFilter(&source, L"Halvanto Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(effect.get(), L"Hosted Plugin"), S_OK);
    ASSERT_EQ(graph->AddFilter(&target, L"Halvanto Target"), S_OK);

    const CMediaType type = floatStereo();
    // 64 frames of 8 bytes, 512 bytes a block.
    const long blockBytes = blockFrames * 8;
    // Formats and buffer size are set before the pins connect, because connecting is when media
    // type and allocator are negotiated.
    source.outputPin()->setStreamFormat(type);
    source.outputPin()->setBufferSize(blockBytes);
    target.inputPin()->setStreamFormat(type);
    // Connected from upstream to downstream: a transform filter usually settles its output type
    // from its connected input.
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), effectIn.get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(effectOut.get(), target.GetPin(0), nullptr), S_OK);

    // The allocator the effect settled on with the target pin: had the
    // effect refused the pin's offer, the pin would now hold the effect's
    // own instead.
    ComPtr<IMemInputPin> transport;
    ASSERT_EQ(target.GetPin(0)->QueryInterface(IID_IMemInputPin, transport.putVoid()), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(transport->GetAllocator(allocator.put()), S_OK);
    EXPECT_NE(dynamic_cast<CMemAllocator*>(allocator.get()), nullptr);
    ALLOCATOR_PROPERTIES props = {};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    // The buffer count is used again below, to take every buffer the allocator has.
    EXPECT_GE(props.cBuffers, 1);
    EXPECT_GE(props.cbBuffer, blockBytes);

    ASSERT_EQ(effect->Run(0), S_OK);
    ASSERT_EQ(source.Run(0), S_OK);
    ASSERT_EQ(target.Run(0), S_OK);
    EndpointOutputPin& out = *source.outputPin();
    // The loop writes straight into this sample, so a null one must end the test here.
    ASSERT_NE(out.currentSample, nullptr);
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        std::vector<float> frames;
        // The values depend on the round as well as the frame, so a block left over from the round
        // before would show: frame 3 of round 2 is 0.005 and -0.012.
        for (int i = 0; i < blockFrames; ++i) {
            frames.push_back(0.001f * float(i + n));
            frames.push_back(-0.002f * float(i * n));
        }
        BYTE* data = nullptr;
        ASSERT_EQ(out.currentSample->GetPointer(&data), S_OK);
        std::memcpy(data, frames.data(), size_t(blockBytes));
        // 9.0 lies outside everything sent, so a frame the target never wrote fails the
        // comparison.
        std::vector<float> left(blockFrames, 9.0f), right(blockFrames, 9.0f);
        float* cursor[2] = {left.data(), right.data()};
        // The input pin writes the channels through this cursor. It points at arrays that live for
        // one round only, so it is set just before the delivery and cleared right after.
        target.inputPin()->channelCursor = cursor;
        target.inputPin()->receivedBytes = 0;
        // The results are checked as soon as this returns, so source, effect and target must all
        // finish the block inside the one call.
        EXPECT_EQ(out.Deliver(out.currentSample), S_OK);
        target.inputPin()->channelCursor = nullptr;
        EXPECT_EQ(target.inputPin()->receivedBytes, blockBytes);
        for (int i = 0; i < blockFrames; ++i) {
            // Frame i sits at 2i and 2i + 1 in the interleaved block. Exact equality is right
            // here, as the effect passes samples through unchanged.
            EXPECT_EQ(left[size_t(i)], frames[size_t(2 * i)]);
            EXPECT_EQ(right[size_t(i)], frames[size_t(2 * i + 1)]);
        }
        // The effect gave its output buffer back inside the block: every
        // buffer is free again, handed out without waiting.
        std::vector<IMediaSample*> taken(size_t(props.cBuffers), nullptr);
        // Without waiting, a buffer still held somewhere makes the call fail rather than hang the
        // test.
        for (IMediaSample*& sample : taken)
            EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        // Given back so that the next round finds the buffers free; an entry stays null where
        // GetBuffer failed.
        for (IMediaSample* sample : taken)
            if (sample) sample->Release();
    }

    ASSERT_EQ(effect->Stop(), S_OK);
    ASSERT_EQ(source.Stop(), S_OK);
    ASSERT_EQ(target.Stop(), S_OK);
    IMediaSample* sample = nullptr;
    // Every buffer is free at this point, so a refusal can only come from the decommit that
    // stopping caused, not from a shortage.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);

    transport.reset();  // a pin's references are its filter's
    graph->RemoveFilter(&source);
    graph->RemoveFilter(&target);
    graph->RemoveFilter(effect.get());
    // Removal disconnects the pins and drops the graph's references. A count above 2 would mean
    // something still points at a filter that is about to go out of scope.
    EXPECT_EQ(source.referenceCount(), 2);
    EXPECT_EQ(target.referenceCount(), 2);
}

}  // namespace
