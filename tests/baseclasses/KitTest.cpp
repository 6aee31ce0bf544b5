// The base-class kit on its own: a small source and sink built on it,
// connected and streamed in the platform's filter graph manager.
#include "tests/baseclasses/KitTestSupport.h"
#include "tests/support/CountingUnknown.h"
#include "baseclasses/Streams.h"
#include "fixtures/TestTransformFilter.h"
#include "support/ComPtr.h"
#include "support/WaveFormat.h"

#include <gtest/gtest.h>
#include <dshow.h>
#include <mmreg.h>
#include <string>

namespace {

// Two tiny filters of one class: a source with one output pin, a sink with
// one input pin that counts what it receives.
class KitFilter;

// The two pin constructors are only declared here and defined below KitFilter, because turning a
// KitFilter* into the CBaseFilter* their bases take needs the complete class.
class KitOutputPin : public PcmOutputPin {
public:
    KitOutputPin(KitFilter* filter, CCritSec* lock);
};

// Both counts and refusals come from this pin: it leaves the streaming rules to CBaseInputPin and
// adds only a type check and a counter.
class KitInputPin : public CBaseInputPin {
public:
    KitInputPin(KitFilter* filter, CCritSec* lock);
    // Looks at the major type alone, so audio of every subtype and format passes. S_FALSE counts
    // as a refusal; the tests with a video type rely on it, both when connecting and when a sample
    // changes its type.
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return *type->Type() == MEDIATYPE_Audio ? S_OK : S_FALSE;
    }
    // The sink proposes no types, so what a connection settles on has to come from the output
    // pin's offer.
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
    // The base class decides first. Only S_OK counts, so a sample turned away while flushing
    // (S_FALSE) or refused with an error leaves the counter as it was.
    STDMETHODIMP Receive(IMediaSample* sample) noexcept override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr == S_OK) ++received;
        return hr;
    }
    int received = 0;
};

// `pin` owns the filter's single pin; `out` or `in` points to the same object under its own type,
// and the other of the two stays null. Tests must therefore use `out` only on a source and `in`
// only on a sink.
class KitFilter : public CBaseFilter {
public:
    // The base is constructed before the member `lock`, so at that moment it may keep the address
    // but not enter the lock. Tests create these filters with new and finish with a Release() that
    // must answer 0, which gives back the count set below.
    explicit KitFilter(bool source) : CBaseFilter("KitFilter", nullptr, &lock, GUID_NULL)
    {
        m_cRef = 1;  // the test's own reference
        if (source)
            pin = out = new KitOutputPin(this, &lock);
        else
            pin = in = new KitInputPin(this, &lock);
    }
    // Deletes through `pin` only, since `in` and `out` are aliases. The body runs before the
    // members are destroyed, so the pin is gone while the lock it was given still exists.
    ~KitFilter() override { delete pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin : nullptr; }

    CCritSec lock;
    CBasePin* pin = nullptr;
    KitOutputPin* out = nullptr;
    KitInputPin* in = nullptr;
};

// The 4096 becomes the buffer size that PcmOutputPin requests in DecideBufferSize; the streaming
// test expects the same number from GetSize().
KitOutputPin::KitOutputPin(KitFilter* filter, CCritSec* lock) : PcmOutputPin("KitOut", filter, lock, 4096) {}
KitInputPin::KitInputPin(KitFilter* filter, CCritSec* lock)
    : CBaseInputPin("KitIn", filter, lock, nullptr, L"In")
{
}

