// The hosted plug-in object: its state after initialise, its reference
// counting, its interface lookup, its graph and its lifecycle.
#include "tests/hosting/HostingTestSupport.h"
#include "support/FilterPins.h"

#include <uuids.h>

#include <algorithm>

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;

// One row for a test that runs against both kinds of effect. isDmo does double duty: it makes the
// entry a DMO or a filter, and it picks which kind text and which sample values the test expects
// back.
struct EffectKind {
    const char* name;
    const CLSID* clsid;
    bool isDmo;
};
// The two rows differ in how exactly audio returns. The filter must give back each float sample
// bit for bit, while the DMO is compared with quantised(), the value left after a trip through 16
// bits.
const EffectKind passThroughKinds[] = {
    {"DirectShow filter", &fx::floatStereo, false},
    {"DMO", &fx::passThroughDmo, true},
};

class HostedPluginTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after the body's locals, so a PluginPtr in a test
    // releases its plug-in before the previous graph and block size are put back. The 256 matches
    // the HostBlock size used throughout.
    InnerGraph inner{256};
};

TEST_F(HostedPluginTest, StartsRunningWithTheFixedAnswersAndItsEntry)
{
    for (const EffectKind& kind : passThroughKinds) {
        SCOPED_TRACE(kind.name);
        PluginEntry entry = InnerGraph::entryFor(*kind.clsid, kind.isDmo, "Shown Name");
        PluginPtr plugin(createHostedPlugin(entry));
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->isActive(), 1);
        EXPECT_EQ(plugin->currentProgram(), 0);
        EXPECT_STREQ(plugin->pluginKind(), kind.isDmo ? "DMO" : "DSP");
        EXPECT_STREQ(plugin->pluginName(), "Shown Name");
        EXPECT_STREQ(plugin->pluginId(), entry.clsidText.c_str());
        EXPECT_EQ(plugin->paramValue(0), 0.0f);
        // Parameter answers hold for an index below the range too, not just for the first one.
        EXPECT_EQ(plugin->paramValue(-1), 0.0f);
        // Starts as a visible value, so the empty string expected below can only come from the
        // call having written the pointer.
        const char* text = "unset";
        plugin->paramValueText(0, &text);
        EXPECT_STREQ(text, "");

        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
        // stateOf begins at State_Paused and keeps that for a null filter or a query that writes
        // nothing, so State_Running here is a real answer from the filter.
        EXPECT_EQ(stateOf(hosted->effectFilter()), State_Running);
        EXPECT_EQ(stateOf(hosted->sourceEndpoint()), State_Running);
        EXPECT_EQ(stateOf(hosted->targetEndpoint()), State_Running);
    }
}

TEST_F(HostedPluginTest, ReleaseCountsHostReferencesAndDestroysAtZero)
{
    // Declared outside both blocks because the plug-ins call it while they are being destroyed; it
    // has to outlive them.
    RecordingListener listener;
    {
        PluginBase* p = InnerGraph::create(fx::floatStereo, false);
        ASSERT_NE(p, nullptr);
        p->setParamListener(&listener);
        // Handed over without a reference: one release destroys it.
        p->release();
        EXPECT_EQ(listener.closings, 1);
    }
    {
        listener.closings = 0;
        PluginBase* p = InnerGraph::create(fx::floatStereo, false);
        ASSERT_NE(p, nullptr);
        p->setParamListener(&listener);
        // The count starts at 0, so two references make it 2: the first release answers 1 and
        // leaves the plug-in alive, the second reaches 0 and destroys it. After that p dangles and
        // just the listener is read.
        p->addRef();
        p->addRef();
        EXPECT_EQ(p->release(), 1);
        EXPECT_EQ(listener.closings, 0);
        p->release();
        EXPECT_EQ(listener.closings, 1);
    }
}

