// The DirectSound renderer and its clock, on the real DirectSound device of
// the test sink.
#include "tests/output/OutputTestSupport.h"

#include "output/DirectSoundRenderer.h"
#include "output/LockedRegion.h"
#include "output/OutputStreamFormat.h"
#include "output/RendererClock.h"
#include "output/StreamingSource.h"

#include "module/ModuleSettings.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

OutputDeviceEntry directSoundEntry()
{
    InnerDevice device = newEnumeratedDevice();
    int index = firstDirectSoundIndex(*device);
    return index >= 0 ? device->entries()[size_t(index)] : OutputDeviceEntry();
}

// A graph of our source and renderer, connected and paused: the renderer
// holds the first sample, its ring is built and nothing is written to it.
struct PausedGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<StreamingSource> source;
    ComPtr<IBaseFilter> rendererFilter;
    DirectSoundRenderer* renderer = nullptr;

    HRESULT build()
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.putVoid());
        if (FAILED(hr)) return hr;
        control = graph.query<IMediaControl>();
        source = ComPtr<StreamingSource>::retain(new StreamingSource());
        HRESULT created = S_OK;
        renderer = new DirectSoundRenderer(directSoundEntry(), &created);
        rendererFilter = ComPtr<IBaseFilter>::retain(renderer);
        if (FAILED(hr = graph->AddFilter(source.get(), L"TamStreamer"))) return hr;
        if (FAILED(hr = graph->AddFilter(rendererFilter.get(), L"Tam DSound Renderer"))) return hr;
        if (FAILED(hr = graph->Render(source->GetPin(0)))) return hr;
        hr = control->Pause();
        if (FAILED(hr)) return hr;
        FILTER_STATE state;
        return control->GetState(2000, reinterpret_cast<OAFilterState*>(&state));
    }
    ~PausedGraph()
    {
        if (control) control->Stop();
    }
};

ComPtr<IMediaSample> sampleFilledWith(DirectSoundRenderer* renderer, BYTE value)
{
    ComPtr<IMediaSample> sample;
    IMemAllocator* allocator = renderer->InputPin()->Allocator();
    if (!allocator || FAILED(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0))) return nullptr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, value, size_t(sample->GetSize()));
    sample->SetActualDataLength(sample->GetSize());
    return sample;
}

// The ring's bytes from offset on, as DirectSound holds them.
std::vector<BYTE> ringBytes(IDirectSoundBuffer* ring, DWORD offset, DWORD bytes)
{
    std::vector<BYTE> out;
    LockedRegion region;
    if (FAILED(region.lock(ring, offset, bytes))) return out;
    out.insert(out.end(), region.first(), region.first() + region.firstBytes());
    if (region.second()) out.insert(out.end(), region.second(), region.second() + region.secondBytes());
    return out;
}

// A paused graph of our source and renderer with a ring for 768 frames, COM
// ready on the test's thread and left again when the graph is gone.
class PausedRenderer : public testing::Test {
protected:
    void SetUp() override
    {
        startModuleState();
        CoInitialize(nullptr);
        moduleSettings().outputBufferSize = 768;
        paused = std::make_unique<PausedGraph>();
        ASSERT_EQ(paused->build(), S_OK);
        renderer = paused->renderer;
    }
    void TearDown() override
    {
        paused.reset();
        CoUninitialize();
    }

    std::unique_ptr<PausedGraph> paused;
    DirectSoundRenderer* renderer = nullptr;
};

// An inner device playing on the first DirectSound device with a ring for
// 768 frames. The fixture keeps the host's callback, so that it outlives the
// stream: the device is closed and the callback cleared before it goes,
// however the test ends.
class PlayingRenderer : public testing::Test {
protected:
    void TearDown() override
    {
        device->close();
        device->setAudioCallback(nullptr);
        callback.reset();
    }

