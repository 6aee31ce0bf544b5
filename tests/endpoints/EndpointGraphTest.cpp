// The endpoints in the platform's filter graph manager: connected to each
// other and to a filter of another maker (the fixtures' pass-through
// transform), the allocator they agree, and the standing sample over runs.
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "fixtures/TestTransformFilter.h"
#include "tests/endpoints/EndpointTestSupport.h"

#include "baseclasses/Streams.h"

namespace {

// Runs the endpoints inside a real filter graph, on blocks of eight frames. The fixture puts a
// source and a target into the graph; a test then sets the stream format, connects the pins and
// runs the filters, in that order, because connecting uses the format and buffer size, and running
// makes the source take its standing sample. Blocks written into that sample travel through the
// connection to the target's input pin, which spreads them over two float buffers. Taking the
// filters out of the graph must leave each with its owner's two references.
constexpr int32_t blockFrames = 8;

class EndpointGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                   graph.putVoid()),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(&source, L"Halvanto Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(&target, L"Halvanto Target"), S_OK);
    }
    // The filters stop before they leave the graph. The graph is tested first because this also
    // runs when SetUp failed to create it, and the effect because only a test that called
    // addEffect has one.
    void TearDown() override
    {
        if (graph) {
            source.Stop();
            target.Stop();
            if (effect) effect->Stop();
            graph->RemoveFilter(&source);
            graph->RemoveFilter(&target);
            if (effect) graph->RemoveFilter(effect.get());
        }
        // Out of the graph, the endpoints are their owner's alone again.
        EXPECT_EQ(source.referenceCount(), 2);
        EXPECT_EQ(target.referenceCount(), 2);
        effect.reset();
        graph.reset();
    }

    void setFormat(bool useFloat, int channels)
    {
        CMediaType type = streamType(useFloat, channels);
        source.outputPin()->setStreamFormat(type);
        // Channels times frames times bytes per sample: float stereo gives 2 * 8 * 4 = 64 bytes,
        // 16-bit stereo 2 * 8 * 2 = 32. The allocator's buffer is expected to have exactly this
        // size, so it has to be set before the pins connect.
        source.outputPin()->setBufferSize(channels * blockFrames * (useFloat ? 4 : 2));
        target.inputPin()->setStreamFormat(type);
    }

    // Keeps the effect's two pins as well, so that a test can connect them and question them
    // directly.
    void addEffect()
    {
        ASSERT_EQ(CoCreateInstance(CLSID_TestTransformFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   effect.putVoid()),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(effect.get(), L"Hosted Plugin"), S_OK);
        ASSERT_EQ(effect->FindPin(L"Input", effectIn.put()), S_OK);
        ASSERT_EQ(effect->FindPin(L"Output", effectOut.put()), S_OK);
    }

    // Writes frames into the standing sample, delivers it and answers what
    // arrived in the host's two channel buffers.
    void deliverBlock(const std::vector<BYTE>& block, std::vector<float>& left, std::vector<float>& right)
    {
        EndpointOutputPin& out = *source.outputPin();
        // The sample exists only while the source is active, so the source has to be run before a
        // block is delivered.
        ASSERT_NE(out.currentSample, nullptr);
        BYTE* data = nullptr;
        ASSERT_EQ(out.currentSample->GetPointer(&data), S_OK);
        // The block must fill the buffer exactly. Checking this before the copy also keeps the
        // copy within the sample.
        ASSERT_EQ(long(block.size()), out.currentSample->GetSize());
        std::memcpy(data, block.data(), block.size());
        left.assign(blockFrames, 0.0f);
        right.assign(blockFrames, 0.0f);
        // One write position for each channel, so this helper suits stereo formats. The array
        // lives on this stack frame, which is why the pin's pointer to it is cleared again right
        // after the delivery.
        float* cursor[2] = {left.data(), right.data()};
        target.inputPin()->channelCursor = cursor;
        // Starting from zero makes the total compared below the size of this block alone, even
        // when several blocks are delivered in one test.
        target.inputPin()->receivedBytes = 0;
        EXPECT_EQ(out.Deliver(out.currentSample), S_OK);
        target.inputPin()->channelCursor = nullptr;
        EXPECT_EQ(target.inputPin()->receivedBytes, long(block.size()));
    }

    void expectOneBufferOfOneBlock(IMemAllocator* allocator)
    {
        ASSERT_NE(allocator, nullptr);
        ALLOCATOR_PROPERTIES props = {};
        ASSERT_EQ(allocator->GetProperties(&props), S_OK);
        EXPECT_EQ(props.cBuffers, 1);
        EXPECT_EQ(props.cbBuffer, source.outputPin()->bufferSize);
        EXPECT_EQ(props.cbAlign, 1);
        EXPECT_EQ(props.cbPrefix, 0);
    }

    // Members are destroyed in reverse order, so COM, declared first, outlasts the filters and the
    // interface pointers below it. The block size is likewise set before the filters are built and
    // restored after they are gone.
    ComScope com;
    BlockSizeScope block{blockFrames};
    EndpointFilter source{"HN-Source Filter", 0};
    EndpointFilter target{"HN-Target Filter", 1};
    ComPtr<IFilterGraph> graph;
    ComPtr<IBaseFilter> effect;
    ComPtr<IPin> effectIn;
    ComPtr<IPin> effectOut;
};