TEST_F(HostedPluginTest, FindInterfaceAnswersItselfOnlyForTheExactName)
{
    PluginPtr plugin(InnerGraph::create(fx::floatStereo, false));
    ASSERT_NE(plugin, nullptr);
    struct Case {
        const char* name;
        bool found;
    };
    // Besides the exact name, the rows try other letter case, one letter more, one letter less, an
    // empty name and null. A comparison by prefix or without regard to case would fail here.
    const Case cases[] = {{"IParamSet", true}, {"iparamset", false}, {"IPARAMSET", false}, {"", false},
                          {"IParamSetX", false}, {"IParamSe", false}, {"IUnknown", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Compared as the address of the PluginBase part. HostedPlugin has several bases, so a
        // pointer to another of them could differ even though the object is the same.
        EXPECT_EQ(plugin->findInterface(c.name), c.found ? static_cast<void*>(plugin.get()) : nullptr);
    }
    // No reference is taken: one release still destroys it.
    RecordingListener listener;
    plugin->setParamListener(&listener);
    // The first release is the unique_ptr's, which gives up ownership without deleting; the second
    // is the plug-in's own and destroys it. Leaving ownership in place would destroy it twice.
    plugin.release()->release();
    EXPECT_EQ(listener.closings, 1);
}

TEST_F(HostedPluginTest, TheChangeCallbackAnswersNoQueryAndCountsNothing)
{
    PluginPtr plugin(InnerGraph::create(fx::floatStereo, false));
    ASSERT_NE(plugin, nullptr);
    // The callback is a base of the plug-in object itself, so whoever holds this pointer has no
    // hold on the plug-in's lifetime.
    IMediaParamsUICallback* callback = static_cast<HostedPlugin*>(plugin.get());
    const IID* iids[] = {&IID_IUnknown, &IID_IMediaParamsUICallback, &IID_IBaseFilter};
    for (const IID* iid : iids) {
        // A marker that is not dereferenced. It must survive the call, which shows that a refused
        // query leaves the out pointer alone and does not even clear it.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(callback->QueryInterface(*iid, &out), E_FAIL);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    }
    // Two AddRef calls and one Release all answer 1. The calls are unbalanced on purpose: nothing
    // is counted, so PluginPtr still destroys the plug-in at the end of the test.
    EXPECT_EQ(callback->AddRef(), 1u);
    EXPECT_EQ(callback->AddRef(), 1u);
    EXPECT_EQ(callback->Release(), 1u);
    EXPECT_EQ(callback->ParamsBeginCapture(nullptr, 0), S_OK);
    EXPECT_EQ(callback->ParamsEndCapture(nullptr, 0), S_OK);
}

TEST_F(HostedPluginTest, ClosingIsHeardOnceWhileEveryFilterStillRuns)
{
    RecordingListener listener;
    HostedPlugin* p = InnerGraph::create(fx::floatStereo, false);
    ASSERT_NE(p, nullptr);
    // With inner set, the listener asks the three filters for their states from inside
    // pluginClosing. That works just because closing is announced before the filters are stopped
    // or released.
    listener.inner = p;
    p->setParamListener(&listener);
    destroy(static_cast<PluginBase*>(p));
    EXPECT_EQ(listener.closings, 1);
    // p has been destroyed by now; it is compared as an address and not followed.
    EXPECT_EQ(listener.closedPlugin, static_cast<PluginBase*>(p));
    // The recorded states start as State_Paused, so State_Running proves they were read during
    // closing.
    EXPECT_EQ(listener.effectState, State_Running);
    EXPECT_EQ(listener.sourceState, State_Running);
    EXPECT_EQ(listener.targetState, State_Running);
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(HostedPluginTest, DestructionLeavesTheGraphEmpty)
{
    for (const EffectKind& kind : passThroughKinds) {
        SCOPED_TRACE(kind.name);
        HostedPlugin* p = InnerGraph::create(*kind.clsid, kind.isDmo);
        ASSERT_NE(p, nullptr);
        std::vector<std::wstring> names = filterNames(inner.graph());
        // Three filters for each plug-in: the effect and the two endpoints that feed and drain it.
        ASSERT_EQ(names.size(), 3u);
        for (const wchar_t* name : {L"Hosted Plugin", L"Halvanto Source", L"Halvanto Target"})
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
        destroy(static_cast<PluginBase*>(p));
        EXPECT_TRUE(filterNames(inner.graph()).empty());
    }
}

// A repeated enumerate replaces the module graph: each plug-in leaves the
// graph it joined, never the graph of the moment.
bool inAGraph(IBaseFilter* filter)
{
    FILTER_INFO info = {};
    filter->QueryFilterInfo(&info);
    // QueryFilterInfo hands out the graph with a reference added, or null when the filter is in
    // none. The reference is given back at once, so that asking does not keep the graph alive.
    if (!info.pGraph) return false;
    info.pGraph->Release();
    return true;
}

TEST_F(HostedPluginTest, EachPluginLeavesTheGraphItJoined)
{
    // The test keeps its own reference because renew replaces the module's pointer, and the old
    // graph must still be there to be looked into.
    ComPtr<IGraphBuilder> first = ComPtr<IGraphBuilder>::retain(inner.graph());
    PluginPtr older(InnerGraph::create(fx::floatStereo, false));
    ASSERT_NE(older, nullptr);
    inner.renew();
    ComPtr<IGraphBuilder> second = ComPtr<IGraphBuilder>::retain(inner.graph());
    PluginPtr newer(InnerGraph::create(fx::floatStereo, false));
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(filterNames(first.get()).size(), 3u);
    EXPECT_EQ(filterNames(second.get()).size(), 3u);

    // Asked through the effects, which outlive their plug-ins here: a graph
    // left holding an endpoint that was deleted cannot be asked safely.
    ComPtr<IBaseFilter> olderEffect = ComPtr<IBaseFilter>::retain(static_cast<HostedPlugin*>(older.get())->effectFilter());
    ComPtr<IBaseFilter> newerEffect = ComPtr<IBaseFilter>::retain(static_cast<HostedPlugin*>(newer.get())->effectFilter());
    // At this moment the module graph is the second one. A plug-in that removed its filters from
    // the current graph, and not from the one it joined, would leave them stranded in the first.
    older.reset();
    if (inAGraph(olderEffect.get())) {
        // Stranded in the old graph: never let that graph release them.
        first.detach();
        ADD_FAILURE() << "the older plug-in's filters stayed in the graph it joined";
    } else {
        EXPECT_TRUE(filterNames(first.get()).empty());
    }
    EXPECT_TRUE(inAGraph(newerEffect.get()));
    EXPECT_EQ(filterNames(second.get()).size(), 3u);

    // The newer one is whole and still works.
    HostBlock block(256);
    block.process(newer.get());
    // 256 samples of 4 bytes each, compared bit for bit, since this effect passes floats
    // unchanged.
    EXPECT_EQ(std::memcmp(block.out[0].data(), block.in[0].data(), 256 * 4), 0);

    // The module's graph may go before a plug-in does.
    moduleSettings().moduleGraph.reset();
    newer.reset();
    if (inAGraph(newerEffect.get())) {
        second.detach();
        ADD_FAILURE() << "the newer plug-in's filters stayed in its graph";
    } else {
        EXPECT_TRUE(filterNames(second.get()).empty());
    }
}

TEST_F(HostedPluginTest, TwoPluginsOfOneEffectShareTheGraphUnderRenamedFilters)
{
    for (const EffectKind& kind : passThroughKinds) {
        SCOPED_TRACE(kind.name);
        PluginPtr a(InnerGraph::create(*kind.clsid, kind.isDmo));
        PluginPtr b(InnerGraph::create(*kind.clsid, kind.isDmo));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        std::vector<std::wstring> names = filterNames(inner.graph());
        EXPECT_EQ(names.size(), 6u);
        // Filter names are unique within a graph, so the second plug-in's effect has to join under
        // another name; exactly one of the six keeps the plain one.
        EXPECT_EQ(std::count(names.begin(), names.end(), L"Hosted Plugin"), 1);

        // Different seeds give the two plug-ins different audio, so samples that crossed from one
        // to the other would not match below.
        HostBlock ba(256, 16, 0.3f), bb(256, 16, 0.9f);
        ba.process(a.get());
        bb.process(b.get());
        for (int32_t i = 0; i < 256; ++i) {
            float expectA = kind.isDmo ? quantised(ba.in[0][i]) : ba.in[0][i];
            float expectB = kind.isDmo ? quantised(bb.in[1][i]) : bb.in[1][i];
            ASSERT_EQ(ba.out[0][i], expectA) << i;
            ASSERT_EQ(bb.out[1][i], expectB) << i;
        }
        // One going leaves the other whole.
        a.reset();
        EXPECT_EQ(filterNames(inner.graph()).size(), 3u);
        // Puts the sentinel and the pointers back. Without it, output from the first pass would
        // satisfy the check below, and the advanced pointers would start at the guard zone, which
        // holds just 16 samples.
        bb.reset();
        bb.process(b.get());
        EXPECT_FALSE(bb.outputUntouched(0));
    }
}

TEST_F(HostedPluginTest, StoppingLeavesTheHostBuffersAloneAndRunningAgainRestartsAllThree)
{
    for (const EffectKind& kind : passThroughKinds) {
        SCOPED_TRACE(kind.name);
        PluginPtr plugin(InnerGraph::create(*kind.clsid, kind.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
        HostBlock block(256);

        plugin->setActive(0);
        EXPECT_EQ(plugin->isActive(), 0);
        for (IBaseFilter* f : {hosted->effectFilter(), static_cast<IBaseFilter*>(hosted->sourceEndpoint()),
                               static_cast<IBaseFilter*>(hosted->targetEndpoint())})
            EXPECT_EQ(stateOf(f), State_Stopped);
        block.process(plugin.get());
        EXPECT_TRUE(block.outputUntouched(0));
        EXPECT_TRUE(block.outputUntouched(1));
        // A stopped plug-in does not advance the host's pointers either, which is why the same
        // block can be processed again below without a reset.
        EXPECT_EQ(block.outPtr[0], block.out[0].data());
        EXPECT_EQ(block.outPtr[1], block.out[1].data());

        // Twice is nothing more.
        plugin->setActive(0);
        EXPECT_EQ(plugin->isActive(), 0);
        block.process(plugin.get());
        EXPECT_TRUE(block.outputUntouched(0));

        plugin->setActive(1);
        EXPECT_EQ(plugin->isActive(), 1);
        for (IBaseFilter* f : {hosted->effectFilter(), static_cast<IBaseFilter*>(hosted->sourceEndpoint()),
                               static_cast<IBaseFilter*>(hosted->targetEndpoint())})
            EXPECT_EQ(stateOf(f), State_Running);
        block.process(plugin.get());
        EXPECT_EQ(block.out[0][0], kind.isDmo ? quantised(block.in[0][0]) : block.in[0][0]);
        // A running plug-in moves each output pointer on by the block size, here 256 samples.
        EXPECT_EQ(block.outPtr[0], block.out[0].data() + 256);
        // The flag is stored as given.
        plugin->setActive(5);
        // Callers should test isActive against zero, as any nonzero value given to setActive comes
        // back unchanged.
        EXPECT_EQ(plugin->isActive(), 5);
    }
}

TEST_F(HostedPluginTest, WithTwoInputPinsTheLastEnumeratedIsConnected)
{
    PluginPtr plugin(InnerGraph::create(fx::twoInputPins, false));
    ASSERT_NE(plugin, nullptr);
    IBaseFilter* effect = static_cast<HostedPlugin*>(plugin.get())->effectFilter();
    std::vector<ComPtr<IPin>> inputs;
    ASSERT_EQ(pinsByDirection(effect, PINDIR_INPUT, inputs), S_OK);
    std::vector<bool> inputConnected;
    for (const ComPtr<IPin>& pin : inputs) {
        ComPtr<IPin> peer;
        inputConnected.push_back(pin->ConnectedTo(peer.put()) == S_OK);
    }
    ASSERT_EQ(inputConnected.size(), 2u);
    // The pin enumerated first stays free, and the one after it carries the connection.
    EXPECT_FALSE(inputConnected[0]);
    EXPECT_TRUE(inputConnected[1]);
    HostBlock block(256);
    block.process(plugin.get());
    EXPECT_EQ(std::memcmp(block.out[1].data(), block.in[1].data(), 256 * 4), 0);
}

// Every way initialise can fail answers null from creation; nothing
// escapes, and nothing is left in the graph.
TEST_F(HostedPluginTest, InitialiseFailuresAnswerNullAndLeaveNothingBehind)
{
    const CLSID unregistered = {0x0ec6f222, 0x6f51, 0x494e, {0x97, 0x6a, 0x2b, 0xb7, 0x73, 0x28, 0x2c, 0xad}};
    struct Case {
        const char* name;
        PluginEntry entry;
    };
    // Starts from an entry that can be hosted and spoils just the identifier text, so the failure
    // can have no other cause.
    PluginEntry garbage = InnerGraph::entryFor(fx::floatStereo, false);
    garbage.clsidText = "not a class identifier";
    PluginEntry empty = InnerGraph::entryFor(fx::floatStereo, false);
    empty.clsidText = "";
    const Case cases[] = {
        {"no such class", InnerGraph::entryFor(unregistered, false)},
        {"no such DMO", InnerGraph::entryFor(unregistered, true)},
        {"text that is no identifier", garbage},
        {"empty identifier", empty},
        {"class that fails to create", InnerGraph::entryFor(fx::failsToCreate, false)},
        {"filter entry made a DMO", InnerGraph::entryFor(fx::floatStereo, true)},
        {"no output pin", InnerGraph::entryFor(fx::noOutputPin, false)},
        {"refuses every type", InnerGraph::entryFor(fx::refusesAll, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(createHostedPlugin(c.entry), nullptr);
        // Looked at after every row, so a filter left behind is reported under the case that left
        // it.
        EXPECT_TRUE(filterNames(inner.graph()).empty());
    }
    // Without a module graph nothing can be hosted.
    moduleSettings().moduleGraph.reset();
    EXPECT_EQ(InnerGraph::create(fx::floatStereo, false), nullptr);
    EXPECT_EQ(InnerGraph::create(fx::passThroughDmo, true), nullptr);
}

// The same through the loaded module, as a host sees it.
TEST(HostedPluginThroughTheModule, CreatesWhatCanBeHostedAndNullForTheRest)
{
    // Declared first and so destroyed last: each plug-in below must be released while the module
    // that holds its code is still loaded.
    HostSession host(256);
    ASSERT_TRUE(host.ready());
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo, hostable;
    };
    const Case cases[] = {
        {"pass-through DMO", &fx::passThroughDmo, true, true},
        {"float stereo filter", &fx::floatStereo, false, true},
        {"16-bit stereo filter", &fx::int16StereoOnly, false, true},
        {"class that fails to create", &fx::failsToCreate, false, false},
        {"no output pin", &fx::noOutputPin, false, false},
        {"refuses every type", &fx::refusesAll, false, false},
    };
    // Until the filter scan reads the filter list, no filter is listed at all.
    const bool filtersListed = host.lists(fx::floatStereo, false) || host.lists(fx::refusesAll, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.isDmo && !filtersListed) continue;
        // A class missing from the catalogue fails its own row and the loop goes on, so a refusal
        // to list is not mistaken for a refusal to host.
        if (!host.lists(*c.clsid, c.isDmo)) {
            ADD_FAILURE() << "not in the catalogue";
            continue;
        }
        PluginPtr plugin(host.create(*c.clsid, c.isDmo));
        EXPECT_EQ(plugin != nullptr, c.hostable);
        // The check above has already judged a null; the rest needs a live plug-in.
        if (!plugin) continue;
        EXPECT_STREQ(plugin->pluginKind(), c.isDmo ? "DMO" : "DSP");
        EXPECT_STREQ(plugin->pluginId(), textOf(*c.clsid).c_str());
        HostBlock block(256);
        block.process(plugin.get());
        EXPECT_FALSE(block.outputUntouched(0));
        EXPECT_TRUE(block.guardsUntouched());
    }
    // Reported as skipped, so that a run without the filter cases does not
    // pass for one with them.
    if (!filtersListed) GTEST_SKIP() << "the filter catalogue lists no test filter: only the DMO cases ran";
}

}  // namespace