    // Opens the device with a new Callback as the host's; renderer is null
    // when it did not open.
    template <class Callback = CountingCallback>
    Callback& playWith(KorvelInt bufferFrames = 768)
    {
        auto made = std::make_shared<Callback>();
        callback = made;
        open(made.get(), bufferFrames);
        return *made;
    }
    // Opens the device without a callback: it plays silence.
    void open(AudioCallback* host = nullptr, KorvelInt bufferFrames = 768)
    {
        device->setOutputBufferSize(bufferFrames);
        if (host) device->setAudioCallback(host);
        EXPECT_EQ(device->open(firstDirectSoundIndex(*device)), 1);
        renderer = static_cast<DirectSoundRenderer*>(device->currentRenderer());
    }

    // Bytes the device plays in about `ms` of wall time, by its own play
    // cursor followed round the ring in steps far shorter than the ring. A
    // busy machine's sound server may play a second in more than a second:
    // the device's pace is the cursor's, not the wall clock's.
    uint64_t bytesPlayedOver(DWORD ms)
    {
        IDirectSoundBuffer* ring = renderer->ring();
        const uint32_t ringBytes = renderer->ringState().ringBytes;
        DWORD last = 0;
        EXPECT_EQ(ring->GetCurrentPosition(&last, nullptr), DS_OK);
        uint64_t played = 0;
        for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
            Sleep(5);
            DWORD cursor = last;
            EXPECT_EQ(ring->GetCurrentPosition(&cursor, nullptr), DS_OK);
            played += (cursor + ringBytes - last) % ringBytes;
            last = cursor;
        }
        return played;
    }

    InnerDevice device = newEnumeratedDevice();
    DirectSoundRenderer* renderer = nullptr;

private:
    // Any callback type: the shared pointer deletes it as what it is.
    std::shared_ptr<void> callback;
};

TEST(DirectSoundRenderer, RefusesEveryTypeButTheExactStreamFormat)
{
    startModuleState();
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::retain(new DirectSoundRenderer(directSoundEntry(), &hr));
    auto* renderer = static_cast<DirectSoundRenderer*>(filter.get());

    WAVEFORMATEX exact = outputWaveFormat();
    struct Case {
        const char* name;
        void (*change)(CMediaType& type, WAVEFORMATEX& format);
        HRESULT expected;
    };
    const Case cases[] = {
        {"the stream format", [](CMediaType&, WAVEFORMATEX&) {}, S_OK},
        {"48000 Hz", [](CMediaType&, WAVEFORMATEX& f) { f.nSamplesPerSec = 48000; f.nAvgBytesPerSec = 192000; }, E_INVALIDARG},
        {"one channel", [](CMediaType&, WAVEFORMATEX& f) { f.nChannels = 1; f.nBlockAlign = 2; f.nAvgBytesPerSec = 88200; }, E_INVALIDARG},
        {"32-bit float",
         [](CMediaType& t, WAVEFORMATEX& f) {
             t.subtype = MEDIASUBTYPE_IEEE_FLOAT;
             f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
             f.wBitsPerSample = 32;
             f.nBlockAlign = 8;
             f.nAvgBytesPerSec = 352800;
         },
         E_INVALIDARG},
        {"one byte different", [](CMediaType&, WAVEFORMATEX& f) { f.nAvgBytesPerSec += 1; }, E_INVALIDARG},
        {"video", [](CMediaType& t, WAVEFORMATEX&) { t.majortype = MEDIATYPE_Video; }, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WAVEFORMATEX format = exact;
        CMediaType type;
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        c.change(type, format);
        type.SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format);
        EXPECT_EQ(renderer->CheckMediaType(&type), c.expected);
    }
    CMediaType longer;
    longer.majortype = MEDIATYPE_Audio;
    longer.subtype = MEDIASUBTYPE_PCM;
    longer.formattype = FORMAT_WaveFormatEx;
    BYTE block[20] = {};
    std::memcpy(block, &exact, sizeof exact);
    longer.SetFormat(block, sizeof block);
    EXPECT_EQ(renderer->CheckMediaType(&longer), E_INVALIDARG) << "a longer format block";
}

