// The base-class kit on its own: a small source and sink built on it,
// connected and streamed in the platform's filter graph manager.
#include "baseclasses/Streams.h"
#include "support/ComPtr.h"

#include <gtest/gtest.h>
#include <dshow.h>
#include <mmreg.h>

namespace {

// Joins two filters of one class through the graph manager, pushes a single sample across and
// takes everything apart again. The source pin proposes the stream type and sets the buffer size,
// the sink pin checks the type and counts accepted samples. A filter owns its one pin and lends it
// its lock. The test keeps its own reference to both filters, so their pins can still be inspected
// after the graph has let go of them.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

CMediaType pcmType(WORD channels)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    wave->wFormatTag = WAVE_FORMAT_PCM;
    wave->nChannels = channels;
    wave->nSamplesPerSec = 44100;
    wave->wBitsPerSample = 16;
    // Two bytes per channel: stereo gives 4 bytes a frame, and so 44100 * 4 = 176400 bytes a
    // second.
    wave->nBlockAlign = WORD(channels * 2);
    wave->nAvgBytesPerSec = 44100 * wave->nBlockAlign;
    return type;
}

// Two tiny filters of one class: a source with one output pin, a sink with
// one input pin that counts what it receives.
class KitFilter;

class KitOutputPin : public CBaseOutputPin {
public:
    KitOutputPin(KitFilter* filter, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // S_FALSE is a refusal here although SUCCEEDED accepts it, so a caller has to compare with
        // S_OK.
        return *type->Subtype() == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        // One type is on offer, at position 0; any other position ends the list.
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = pcmType(2);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override
    {
        // Two buffers of 4096 bytes, 1024 stereo frames each, whatever the other side asked for.
        ALLOCATOR_PROPERTIES want = {2, 4096, 1, 0}, got;
        return allocator->SetProperties(&want, &got);
    }
};

class KitInputPin : public CBaseInputPin {
public:
    KitInputPin(KitFilter* filter, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return *type->Type() == MEDIATYPE_Audio ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
    STDMETHODIMP Receive(IMediaSample* sample) noexcept override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // Counts only what the base class accepted with S_OK; S_FALSE and errors pass through
        // uncounted.
        if (hr == S_OK) ++received;
        return hr;
    }
    int received = 0;
};

class KitFilter : public CBaseFilter {
public:
    explicit KitFilter(bool source) : CBaseFilter("KitFilter", nullptr, &lock, GUID_NULL)
    {
        m_cRef = 1;  // the test's own reference
        if (source)
            pin = out = new KitOutputPin(this, &lock);
        else
            pin = in = new KitInputPin(this, &lock);
    }
    // The pin is deleted once, through the base pointer; out and in are merely typed views of the
    // same object.
    ~KitFilter() override { delete pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin : nullptr; }

    CCritSec lock;
    CBasePin* pin = nullptr;
    KitOutputPin* out = nullptr;
    KitInputPin* in = nullptr;
};

// Defined down here because passing the filter on as a base class pointer needs the complete
// KitFilter.
KitOutputPin::KitOutputPin(KitFilter* filter, CCritSec* lock)
    : CBaseOutputPin("KitOut", filter, lock, nullptr, L"Out")
{
}
KitInputPin::KitInputPin(KitFilter* filter, CCritSec* lock)
    : CBaseInputPin("KitIn", filter, lock, nullptr, L"In")
{
}

TEST(Kit, SourceAndSinkConnectStreamAndStopInTheFilterGraph)
{
    ComScope com;
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.putVoid()),
              S_OK);
    auto* source = new KitFilter(true);
    auto* sink = new KitFilter(false);
    ASSERT_EQ(graph->AddFilter(source, L"Kit Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, L"Kit Sink"), S_OK);
    // No type is given and the sink lists none, so the type has to come from the source pin's
    // list.
    ASSERT_EQ(graph->ConnectDirect(source->out, sink->in, nullptr), S_OK);

    ComPtr<IPin> connected;
    ASSERT_EQ(source->out->ConnectedTo(connected.put()), S_OK);
    EXPECT_EQ(connected.get(), static_cast<IPin*>(sink->in));
    // Released now so that it cannot distort the final reference counts.
    connected.reset();
    ASSERT_NE(source->out->Allocator(), nullptr);

    // The sink runs first, so it has left the stopped state before a sample arrives.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(source->out->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 4096);
    EXPECT_EQ(source->out->Deliver(sample.get()), S_OK);
    EXPECT_EQ(sink->in->received, 1);
    sample.reset();
    EXPECT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(sink->Stop(), S_OK);

    EXPECT_EQ(graph->RemoveFilter(source), S_OK);
    EXPECT_EQ(graph->RemoveFilter(sink), S_OK);
    EXPECT_FALSE(source->out->IsConnected());
    EXPECT_FALSE(sink->in->IsConnected());
    graph.reset();
    // With the graph gone only the test's own reference may remain; a count above 0 means that
    // something still holds the filter.
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace
