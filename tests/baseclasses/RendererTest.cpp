// The kit's renderer against both kinds of clock it meets: this kit's own
// (woken through process memory) and the platform's system clock (woken
// through Win32 events), and across a change from one to the other while a
// sample is held.
#include "baseclasses/Streams.h"
#include "support/ComPtr.h"
#include "tests/baseclasses/KitTestSupport.h"

#include <gtest/gtest.h>
#include <dshow.h>
#include <mmreg.h>

#include <string>
#include <vector>

namespace {

constexpr REFERENCE_TIME ms = 10000;

// Records the number carried in the first byte of each sample it renders.
class RecordingRenderer final : public CBaseRenderer {
public:
    explicit RecordingRenderer(HRESULT* phr) : CBaseRenderer(GUID_NULL, "RecordingRenderer", nullptr, phr)
    {
        m_cRef = 1;  // the test's own reference
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return *type->Subtype() == MEDIASUBTYPE_PCM ? S_OK : E_INVALIDARG;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        CAutoLock hold(&recordLock);
        rendered.push_back(data[0]);
        return S_OK;
    }
    std::vector<int> renderedSoFar()
    {
        CAutoLock hold(&recordLock);
        return rendered;
    }

private:
    CCritSec recordLock;
    std::vector<int> rendered;
};

class FeedPin;

class FeedFilter final : public CBaseFilter {
public:
    FeedFilter();
    ~FeedFilter() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    CCritSec lock;
    FeedPin* pin = nullptr;
};

class FeedPin final : public PcmOutputPin {
public:
    FeedPin(FeedFilter* filter, CCritSec* lock) : PcmOutputPin("FeedPin", filter, lock, 1024) {}
};

FeedFilter::FeedFilter() : CBaseFilter("FeedFilter", nullptr, &lock, GUID_NULL)
{
    m_cRef = 1;
    pin = new FeedPin(this, &lock);
}
FeedFilter::~FeedFilter()
{
    delete pin;
}
CBasePin* FeedFilter::GetPin(int n)
{
    return n == 0 ? pin : nullptr;
}

// Delivers samples numbered 0.. with the given stream start times, one
// after the other, on a thread of its own: each Deliver returns once the
// renderer has rendered or dropped the sample.
class Feeder {
public:
    Feeder(FeedPin* pin, std::vector<REFERENCE_TIME> starts) : pin(pin), starts(std::move(starts))
    {
        thread = CreateThread(nullptr, 0, &Feeder::run, this, 0, nullptr);
    }
    ~Feeder()
    {
        if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) ADD_FAILURE() << "the feeder never finished";
        CloseHandle(thread);
    }
    bool finishedWithin(DWORD timeoutMs) { return WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI run(void* self)
    {
        auto* feeder = static_cast<Feeder*>(self);
        for (size_t i = 0; i < feeder->starts.size(); ++i) {
            IMediaSample* sample = nullptr;
            if (FAILED(feeder->pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return 1;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            data[0] = BYTE(i);
            sample->SetActualDataLength(1024);
            REFERENCE_TIME start = feeder->starts[i], end = start + ms;
            sample->SetTime(&start, &end);
            feeder->pin->Deliver(sample);
            sample->Release();
        }
        return 0;
    }

    FeedPin* pin;
    std::vector<REFERENCE_TIME> starts;
    HANDLE thread = nullptr;
};

enum class ClockKind { kit, platform };

ComPtr<IReferenceClock> makeClock(ClockKind kind)
{
    ComPtr<IReferenceClock> clock;
    if (kind == ClockKind::kit) {
        HRESULT hr = S_OK;
        auto* kit = new CBaseReferenceClock("KitClock", nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        kit->NonDelegatingQueryInterface(IID_IReferenceClock, clock.putVoid());
    } else {
        EXPECT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                   clock.putVoid()),
                  S_OK);
    }
    return clock;
}

REFERENCE_TIME now(IReferenceClock* clock)
{
    REFERENCE_TIME t = 0;
    clock->GetTime(&t);
    return t;
}

// Polls until `count` samples are rendered; false if that takes 5 s.
bool renderedReaches(RecordingRenderer& renderer, size_t count)
{
    for (int i = 0; i < 500; ++i) {
        if (renderer.renderedSoFar().size() >= count) return true;
        Sleep(10);
    }
    return false;
}

// The feed connected to a renderer on `clock`, both paused.
struct Rig {
    explicit Rig(IReferenceClock* clock)
    {
        HRESULT hr = S_OK;
        renderer = new RecordingRenderer(&hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(feed.pin->Connect(renderer->InputPin(), nullptr), S_OK);
        EXPECT_EQ(renderer->SetSyncSource(clock), S_OK);
        EXPECT_EQ(feed.Pause(), S_OK);
        renderer->Pause();
    }
    ~Rig()
    {
        renderer->Stop();
        feed.Stop();
        feed.pin->Disconnect();
        renderer->InputPin()->Disconnect();
        renderer->SetSyncSource(nullptr);
        EXPECT_EQ(renderer->Release(), 0u);
    }
    // Runs with stream time 0 at `offset` from the clock's present.
    void run(IReferenceClock* clock, REFERENCE_TIME offset)
    {
        EXPECT_EQ(renderer->Run(now(clock) + offset), S_OK);
        EXPECT_EQ(feed.Run(0), S_OK);
    }
    FeedFilter feed;
    RecordingRenderer* renderer = nullptr;
};

const char* name(ClockKind kind)
{
    return kind == ClockKind::kit ? "kit clock" : "platform clock";
}

// Runs `body` with a new clock of each kind and a rig on it.
template <typename Body>
void withEitherKindOfClock(Body body)
{
    for (ClockKind kind : {ClockKind::kit, ClockKind::platform}) {
        SCOPED_TRACE(name(kind));
        ComPtr<IReferenceClock> clock = makeClock(kind);
        ASSERT_TRUE(clock);
        Rig rig(clock.get());
        body(clock.get(), rig);
    }
}

TEST(Renderer, SamplesAreRenderedInOrderAtTheirTimesWithEitherKindOfClock)
{
    ComScope com;
    withEitherKindOfClock([](IReferenceClock* clock, Rig& rig) {
        // Sample 0 is held by the pause; the others come due 5 ms apart.
        std::vector<REFERENCE_TIME> starts;
        for (int i = 0; i < 8; ++i) starts.push_back(i * 5 * ms);
        Feeder feeder(rig.feed.pin, starts);
        FILTER_STATE state;
        EXPECT_EQ(rig.renderer->GetState(5000, &state), S_OK) << "the pause never completed";
        EXPECT_TRUE(rig.renderer->renderedSoFar().empty()) << "rendered while paused";
        REFERENCE_TIME runAt = now(clock) + 20 * ms;
        EXPECT_EQ(rig.renderer->Run(runAt), S_OK);
        EXPECT_EQ(rig.feed.Run(0), S_OK);
        EXPECT_TRUE(feeder.finishedWithin(5000));
        // The last sample is rendered no earlier than its time.
        EXPECT_GE(now(clock), runAt + 35 * ms - ms);
        EXPECT_EQ(rig.renderer->renderedSoFar(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    });
}

TEST(Renderer, AStopReleasesAThreadWaitingForASampleAnHourAwayWithEitherKindOfClock)
{
    ComScope com;
    withEitherKindOfClock([](IReferenceClock* clock, Rig& rig) {
        rig.run(clock, 0);
        Feeder feeder(rig.feed.pin, std::vector<REFERENCE_TIME>{0, 3600 * 10000000LL});  // the second an hour away
        ASSERT_TRUE(renderedReaches(*rig.renderer, 1));
        Sleep(50);  // the feeder waits for the second sample
        EXPECT_EQ(rig.renderer->Stop(), S_OK);
        EXPECT_TRUE(feeder.finishedWithin(5000)) << "the stop did not release the waiting thread";
        EXPECT_EQ(rig.renderer->renderedSoFar(), (std::vector<int>{0}));
    });
}

TEST(Renderer, ASampleHeldAcrossAChangeOfClockIsRenderedOnTheNewClock)
{
    ComScope com;
    const struct {
        ClockKind first, second;
    } cases[] = {
        {ClockKind::kit, ClockKind::platform},
        {ClockKind::platform, ClockKind::kit},
        {ClockKind::kit, ClockKind::kit},
        {ClockKind::platform, ClockKind::platform},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.first)) + " then " + name(c.second));
        ComPtr<IReferenceClock> first = makeClock(c.first), second = makeClock(c.second);
        ASSERT_TRUE(first && second);
        Rig rig(first.get());
        rig.run(first.get(), 0);
        // Two samples now, then two an hour away: the thread waits for it on
        // the first clock's kind of signal when the graph pauses.
        const REFERENCE_TIME distant = 3600 * 10000000LL;
        Feeder feeder(rig.feed.pin, std::vector<REFERENCE_TIME>{0, ms, distant, distant + ms});
        ASSERT_TRUE(renderedReaches(*rig.renderer, 2));
        Sleep(50);
        rig.renderer->Pause();
        ASSERT_EQ(rig.renderer->SetSyncSource(second.get()), S_OK);
        // On the second clock the later samples are due at once.
        EXPECT_EQ(rig.renderer->Run(now(second.get()) - distant - 10 * ms), S_OK);
        EXPECT_TRUE(renderedReaches(*rig.renderer, 4)) << "the held sample was never rendered";
        EXPECT_EQ(rig.renderer->renderedSoFar(), (std::vector<int>{0, 1, 2, 3}));
    }
}

}  // namespace