TEST(DirectSoundRenderer, AnswersForIReferenceClockWithItsOwnClock)
{
    startModuleState();
    CoInitialize(nullptr);
    {
        HRESULT hr = S_OK;
        ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::retain(new DirectSoundRenderer(directSoundEntry(), &hr));
        auto* renderer = static_cast<DirectSoundRenderer*>(filter.get());
        RendererClock* clock = renderer->rendererClock();
        ASSERT_NE(clock, nullptr);
        ULONG before = clock->AddRef() - 1;
        clock->Release();
        ComPtr<IReferenceClock> answered = filter.query<IReferenceClock>();
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered.get(), static_cast<IReferenceClock*>(clock));
        EXPECT_EQ(clock->AddRef() - 1, before + 1);
        clock->Release();

        // Unattached, the time stands still.
        REFERENCE_TIME a = 0, b = 0;
        answered->GetTime(&a);
        Sleep(20);
        EXPECT_EQ(answered->GetTime(&b), S_FALSE);
        EXPECT_EQ(a, b);
    }
    CoUninitialize();
}

TEST_F(PausedRenderer, ThePauseBuildsASilentRingSizedFromTheAllocator)
{
    DirectSoundRenderer::RingState state = renderer->ringState();
    EXPECT_EQ(state.chunkBytes, 1024);
    EXPECT_EQ(state.queueLimit, 4096);
    EXPECT_EQ(state.ringBytes, 51200u);
    EXPECT_EQ(state.writeOffset, 0);
    EXPECT_EQ(state.writeBudget, 1024);
    ASSERT_NE(renderer->ring(), nullptr);
    std::vector<BYTE> all = ringBytes(renderer->ring(), 0, 51200);
    ASSERT_EQ(all.size(), 51200u);
    EXPECT_EQ(std::count(all.begin(), all.end(), BYTE(0)), 51200);
    // Attached to its clock, which stands still while paused.
    EXPECT_EQ(renderer->rendererClock()->attachedRenderer(), renderer);
    REFERENCE_TIME a = 0, b = 0;
    renderer->rendererClock()->GetTime(&a);
    Sleep(30);
    renderer->rendererClock()->GetTime(&b);
    EXPECT_EQ(a, b);
}

TEST_F(PausedRenderer, AWriteAcrossTheEndOfTheRingFillsTwoRegions)
{
    ComPtr<IMediaSample> sample = sampleFilledWith(renderer, 0x5A);
    ASSERT_TRUE(sample);
    ASSERT_EQ(sample->GetActualDataLength(), 1024);

    DirectSoundRenderer::WriteRegions regions = renderer->writeAt(sample.get(), 50688, 1024);
    EXPECT_EQ(regions.first, 512u);
    EXPECT_EQ(regions.second, 512u);
    EXPECT_EQ(renderer->ringState().writeOffset, 512);
    EXPECT_EQ(renderer->ringState().writeBudget, 0);
    std::vector<BYTE> end = ringBytes(renderer->ring(), 50688, 512);
    std::vector<BYTE> start = ringBytes(renderer->ring(), 0, 513);
    EXPECT_EQ(std::count(end.begin(), end.end(), BYTE(0x5A)), 512);
    ASSERT_EQ(start.size(), 513u);
    EXPECT_EQ(std::count(start.begin(), start.begin() + 512, BYTE(0x5A)), 512);
    EXPECT_EQ(start[512], 0) << "wrote past the sample";

    // Budget 0: nothing is written.
    ComPtr<IMediaSample> other = sampleFilledWith(renderer, 0x33);
    ASSERT_TRUE(other);
    renderer->writeAt(other.get(), 2048, 0);
    EXPECT_EQ(renderer->ringState().writeOffset, 2048);
    std::vector<BYTE> untouched = ringBytes(renderer->ring(), 2048, 1024);
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), BYTE(0)), 1024);
}

