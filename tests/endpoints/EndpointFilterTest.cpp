// The endpoint filters on their own: construction, reference counts, pins,
// media types and interfaces.
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "module/ModuleSettings.h"
#include "tests/endpoints/EndpointTestSupport.h"

#include <memory>

// Exercises the endpoint filters on their own, without a graph, and defines the guard that swaps
// the module-wide block size for a scope and puts the old value back at its end. Several tests
// walk the directions table, so one body checks both the source and the target, with helpers that
// pick whichever pin the filter has. Each test opens a COM scope before it builds a filter, so the
// filter is gone before COM is left.
BlockSizeScope::BlockSizeScope(int32_t frames) : saved(moduleSettings().blockSize)
{
    moduleSettings().blockSize = frames;
}

BlockSizeScope::~BlockSizeScope()
{
    // Nested scopes unwind in reverse order: with 64 set outside and 8 inside, the inner end
    // restores 64 and the outer end restores what stood before.
    moduleSettings().blockSize = saved;
}

namespace {

// One row for each kind of filter. The number decides the pin: 0 makes an output pin, 1 an input
// pin, and the accessor for the other kind then answers null.
struct Direction {
    const char* objectName;
    int32_t direction;
    const wchar_t* pinName;
    PIN_DIRECTION pinDirection;
};
const Direction directions[] = {
    {"HN-Source Filter", 0, L"MyOutPin", PINDIR_OUTPUT},
    {"HN-Target Filter", 1, L"MyInPin", PINDIR_INPUT},
};

// Relies on a filter having exactly one of its two pins. Both arms are cast to the common base
// because the conditional operator can't find it from two sibling pointer types by itself.
CBasePin* onlyPin(EndpointFilter& filter)
{
    return filter.outputPin() ? static_cast<CBasePin*>(filter.outputPin())
                              : static_cast<CBasePin*>(filter.inputPin());
}

void setStreamFormat(EndpointFilter& filter, const CMediaType& type)
{
    if (filter.outputPin()) filter.outputPin()->setStreamFormat(type);
    if (filter.inputPin()) filter.inputPin()->setStreamFormat(type);
}

TEST(EndpointFilter, HasOnePinOfItsDirectionWithTheFixedNames)
{
    ComScope com;
    for (const Direction& d : directions) {
        SCOPED_TRACE(d.objectName);
        EndpointFilter filter(d.objectName, d.direction);
        EXPECT_EQ(filter.GetPinCount(), 1);
        EXPECT_EQ(filter.GetPin(1), nullptr);
        EXPECT_EQ(filter.GetPin(-1), nullptr);
        ASSERT_NE(filter.GetPin(0), nullptr);
        EXPECT_EQ(filter.GetPin(0), onlyPin(filter));
        EXPECT_EQ(filter.outputPin() != nullptr, d.direction == 0);
        EXPECT_EQ(filter.inputPin() != nullptr, d.direction == 1);
        EXPECT_STREQ(onlyPin(filter)->ObjectName(), d.direction == 0 ? "PlombOut" : "PlombIn");

        IPin* pin = filter.GetPin(0);
        PIN_INFO info = {};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_STREQ(info.achName, d.pinName);
        EXPECT_EQ(info.dir, d.pinDirection);
        EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(&filter));
        // QueryPinInfo hands out the filter with a reference added; if kept, it would leave the
        // count one too high.
        info.pFilter->Release();
        LPWSTR id = nullptr;
        ASSERT_EQ(pin->QueryId(&id), S_OK);
        EXPECT_STREQ(id, d.pinName);
        CoTaskMemFree(id);

        ComPtr<IPin> found;
        EXPECT_EQ(filter.FindPin(d.pinName, found.put()), S_OK);
        EXPECT_EQ(found.get(), pin);
        found.reset();

        ComPtr<IEnumPins> pins;
        ASSERT_EQ(filter.EnumPins(pins.put()), S_OK);
        IPin* listed[2] = {};
        ULONG fetched = 0;
        // There is room for two and one pin to list: S_FALSE says that fewer came than were asked
        // for, and fetched says how many.
        EXPECT_EQ(pins->Next(2, listed, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        EXPECT_EQ(listed[0], pin);
        listed[0]->Release();
    }
}

// The count goes from 2 to 3 and back through the pin, then takes four releases: two bring it down
// to 0 and the other two must leave it there. The filter is on the heap so that the test chooses
// when it is deleted.
TEST(EndpointFilter, CountIsTwoAfterConstructionAndReleaseNeverDestroysIt)
{
    ComScope com;
    for (const Direction& d : directions) {
        SCOPED_TRACE(d.objectName);
        auto filter = std::make_unique<EndpointFilter>(d.objectName, d.direction);
        EXPECT_EQ(filter->referenceCount(), 2);
        // A pin's references are its filter's.
        EXPECT_EQ(filter->GetPin(0)->AddRef(), 3u);
        EXPECT_EQ(filter->referenceCount(), 3);
        EXPECT_EQ(filter->GetPin(0)->Release(), 2u);
        // Even a careless effect that gives back more than it took leaves
        // the object for its owner to delete.
        for (int n = 0; n < 4; ++n) filter->Release();
        EXPECT_EQ(filter->referenceCount(), 0);
        // A call on the object after its count reached zero shows that it is still alive; only the
        // reset below deletes it.
        EXPECT_EQ(filter->GetPinCount(), 1);
        filter.reset();
    }
}

TEST(EndpointFilter, ExposesOnlyWhatABaseFilterExposes)
{
    ComScope com;
    EndpointFilter filter("HN-Source Filter", 0);
    struct Query {
        const char* name;
        IID iid;
        bool offered;
    };
    const Query queries[] = {
        {"IUnknown", IID_IUnknown, true},         {"IBaseFilter", IID_IBaseFilter, true},
        {"IMediaFilter", IID_IMediaFilter, true}, {"IPersist", IID_IPersist, true},
        {"IAMovieSetup", __uuidof(IAMovieSetup), true}, {"IReferenceClock", IID_IReferenceClock, false},
        {"IMediaSeeking", IID_IMediaSeeking, false},   {"IPin", IID_IPin, false},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        // Local to the loop pass, so a reference gained by a query is released before the count is
        // compared with 2 after the loop.
        ComPtr<IUnknown> answer;
        HRESULT hr = filter.QueryInterface(q.iid, answer.putVoid());
        EXPECT_EQ(SUCCEEDED(hr), q.offered);
        EXPECT_EQ(bool(answer), q.offered);
    }
    EXPECT_EQ(filter.referenceCount(), 2);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(filter.GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KorvelEndpointFilter);
    // No setup data: nothing to register.
    EXPECT_EQ(filter.GetSetupData(), nullptr);
    EXPECT_EQ(filter.Register(), S_FALSE);

    // The pins answer the pin interfaces; the input pin also the transport.
    EndpointFilter target("HN-Target Filter", 1);
    ComPtr<IMemInputPin> transport;
    EXPECT_EQ(target.GetPin(0)->QueryInterface(IID_IMemInputPin, transport.putVoid()), S_OK);
    transport.reset();
    EXPECT_EQ(filter.GetPin(0)->QueryInterface(IID_IMemInputPin, transport.putVoid()), E_NOINTERFACE);
    ComPtr<IQualityControl> quality;
    EXPECT_EQ(filter.GetPin(0)->QueryInterface(IID_IQualityControl, quality.putVoid()), S_OK);
}

// The same two pins take the cases in turn, so each format must also replace the one before: the
// channels go 2, 1, 2 and the float flag 1, 1, 0.
TEST(EndpointFilter, SetStreamFormatReadsChannelsAndSampleKind)
{
    ComScope com;
    struct Case {
        const char* name;
        bool useFloat;
        int channels;
        int32_t isFloat;
    };
    const Case cases[] = {{"float stereo", true, 2, 1}, {"float mono", true, 1, 1}, {"16-bit stereo", false, 2, 0}};
    EndpointFilter source("HN-Source Filter", 0);
    EndpointFilter target("HN-Target Filter", 1);
    EndpointOutputPin& out = *source.outputPin();
    EndpointInputPin& in = *target.inputPin();
    EXPECT_EQ(out.currentSample, nullptr);
    EXPECT_EQ(out.bufferSize, 0);
    EXPECT_EQ(out.channelCount, 0);
    EXPECT_EQ(in.channelCursor, nullptr);
    EXPECT_EQ(in.receivedBytes, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaType type = streamType(c.useFloat, c.channels);
        out.setStreamFormat(type);
        in.setStreamFormat(type);
        EXPECT_EQ(out.channelCount, c.channels);
        EXPECT_EQ(out.isFloat, c.isFloat);
        EXPECT_EQ(in.channelCount, c.channels);
        EXPECT_EQ(in.isFloat, c.isFloat);
        EXPECT_TRUE(out.streamFormat == type);
        EXPECT_TRUE(in.streamFormat == type);
    }
    // A type without a wave format gives no channels rather than a crash.
    CMediaType bare(&MEDIATYPE_Audio);
    // This follows the 16-bit stereo case, so the count has to fall from 2 to 0; a stale 2 would
    // show here.
    in.setStreamFormat(bare);
    EXPECT_EQ(in.channelCount, 0);
    out.setBufferSize(2048);
    EXPECT_EQ(out.bufferSize, 2048);
}

TEST(EndpointFilter, OffersExactlyItsStreamFormatAndChecksOnlyMajorTypeAndSubtype)
{
    ComScope com;
    const CMediaType stored = streamType(true, 2);
    struct Check {
        const char* name;
        CMediaType type;
        HRESULT expected;
    };
    CMediaType video = stored;
    video.SetType(&MEDIATYPE_Video);
    CMediaType otherFormatType = stored;
    otherFormatType.SetFormatType(&GUID_NULL);
    // The first five rows differ from the stored type at most in rate, channels, sample kind or
    // format type, and pass. The last two change the subtype or the major type and get S_FALSE.
    // That is a success code, so the results are compared exactly; SUCCEEDED would not tell the
    // two groups apart.
    const Check checks[] = {
        {"the stored type", stored, S_OK},
        {"another rate", streamType(true, 2, 48000), S_OK},
        {"another channel count", streamType(true, 1), S_OK},
        {"16-bit under subtype PCM", streamType(false, 2), S_OK},
        {"another format type", otherFormatType, S_OK},
        {"subtype IEEE float", streamType(true, 2, 44100, MEDIASUBTYPE_IEEE_FLOAT), S_FALSE},
        {"video", video, S_FALSE},
    };
    for (const Direction& d : directions) {
        SCOPED_TRACE(d.objectName);
        EndpointFilter filter(d.objectName, d.direction);
        setStreamFormat(filter, stored);
        CBasePin* pin = onlyPin(filter);

        CMediaType offered;
        EXPECT_EQ(pin->GetMediaType(0, &offered), S_OK);
        EXPECT_TRUE(offered == stored);
        EXPECT_EQ(offered.FormatLength(), sizeof(WAVEFORMATEX));
        CMediaType none;
        EXPECT_EQ(pin->GetMediaType(1, &none), VFW_S_NO_MORE_ITEMS);

        // The enumerator a connecting pin sees lists the one type.
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE* listed[2] = {};
        ULONG fetched = 0;
        EXPECT_EQ(types->Next(2, listed, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        EXPECT_TRUE(CMediaType(*listed[0]) == stored);
        // The CMediaType built above is a copy with its own format block, so the listed type and
        // its block still have to be freed here.
        DeleteMediaType(listed[0]);

        for (const Check& c : checks) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(pin->CheckMediaType(&c.type), c.expected);
            // QueryAccept is the call a peer makes from outside, and it must agree with the pin's
            // own check.
            EXPECT_EQ(static_cast<IPin*>(pin)->QueryAccept(&c.type), c.expected);
        }
    }
}

}  // namespace
