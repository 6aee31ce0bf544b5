// Building an effect's graph against filters that promise more than they
// keep: rows are tried until a connection holds, a refused try is taken
// down before the next, and an effect that cannot be hosted leaves the graph
// as it was (no filter, no reference) and tells the host's log sink which
// step failed.
#include "tests/hosting/HostingTestSupport.h"

#include "baseclasses/MediaType.h"
#include "support/Check.h"
#include "support/FilterPins.h"

#include <uuids.h>

#include <cstdio>

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;

// The platform's ACM wrapper, in every prefix.
constexpr CLSID acmWrapper = {0x6a08cf80, 0x0e18, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};
constexpr CLSID unregistered = {0x0ec6f222, 0x6f51, 0x494e, {0x97, 0x6a, 0x2b, 0xb7, 0x73, 0x28, 0x2c, 0xad}};

// The module's log sink is the test's own while it lives.
class SinkScope {
public:
    SinkScope() : saved(moduleSettings().logSink) { moduleSettings().logSink = &sink; }
    ~SinkScope() { moduleSettings().logSink = saved; }
    RecordingLogSink sink;

private:
    LogSink* saved;
};

// The graph's reference count, seen from outside.
ULONG referencesOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter)
{
    std::vector<ComPtr<IPin>> result;
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.put()))) return result;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) result.push_back(pin);
    return result;
}

bool connected(IPin* pin)
{
    ComPtr<IPin> peer;
    return pin->ConnectedTo(peer.put()) == S_OK;
}

int connectedPins(IBaseFilter* filter)
{
    int count = 0;
    for (const ComPtr<IPin>& pin : pinsOf(filter)) count += connected(pin.get()) ? 1 : 0;
    return count;
}

// The type the effect's pin of one direction is connected with.
CMediaType connectionOf(IBaseFilter* effect, PIN_DIRECTION wanted)
{
    CMediaType type;
    std::vector<ComPtr<IPin>> pins;
    pinsByDirection(effect, wanted, pins);
    for (const ComPtr<IPin>& pin : pins)
        if (connected(pin.get())) pin->ConnectionMediaType(&type);
    return type;
}

const WAVEFORMATEX& waveOf(const CMediaType& type) { return *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat); }

TEST(GraphAssembly, EachSideIsConnectedWithTheFirstAcceptedFormatWhoseConnectionHolds)
{
    InnerGraph inner(256);
    SinkScope log;
    struct Side {
        WORD tag, channels;
        bool floatSubtype;
    };
    struct Case {
        const char* name;
        const CLSID* clsid;
        Side in, out;
    };
    const Case cases[] = {
        // Says yes to float on both pins and refuses it at each connection.
        {"over-promises float", &fx::overPromisesFloat, {1, 2, false}, {1, 2, false}},
        // Its output takes float only under the float subtype, which it
        // proposes once its input is connected.
        {"proposes its output late", &fx::proposesOutputLate, {3, 2, false}, {3, 2, true}},
        {"keeps its promises", &fx::floatStereo, {3, 2, false}, {3, 2, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(InnerGraph::create(*c.clsid, false));
        ASSERT_NE(plugin, nullptr);
        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());

        // What the effect is connected with is what each endpoint converts.
        const CMediaType in = connectionOf(hosted->effectFilter(), PINDIR_INPUT);
        const CMediaType out = connectionOf(hosted->effectFilter(), PINDIR_OUTPUT);
        ASSERT_NE(in.pbFormat, nullptr);
        ASSERT_NE(out.pbFormat, nullptr);
        EXPECT_TRUE(in == hosted->sourceEndpoint()->outputPin()->streamFormat);
        EXPECT_TRUE(out == hosted->targetEndpoint()->inputPin()->streamFormat);
        for (const auto& side : {std::make_pair(&in, c.in), std::make_pair(&out, c.out)}) {
            EXPECT_EQ(waveOf(*side.first).wFormatTag, side.second.tag);
            EXPECT_EQ(waveOf(*side.first).nChannels, side.second.channels);
            EXPECT_EQ(side.first->subtype == MEDIASUBTYPE_IEEE_FLOAT, side.second.floatSubtype);
        }

        // And the audio comes through as that format carries it.
        HostBlock block(256);
        block.process(plugin.get());
        const bool int16 = c.in.tag == 1 || c.out.tag == 1;
        for (int ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < 256; ++i)
                ASSERT_EQ(block.out[ch][i], int16 ? quantised(block.in[ch][i]) : block.in[ch][i]) << ch << " " << i;
        EXPECT_TRUE(block.guardsUntouched());
    }
    // Refused tries on the way are no failure to report.
    EXPECT_TRUE(log.sink.lines.empty());

    // The over-promiser was asked about float, said yes, and still works:
    // the float rows were refused at the connection, not at the question.
    PluginPtr plugin(InnerGraph::create(fx::overPromisesFloat, false));
    ASSERT_NE(plugin, nullptr);
    ComPtr<IHostingProbe> probe = probeOf(static_cast<HostedPlugin*>(plugin.get()));
    ASSERT_TRUE(probe);
    LONG inputs = 0, outputs = 0, floats = 0;
    probe->GetTypeQueries(&inputs, &outputs, &floats);
    EXPECT_GE(floats, 2);
}

struct Failure {
    const char* name;
    const CLSID* clsid;
    const char* step;  // how the log line names the step that failed
};
const Failure failures[] = {
    {"no such class", &unregistered, "creating it failed"},
    {"fails to create", &fx::failsToCreate, "creating it failed"},
    {"no output pin", &fx::noOutputPin, "finding its pins failed"},
    {"refuses to join the graph", &fx::refusesToJoin, "adding it to the filter graph failed"},
    {"refuses every type", &fx::refusesAll, "agreeing its input format failed"},
    {"leaves its output half connected", &fx::refusesOutputConnection, "connecting its output failed"},
    {"fails to run", &fx::failsToRun, "running it failed"},
};

// Counts every reference: the effect ends with the test's own alone, the
// graph with what it had, and nothing of the plug-in is left in it.
TEST(GraphAssembly, AFailedInitialiseLeavesTheGraphAsItWasAndNoReferenceBehind)
{
    InnerGraph inner(256);
    SinkScope log;
    IGraphBuilder* graph = inner.graph();
    const ULONG graphReferences = referencesOf(graph);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        PluginEntry entry = InnerGraph::entryFor(*f.clsid, false, f.name);
        HostedPlugin* plugin = new HostedPlugin();
        EXPECT_EQ(plugin->initialise(entry), 0);
        ComPtr<IBaseFilter> effect = ComPtr<IBaseFilter>::retain(plugin->effectFilter());
        if (f.clsid == &fx::refusesOutputConnection) {
            // The refused try was taken down: only the input stays connected.
            EXPECT_FALSE(connected(plugin->targetEndpoint()->inputPin()));
            EXPECT_EQ(connectedPins(effect.get()), 1);
        }
        plugin->scalarDeletingDestructor(1);

        EXPECT_TRUE(filterNames(graph).empty());
        EXPECT_EQ(referencesOf(graph), graphReferences);
        if (effect) {
            EXPECT_EQ(connectedPins(effect.get()), 0);
            EXPECT_EQ(referencesOf(effect.get()), 1u);
        }
        // initialise alone says nothing; the maker reports.
        EXPECT_TRUE(log.sink.lines.empty());
    }
}

TEST(GraphAssembly, TheLogSinkHearsOneLineNamingTheEffectAndTheStepThatFailed)
{
    InnerGraph inner(256);
    SinkScope log;
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        log.sink.lines.clear();
        PluginEntry entry = InnerGraph::entryFor(*f.clsid, false, f.name);
        EXPECT_EQ(createHostedPlugin(entry), nullptr);
        ASSERT_EQ(log.sink.lines.size(), 1u);
        const std::string& line = log.sink.lines[0];
        const std::string start = std::string("[DSHOW] Cannot host \"") + f.name + "\" " + textOf(*f.clsid) + ": ";
        EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
        EXPECT_NE(line.find(f.step), std::string::npos) << line;
        // With the platform's answer, for a host developer to look up.
        EXPECT_NE(line.find("0x8"), std::string::npos) << line;
    }
    // A refused connection says with which formats it was tried.
    log.sink.lines.clear();
    EXPECT_EQ(createHostedPlugin(InnerGraph::entryFor(fx::refusesOutputConnection, false, "half")), nullptr);
    ASSERT_EQ(log.sink.lines.size(), 1u);
    const std::string refusal = "float stereo at 44100 Hz: " + hresultText(VFW_E_NO_ALLOCATOR);
    EXPECT_NE(log.sink.lines[0].find(refusal), std::string::npos) << log.sink.lines[0];
}

