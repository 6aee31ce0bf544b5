// The kit's media sample: every IMediaSample property, the IMediaSample2
// record, and the fresh state a sample has again once it is back home.
#include "baseclasses/MediaType.h"
#include "tests/baseclasses/AllocatorTestSupport.h"
#include "tests/baseclasses/KitTestSupport.h"

#include <dshow.h>
#include <mmreg.h>
#include <cstddef>
#include <cstring>

namespace {

// Exercises one media sample through IMediaSample and IMediaSample2, taken from an allocator that
// owns a single buffer. The fixture commits the allocator and takes the sample before each test,
// and releases the sample and then the allocator afterwards. Tests set a property through one
// interface and often read it back through the other, so the plain setters and the properties
// record are checked as two views of one state. With just one sample to hand out, giving it back
// and asking again must return the same object, which is how the reset to a fresh state is
// observed.
constexpr long bufferSize = 256;

// One committed allocator of one sample, and that sample.
class OneSample : public ::testing::Test {
protected:
    void SetUp() override
    {
        allocator = committedAllocator(counts, 1, bufferSize);
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    }
    void TearDown() override
    {
        // The sample goes first, because a sample that is out keeps its allocator alive. The
        // pointer is null if SetUp or giveBackAndTakeAgain failed to get a sample.
        if (sample) sample->Release();
        EXPECT_EQ(allocator->Release(), 0u);
    }

    // Gives the sample back and takes it again (the same object).
    void giveBackAndTakeAgain()
    {
        IMediaSample* before = sample;
        sample->Release();
        // Nulled before the next GetBuffer, so a failure there cannot make TearDown release the
        // same reference twice.
        sample = nullptr;
        // Without waiting: if some reference still held the sample, a waiting call would block
        // this thread for good, while this one fails with a timeout.
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        ASSERT_EQ(sample, before);
    }

    // Reads the full record through a short-lived IMediaSample2 reference. The pbBuffer and
    // pMediaType in the result still belong to the sample: callers must not free them, and must
    // not use the type after the sample's type changes.
    AM_SAMPLE2_PROPERTIES properties()
    {
        AM_SAMPLE2_PROPERTIES props = {};
        ComPtr2 s2(sample);
        EXPECT_EQ(s2.get()->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)), S_OK);
        return props;
    }

    // IMediaSample2 of the sample, released at scope end.
    struct ComPtr2 {
        explicit ComPtr2(IMediaSample* sample)
        {
            // QueryInterface adds the reference that the destructor gives back; the pointer passed
            // in is only borrowed.
            sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&ptr));
        }
        ~ComPtr2()
        {
            if (ptr) ptr->Release();
        }
        IMediaSample2* get() const { return ptr; }
        IMediaSample2* ptr = nullptr;
    };

    AllocatorCounts counts;
    IMemAllocator* allocator = nullptr;
    IMediaSample* sample = nullptr;
};


TEST_F(OneSample, AnswersItsInterfacesAndItsBuffer)
{
    ComPtr2 s2(sample);
    ASSERT_NE(s2.get(), nullptr);
    // IMediaSample2 derives from IMediaSample, so equal pointers show that both interfaces are the
    // one object.
    EXPECT_EQ(static_cast<IMediaSample*>(s2.get()), sample);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    // Starts as a non-null dummy, so the null check below proves that the refusal wrote the
    // pointer.
    IPin* pin = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(sample->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pin)), E_NOINTERFACE);
    EXPECT_EQ(pin, nullptr);

    EXPECT_EQ(sample->GetPointer(nullptr), E_POINTER);
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(sample->GetSize(), bufferSize);
    // A fresh sample's data is its whole buffer.
    EXPECT_EQ(sample->GetActualDataLength(), bufferSize);
}

