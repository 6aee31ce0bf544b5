// A sample effect streaming as the module runs it: inside the platform's DMO
// wrapper filter, in a real filter graph, between the module's own source
// and target endpoint filters, one host block at a time.
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "module/ModuleSettings.h"
#include "support/ComPtr.h"
#include "support/FilterPins.h"
#include "support/WaveFormat.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <dmo.h>
#include <dmodshow.h>
#include <medparam.h>
#include <mmreg.h>
#include <uuids.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const CLSID toneClass = {0xA6A8526F, 0x9347, 0x4160, {0xA1, 0xB8, 0x1F, 0xFD, 0x27, 0xD4, 0x2E, 0x95}};
const CLSID echoClass = {0x95618A55, 0xCA62, 0x4184, {0xA5, 0x88, 0x65, 0x44, 0x2E, 0x6C, 0x52, 0x65}};
// Frames per block. At 4 bytes per 16-bit stereo frame, one block is 1024 bytes.
constexpr int block = 256;

// The one format used on both sides of the effect. The sample size of 4 is two channels of two
// bytes.
CMediaType stereo16()
{
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wave = pcmFormat(2, 44100, 16);
    type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
    type.SetSampleSize(4);
    return type;
}

// Answers the first pin of the wanted direction, or null if there is none. detach() hands its
// reference to the caller, who must adopt it.
IPin* pinOf(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    std::vector<ComPtr<IPin>> pins;
    pinsByDirection(filter, wanted, pins);
    return pins.empty() ? nullptr : pins.front().detach();
}

// The endpoint filters are plain members and are destroyed before the graph pointer, so the
// destructor takes them out of the graph first. Otherwise the graph would be left holding filters
// that no longer exist.
struct Graph {
    ComPtr<IFilterGraph> graph;
    ComPtr<IBaseFilter> effect;
    EndpointFilter source{"test source", 0};
    EndpointFilter target{"test target", 1};

    explicit Graph(const CLSID& dmo)
    {
        moduleSettings().blockSize = block;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.putVoid());
        CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, effect.putVoid());
        // A constructor cannot use ASSERT, so a failed creation leaves the pointers empty and
        // connectAndRun reports it.
        if (!graph || !effect) return;
        // The wrapper has to know its DMO before it is asked for the pins that connectAndRun
        // connects.
        effect.query<IDMOWrapperFilter>()->Init(dmo, DMOCATEGORY_AUDIO_EFFECT);
        const CMediaType type = stereo16();
        source.outputPin()->setStreamFormat(type);
        source.outputPin()->setBufferSize(block * 4);
        target.inputPin()->setStreamFormat(type);
    }
    ~Graph()
    {
        if (!graph) return;
        source.Stop();
        effect->Stop();
        target.Stop();
        graph->RemoveFilter(&source);
        graph->RemoveFilter(effect.get());
        graph->RemoveFilter(&target);
    }

    // Adds, connects and starts the three filters. The ASSERTs leave only this method, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void connectAndRun()
    {
        ASSERT_TRUE(graph && effect);
        ASSERT_EQ(graph->AddFilter(&source, L"Halvanto Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(effect.get(), L"Hosted Plugin"), S_OK);
        ASSERT_EQ(graph->AddFilter(&target, L"Halvanto Target"), S_OK);
        ComPtr<IPin> in = ComPtr<IPin>::adopt(pinOf(effect.get(), PINDIR_INPUT));
        ComPtr<IPin> out = ComPtr<IPin>::adopt(pinOf(effect.get(), PINDIR_OUTPUT));
        ASSERT_TRUE(in && out) << "the wrapper shows no pins";
        const CMediaType type = stereo16();
        // ConnectDirect puts no converter in between, so the effect has to take exactly this type
        // or the test fails here.
        ASSERT_EQ(graph->ConnectDirect(source.outputPin(), in.get(), &type), S_OK);
        ASSERT_EQ(graph->ConnectDirect(out.get(), target.inputPin(), &type), S_OK);
        // Started from the target back to the source, so that each filter is ready before the one
        // that feeds it runs.
        ASSERT_EQ(target.Run(0), S_OK);
        ASSERT_EQ(effect->Run(0), S_OK);
        ASSERT_EQ(source.Run(0), S_OK);
        // processBlock writes into this sample, so it must be there once the source runs.
        ASSERT_TRUE(source.outputPin()->currentSample);
    }

    // One block through the effect: 16-bit stereo in, floats out.
    void processBlock(const int16_t* in, float* left, float* right)
    {
        IMediaSample* sample = source.outputPin()->currentSample;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, in, block * 4);
        sample->SetActualDataLength(block * 4);
        // The target writes through these two pointers while Deliver runs. They live in this call,
        // so the pin's cursor is cleared again afterwards.
        float* cursor[2] = {left, right};
        target.inputPin()->channelCursor = cursor;
        // Reset for each block, so the check below counts this delivery alone. It expects 1024
        // bytes, the size of the 16-bit data and not of the floats written out. Checking right
        // after Deliver relies on the block having passed the whole chain by then.
        target.inputPin()->receivedBytes = 0;
        source.outputPin()->Deliver(sample);
        target.inputPin()->channelCursor = nullptr;
        EXPECT_EQ(target.inputPin()->receivedBytes, block * 4) << "not one whole block came out";
    }
};

struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

TEST(SampleStreaming, GainRunsBlockByBlockInsideTheWrapper)
{
    ComScope com;
    Graph g(toneClass);
    ASSERT_NO_FATAL_FAILURE(g.connectAndRun());
    g.effect.query<IMediaParams>()->SetParam(0, -6.0f);
    const float gain = float(std::pow(10.0, -6.0 / 20.0));
    for (int b = 0; b < 20; ++b) {
        std::vector<int16_t> in(block * 2);
        // The block number shifts the pattern, so a block delivered twice or late does not match:
        // the first sample is -32768 in block 0 and -24849 in block 1.
        for (int i = 0; i < block * 2; ++i) in[i] = int16_t((b * 7919 + i * 104729) % 65536 - 32768);
        std::vector<float> left(block), right(block);
        g.processBlock(in.data(), left.data(), right.data());
        for (int i = 0; i < block; ++i) {
            // The effect rounds to 16 bits before the target scales to float, and the expected
            // value repeats both steps: -32768 becomes -16423, then about -0.5012. It multiplies
            // by the reciprocal because a division could differ in the last bit.
            ASSERT_EQ(left[i], float(int16_t(std::floor(in[2 * i] * gain + 0.5f))) * (1.0f / 32767.0f)) << b << ":" << i;
            ASSERT_EQ(right[i], float(int16_t(std::floor(in[2 * i + 1] * gain + 0.5f))) * (1.0f / 32767.0f));
        }
    }
}

// The echo keeps its delay line across blocks: an impulse in the first block
// comes back 100 ms (4410 frames) later, inside block 17.
TEST(SampleStreaming, EchoCarriesItsDelayLineAcrossBlocks)
{
    ComScope com;
    Graph g(echoClass);
    ASSERT_NO_FATAL_FAILURE(g.connectAndRun());
    auto params = g.effect.query<IMediaParams>();
    params->SetParam(0, 100.0f);
    // No feedback, so there is a single repeat.
    params->SetParam(1, 0.0f);
    params->SetParam(2, 50.0f);
    // The blocks are written one after another, so an index is a frame of the whole run. The 20
    // blocks hold 5120 frames, enough to reach 4410, which is frame 58 of block 17.
    std::vector<float> left(block * 20), right(block * 20);
    for (int b = 0; b < 20; ++b) {
        std::vector<int16_t> in(block * 2, 0);
        if (b == 0) in[0] = 20000;
        g.processBlock(in.data(), left.data() + b * block, right.data() + b * block);
    }
    EXPECT_EQ(left[0], 10000.0f * (1.0f / 32767.0f));
    EXPECT_EQ(left[4410], 10000.0f * (1.0f / 32767.0f));
    // Silence one frame earlier shows that the delay is exact.
    EXPECT_EQ(left[4409], 0.0f);
    EXPECT_EQ(right[4410], 0.0f);
}

}  // namespace