// The same as a host sees it: filters registered only the newer way are
// listed and created through the enumerator, and one that cannot be hosted
// is null with its reason in the host's sink.
TEST(GraphAssemblyThroughTheModule, CategoryFiltersAreHostedOrRefusedWithTheirReason)
{
    HostSession host(256);
    ASSERT_TRUE(host.ready());
    RecordingLogSink sink;
    host.filters->setLogSink(&sink);
    struct Case {
        const char* name;
        const CLSID* clsid;
        const char* step;  // null: hosted
    };
    const Case cases[] = {
        {fx::overPromisesFloatName, &fx::overPromisesFloat, nullptr},
        {fx::proposesOutputLateName, &fx::proposesOutputLate, nullptr},
        {fx::refusesOutputConnectionName, &fx::refusesOutputConnection, "connecting its output failed"},
        {fx::failsToRunName, &fx::failsToRun, "running it failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.lists(*c.clsid, false));
        sink.lines.clear();
        PluginPtr plugin(host.create(*c.clsid, false));
        EXPECT_EQ(plugin != nullptr, c.step == nullptr);
        if (plugin) {
            EXPECT_TRUE(sink.lines.empty());
            HostBlock block(256);
            block.process(plugin.get());
            EXPECT_FALSE(block.outputUntouched(0));
            continue;
        }
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_NE(sink.lines[0].find(std::string("\"") + c.name + "\""), std::string::npos) << sink.lines[0];
        EXPECT_NE(sink.lines[0].find(c.step), std::string::npos) << sink.lines[0];
    }
    host.filters->setLogSink(nullptr);
}

// The platform's own audio filter: it either hosts and passes audio, or
// fails the same clean way every time, and trying it many times leaves
// nothing behind.
TEST(PlatformFilters, TheAcmWrapperHostsOrFailsCleanlyEveryTime)
{
    InnerGraph inner(256);
    SinkScope log;
    IGraphBuilder* graph = inner.graph();
    const ULONG graphReferences = referencesOf(graph);
    const PluginEntry entry = InnerGraph::entryFor(acmWrapper, false, "ACM Wrapper");

    int hosted = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        HostedPlugin* plugin = new HostedPlugin();
        const int32_t result = plugin->initialise(entry);
        hosted += result;
        ComPtr<IBaseFilter> effect = ComPtr<IBaseFilter>::retain(plugin->effectFilter());
        if (result) {
            HostBlock block(256);
            block.process(plugin);
            ASSERT_FALSE(block.outputUntouched(0)) << "attempt " << attempt;
        } else if (attempt == 0) {
            std::printf("note: ACM Wrapper: %s\n", plugin->failureText().c_str());
        }
        plugin->scalarDeletingDestructor(1);
        ASSERT_TRUE(filterNames(graph).empty()) << "attempt " << attempt;
        ASSERT_TRUE(effect) << "attempt " << attempt;
        ASSERT_EQ(connectedPins(effect.get()), 0) << "attempt " << attempt;
        ASSERT_EQ(referencesOf(effect.get()), 1u) << "attempt " << attempt;
    }
    // One way or the other, every time.
    EXPECT_TRUE(hosted == 0 || hosted == 200) << hosted;
    EXPECT_EQ(referencesOf(graph), graphReferences);

    // Through the maker, a failure is one line naming the effect and a step.
    PluginBase* plugin = createHostedPlugin(entry);
    EXPECT_EQ(plugin != nullptr, hosted == 200);
    if (plugin) {
        destroy(plugin);
        EXPECT_TRUE(log.sink.lines.empty());
    } else {
        ASSERT_EQ(log.sink.lines.size(), 1u);
        EXPECT_EQ(log.sink.lines[0].find("[DSHOW] Cannot host \"ACM Wrapper\" {6A08CF80-0E18-11CF-A24D-0020AFD79767}: "),
                  0u)
            << log.sink.lines[0];
        EXPECT_NE(log.sink.lines[0].find(" failed ("), std::string::npos) << log.sink.lines[0];
    }
}

}  // namespace