// A sink whose input pin proposes a type of its own: 16-bit stereo, under
// the same subtype as the endpoints' float stream format.
class ProposingSink final : public CBaseFilter {
public:
    // A base class object starts with a count of zero. Setting it to 1 gives the creator a
    // reference of its own, so the graph's release on removal does not delete the sink and the
    // creator's last Release does.
    ProposingSink() : CBaseFilter("ProposingSink", nullptr, &lock, GUID_NULL), pin(this, &lock) { m_cRef = 1; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

private:
    class Pin final : public CBaseInputPin {
    public:
        Pin(CBaseFilter* filter, CCritSec* lock) : CBaseInputPin("ProposingPin", filter, lock, nullptr, L"In") {}
        // Accepts audio of whatever subtype and format, so the type a connection ends up with
        // depends on which side's offer is tried first.
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            return *type->Type() == MEDIATYPE_Audio ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *type = streamType(false, 2);
            return S_OK;
        }
    };
    CCritSec lock;
    Pin pin;
};

// The left channel rises from 0 to 7000 and the right falls from 0 to -7000. The opposite signs
// would show swapped channels, and the steps would show frames out of order.
std::vector<BYTE> rampPcm16()
{
    std::vector<short> frames;
    for (int n = 0; n < blockFrames; ++n) {
        frames.push_back(short(n * 1000));
        frames.push_back(short(-n * 1000));
    }
    return bytesOf(frames);
}

TEST_F(EndpointGraph, SourceConnectsToTargetOnTheTargetsAllocator)
{
    setFormat(false, 2);
    // With no type given, the pins settle on one themselves.
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), nullptr), S_OK);

    // The input pin's allocator was offered first and taken, one buffer of
    // one block.
    ComPtr<IMemInputPin> transport;
    ASSERT_EQ(target.GetPin(0)->QueryInterface(IID_IMemInputPin, transport.putVoid()), S_OK);
    ComPtr<IMemAllocator> targets;
    ASSERT_EQ(transport->GetAllocator(targets.put()), S_OK);
    EXPECT_EQ(source.outputPin()->Allocator(), targets.get());
    expectOneBufferOfOneBlock(source.outputPin()->Allocator());

    AM_MEDIA_TYPE agreed = {};
    ASSERT_EQ(source.GetPin(0)->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(CMediaType(agreed) == source.outputPin()->streamFormat);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller.
    FreeMediaType(agreed);

    ASSERT_EQ(target.Run(0), S_OK);
    ASSERT_EQ(source.Run(0), S_OK);
    std::vector<float> left, right;
    deliverBlock(rampPcm16(), left, right);
    for (int n = 0; n < blockFrames; ++n) {
        // Multiplies by the reciprocal instead of dividing, since the two can round differently
        // and the comparison is exact. Frame 7 gives 7000 / 32767, about 0.2136, on the left and
        // the same value negated on the right.
        EXPECT_EQ(left[size_t(n)], float(n * 1000) * (1.0f / 32767.0f));
        EXPECT_EQ(right[size_t(n)], float(-n * 1000) * (1.0f / 32767.0f));
    }
}

