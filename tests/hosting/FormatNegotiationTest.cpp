// Which stream format is agreed on each side of an effect, and what is
// offered to reach it.
#include "tests/hosting/HostingTestSupport.h"

#include "baseclasses/MediaType.h"
#include "hosting/FormatNegotiation.h"

#include <initguid.h>
#include <dmodshow.h>
#include <dmo.h>
#include <mmreg.h>
#include <uuids.h>

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;

// Follows a stream format from the preference table to a running effect. The first test turns
// table rows into media types, the next ones put those types to pins and watch the order and the
// answers, and the last checks what the endpoints of a created plugin settled on. RecordingPin
// stands between the negotiation and a real pin, so the questions asked can be counted as well as
// the result. The row order matters throughout: float stereo, float mono, then 16-bit stereo.
TEST(FormatRows, EachRowMakesTheTypeTheEffectsAreOffered)
{
    struct Case {
        const char* name;
        WORD tag, channels, bits, blockAlign;
        DWORD bytesPerSecond;
    };
    // Block align is channels * bits / 8, and the byte rate is that times 44100: 8 bytes give
    // 352800. Float mono and 16-bit stereo both come to 4 bytes, so only tag, channels and bits
    // tell them apart.
    const Case cases[] = {
        {"float stereo", 3, 2, 32, 8, 352800},
        {"float mono", 3, 1, 32, 4, 176400},
        {"16-bit stereo", 1, 2, 16, 4, 176400},
    };
    const FormatPreferenceTable& table = moduleSettings().formatPreferences;
    // Has to hold before the loop below may index three rows.
    ASSERT_EQ(table.rowCount, 3);
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        AM_MEDIA_TYPE type;
        // Filled with junk first, so a field that describeFormatRow forgets to set shows up
        // instead of passing as zero.
        std::memset(&type, 0xCD, sizeof type);
        WAVEFORMATEX wave;
        std::memset(&wave, 0xCD, sizeof wave);
        describeFormatRow(table.rows[i], type, wave);
        EXPECT_TRUE(type.majortype == MEDIATYPE_Audio);
        EXPECT_TRUE(type.subtype == MEDIASUBTYPE_PCM);  // float rows too
        EXPECT_EQ(type.bFixedSizeSamples, TRUE);
        EXPECT_EQ(type.bTemporalCompression, FALSE);
        // The size is 1 whatever the row; the frame size is found in nBlockAlign alone.
        EXPECT_EQ(type.lSampleSize, 1u);
        EXPECT_TRUE(type.formattype == FORMAT_WaveFormatEx);
        EXPECT_EQ(type.pUnk, nullptr);
        EXPECT_EQ(type.cbFormat, 18u);
        // The type borrows the caller's wave structure. It must not outlive that structure, and
        // its format block must not be freed as if it had been allocated.
        EXPECT_EQ(type.pbFormat, reinterpret_cast<BYTE*>(&wave));
        EXPECT_EQ(wave.wFormatTag, c.tag);
        EXPECT_EQ(wave.nChannels, c.channels);
        EXPECT_EQ(wave.nSamplesPerSec, 44100u);
        EXPECT_EQ(wave.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(wave.nBlockAlign, c.blockAlign);
        EXPECT_EQ(wave.wBitsPerSample, c.bits);
        EXPECT_EQ(wave.cbSize, 0);
    }
}

// A pin in front of a real pin that keeps every type it is asked about.
class RecordingPin final : public IPin {
public:
    // Holds its own reference, so the real pin stays alive even if the caller's list of pins is
    // gone.
    explicit RecordingPin(IPin* real) : real(ComPtr<IPin>::retain(real)) {}
    // Plain copies of the values: the format block behind pbFormat belongs to the caller and need
    // not exist after the call.
    struct Offer {
        WORD tag, channels, bits;
        DWORD rate, bytesPerSecond;
        GUID subtype;
        ULONG cbFormat;
        HRESULT answer;
    };
    std::vector<Offer> offers;