TEST(Kit, SourceAndSinkConnectStreamAndStopInTheFilterGraph)
{
    // Declared first so that it is destroyed last: CoUninitialize must not run before the
    // interface pointers below are released.
    ComScope com;
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.putVoid()),
              S_OK);
    auto* source = new KitFilter(true);
    auto* sink = new KitFilter(false);
    ASSERT_EQ(graph->AddFilter(source, L"Kit Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, L"Kit Sink"), S_OK);
    // With no type given, the pins settle on what the output pin offers, 16-bit stereo PCM.
    ASSERT_EQ(graph->ConnectDirect(source->out, sink->in, nullptr), S_OK);

    ComPtr<IPin> connected;
    ASSERT_EQ(source->out->ConnectedTo(connected.put()), S_OK);
    EXPECT_EQ(connected.get(), static_cast<IPin*>(sink->in));
    // A pin's reference counts on its filter, so keeping this one would make the sink's final
    // Release() answer more than 0.
    connected.reset();
    ASSERT_NE(source->out->Allocator(), nullptr);

    // The sink starts before the source, so that it already accepts samples when the first one
    // arrives; a stopped input pin answers VFW_E_WRONG_STATE.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ComPtr<IMediaSample> sample;
    // This works only once the source is active, because an allocator hands out buffers only while
    // it is committed.
    ASSERT_EQ(source->out->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 4096);
    // The sink's Receive has run by the time Deliver returns, so its counter can be read straight
    // away.
    EXPECT_EQ(source->out->Deliver(sample.get()), S_OK);
    EXPECT_EQ(sink->in->received, 1);
    // The buffer goes back to the allocator before the filters stop and the allocator is
    // decommitted.
    sample.reset();
    EXPECT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(sink->Stop(), S_OK);

    // The pins are never disconnected explicitly: leaving the graph has to do it, as the two
    // IsConnected checks show.
    EXPECT_EQ(graph->RemoveFilter(source), S_OK);
    EXPECT_EQ(graph->RemoveFilter(sink), S_OK);
    EXPECT_FALSE(source->out->IsConnected());
    EXPECT_FALSE(sink->in->IsConnected());
    graph.reset();
    // An answer of 0 proves that neither the graph, the connection nor the stream kept a reference
    // to the filter.
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace

namespace {

// Follows one reference count through each way of copying a type. It stands at 1 for the test, 2
// with `original`, 3 with `copy`, 4 with `assigned` and 5 with `created`, then drops to 4, 2 and 1
// as they go.
TEST(KitMediaType, CopiesOwnTheirFormatBlockAndTheirPUnkReference)
{
    ComScope com;
    CountingUnknown unk;
    CMediaType original = pcmType(2);
    original.pUnk = &unk;
    unk.AddRef();  // the type's reference
    {
        CMediaType copy(original);
        EXPECT_EQ(unk.refs, 3);
        // The format block must be a separate allocation with equal contents. A shared pointer
        // would be freed once by each owner.
        EXPECT_NE(copy.Format(), original.Format());
        EXPECT_TRUE(copy == original);
        // Starts as mono so that the assignment has a format block of its own to replace, not just
        // empty fields to fill.
        CMediaType assigned = pcmType(1);
        assigned = copy;
        EXPECT_EQ(unk.refs, 4);
        EXPECT_TRUE(assigned == original);
        // Self-assignment must neither free the block it is about to copy nor change the count.
        assigned = assigned;
        EXPECT_EQ(unk.refs, 4);

        AM_MEDIA_TYPE* created = CreateMediaType(&original);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(unk.refs, 5);
        EXPECT_NE(created->pbFormat, original.pbFormat);
        EXPECT_EQ(created->cbFormat, original.cbFormat);
        DeleteMediaType(created);
        EXPECT_EQ(unk.refs, 4);
    }
    // The destructors of `copy` and `assigned` each gave back one reference, taking 4 to 2.
    EXPECT_EQ(unk.refs, 2);
    // The destructor of `original` still runs at the end of the test, so the freed block must not
    // stay in its fields; hence the checks for a null pointer and zero length.
    FreeMediaType(original);
    EXPECT_EQ(unk.refs, 1);
    EXPECT_EQ(original.pbFormat, nullptr);
    EXPECT_EQ(original.cbFormat, 0u);
}

TEST(KitMediaType, PartialTypesMatchOnWhatTheyName)
{
    const CMediaType stereo = pcmType(2);
    CMediaType any;
    CMediaType audio(&MEDIATYPE_Audio);
    CMediaType audioPcm(&MEDIATYPE_Audio);
    audioPcm.SetSubtype(&MEDIASUBTYPE_PCM);
    CMediaType audioFloat(&MEDIATYPE_Audio);
    audioFloat.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    CMediaType video(&MEDIATYPE_Video);
    const CMediaType mono = pcmType(1);
    // `partially` is what the type says of itself, `matches` is whether the full stereo type
    // satisfies it. The two are independent: audio with the float subtype is partial yet does not
    // match PCM, while mono is fully specified and fails on its format block alone.
    struct Case {
        const char* name;
        const CMediaType* partial;
        BOOL partially;
        BOOL matches;
    };
    const Case cases[] = {
        {"nothing named", &any, TRUE, TRUE},         {"major type", &audio, TRUE, TRUE},
        {"major type and subtype", &audioPcm, TRUE, TRUE}, {"another subtype", &audioFloat, TRUE, FALSE},
        {"another major type", &video, TRUE, FALSE}, {"the same whole type", &stereo, FALSE, TRUE},
        {"another format block", &mono, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.partial->IsPartiallySpecified(), c.partially);
        EXPECT_EQ(stereo.MatchesPartial(c.partial), c.matches);
    }
}

TEST(KitUnknown, AnAggregatedFilterDelegatesItsIdentityAndCount)
{
    ComScope com;
    CountingUnknown outer;
    ComPtr<IUnknown> inner;
    // Aggregation asks for the inner object's own IUnknown, nothing else.
    ComPtr<IBaseFilter> refused;
    EXPECT_EQ(CoCreateInstance(CLSID_TestTransformFilter, &outer, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               refused.putVoid()),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CoCreateInstance(CLSID_TestTransformFilter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               inner.putVoid()),
              S_OK);
    // A borrowed pointer without a reference, through which the outer object can reach the inner
    // one. It has to be cleared before `inner` is released.
    outer.inner = inner.get();
    // Holding the inner object's own IUnknown adds nothing to the outer count. If it did, the two
    // objects would keep each other alive.
    EXPECT_EQ(outer.refs, 1);

    // The inner IUnknown answers the filter's interfaces; each of those
    // counts on, and answers the identity of, the outer object.
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(outer.refs, 2);
    IUnknown* identity = nullptr;
    // Asking an inner interface for IUnknown must lead to the outer object, since COM requires one
    // identity for the whole aggregate. The reference gained is released right after the
    // comparison, so the count is 2 again.
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    // A pin's count is its filter's, so the outer object's too.
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    // The 4 is made up of the test's 1, the filter interface, the enumerator and the pin.
    EXPECT_EQ(outer.refs, 4);  // the enumerator's and the pin's
    pin->Release();
    pins->Release();
    filter->Release();
    EXPECT_EQ(outer.refs, 1);
    // Order matters: the filter's interfaces are already released, then the outer object forgets
    // the inner one, and only then does the last inner reference go.
    outer.inner = nullptr;
    inner.reset();
}

TEST(KitFilterState, PinsFollowTheFilterAndTheClockGivesStreamTime)
{
    ComScope com;
    KitFilter& source = *new KitFilter(true);
    CRefTime now;
    // Stream time is clock time less the start time, so without a clock there is nothing to
    // answer.
    EXPECT_EQ(source.StreamTime(now), VFW_E_NO_CLOCK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               clock.putVoid()),
              S_OK);
    ASSERT_EQ(source.SetSyncSource(clock.get()), S_OK);
    ComPtr<IReferenceClock> answered;
    ASSERT_EQ(source.GetSyncSource(answered.put()), S_OK);
    EXPECT_EQ(answered.get(), clock.get());
    REFERENCE_TIME start = 0;
    // Running from the clock's present time makes stream time begin near 0.
    ASSERT_EQ(clock->GetTime(&start), S_OK);
    // An unconnected pin is left alone: its missing allocator does not stop
    // the filter from running.
    ASSERT_EQ(source.Run(start), S_OK);
    FILTER_STATE state;
    EXPECT_EQ(source.GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(source.StreamTime(now), S_OK);
    EXPECT_GE(now.m_time, 0);
    // Reference time counts units of 100 ns, so the limit is 10 s. It is generous enough for a
    // slow machine, yet would catch a clock time returned without the start subtracted on a system
    // that has been up longer than that.
    EXPECT_LT(now.m_time, 10 * 10000000LL);
    EXPECT_EQ(source.Pause(), S_OK);
    EXPECT_EQ(source.GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(source.Stop(), S_OK);
    EXPECT_TRUE(source.IsStopped());
    ASSERT_EQ(source.SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(source.Release(), 0u);
}

// A pin that counts the filter's calls and answers Active as told; it is
// "connected" to a pin of another filter by hand.
class StatePin final : public CBasePin {
public:
    StatePin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, HRESULT activeResult)
        : CBasePin("StatePin", filter, lock, nullptr, name, PINDIR_OUTPUT), activeResult(activeResult)
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP BeginFlush() noexcept override { return S_OK; }
    STDMETHODIMP EndFlush() noexcept override { return S_OK; }
    // Counts before answering, so a refused activation is counted as well. The base version is not
    // called; the answer is just the one configured.
    HRESULT Active() override
    {
        ++actives;
        return activeResult;
    }
    HRESULT Inactive() override
    {
        ++inactives;
        return CBasePin::Inactive();
    }
    // Sets the connection directly, without negotiation or the peer's knowledge. The reference
    // taken here counts on the peer's filter, so that filter cannot reach 0 until this pin is
    // gone.
    void attach(IPin* peer)
    {
        m_Connected = ComPtr<IPin>::retain(peer);
    }

    HRESULT activeResult;
    int actives = 0;
    int inactives = 0;
};

class ThreePinFilter final : public CBaseFilter {
public:
    // `lock` is declared before `pins`, so it is constructed before the pins that receive its
    // address and destroyed after them.
    explicit ThreePinFilter(HRESULT secondActive)
        : CBaseFilter("ThreePinFilter", nullptr, &lock, GUID_NULL),
          pins{{this, &lock, L"First", S_OK}, {this, &lock, L"Second", secondActive}, {this, &lock, L"Third", S_OK}}
    {
        // The test keeps this filter on the stack and never releases this count, so balanced
        // AddRef and Release calls cannot bring it to 0.
        m_cRef = 1;
    }
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override { return n >= 0 && n < 3 ? &pins[n] : nullptr; }

    CCritSec lock;
    StatePin pins[3];
};

TEST(KitFilterState, APauseThatAPinRefusesLeavesNoPinActive)
{
    ComScope com;
    KitFilter& peer = *new KitFilter(false);
    {
        ThreePinFilter filter(VFW_E_NO_ALLOCATOR);
        // The filter skips unconnected pins when it changes state, so without a peer none of the
        // pins would be asked at all.
        for (StatePin& pin : filter.pins) pin.attach(peer.in);
        EXPECT_EQ(filter.Pause(), VFW_E_NO_ALLOCATOR);
        EXPECT_TRUE(filter.IsStopped());
        // The first pin went active and is taken back; the second refused,
        // the third was never asked.
        EXPECT_EQ(filter.pins[0].actives, 1);
        EXPECT_EQ(filter.pins[0].inactives, 1);
        EXPECT_EQ(filter.pins[1].inactives, 0);
        EXPECT_EQ(filter.pins[2].actives, 0);

        // Once every pin agrees, pause and stop pair up again.
        filter.pins[1].activeResult = S_OK;
        EXPECT_EQ(filter.Pause(), S_OK);
        EXPECT_EQ(filter.Stop(), S_OK);
        // Two calls for the first pin: one when the refused pause was undone, one from Stop. The
        // other two pins were deactivated only by Stop.
        EXPECT_EQ(filter.pins[0].inactives, 2);
        EXPECT_EQ(filter.pins[1].inactives, 1);
        EXPECT_EQ(filter.pins[2].inactives, 1);
    }
    // The inner scope has ended, and with it the three pins' references to the peer.
    EXPECT_EQ(peer.Release(), 0u);
}

TEST(KitEnumerators, PinEnumeratorSkipsClonesAndNoticesAChangedPinSet)
{
    ComScope com;
    KitFilter& sink = *new KitFilter(false);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(sink.EnumPins(pins.put()), S_OK);
    // With a single pin, skipping one lands exactly at the end and still succeeds; from there both
    // Next and Skip answer S_FALSE.
    EXPECT_EQ(pins->Skip(1), S_OK);
    IPin* pin = nullptr;
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);
    EXPECT_EQ(pins->Skip(1), S_FALSE);
    ASSERT_EQ(pins->Reset(), S_OK);
    ComPtr<IEnumPins> clone;
    // The clone takes over the position, here the start after Reset, and then moves on its own.
    ASSERT_EQ(pins->Clone(clone.put()), S_OK);
    ASSERT_EQ(clone->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(sink.in));
    pin->Release();

    // An enumerator remembers the pin version it was made with. Once the filter's version moves
    // on, Next refuses until Reset adopts the new one.
    sink.IncrementPinVersion();
    EXPECT_EQ(pins->Next(1, &pin, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(pins->Reset(), S_OK);
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    pin->Release();
    // Enumerators keep their filter alive, so both must go before the final Release() can answer
    // 0.
    pins.reset();
    clone.reset();
    EXPECT_EQ(sink.Release(), 0u);
}

TEST(KitConnection, APartialTypeChoosesAmongTheOfferedTypesAndAMismatchLeavesNothingBehind)
{
    ComScope com;
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.putVoid()),
              S_OK);
    KitFilter& source = *new KitFilter(true);
    KitFilter& sink = *new KitFilter(false);
    ASSERT_EQ(graph->AddFilter(&source, L"Kit Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(&sink, L"Kit Sink"), S_OK);

    CMediaType video(&MEDIATYPE_Video);
    // The source offers only PCM audio, which does not match the video major type, so no candidate
    // is left. The failure must also leave both pins unconnected and the source without an
    // allocator.
    EXPECT_EQ(graph->ConnectDirect(source.out, sink.in, &video), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(source.out->IsConnected());
    EXPECT_FALSE(sink.in->IsConnected());
    EXPECT_EQ(source.out->Allocator(), nullptr);

    CMediaType audio(&MEDIATYPE_Audio);
    ASSERT_EQ(graph->ConnectDirect(source.out, sink.in, &audio), S_OK);
    // The partial type named only audio; the connection has to carry the complete type the source
    // offered, format block included.
    EXPECT_TRUE(sink.in->CurrentMediaType() == pcmType(2));
    // Connected pins refuse a second connection and an active disconnect.
    EXPECT_EQ(source.out->Connect(sink.in, nullptr), VFW_E_ALREADY_CONNECTED);
    // Pausing the sink alone is enough, as a pin looks at its own filter's state when asked to
    // disconnect.
    ASSERT_EQ(sink.Pause(), S_OK);
    EXPECT_EQ(sink.in->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(sink.Stop(), S_OK);

    ASSERT_EQ(graph->RemoveFilter(&source), S_OK);
    ASSERT_EQ(graph->RemoveFilter(&sink), S_OK);
    graph.reset();
    EXPECT_EQ(source.Release(), 0u);
    EXPECT_EQ(sink.Release(), 0u);
}

}  // namespace

namespace {

// Every failure to open the key counts as absent, including one for lack of access rights.
bool keyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The result of the read is ignored on purpose of the default: a value that is missing or not a
// DWORD leaves 0xffffffff, which equals neither 0 nor 1 and so fails the comparisons.
DWORD dwordValue(const std::wstring& path, const wchar_t* name)
{
    DWORD value = 0xffffffff, size = sizeof value;
    RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

// Reads the machine's registry, so the test filter has to be registered before this runs.
TEST(KitSetup, ThePassThroughIsListedInTheLegacyFilterListWithAudioPins)
{
    // A GUID in text form takes 38 characters and a terminator, so 40 are enough.
    wchar_t id[40], audio[40], pcm[40];
    StringFromGUID2(CLSID_TestTransformFilter, id, 40);
    StringFromGUID2(MEDIATYPE_Audio, audio, 40);
    StringFromGUID2(MEDIASUBTYPE_PCM, pcm, 40);
    wchar_t name[128] = {};
    // The registry call counts in bytes, not characters.
    DWORD size = sizeof name;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, (std::wstring(L"Filter\\") + id).c_str(), nullptr, RRF_RT_REG_SZ,
                           nullptr, name, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, testTransformFilterName);
    struct Pin {
        const wchar_t* name;
        DWORD direction;
    };
    // The numbers follow PIN_DIRECTION: 0 is input, 1 is output.
    for (const Pin& pin : {Pin{L"Input", 0}, Pin{L"Output", 1}}) {
        std::wstring key = std::wstring(L"CLSID\\") + id + L"\\Pins\\" + pin.name;
        EXPECT_EQ(dwordValue(key, L"Direction"), pin.direction);
        EXPECT_EQ(dwordValue(key, L"IsRendered"), 0u);
        // Media types are stored as nested keys, the major type first and the subtype beneath it.
        EXPECT_TRUE(keyExists(key + L"\\Types\\" + audio + L"\\" + pcm));
    }
}

}  // namespace

namespace {

TEST(KitInputPin, BaseReceiveFollowsTheStreamingStateAndChecksTypeChanges)
{
    ComScope com;
    KitFilter& sink = *new KitFilter(false);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(sink.in->GetAllocator(allocator.put()), S_OK);
    // One buffer of 256 bytes, alignment 1, no prefix. A single buffer is enough because the same
    // sample is sent again and again.
    ALLOCATOR_PROPERTIES wanted = {1, 256, 1, 0}, granted = {};
    ASSERT_EQ(allocator->SetProperties(&wanted, &granted), S_OK);
    // The properties have to be set before the commit, and the buffer can be taken only after it.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);

    EXPECT_EQ(sink.in->Receive(sample.get()), VFW_E_WRONG_STATE);
    ASSERT_EQ(sink.Pause(), S_OK);
    EXPECT_EQ(sink.in->Receive(sample.get()), S_OK);
    EXPECT_EQ(sink.in->BeginFlush(), S_OK);
    EXPECT_EQ(sink.in->Receive(sample.get()), S_FALSE);
    EXPECT_EQ(sink.in->EndFlush(), S_OK);
    EXPECT_EQ(sink.in->Receive(sample.get()), S_OK);
    // Only the samples before and after the flush count; those refused while stopped and while
    // flushing do not.
    EXPECT_EQ(sink.in->received, 2);

    // A sample that changes to a type the pin refuses stops the stream.
    CMediaType video(&MEDIATYPE_Video);
    ASSERT_EQ(sample->SetMediaType(&video), S_OK);
    EXPECT_EQ(sink.in->Receive(sample.get()), VFW_E_INVALIDMEDIATYPE);
    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);
    // Taking the type off the sample does not bring the stream back: after the refused change the
    // pin keeps answering an error, even to a sample it would have accepted before.
    EXPECT_EQ(sink.in->Receive(sample.get()), VFW_E_RUNTIME_ERROR);

    // Nothing downstream of a sink: its Receive may block.
    EXPECT_EQ(sink.in->ReceiveCanBlock(), S_OK);
    sample.reset();
    EXPECT_EQ(sink.Stop(), S_OK);
    allocator.reset();
    EXPECT_EQ(sink.Release(), 0u);
}

}  // namespace

namespace {

// A sample with only IMediaSample (no IMediaSample2), so that the base
// Receive gathers its properties one call at a time. GetTime answers what
// the case gives it.
class PlainSample final : public IMediaSample {
public:
    explicit PlainSample(HRESULT timeResult) : timeResult(timeResult) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override
    {
        // IMediaSample2 falls through to E_NOINTERFACE, which is what sends the caller to the
        // single getters below.
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *out = static_cast<IMediaSample*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return ULONG(++refs); }
    // Never deletes, because the sample lives on the test's stack. The count exists only to be
    // compared with its starting value of 1.
    STDMETHODIMP_(ULONG) Release() noexcept override { return ULONG(--refs); }

    STDMETHODIMP GetPointer(BYTE** buffer) noexcept override
    {
        *buffer = data;
        return S_OK;
    }
    STDMETHODIMP_(long) GetSize() noexcept override { return sizeof data; }
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) noexcept override
    {
        // A failure leaves both times unwritten, so the caller must not use them.
        if (FAILED(timeResult)) return timeResult;
        *start = 1000;
        *stop = timeResult == S_OK ? 2000 : 1001;
        // VFW_S_NO_STOP_TIME is a success code, so a caller that checks only for failure would
        // take the stop of 1001 for a real one.
        return timeResult;
    }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP IsSyncPoint() noexcept override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP IsPreroll() noexcept override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP_(long) GetActualDataLength() noexcept override { return sizeof data; }
    STDMETHODIMP SetActualDataLength(long) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) noexcept override
    {
        *type = nullptr;
        // S_FALSE with a null type means the format has not changed, so the pin's type check is
        // not involved.
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP IsDiscontinuity() noexcept override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) noexcept override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) noexcept override { return E_NOTIMPL; }

    long refs = 1;

private:
    HRESULT timeResult;
    // Its 16 bytes are both the size and the actual length reported above, and the lActual the
    // test expects.
    BYTE data[16] = {};
};

TEST(KitInputPin, APlainSampleHasAStopTimeOnlyWhenItsTimesAreBothValid)
{
    struct Case {
        const char* name;
        HRESULT timeResult;
        DWORD timeFlags;
    };
    const Case cases[] = {
        {"start and stop", S_OK, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID},
        {"start only", VFW_S_NO_STOP_TIME, AM_SAMPLE_TIMEVALID},
        {"no time stamps", VFW_E_SAMPLE_TIME_NOT_SET, 0},
    };
    ComScope com;
    KitFilter& sink = *new KitFilter(false);
    ASSERT_EQ(sink.Pause(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainSample sample(c.timeResult);
        ASSERT_EQ(sink.in->Receive(&sample), S_OK);
        // Refers to the properties the pin gathered in the Receive just made; the next Receive
        // replaces them.
        const AM_SAMPLE2_PROPERTIES& props = *sink.in->SampleProps();
        // Masked to the two time flags, so other flags in the properties cannot affect the
        // comparison.
        EXPECT_EQ(props.dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID), c.timeFlags);
        if (c.timeFlags & AM_SAMPLE_TIMEVALID) {
            EXPECT_EQ(props.tStart, 1000);
        }
        EXPECT_EQ(props.lActual, 16);
        // Receive must give back whatever references it took on the sample.
        EXPECT_EQ(sample.refs, 1);
    }
    EXPECT_EQ(sink.Stop(), S_OK);
    EXPECT_EQ(sink.Release(), 0u);
}

}  // namespace