TEST_F(PausedRenderer, TheBudgetIsOneChunkWhileLessThanTheQueueIsWaiting)
{
    // The stopped ring's cursor stands at 0.
    int32_t budget = -1;
    EXPECT_EQ(renderer->updatePlayPosition(&budget), 1);
    EXPECT_EQ(budget, 1024) << "cursor at the write offset: an empty ring";
    ComPtr<IMediaSample> sample = sampleFilledWith(renderer, 0x11);
    ASSERT_TRUE(sample);
    renderer->writeAt(sample.get(), 2048, 1024);
    EXPECT_EQ(renderer->updatePlayPosition(&budget), 1);
    EXPECT_EQ(budget, 1024) << "3072 bytes queued";
    renderer->writeAt(sample.get(), 3072, 1024);
    EXPECT_EQ(renderer->updatePlayPosition(&budget), 1);
    EXPECT_EQ(budget, 0) << "4096 bytes queued: the queue limit";
    EXPECT_EQ(renderer->ringState().writeBudget, 0);
}

TEST_F(PlayingRenderer, ARenegotiationBuildsARingOfTheNewSize)
{
    open();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->ringState().ringBytes, 51200u);
    device->setOutputBufferSize(8192);
    EXPECT_EQ(renderer->ringState().queueLimit, 33792);
    EXPECT_EQ(renderer->ringState().ringBytes, 67584u);
    device->setOutputBufferSize(768);
    EXPECT_EQ(renderer->ringState().queueLimit, 4096);
    EXPECT_EQ(renderer->ringState().ringBytes, 51200u);
}

TEST_F(PlayingRenderer, TheClockRunsInWholeTicksAtThePaceOfTheDevice)
{
    // A queue of 52 ms, which a busy machine's scheduler does not outlast:
    // a starved ring stops the clock by design, and that is not what this
    // test is about.
    playWith(2048);
    ASSERT_NE(renderer, nullptr);
    Sleep(200);
    // The graph's clock is the renderer's.
    ComPtr<IMediaFilter> graphFilter = ComPtr<IGraphBuilder>::retain(device->currentGraph()).query<IMediaFilter>();
    ComPtr<IReferenceClock> graphClock;
    ASSERT_TRUE(graphFilter);
    graphFilter->GetSyncSource(graphClock.put());
    EXPECT_EQ(graphClock.get(), static_cast<IReferenceClock*>(renderer->rendererClock()));

    const uint32_t underrunsBefore = renderer->ringState().underruns;
    CRefTime first;
    ASSERT_EQ(renderer->StreamTime(first), S_OK);
    const uint64_t playedBytes = bytesPlayedOver(1000);
    CRefTime second;
    ASSERT_EQ(renderer->StreamTime(second), S_OK);
    const uint32_t underruns = renderer->ringState().underruns - underrunsBefore;
    // Stream time moves in whole samples of 58050 units only.
    EXPECT_EQ(first.m_time % 58050, 0);
    EXPECT_EQ(second.m_time % 58050, 0);
    double streamMs = double(second.m_time - first.m_time) / 10000.0;
    double playedMs = double(playedBytes) / (renderer->waveFormat().nAvgBytesPerSec / 1000.0);
    // The clock ticks once per sample the ring takes: over a second it
    // stays within a few samples of the cursor.
    EXPECT_NEAR(streamMs, playedMs, 50.0) << "the clock does not follow the device (" << underruns
                                          << " underruns while it was read)";
}

// A host that stops answering: no sample is rendered any more, so the clock
// ticks at most once after the last one and then stands still.
class BlockingCallback : public CountingCallback {
public:
    BlockingCallback() : release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~BlockingCallback() { CloseHandle(release); }
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        if (calls >= 50) WaitForSingleObject(release, 5000);
        CountingCallback::fillBlock(buffer, frames);
    }
    HANDLE release;
};

TEST_F(PlayingRenderer, TheClockStandsStillWhileNoSampleIsRendered)
{
    BlockingCallback& callback = playWith<BlockingCallback>();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return callback.calls >= 50; }, 5000));
    Sleep(100);  // the last sample is written and its tick has happened
    CRefTime first, second;
    ASSERT_EQ(renderer->StreamTime(first), S_OK);
    Sleep(100);
    ASSERT_EQ(renderer->StreamTime(second), S_OK);
    EXPECT_EQ(second.m_time, first.m_time) << "the clock ran on without samples";
    EXPECT_LE(first.m_time, REFERENCE_TIME(51) * 58050) << "more ticks than samples rendered";
    SetEvent(callback.release);
    long calls = callback.calls;
    EXPECT_TRUE(waitUntil([&] { return callback.calls > calls + 20; }, 3000)) << "the stream did not go on";
}