    // Asks the real pin first and stores the question together with its answer, then returns that
    // answer unchanged. The format block is read as a WAVEFORMATEX without a check, so callers
    // must offer types that carry one.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override
    {
        HRESULT hr = real->QueryAccept(type);
        const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        offers.push_back({wave->wFormatTag, wave->nChannels, wave->wBitsPerSample, wave->nSamplesPerSec,
                          wave->nAvgBytesPerSec, type->subtype, type->cbFormat, hr});
        return hr;
    }
    // Refuses all interfaces, which keeps the negotiation from reaching around this object.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Instances live on the stack, so the counts are fixed and a release frees nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    // Fails the test when called: the negotiation has to work from its own rows and not from the
    // list the effect prefers.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { ADD_FAILURE() << "preferred types read"; return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
    STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

private:
    ComPtr<IPin> real;
};

// Returns the pins in the order the filter enumerates them, or an empty list if it cannot be
// enumerated.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter)
{
    std::vector<ComPtr<IPin>> result;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return result;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) result.push_back(pin);
    return result;
}

// A plain filter is created directly, a DMO inside the system's wrapper filter. Failure on either
// path gives a null pointer, so callers have one thing to test.
ComPtr<IBaseFilter> makeEffect(const CLSID& clsid, bool isDmo)
{
    ComPtr<IBaseFilter> filter;
    if (isDmo) {
        CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter, filter.putVoid());
        ComPtr<IDMOWrapperFilter> wrapper = filter.query<IDMOWrapperFilter>();
        // The wrapper gets its pins from the DMO, so Init must succeed before anyone enumerates
        // them; a wrapper without its DMO is dropped.
        if (!wrapper || FAILED(wrapper->Init(clsid, DMOCATEGORY_AUDIO_EFFECT))) filter.reset();
    } else {
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, filter.putVoid());
    }
    return filter;
}

// The number of offers shows where the search stopped. An effect that takes only float mono
// refuses row one and accepts row two, which makes 2 offers. S_FALSE must count as a refusal, so
// the effect that answers with it sees all 3 rows and nothing is found.
TEST(NegotiatePinFormat, OffersRowsInOrderUntilOneIsAcceptedWithoutReservation)
{
    CoInitialize(nullptr);
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
        size_t offered;  // questions put to each pin
        bool found;
        WORD tag, channels;
    };
    const Case cases[] = {
        {"float stereo", &fx::floatStereo, false, 1, true, 3, 2},
        {"float only in mono", &fx::floatMonoOnly, false, 2, true, 3, 1},
        {"16-bit stereo only", &fx::int16StereoOnly, false, 3, true, 1, 2},
        {"refuses every type (S_FALSE)", &fx::refusesAll, false, 3, false, 0, 0},
        // A DMO is asked once per pin, about the 16-bit row only.
        {"DMO", &fx::passThroughDmo, true, 1, true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IBaseFilter> effect = makeEffect(*c.clsid, c.isDmo);
        ASSERT_TRUE(effect);
        std::vector<ComPtr<IPin>> pins = pinsOf(effect.get());
        ASSERT_EQ(pins.size(), 2u);
        for (const ComPtr<IPin>& pin : pins) {
            // A new recorder for each pin, so the counts start from zero on both sides of the
            // effect.
            RecordingPin recording(pin.get());
            CMediaType agreed;
            EXPECT_EQ(negotiatePinFormat(&recording, c.isDmo, 44100, agreed), c.found);
            ASSERT_EQ(recording.offers.size(), c.offered);
            if (c.isDmo) {
                EXPECT_EQ(recording.offers[0].tag, 1);
                EXPECT_EQ(recording.offers[0].bits, 16);
            }
            for (const RecordingPin::Offer& offer : recording.offers) {
                EXPECT_TRUE(offer.subtype == MEDIASUBTYPE_PCM);
                EXPECT_EQ(offer.cbFormat, 18u);
            }
            // Nothing was agreed, so there is no format to look at; go on with the next pin.
            if (!c.found) continue;
            // The accepted offer must also be the last one, as no further row may be tried after
            // an S_OK.
            EXPECT_EQ(recording.offers.back().answer, S_OK);
            // Both assertions guard the cast and the reads that follow.
            ASSERT_EQ(agreed.cbFormat, 18u);
            ASSERT_NE(agreed.pbFormat, nullptr);
            const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(agreed.pbFormat);
            EXPECT_EQ(wave->wFormatTag, c.tag);
            EXPECT_EQ(wave->nChannels, c.channels);
        }
    }
}

