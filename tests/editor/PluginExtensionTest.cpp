// The plug-in extension's parameter operations, through the loaded module
// as a host uses them: kinds, ranges and defaults, read-back, setting in the
// effect's units, value names and value texts - on the parameter test effect
// and on the shipped sample echo.
#include "tests/editor/EditorTestSupport.h"

#include "support/MemoryArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Korvel Sample Echo's class and its parameters, as the sample effects DLL
// registers them.
constexpr const char* sampleEchoId = "{95618A55-CA62-4184-A588-65442E6C5265}";
// Asks the plug-in extension for parameter kinds, ranges, values and texts, and checks the answers
// against fixed tables and against what the effect itself holds. The extension is fetched by name
// through extensionOf and used beside the plug-in handle, without a release of its own. Values go
// in through setParamReal in the effect's units, or normalised through setParamValue, and come
// back through paramCurrent in both forms. The order of these constants is the echo's parameter
// order, as the names are passed directly as indexes.
enum { echoDelay, echoFeedback, echoMix, echoPingPong };

// findInterface gives an untyped pointer, so the cast is right only because the name asked for
// belongs to this type. A null plug-in gives null.
PluginExtension* extensionOf(PluginBase* plugin)
{
    return plugin ? static_cast<PluginExtension*>(plugin->findInterface(KORVEL_PLUGIN_EXTENSION_NAME)) : nullptr;
}

// The module is declared after the apartment, so it is let go while COM is still initialised.
class PluginExtensionTest : public ::testing::Test {
protected:
    ComApartment com;
    HostedModule module;
};

// A plug-in that cannot be made skips the test, but one made without the extension fails it.
#define MAKE_OR_SKIP(name, clsidText)                                                        \
    PluginHandle name(module.create(clsidText));                                             \
    if (!name) GTEST_SKIP() << "no plug-in of " << clsidText << ": hosting cannot make it"; \
    PluginExtension* name##Ext = extensionOf(name.get());                                    \
    ASSERT_NE(name##Ext, nullptr)

TEST_F(PluginExtensionTest, IsFoundByItsNameBesideTheSeedInterface)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    EXPECT_EQ(plugin->findInterface("IParamSet"), static_cast<void*>(plugin.get()));
    // The seed interface is the plug-in itself, while the extension has an address of its own, so
    // the two pointers cannot be exchanged.
    EXPECT_NE(static_cast<void*>(pluginExt), static_cast<void*>(plugin.get()));
    EXPECT_EQ(extensionOf(plugin.get()), pluginExt) << "one extension a plug-in";
    // The name has to match exactly: another letter case, a missing last digit, another digit or
    // no text at all finds nothing.
    for (const char* other : {"koRvelPluginExtension1", "KorvelPluginExtension", "KorvelPluginExtension2", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(plugin->findInterface(other), nullptr);
    }
    EXPECT_EQ(plugin->findInterface(nullptr), nullptr);
    // Asking takes no reference: two addRef calls need two releases.
    plugin->addRef();
    plugin->addRef();
    // The count starts at 0: two addRef calls make 2, this release leaves 1, and the handle's own
    // release takes the last.
    EXPECT_EQ(plugin->release(), 1);
}

TEST_F(PluginExtensionTest, KindsRangesAndDefaults)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    // In the falling range the minimum of 10 lies above the maximum of 0. It is reported in that
    // order, not sorted, because the minimum is the end that normalised 0 stands for.
    const struct {
        const char* name;
        KorvelInt index;
        KorvelInt type;
        float minimum, maximum, neutral;
    } cases[] = {
        {"int", paramSteps, korvelParamInt, 0.0f, 5.0f, 1.0f},
        {"float", paramCutoff, korvelParamFloat, 20.0f, 20000.0f, 1000.0f},
        {"bool", paramBypass, korvelParamBool, 0.0f, 1.0f, 0.0f},
        {"enum", paramShape, korvelParamEnum, 0.0f, 2.0f, 0.0f},
        {"falling range", paramDepth, korvelParamFloat, 10.0f, 0.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pluginExt->paramType(c.index), c.type);
        float minimum = -1, maximum = -1, neutral = -1;
        ASSERT_EQ(pluginExt->paramRange(c.index, &minimum, &maximum, &neutral), 1);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(neutral, c.neutral);
    }
    // A host may leave out any of the three results; the answer still tells whether the parameter
    // has a range.
    EXPECT_EQ(pluginExt->paramRange(paramCutoff, nullptr, nullptr, nullptr), 1);
    // The count is one past the last index, and -1 lies just below the first.
    for (KorvelInt unknown : {KorvelInt(paramEffectCount), KorvelInt(-1)}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(pluginExt->paramType(unknown), -1);
        float untouched = 42.0f;
        // One variable serves as all the outputs, so a write through any of them would spoil the
        // 42 checked below.
        EXPECT_EQ(pluginExt->paramRange(unknown, &untouched, &untouched, &untouched), 0);
        EXPECT_EQ(pluginExt->paramCurrent(unknown, &untouched, &untouched), 0);
        EXPECT_EQ(untouched, 42.0f);
        EXPECT_EQ(pluginExt->setParamReal(unknown, 1.0f), 0);
    }

    MAKE_OR_SKIP(bare, BARE_EFFECT_CLSID_TEXT);
    EXPECT_EQ(bareExt->paramType(0), -1);
    EXPECT_EQ(bareExt->valueNameCount(0), 0);
    const char* text = "unset";
    // Even without parameters the text pointer is set, to an empty text, so a host does not go on
    // reading its old pointer.
    bareExt->formatValue(0, 1.0f, &text);
    EXPECT_STREQ(text, "");
}