TEST_F(OneSample, ActualDataLengthStaysWithinTheBuffer)
{
    // The rows run in order on the same sample and `expected` carries over. After the row for 256
    // succeeds, the lengths 257, 0x7fffffff and -1 must each leave 256 in place. The buffer size
    // itself is still allowed; one byte more is the first length refused.
    const struct {
        long length;
        HRESULT result;
    } cases[] = {{0, S_OK}, {10, S_OK}, {bufferSize, S_OK}, {bufferSize + 1, VFW_E_BUFFER_OVERFLOW},
                 {0x7fffffff, VFW_E_BUFFER_OVERFLOW}, {-1, E_INVALIDARG}};
    long expected = bufferSize;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(sample->SetActualDataLength(c.length), c.result);
        if (c.result == S_OK) expected = c.length;
        // A refused length leaves the one before.
        EXPECT_EQ(sample->GetActualDataLength(), expected);
    }
}

TEST_F(OneSample, TimeStampsAsGiven)
{
    struct Case {
        const char* name;
        bool start, stop;
        HRESULT result;
        REFERENCE_TIME answeredStop;
        DWORD flags;
    };
    // With a start of 1000 and no stop, GetTime answers 1000 and 1001 with a success code of its
    // own, and only the TIMEVALID flag is set. A stop without a start counts as no time at all.
    // The answeredStop of a failing row is never compared.
    const Case cases[] = {
        {"start and stop", true, true, S_OK, 2000, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID},
        {"start only: stop is start + 1", true, false, VFW_S_NO_STOP_TIME, 1001, AM_SAMPLE_TIMEVALID},
        {"no start: no time stamps", false, true, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
        {"none", false, false, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From a sample that has both times.
        REFERENCE_TIME start = 5, stop = 6;
        // Both times are set first in each round, so a SetTime that ignored a null argument would
        // leave 5 or 6 and a flag behind and be noticed.
        ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
        start = 1000;
        stop = 2000;
        EXPECT_EQ(sample->SetTime(c.start ? &start : nullptr, c.stop ? &stop : nullptr), S_OK);
        REFERENCE_TIME gotStart = 0, gotStop = 0;
        EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), c.result);
        // VFW_S_NO_STOP_TIME is a success code too, so a comparison with S_OK would skip the
        // start-only row.
        if (SUCCEEDED(c.result)) {
            EXPECT_EQ(gotStart, 1000);
            EXPECT_EQ(gotStop, c.answeredStop);
        }
        EXPECT_EQ(properties().dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID), c.flags);
    }
    REFERENCE_TIME t = 0;
    EXPECT_EQ(sample->GetTime(nullptr, &t), E_POINTER);
}