TEST_F(PlayingRenderer, TheClockNeverReadsARendererThatIsGone)
{
    open();
    ASSERT_NE(renderer, nullptr);
    RendererClock* clock = renderer->rendererClock();
    clock->AddRef();
    Sleep(50);
    EXPECT_EQ(clock->attachedRenderer(), renderer);
    device->close();  // the renderer goes; we still hold its clock
    EXPECT_EQ(clock->attachedRenderer(), nullptr);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_TRUE(SUCCEEDED(clock->GetTime(&a)));
    Sleep(20);
    clock->GetTime(&b);
    EXPECT_EQ(a, b);
    clock->Release();
}

// A host that is late once: the renderer notices the cursor overtook it
// and writes on right ahead of the cursor; the stream goes on.
class LateOnceCallback : public CountingCallback {
public:
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        if (calls == 100) Sleep(150);
        CountingCallback::fillBlock(buffer, frames);
    }
};

TEST_F(PlayingRenderer, AnUnderrunIsDetectedAndPlaybackGoesOn)
{
    LateOnceCallback& callback = playWith<LateOnceCallback>();
    ASSERT_NE(renderer, nullptr);
    // The start may count one already (the device's first mix runs ahead of
    // what is written); the late block must count another.
    ASSERT_TRUE(waitUntil([&] { return callback.calls > 60; }, 5000));
    uint32_t before = renderer->ringState().underruns;
    ASSERT_TRUE(waitUntil([&] { return callback.calls > 110; }, 5000));
    EXPECT_GT(renderer->ringState().underruns, before);
    long calls = callback.calls;
    const uint64_t played = bytesPlayedOver(300);
    long asked = callback.calls - calls;
    // Still at the device's pace: a block asked for each one the cursor
    // played (about 172 a second), give or take the queue and a block in
    // flight.
    EXPECT_GT(asked, 0) << "playback did not go on";
    EXPECT_NEAR(double(asked), double(played) / renderer->chunkBytes(), 8.0);
}

// A host that stalls for longer than the ring lasts: the cursor goes round
// and round, and must never come back to audio it has played. Snapshots of
// the ring taken during the stall may show played audio only just behind
// the cursor, where it is being silenced; never half a lap or more behind,
// which is where the cursor would reach it again within half a lap.
class StallingCallback : public CountingCallback {
public:
    ~StallingCallback() { CloseHandle(release); }
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        if (calls == 200) {
            stalled = true;
            WaitForSingleObject(release, 20000);
        }
        CountingCallback::fillBlock(buffer, frames);
    }
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stalled{false};
};

TEST_F(PlayingRenderer, AStallLongerThanTheRingNeverBringsBackPlayedAudio)
{
    StallingCallback& callback = playWith<StallingCallback>();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return callback.stalled.load(); }, 20000));
    // The queued audio plays out first.
    Sleep(100);
    const uint32_t ring = renderer->ringState().ringBytes;
    ASSERT_GT(ring, 0u);
    int snapshots = 0;
    uint32_t worst = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1200; Sleep(15)) {
        DWORD play = 0, write = 0;
        ASSERT_EQ(renderer->ring()->GetCurrentPosition(&play, &write), DS_OK);
        std::vector<BYTE> bytes = ringBytes(renderer->ring(), 0, ring);
        ASSERT_EQ(bytes.size(), ring);
        for (uint32_t at = 0; at < ring; ++at) {
            if (!bytes[at]) continue;
            uint32_t behind = at <= play ? play - at : ring - at + play;
            worst = std::max(worst, behind);
        }
        ++snapshots;
    }
    SetEvent(callback.release);
    EXPECT_GT(snapshots, 20);
    EXPECT_LT(worst, ring / 2) << "played audio " << worst << " bytes behind the cursor in a " << ring
                               << "-byte ring";
}

}  // namespace