TEST_F(EndpointGraph, StandingSampleIsTakenAtRunGivenBackAtStopAndFreshAtTheNextRun)
{
    setFormat(true, 2);
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), nullptr), S_OK);
    EndpointOutputPin& out = *source.outputPin();
    IMemAllocator* allocator = out.Allocator();
    ASSERT_NE(allocator, nullptr);
    // Connecting agrees the allocator but takes no sample from it yet.
    EXPECT_EQ(out.currentSample, nullptr);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ASSERT_EQ(source.Run(0), S_OK);
        ASSERT_NE(out.currentSample, nullptr);
        EXPECT_EQ(out.currentSample->GetSize(), out.bufferSize);
        EXPECT_EQ(out.currentSample->GetActualDataLength(), out.bufferSize);
        // Its buffer, as the hosting code writes into it.
        BYTE* data = nullptr;
        ASSERT_EQ(out.currentSample->GetPointer(&data), S_OK);
        EXPECT_EQ(out.currentBuffer, data);
        EXPECT_EQ(out.currentSize, out.bufferSize);
        // The allocator's one buffer is the standing sample.
        ComPtr<IMediaSample> another;
        // The no-wait flag turns an empty allocator into a timeout at once; without it this call
        // would block.
        EXPECT_EQ(allocator->GetBuffer(another.put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

        ASSERT_EQ(source.Stop(), S_OK);
        EXPECT_EQ(out.currentSample, nullptr);
        EXPECT_EQ(out.currentBuffer, nullptr);
        EXPECT_EQ(out.currentSize, 0);
        // Decommitted, with the buffer given back: committing again yields it
        // without waiting.
        EXPECT_EQ(allocator->GetBuffer(another.put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
        ASSERT_EQ(allocator->Commit(), S_OK);
        EXPECT_EQ(allocator->GetBuffer(another.put(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        // The sample goes back before the decommit, which leaves the allocator decommitted with
        // its one buffer free, as the second pass needs it.
        another.reset();
        ASSERT_EQ(allocator->Decommit(), S_OK);
    }
}

TEST_F(EndpointGraph, APauseBetweenRunsKeepsTheStandingSample)
{
    setFormat(true, 2);
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), nullptr), S_OK);
    ASSERT_EQ(source.Run(0), S_OK);
    // A plain pointer without a reference of its own, kept only to compare addresses.
    IMediaSample* standing = source.outputPin()->currentSample;
    ASSERT_NE(standing, nullptr);
    ASSERT_EQ(source.Pause(), S_OK);
    EXPECT_EQ(source.outputPin()->currentSample, standing);
    // Asking the one-buffer allocator for a second sample here would wait
    // for ever.
    ASSERT_EQ(source.Run(0), S_OK);
    EXPECT_EQ(source.outputPin()->currentSample, standing);
}

TEST_F(EndpointGraph, EffectOfAnotherMakerRunsBetweenTheEndpoints)
{
    addEffect();
    setFormat(true, 2);
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), effectIn.get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(effectOut.get(), target.GetPin(0), nullptr), S_OK);

    // The effect's input pin offered its allocator; it got one buffer of one
    // block.
    ComPtr<IMemInputPin> effectTransport = effectIn.query<IMemInputPin>();
    ASSERT_TRUE(effectTransport);
    ComPtr<IMemAllocator> effects;
    ASSERT_EQ(effectTransport->GetAllocator(effects.put()), S_OK);
    EXPECT_EQ(source.outputPin()->Allocator(), effects.get());
    expectOneBufferOfOneBlock(effects.get());

    // The connections carry the stream format.
    AM_MEDIA_TYPE agreed = {};
    ASSERT_EQ(effectIn->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(CMediaType(agreed) == source.outputPin()->streamFormat);
    FreeMediaType(agreed);
    ASSERT_EQ(target.GetPin(0)->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(CMediaType(agreed) == target.inputPin()->streamFormat);
    FreeMediaType(agreed);

    ASSERT_EQ(effect->Run(0), S_OK);
    ASSERT_EQ(source.Run(0), S_OK);
    ASSERT_EQ(target.Run(0), S_OK);
    std::vector<float> frames;
    // Multiples of 0.125 and 0.25 are exact in binary, so the comparisons below can be exact too.
    // The last frame is 0.875 and -1.75, so the right channel also shows that values beyond full
    // scale arrive unclipped.
    for (int n = 0; n < blockFrames; ++n) {
        frames.push_back(0.125f * float(n));
        frames.push_back(-0.25f * float(n));
    }
    // Three blocks go through the same standing sample, so each delivery must leave it fit to be
    // filled again.
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        std::vector<float> left, right;
        deliverBlock(bytesOf(frames), left, right);
        for (int n = 0; n < blockFrames; ++n) {
            EXPECT_EQ(left[size_t(n)], 0.125f * float(n));
            EXPECT_EQ(right[size_t(n)], -0.25f * float(n));
        }
    }

    // A full stop and restart of all three filters: the source gives its sample back and must get
    // one again from the effect's allocator.
    ASSERT_EQ(effect->Stop(), S_OK);
    ASSERT_EQ(source.Stop(), S_OK);
    ASSERT_EQ(target.Stop(), S_OK);
    EXPECT_EQ(source.outputPin()->currentSample, nullptr);
    ASSERT_EQ(effect->Run(0), S_OK);
    ASSERT_EQ(source.Run(0), S_OK);
    ASSERT_EQ(target.Run(0), S_OK);
    EXPECT_NE(source.outputPin()->currentSample, nullptr);
}

TEST_F(EndpointGraph, RemovalFromTheGraphDisconnectsAndNeverDestroys)
{
    setFormat(false, 2);
    // In the graph: the graph's reference on top of the owner's two.
    EXPECT_EQ(source.referenceCount(), 3);
    FILTER_INFO info = {};
    ASSERT_EQ(source.QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Halvanto Source");
    EXPECT_EQ(info.pGraph, graph.get());
    // QueryFilterInfo hands out the graph with a reference added.
    if (info.pGraph) info.pGraph->Release();
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph->RemoveFilter(&source), S_OK);
    ASSERT_EQ(graph->RemoveFilter(&target), S_OK);
    EXPECT_FALSE(source.GetPin(0)->IsConnected());
    EXPECT_FALSE(target.GetPin(0)->IsConnected());
    EXPECT_EQ(source.outputPin()->Allocator(), nullptr);
    EXPECT_EQ(source.referenceCount(), 2);
    EXPECT_EQ(target.referenceCount(), 2);
    // Both can join a graph again.
    ASSERT_EQ(graph->AddFilter(&source, L"Halvanto Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(&target, L"Halvanto Target"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), nullptr), S_OK);
}

// The sink's 16-bit type shares the endpoints' subtype, and the source checks only major type and
// subtype, so it would accept that proposal. The order of the offers alone keeps the connection on
// float.
TEST_F(EndpointGraph, SourceOffersItsOwnFormatBeforeTheEffectsProposal)
{
    setFormat(true, 2);
    ProposingSink* sink = new ProposingSink;
    ASSERT_EQ(graph->AddFilter(sink, L"Proposing Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source.GetPin(0), sink->GetPin(0), nullptr), S_OK);
    // The data is float: a 16-bit type on the connection would mislabel it.
    EXPECT_TRUE(sink->GetPin(0)->CurrentMediaType() == source.outputPin()->streamFormat);
    ASSERT_EQ(graph->RemoveFilter(sink), S_OK);
    // The graph's reference went with the removal, so this is the creator's, the last one, and it
    // deletes the sink.
    EXPECT_EQ(sink->Release(), 0u);
}

TEST_F(EndpointGraph, ConnectionOfAnotherSubtypeIsRefused)
{
    setFormat(false, 2);
    CMediaType floatSubtype = streamType(true, 2, 44100, MEDIASUBTYPE_IEEE_FLOAT);
    // Giving a type leaves the pins nothing to negotiate: they take this one or the connection
    // fails.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(source.GetPin(0), target.GetPin(0), &floatSubtype)));
    EXPECT_FALSE(source.GetPin(0)->IsConnected());
    EXPECT_FALSE(target.GetPin(0)->IsConnected());
    // Pins of one direction never connect.
    EndpointFilter second("HN-Target Filter", 1);
    // It gets the same format as the first target, so the direction of the pins is what stands in
    // the way, not the type.
    second.inputPin()->setStreamFormat(streamType(false, 2));
    ASSERT_EQ(graph->AddFilter(&second, L"Second Target"), S_OK);
    EXPECT_TRUE(FAILED(graph->ConnectDirect(second.GetPin(0), target.GetPin(0), nullptr)));
    // This filter lives on the test's stack, so it has to leave the graph before the test returns;
    // TearDown knows only the fixture's own filters.
    ASSERT_EQ(graph->RemoveFilter(&second), S_OK);
}

}  // namespace