TEST_F(PluginExtensionTest, ValuesAreReadBackAndSetInTheEffectsUnits)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    ComPtr<IParamEffectProbe> probe = probeOfPlugin(plugin.get());
    ASSERT_TRUE(probe);
    // The rows run in order on one plug-in and build on each other: the refused last one expects
    // the 20000 that the second row left in the cutoff.
    const struct {
        const char* name;
        KorvelInt index;
        float value;
        KorvelInt answer;
        float stored;      // what the effect then holds
        float normalised;  // and what the host reads back
    } cases[] = {
        {"float", paramCutoff, 5015.0f, 1, 5015.0f, 0.25f},
        {"float above the range is limited", paramCutoff, 50000.0f, 1, 20000.0f, 1.0f},
        {"int rounds halves to even", paramSteps, 2.5f, 1, 2.0f, 0.4f},
        {"bool", paramBypass, 1.0f, 1, 1.0f, 1.0f},
        {"enum", paramShape, 2.0f, 1, 2.0f, 1.0f},
        {"falling range, limited at its top", paramDepth, 20.0f, 1, 10.0f, 0.0f},
        {"falling range", paramDepth, 2.5f, 1, 2.5f, 0.75f},
        {"not a number is refused", paramCutoff, std::nanf(""), 0, 20000.0f, 1.0f},
    };
    // Normalised is (value - minimum) / (maximum - minimum). Cutoff 5015 gives 4995 / 19980 =
    // 0.25, and depth 2.5 in the falling range gives -7.5 / -10 = 0.75. Values are limited and
    // rounded before they are stored, so steps 2.5 becomes 2 and reads back as 2 / 5 = 0.4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pluginExt->setParamReal(c.index, c.value), c.answer);
        float held = -1;
        // Reading the effect directly keeps this check independent of the extension's own
        // read-back, which is tested next.
        probe->getValue(DWORD(c.index), &held);
        EXPECT_EQ(held, c.stored);
        float value = -1, normalised = -1;
        ASSERT_EQ(pluginExt->paramCurrent(c.index, &value, &normalised), 1);
        EXPECT_EQ(value, c.stored);
        EXPECT_FLOAT_EQ(normalised, c.normalised);
    }

    // What the seed operation sets normalised, and the effect's own page,
    // read back the same way.
    plugin->setParamValue(paramCutoff, 0.5f);
    float value = 0, normalised = 0;
    ASSERT_EQ(pluginExt->paramCurrent(paramCutoff, &value, &normalised), 1);
    // Half of the cutoff's range: 20 + 0.5 * 19980 = 10010.
    EXPECT_EQ(value, 10010.0f);
    EXPECT_FLOAT_EQ(normalised, 0.5f);
    probe->changeFromUi(paramMode, 3.0f, FALSE);
    // The change was made inside the effect, so the extension has to ask the effect and not
    // remember what was last set through it. The normalised result may be left out.
    ASSERT_EQ(pluginExt->paramCurrent(paramMode, &value, nullptr), 1);
    EXPECT_EQ(value, 3.0f);
    // The seed's own read-back keeps its fixed answers.
    EXPECT_EQ(plugin->paramValue(paramCutoff), 0.0f);
    const char* seedText = "unset";
    plugin->paramValueText(paramCutoff, &seedText);
    EXPECT_STREQ(seedText, "");
}

TEST_F(PluginExtensionTest, ValuesLoadedFromAStateAreReadBack)
{
    MAKE_OR_SKIP(saved, sampleEchoId);
    // Both values differ from the echo's defaults of 350 and 0, so finding them after loading
    // proves that they came from the archive.
    ASSERT_EQ(savedExt->setParamReal(echoDelay, 250.0f), 1);
    ASSERT_EQ(savedExt->setParamReal(echoPingPong, 1.0f), 1);
    MemoryArchive archive;
    ASSERT_EQ(saved->serialize(&archive), 1);

    MAKE_OR_SKIP(loaded, sampleEchoId);
    float delay = 0, pingPong = 0;
    ASSERT_EQ(loadedExt->paramCurrent(echoDelay, &delay, nullptr), 1);
    EXPECT_EQ(delay, 350.0f) << "a new echo starts at its default";
    // serialize both saves and loads, so the archive has to be turned round and set back to its
    // start first.
    archive.rewindForLoading();
    ASSERT_EQ(loaded->serialize(&archive), 1);
    ASSERT_EQ(loadedExt->paramCurrent(echoDelay, &delay, nullptr), 1);
    ASSERT_EQ(loadedExt->paramCurrent(echoPingPong, &pingPong, nullptr), 1);
    EXPECT_EQ(delay, 250.0f);
    EXPECT_EQ(pingPong, 1.0f);
}

TEST_F(PluginExtensionTest, ValueNamesAndTexts)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    const struct {
        const char* name;
        KorvelInt index;
        std::vector<std::string> names;
    } named[] = {
        {"enum named by the effect", paramShape, {"Sine", "Triangle", "Square"}},
        {"bool the effect names nothing", paramBypass, {"Off", "On"}},
        {"int", paramSteps, {}},
        {"float", paramCutoff, {}},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.name);
        // Parameters without named values answer 0. The loop then does nothing, and index 0 below
        // is already past the last value.
        ASSERT_EQ(pluginExt->valueNameCount(c.index), KorvelInt(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i) {
            const char* text = nullptr;
            pluginExt->valueName(c.index, KorvelInt(i), &text);
            EXPECT_STREQ(text, c.names[i].c_str());
        }
        const char* text = "unset";
        pluginExt->valueName(c.index, KorvelInt(c.names.size()), &text);
        EXPECT_STREQ(text, "") << "past the last value";
    }

    // The text is made from the value passed in, not from the current one: nothing in this test
    // sets these values.
    const struct {
        const char* name;
        KorvelInt index;
        float value;
        const char* expected;
    } texts[] = {
        {"float with its unit", paramCutoff, 1000.0f, "1000 Hz"},
        {"falling range", paramDepth, 2.5f, "2.5 dB"},
        {"int", paramMode, 2.0f, "2"},
        {"bool", paramBypass, 1.0f, "On"},
        {"enum", paramShape, 1.0f, "Triangle"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        const char* text = nullptr;
        pluginExt->formatValue(c.index, c.value, &text);
        EXPECT_STREQ(text, c.expected);
    }

    // Each operation keeps its own text.
    const char* name = nullptr;
    const char* text = nullptr;
    // The name is read only after formatValue has run. With one shared text it would read "20 Hz"
    // by then.
    pluginExt->valueName(paramShape, 2, &name);
    pluginExt->formatValue(paramCutoff, 20.0f, &text);
    EXPECT_STREQ(name, "Square");
    EXPECT_STREQ(text, "20 Hz");
    // A null text pointer has to be tolerated by both operations.
    pluginExt->valueName(paramShape, 0, nullptr);
    pluginExt->formatValue(paramShape, 0.0f, nullptr);
}

TEST_F(PluginExtensionTest, TheSampleEchoAsAHostShowsIt)
{
    MAKE_OR_SKIP(echo, sampleEchoId);
    // With exactly four parameters, the table below covers the whole echo.
    ASSERT_EQ(echo->paramCount(), 4);
    const struct {
        const char* name;
        KorvelInt index;
        KorvelInt type;
        float minimum, maximum, neutral;
        const char* neutralText;
    } cases[] = {
        {"Delay", echoDelay, korvelParamFloat, 10.0f, 1000.0f, 350.0f, "350 ms"},
        {"Feedback", echoFeedback, korvelParamFloat, 0.0f, 90.0f, 40.0f, "40 %"},
        {"Mix", echoMix, korvelParamFloat, 0.0f, 100.0f, 35.0f, "35 %"},
        {"Ping-pong", echoPingPong, korvelParamBool, 0.0f, 1.0f, 0.0f, "Off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(echoExt->paramType(c.index), c.type);
        float minimum = 0, maximum = 0, neutral = 0, current = 0;
        ASSERT_EQ(echoExt->paramRange(c.index, &minimum, &maximum, &neutral), 1);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(neutral, c.neutral);
        ASSERT_EQ(echoExt->paramCurrent(c.index, &current, nullptr), 1);
        // A new echo stands at its neutral values, so formatting the current value has to give the
        // neutral text.
        EXPECT_EQ(current, c.neutral);
        const char* text = nullptr;
        echoExt->formatValue(c.index, current, &text);
        EXPECT_STREQ(text, c.neutralText);
    }
    ASSERT_EQ(echoExt->setParamReal(echoDelay, 250.0f), 1);
    float delay = 0, normalised = 0;
    ASSERT_EQ(echoExt->paramCurrent(echoDelay, &delay, &normalised), 1);
    EXPECT_EQ(delay, 250.0f);
    // The delay runs from 10 to 1000, so 250 is (250 - 10) / (1000 - 10), about 0.242.
    EXPECT_FLOAT_EQ(normalised, 240.0f / 990.0f);
    // The echo names its switch's values itself.
    const char* on = nullptr;
    echoExt->valueName(echoPingPong, 1, &on);
    EXPECT_STREQ(on, "On");
}

}  // namespace