// Uses the effect that accepts only the last row, so all three rows are put to the pin at every
// rate and can be checked.
TEST(NegotiatePinFormat, EveryRowIsOfferedAtTheRateAskedFor)
{
    CoInitialize(nullptr);
    ComPtr<IBaseFilter> effect = makeEffect(fx::int16StereoOnly, false);
    ASSERT_TRUE(effect);
    for (int32_t rate : {44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        // The list of pins is a temporary that ends with this statement; the recorder's own
        // reference keeps the pin usable.
        RecordingPin recording(pinsOf(effect.get())[0].get());
        CMediaType agreed;
        ASSERT_TRUE(negotiatePinFormat(&recording, false, rate, agreed));
        ASSERT_EQ(recording.offers.size(), 3u);
        for (const RecordingPin::Offer& offer : recording.offers) {
            EXPECT_EQ(offer.rate, DWORD(rate));
            // The byte rate must follow the rate asked for: at 48000 float stereo gives 48000 * 2
            // * 32 / 8 = 384000, and the other two rows 192000.
            EXPECT_EQ(offer.bytesPerSecond, DWORD(rate) * offer.channels * offer.bits / 8);
        }
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(agreed.pbFormat)->nSamplesPerSec, DWORD(rate));
    }
}

// A missing pin has to end in a plain false, without a call through the null pointer.
TEST(NegotiatePinFormat, ANullPinFindsNothing)
{
    CMediaType agreed;
    EXPECT_FALSE(negotiatePinFormat(nullptr, false, 44100, agreed));
}

// The two sides are agreed separately, as the effect with float input and 16-bit output shows. The
// effect's input format is seen on the source endpoint's output pin, its output format on the
// target endpoint's input pin.
TEST(AgreedFormats, EachSideConvertsByItsOwnRowAndTheSourceSampleHoldsOneBlock)
{
    InnerGraph inner(256);
    struct Side {
        int32_t isFloat, channels;
    };
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
        Side in, out;
    };
    const Case cases[] = {
        {"float stereo", &fx::floatStereo, false, {1, 2}, {1, 2}},
        {"float only in mono", &fx::floatMonoOnly, false, {1, 1}, {1, 1}},
        {"16-bit stereo only", &fx::int16StereoOnly, false, {0, 2}, {0, 2}},
        {"float in, 16-bit out", &fx::floatInInt16Out, false, {1, 2}, {0, 2}},
        {"DMO", &fx::passThroughDmo, true, {0, 2}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(InnerGraph::create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
        EndpointOutputPin* sourcePin = hosted->sourceEndpoint()->outputPin();
        EndpointInputPin* targetPin = hosted->targetEndpoint()->inputPin();
        EXPECT_EQ(sourcePin->isFloat, c.in.isFloat);
        EXPECT_EQ(sourcePin->channelCount, c.in.channels);
        EXPECT_EQ(targetPin->isFloat, c.out.isFloat);
        EXPECT_EQ(targetPin->channelCount, c.out.channels);
        // Must be there before its size can be asked for.
        ASSERT_NE(sourcePin->currentSample, nullptr);
        // One block of 256 frames in the input side's format: float stereo needs 2 * 256 * 4 =
        // 2048 bytes, float mono and 16-bit stereo 1024.
        EXPECT_EQ(sourcePin->currentSample->GetSize(), c.in.channels * 256 * (c.in.isFloat ? 4 : 2));

        if (c.isDmo) {
            // Not even the connection that followed offered the DMO a float type.
            ComPtr<IHostingProbe> probe = probeOf(hosted);
            ASSERT_TRUE(probe);
            // Starts at -1 so that a probe that fills in nothing cannot pass the check for zero.
            LONG inputs = 0, outputs = 0, floats = -1;
            probe->GetTypeQueries(&inputs, &outputs, &floats);
            EXPECT_EQ(floats, 0);
            // At least one question per side proves that the DMO was asked at all; without that,
            // zero float types would mean nothing.
            EXPECT_GE(inputs, 1);
            EXPECT_GE(outputs, 1);
        }
    }
}

}  // namespace
