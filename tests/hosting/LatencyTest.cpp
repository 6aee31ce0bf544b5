// The latency a host reads through the plug-in extension: what each kind of
// effect reports, in frames, and that it is the delay the host then hears.
#include "tests/hosting/HostingTestSupport.h"

#include "fixtures/ExtensionFixtures.h"

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;
namespace ext = extensionfixtures;

// Creates effects in a HostSession and asks each for its latency through the plug-in extension,
// checking both the return code and the frames written. A second test then sends a single non-zero
// frame through an effect and expects it at exactly the reported index, so the number and the
// delay in the output have to agree.
constexpr int32_t frames = 256;

PluginExtension* extensionOf(PluginBase* plugin)
{
    return static_cast<PluginExtension*>(plugin->findInterface(KORVEL_PLUGIN_EXTENSION_NAME));
}

class LatencyTest : public ::testing::Test {
protected:
    HostSession session{frames};
};

TEST_F(LatencyTest, EachKindOfEffectReportsItsOwnWay)
{
    ASSERT_TRUE(session.ready());
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
        KorvelInt reported;
        KorvelInt frames;
    };
    const Case cases[] = {
        {"DMO through GetInputMaxLatency", &ext::latencyDmo, true, 1, ext::latencyDmoFrames},
        {"DMO reporting none (E_NOTIMPL)", &ext::upTo48kDmo, true, 0, 0},
        {"DMO reporting zero", &fx::passThroughDmo, true, 1, 0},
        // 10 ms at 44100 Hz.
        {"filter through IAMLatency", &ext::latencyFilter, false, 1, 441},
        {"filter without IAMLatency", &fx::floatStereo, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(session.create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        PluginExtension* extension = extensionOf(plugin.get());
        ASSERT_NE(extension, nullptr);
        // Starts at -1 so that an expected 0 proves the call wrote a value, even where it returns
        // 0.
        KorvelInt latency = -1;
        EXPECT_EQ(extension->latency(&latency), c.reported);
        EXPECT_EQ(latency, c.frames);
        // A null pointer is allowed and must not change the return code.
        EXPECT_EQ(extension->latency(nullptr), c.reported);
    }
}

TEST_F(LatencyTest, TheReportedLatencyIsTheDelayTheHostHears)
{
    ASSERT_TRUE(session.ready());
    PluginPtr plugin(session.create(ext::latencyDmo, true));
    ASSERT_NE(plugin, nullptr);
    KorvelInt latency = 0;
    ASSERT_EQ(extensionOf(plugin.get())->latency(&latency), 1);

    HostBlock block(frames);
    for (int c = 0; c < 2; ++c) std::fill(block.in[c].begin(), block.in[c].end(), 0.0f);
    // An impulse at frame 0 makes its output index equal to the delay; the opposite signs would
    // reveal swapped channels.
    block.in[0][0] = 0.5f;
    block.in[1][0] = -0.5f;
    block.process(plugin.get());
    for (int32_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        // The expected peak is quantised because a DMO gets a 16-bit stream.
        ASSERT_EQ(block.out[0][i], i == latency ? quantised(0.5f) : 0.0f);
        ASSERT_EQ(block.out[1][i], i == latency ? quantised(-0.5f) : 0.0f);
    }
}

}  // namespace