TEST_F(OneSample, MediaTimesAsGiven)
{
    LONGLONG start = 0, stop = 0;
    EXPECT_EQ(sample->GetMediaTime(&start, &stop), VFW_E_MEDIA_TIME_NOT_SET);
    start = 44100;
    stop = 44356;
    ASSERT_EQ(sample->SetMediaTime(&start, &stop), S_OK);
    LONGLONG gotStart = 0, gotStop = 0;
    ASSERT_EQ(sample->GetMediaTime(&gotStart, &gotStop), S_OK);
    EXPECT_EQ(gotStart, 44100);
    EXPECT_EQ(gotStop, 44356);
    // Unlike SetTime, a start without a stop is refused here; null for both is what clears the
    // times.
    EXPECT_EQ(sample->SetMediaTime(&start, nullptr), E_POINTER);
    ASSERT_EQ(sample->SetMediaTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&gotStart, &gotStop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(OneSample, FlagsAreSetAndClearedOneByOne)
{
    using Is = HRESULT(STDMETHODCALLTYPE IMediaSample::*)();
    using Set = HRESULT(STDMETHODCALLTYPE IMediaSample::*)(BOOL);
    struct Case {
        const char* name;
        Is is;
        Set set;
        DWORD bit;
    };
    const Case cases[] = {
        {"sync point", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint, AM_SAMPLE_SPLICEPOINT},
        {"preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll, AM_SAMPLE_PREROLL},
        {"discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity,
         AM_SAMPLE_DATADISCONTINUITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // S_FALSE means no but is still a success code, so the answers are compared exactly and
        // not with SUCCEEDED.
        EXPECT_EQ((sample->*c.is)(), S_FALSE);
        EXPECT_EQ((sample->*c.set)(TRUE), S_OK);
        EXPECT_EQ((sample->*c.is)(), S_OK);
        // The whole flag word is compared, unmasked. That works because the sample starts with no
        // flags and each round clears its own bit before the next.
        EXPECT_EQ(properties().dwSampleFlags, c.bit);
        // The other flags stay clear.
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_EQ((sample->*other.is)(), S_FALSE) << other.name;
            }
        }
        EXPECT_EQ((sample->*c.set)(FALSE), S_OK);
        EXPECT_EQ((sample->*c.is)(), S_FALSE);
        EXPECT_EQ(properties().dwSampleFlags, 0u);
    }
}

TEST_F(OneSample, MediaTypeIsACopyInBothDirections)
{
    AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);

    {
        // The given type is destroyed at the end of this scope, before anything is read back, so a
        // sample that kept only the pointer or shared the format block would be caught.
        CMediaType given = pcm16Stereo();
        ASSERT_EQ(sample->SetMediaType(&given), S_OK);
    }  // the sample holds its own copy
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(CMediaType(*type) == pcm16Stereo());
    AM_SAMPLE2_PROPERTIES props = properties();
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    // Each answer is a fresh copy the caller owns; the record's is the
    // sample's own.
    EXPECT_NE(props.pMediaType, type);
    // The format blocks must differ as well as the structures. If they were shared, the
    // DeleteMediaType below would free the block the sample still uses.
    EXPECT_NE(props.pMediaType->pbFormat, type->pbFormat);
    DeleteMediaType(type);

    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(properties().dwSampleFlags & AM_SAMPLE_TYPECHANGED, 0u);
}

TEST_F(OneSample, PropertiesRecordReadsAndWritesTheSample)
{
    ComPtr2 s2(sample);
    ASSERT_NE(s2.get(), nullptr);
    CMediaType type = pcm16Stereo();
    AM_SAMPLE2_PROPERTIES in = {};
    in.cbData = sizeof in;
    in.dwTypeSpecificFlags = 7;
    // The flags say which other members count: the two time flags go with tStart and tStop,
    // TYPECHANGED with pMediaType. pbBuffer and cbBuffer stay zero, which is accepted, whereas the
    // wrong non-zero values further down are refused.
    in.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED;
    in.lActual = 100;
    in.tStart = 10;
    in.tStop = 20;
    in.dwStreamId = 3;
    in.pMediaType = &type;
    ASSERT_EQ(s2.get()->SetProperties(sizeof in, reinterpret_cast<const BYTE*>(&in)), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 100);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(stop, 20);
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_EQ(sample->GetMediaType(&got), S_OK);
    EXPECT_TRUE(CMediaType(*got) == type);
    DeleteMediaType(got);

    AM_SAMPLE2_PROPERTIES out = properties();
    EXPECT_EQ(out.cbData, sizeof out);
    EXPECT_EQ(out.dwTypeSpecificFlags, 7u);
    EXPECT_EQ(out.dwSampleFlags, in.dwSampleFlags);
    EXPECT_EQ(out.lActual, 100);
    EXPECT_EQ(out.dwStreamId, 3u);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(out.pbBuffer, data);
    EXPECT_EQ(out.cbBuffer, bufferSize);

    // A shorter record reads and writes only its first members.
    const DWORD head = offsetof(AM_SAMPLE2_PROPERTIES, lActual);
    AM_SAMPLE2_PROPERTIES part;
    // The fill pattern makes untouched members recognisable: lActual lies just past the 12 bytes
    // of the three leading DWORDs, so it must still read 0xcccccccc.
    std::memset(&part, 0xcc, sizeof part);
    ASSERT_EQ(s2.get()->GetProperties(head, reinterpret_cast<BYTE*>(&part)), S_OK);
    EXPECT_EQ(part.cbData, head);
    EXPECT_EQ(part.dwTypeSpecificFlags, 7u);
    EXPECT_EQ(part.lActual, LONG(0xcccccccc));
    part.dwTypeSpecificFlags = 9;
    part.dwSampleFlags = AM_SAMPLE_PREROLL;
    ASSERT_EQ(s2.get()->SetProperties(head, reinterpret_cast<const BYTE*>(&part)), S_OK);
    EXPECT_EQ(sample->IsPreroll(), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    // Flags without TYPECHANGED: the type is gone; the length stays.
    EXPECT_EQ(sample->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 100);

    // Refused whole: a length beyond the buffer, another buffer.
    const struct {
        const char* name;
        void (*spoil)(AM_SAMPLE2_PROPERTIES&);
    } refused[] = {
        {"length beyond the buffer", [](AM_SAMPLE2_PROPERTIES& p) { p.lActual = bufferSize + 1; }},
        {"another buffer", [](AM_SAMPLE2_PROPERTIES& p) { p.pbBuffer += 1; }},
        {"another size", [](AM_SAMPLE2_PROPERTIES& p) { p.cbBuffer = bufferSize * 2; }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // Starting from the sample's current record leaves the spoiled member as the sole reason
        // for the refusal. The 11 is acceptable in itself, so finding 9 afterwards shows that
        // nothing was taken over before the bad member was noticed.
        AM_SAMPLE2_PROPERTIES bad = properties();
        bad.dwTypeSpecificFlags = 11;
        r.spoil(bad);
        EXPECT_EQ(s2.get()->SetProperties(sizeof bad, reinterpret_cast<const BYTE*>(&bad)), E_INVALIDARG);
        EXPECT_EQ(properties().dwTypeSpecificFlags, 9u);
    }
    EXPECT_EQ(s2.get()->SetProperties(sizeof in, nullptr), E_POINTER);
    EXPECT_EQ(s2.get()->GetProperties(sizeof in, nullptr), E_POINTER);
}

TEST_F(OneSample, IsFreshAgainOnceBackWithItsAllocator)
{
    REFERENCE_TIME start = 1, stop = 2;
    LONGLONG mediaStart = 3, mediaStop = 4;
    CMediaType type = pcm16Stereo();
    ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
    ASSERT_EQ(sample->SetMediaTime(&mediaStart, &mediaStop), S_OK);
    ASSERT_EQ(sample->SetSyncPoint(TRUE), S_OK);
    ASSERT_EQ(sample->SetPreroll(TRUE), S_OK);
    ASSERT_EQ(sample->SetDiscontinuity(TRUE), S_OK);
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    ASSERT_EQ(sample->SetActualDataLength(10), S_OK);
    {
        // This reference must be gone before giveBackAndTakeAgain, or its Release would not be the
        // last and the sample would not go home.
        ComPtr2 s2(sample);
        // Reading the record first changes just the two members that IMediaSample has no setter
        // for. Its pMediaType is the sample's own type, so SetProperties is handed the very type
        // it already holds.
        AM_SAMPLE2_PROPERTIES props = properties();
        props.dwTypeSpecificFlags = 5;
        props.dwStreamId = 2;
        ASSERT_EQ(s2.get()->SetProperties(sizeof props, reinterpret_cast<const BYTE*>(&props)), S_OK);
    }

    giveBackAndTakeAgain();

    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    AM_MEDIA_TYPE* got = nullptr;
    EXPECT_EQ(sample->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), bufferSize);
    AM_SAMPLE2_PROPERTIES props = properties();
    EXPECT_EQ(props.dwSampleFlags, 0u);
    EXPECT_EQ(props.dwTypeSpecificFlags, 0u);
    EXPECT_EQ(props.dwStreamId, DWORD(AM_STREAM_MEDIA));
    EXPECT_EQ(props.pMediaType, nullptr);
}

}  // namespace
