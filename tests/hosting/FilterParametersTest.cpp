// Parameters a DirectShow filter exposes on itself (here through an object
// that aggregates the filter) reach the host as a DMO's do: through the
// seed's normalised operations and through the extension.
#include "tests/hosting/HostingTestSupport.h"

#include "fixtures/ExtensionFixtures.h"

namespace {

using namespace hostingtest;
namespace ext = extensionfixtures;

TEST(FilterParameters, AreServedLikeADmosThroughBothInterfaces)
{
    HostSession session;
    ASSERT_TRUE(session.ready());
    PluginPtr plugin(session.create(ext::latencyFilter, false));
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->pluginKind(), "DSP");
    ASSERT_EQ(plugin->paramCount(), ext::latencyFilterParameterCount);
    const char* text = nullptr;
    plugin->paramName(ext::latencyFilterCurve, &text);
    EXPECT_STREQ(text, "Curve");

    auto* extension = static_cast<PluginExtension*>(plugin->findInterface(KORVEL_PLUGIN_EXTENSION_NAME));
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->paramType(ext::latencyFilterTrim), korvelParamFloat);
    EXPECT_EQ(extension->paramType(ext::latencyFilterCurve), korvelParamEnum);
    float minimum = 0, maximum = 0, neutral = 0, value = 0, normalised = 0;
    ASSERT_EQ(extension->paramRange(ext::latencyFilterTrim, &minimum, &maximum, &neutral), 1);
    EXPECT_EQ(minimum, -12.0f);
    EXPECT_EQ(maximum, 12.0f);
    EXPECT_EQ(neutral, 0.0f);

    // The seed's normalised set, read back in dB.
    plugin->setParamValue(ext::latencyFilterTrim, 0.25f);
    ASSERT_EQ(extension->paramCurrent(ext::latencyFilterTrim, &value, &normalised), 1);
    EXPECT_EQ(value, -6.0f);
    EXPECT_EQ(normalised, 0.25f);
    extension->formatValue(ext::latencyFilterTrim, value, &text);
    EXPECT_STREQ(text, "-6 dB");
    // Limited to the range before it reaches an effect that refuses what
    // lies outside.
    EXPECT_EQ(extension->setParamReal(ext::latencyFilterTrim, 40.0f), 1);
    ASSERT_EQ(extension->paramCurrent(ext::latencyFilterTrim, &value, nullptr), 1);
    EXPECT_EQ(value, 12.0f);

    ASSERT_EQ(extension->valueNameCount(ext::latencyFilterCurve), 3);
    extension->valueName(ext::latencyFilterCurve, 2, &text);
    EXPECT_STREQ(text, "Logarithmic");
    ASSERT_EQ(extension->paramCurrent(ext::latencyFilterCurve, &value, nullptr), 1);
    extension->formatValue(ext::latencyFilterCurve, value, &text);
    EXPECT_STREQ(text, "Exponential");
}

}  // namespace
