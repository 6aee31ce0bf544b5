// Parameters, change reports, programs and the state record of plug-ins
// made through the loaded module, as a host uses them.
#include "tests/editor/EditorTestSupport.h"

#include "hosting/HostedPlugin.h"
#include "support/MediaParamsUi.h"
#include "support/MemoryArchive.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Uses plug-ins as a host does, through parameter, listener, program and serialize calls, and
// checks the results against the effect's own values and counters, reached through its probe.
// Normalised values go in through setParamValue, while changes made inside the effect come out to
// the listener, which records them with the thread they arrive on. serialize saves or loads
// depending on the archive, so an archive just written needs rewindForLoading before it is read.
// The later tests load foreign, joined and damaged records and compare what the plug-in is
// afterwards.
class RecordingListener : public ParameterListener {
public:
    struct Report {
        PluginBase* plugin;
        KorvelInt index;
        float value;
        DWORD thread;
    };
    void parameterChanged(PluginBase* plugin, KorvelInt index, float value) override
    {
        reports.push_back({plugin, index, value, GetCurrentThreadId()});
    }
    void pluginClosing(PluginBase*) override { ++closings; }
    std::vector<Report> reports;
    int closings = 0;
};

// The module is declared after the apartment and so goes first. Tests that keep a listener
// attached have to release the plug-in while the listener still lives.
class PluginParameterTest : public ::testing::Test {
protected:
    PluginHandle make(const char* clsidText)
    {
        PluginHandle plugin(module.create(clsidText));
        return plugin;
    }
    // Reads from the effect, because the plug-in's own paramValue answers 0 whatever the effect
    // holds.
    float valueOf(PluginBase* plugin, DWORD index)
    {
        // This lies outside the ranges tested here, so an unreachable probe shows up as a failed
        // comparison.
        float v = -12345.0f;
        ComPtr<IParamEffectProbe> probe = probeOfPlugin(plugin);
        if (probe) probe->getValue(index, &v);
        return v;
    }

    ComApartment com;
    HostedModule module;
};

// Works only inside this fixture, as it calls make. It leaves the counters alone, so tests compare
// them before and after a call or reset them themselves.
#define MAKE_OR_SKIP(name, clsidText)                                                         \
    PluginHandle name = make(clsidText);                                                      \
    if (!name) GTEST_SKIP() << "no plug-in of the test effect: hosting cannot make it yet"; \
    ComPtr<IParamEffectProbe> name##Probe = probeOfPlugin(name.get());                        \
    ASSERT_TRUE(name##Probe) << "the effect's probe is not reachable through the plug-in"

TEST_F(PluginParameterTest, NamesUnitsAndFallbacks)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    ASSERT_EQ(plugin->paramCount(), paramEffectCount);
    const struct {
        int index;
        const char* name;
        const char* unit;
    } expected[] = {{paramMode, "Mode", ""}, {paramCutoff, "Cutoff", "Hz"}, {paramDepth, "Depth", "dB"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const char* text = nullptr;
        plugin->paramName(e.index, &text);
        EXPECT_STREQ(text, e.name);
        plugin->paramUnit(e.index, &text);
        EXPECT_STREQ(text, e.unit);
    }
    // One text serves both: a name read before the unit now reads as the unit.
    const char* name = nullptr;
    const char* unit = nullptr;
    plugin->paramName(paramCutoff, &name);
    plugin->paramUnit(paramCutoff, &unit);
    // A host that wants to keep a name has to copy it before it asks for the unit.
    EXPECT_STREQ(name, "Hz");
    const char* text = "unset";
    plugin->paramName(99, &text);
    EXPECT_STREQ(text, "");
    plugin->paramValueText(0, &text);
    EXPECT_STREQ(text, "");
    // The cutoff cannot go below 20, so this 0 is a fixed answer and not a value of the effect.
    EXPECT_EQ(plugin->paramValue(paramCutoff), 0.0f);

    MAKE_OR_SKIP(bare, BARE_EFFECT_CLSID_TEXT);
    EXPECT_EQ(bare->paramCount(), 0);
    text = "unset";
    bare->paramName(0, &text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(bare->programCount(), 0);
    // Without programs even 0 is out of range; the call does nothing and the current program still
    // reads 0.
    bare->selectProgram(0);
    EXPECT_EQ(bare->currentProgram(), 0);
    text = "unset";
    bare->programName(&text);
    EXPECT_STREQ(text, "");
    bare->setParamValue(0, 0.5f);  // nothing to set, nothing happens
}

TEST_F(PluginParameterTest, NormalisedValuesReachTheEffect)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    // The value becomes minimum + value * (maximum - minimum), and int, bool and enum are then
    // rounded, halves to even: 0.5 * 3 = 1.5 gives 2, but 0.5 * 5 = 2.5 also gives 2. Cutoff at
    // 1.5 gives 20 + 29970 = 29990, since this call does not limit to the range as the extension's
    // setParamReal does. For the reversed depth, 0 gives the minimum of 10.
    const struct {
        const char* name;
        int index;
        float value;
        float expected;
    } cases[] = {
        {"int 0..3 at half rounds 1.5 up", paramMode, 0.5f, 2.0f},
        {"int 0..5 at half rounds 2.5 to even", paramSteps, 0.5f, 2.0f},
        {"int 0..5 at 0", paramSteps, 0.0f, 0.0f},
        {"int 0..5 at 1", paramSteps, 1.0f, 5.0f},
        {"float at 1", paramCutoff, 1.0f, 20000.0f},
        {"float beyond 1 is not clamped", paramCutoff, 1.5f, 29990.0f},
        {"bool at half rounds to even", paramBypass, 0.5f, 0.0f},
        {"enum 0..2 at 0.75", paramShape, 0.75f, 2.0f},
        {"reversed at 0", paramDepth, 0.0f, 10.0f},
        {"reversed at 1", paramDepth, 1.0f, 0.0f},
        {"no range", paramFixed, 0.7f, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->setParamValue(c.index, c.value);
        EXPECT_EQ(valueOf(plugin.get(), DWORD(c.index)), c.expected);
    }
    EffectCounters before{};
    pluginProbe->getCounters(&before);
    // The count is the first index past the end. The effect's own counter shows that the call was
    // stopped before it reached the effect.
    plugin->setParamValue(paramEffectCount, 0.5f);
    EffectCounters after{};
    pluginProbe->getCounters(&after);
    EXPECT_EQ(after.setParams, before.setParams) << "an unknown index sets nothing";
}

TEST_F(PluginParameterTest, ChangesMadeInTheEffectReachTheListener)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    RecordingListener listener;
    plugin->setParamListener(&listener);
    // The way back is (value - minimum) / (maximum - minimum), so depth 0 gives -10 / -10 = 1. A
    // parameter without a range reports 0, as there is nothing to divide by.
    const struct {
        const char* name;
        DWORD index;
        float value;
        float expected;
    } cases[] = {
        {"maximum", paramMode, 3.0f, 1.0f},
        {"minimum", paramMode, 0.0f, 0.0f},
        {"float maximum", paramCutoff, 20000.0f, 1.0f},
        {"reversed at its minimum", paramDepth, 10.0f, 0.0f},
        {"reversed at its maximum", paramDepth, 0.0f, 1.0f},
        {"no range", paramFixed, 5.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so that a size of 1 means one report for this one change.
        listener.reports.clear();
        ASSERT_EQ(pluginProbe->changeFromUi(c.index, c.value, FALSE), S_OK);
        ASSERT_EQ(listener.reports.size(), 1u);
        EXPECT_EQ(listener.reports[0].plugin, plugin.get());
        EXPECT_EQ(listener.reports[0].index, KorvelInt(c.index));
        EXPECT_EQ(listener.reports[0].value, c.expected);
    }

    // From the effect's own thread the report arrives on that thread.
    listener.reports.clear();
    // The reports are read right after this call without a lock or a wait, so it must not return
    // before the effect's thread has made its report.
    ASSERT_EQ(pluginProbe->changeFromUi(paramCutoff, 20.0f, TRUE), S_OK);
    ASSERT_EQ(listener.reports.size(), 1u);
    DWORD effectThread = 0;
    pluginProbe->lastReportThread(&effectThread);
    EXPECT_NE(listener.reports[0].thread, GetCurrentThreadId());
    EXPECT_EQ(listener.reports[0].thread, effectThread);
    EXPECT_EQ(listener.reports[0].value, 0.0f);

    // A report without parameters, or for one the effect does not know,
    // reaches nobody.
    listener.reports.clear();
    // Calls the plug-in through the interface the effect reports to, so reports can be made up
    // that the effect's own page would not send.
    IMediaParamsUICallback* callback = static_cast<HostedPlugin*>(plugin.get());
    DWORD indexes[2] = {paramMode, paramCutoff};
    MP_DATA values[2] = {1.0f, 20.0f};
    // S_OK is the answer even when nothing is passed on, so the caller cannot tell from it whether
    // a listener was told.
    EXPECT_EQ(callback->ParamsChanged(indexes, 0, values), S_OK);
    DWORD unknown = 99;
    EXPECT_EQ(callback->ParamsChanged(&unknown, 1, values), S_OK);
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_EQ(callback->ParamsChanged(indexes, 2, values), S_OK);
    ASSERT_EQ(listener.reports.size(), 1u) << "only the first parameter of a report is passed on";
    EXPECT_EQ(listener.reports[0].index, KorvelInt(paramMode));
    IUnknown* untouched = reinterpret_cast<IUnknown*>(0x1234);
    // Not even IUnknown is handed out, and the output pointer stays as it was. The made-up address
    // is only compared, not used.
    EXPECT_EQ(callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&untouched)), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(0x1234));

    plugin->setParamListener(nullptr);
    // Without a listener the change itself still succeeds.
    EXPECT_EQ(pluginProbe->changeFromUi(paramMode, 1.0f, FALSE), S_OK);
    plugin->setParamListener(&listener);
    listener.reports.clear();
    // Released while the listener is attached and alive. The one closing counted comes from this
    // release; detaching the listener earlier counted none.
    plugin.reset();
    EXPECT_EQ(listener.closings, 1);
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(PluginParameterTest, ProgramsAreSelectedWithinTheirRange)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    ASSERT_EQ(plugin->programCount(), 3);
    const char* name = nullptr;
    plugin->programName(&name);
    // A new plug-in stands on its first program.
    EXPECT_STREQ(name, paramEffectProgramNames[0]);
    plugin->selectProgram(2);
    EXPECT_EQ(plugin->currentProgram(), 2);
    plugin->programName(&name);
    EXPECT_STREQ(name, paramEffectProgramNames[2]);

    EffectCounters before{};
    pluginProbe->getCounters(&before);
    // With three programs, 3 is the first index past the end.
    for (KorvelInt outside : {3, -1, 1000}) {
        SCOPED_TRACE(outside);
        plugin->selectProgram(outside);
        EXPECT_EQ(plugin->currentProgram(), 2);
    }
    EffectCounters after{};
    pluginProbe->getCounters(&after);
    // The plug-in checks the range itself, so the effect is not asked to select anything.
    EXPECT_EQ(after.setPrograms, before.setPrograms);
    EXPECT_EQ(after.lastProgram, 2);
}

TEST_F(PluginParameterTest, StateRecordsThroughThePlugin)
{
    MAKE_OR_SKIP(bare, BARE_EFFECT_CLSID_TEXT);
    MemoryArchive shortRecord;
    EXPECT_EQ(bare->serialize(&shortRecord), 1);
    // An effect without saved state still writes a record of 8 bytes, so it takes its own place
    // among the records of a shared archive.
    EXPECT_EQ(shortRecord.bytes(), (std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0}));

    MAKE_OR_SKIP(saved, PARAM_EFFECT_CLSID_TEXT);
    saved->selectProgram(1);
    // Changed inside the effect and not through the plug-in, so saving has to ask the effect for
    // its present state.
    savedProbe->changeFromUi(paramCutoff, 1234.0f, FALSE);
    MemoryArchive archive;
    ASSERT_EQ(saved->serialize(&archive), 1);

    MAKE_OR_SKIP(loaded, PARAM_EFFECT_CLSID_TEXT);
    // This empties the event log as well, so what is read from it below comes from loading alone.
    loadedProbe->resetCounters();
    archive.rewindForLoading();
    ASSERT_EQ(loaded->serialize(&archive), 1);
    // Loading has to take exactly the bytes of its record, as another plug-in's record may follow.
    EXPECT_EQ(archive.position(), archive.bytes().size());
    EXPECT_EQ(loaded->currentProgram(), 1);
    char events[64] = {};
    loadedProbe->getEventLog(events, sizeof events);
    EXPECT_STREQ(events, "P1L") << "the program is selected before the state is loaded";
    // The loaded cutoff is still there, so selecting the program did not replace it.
    EXPECT_EQ(valueOf(loaded.get(), paramCutoff), 1234.0f);
    MemoryArchive again;
    ASSERT_EQ(loaded->serialize(&again), 1);
    EXPECT_EQ(again.bytes(), archive.bytes());

    // The short record is another effect's: refused after its 8 bytes, and
    // the program stays.
    shortRecord.rewindForLoading();
    ASSERT_EQ(loaded->serialize(&shortRecord), 0);
    EXPECT_EQ(shortRecord.position(), 8u);
    EXPECT_EQ(loaded->currentProgram(), 1);
}

// A record the effect's Load refuses: the plug-in answers 0 and is exactly
// what it was, program, parameters and state, though the record's program
// had been selected on the way.
TEST_F(PluginParameterTest, ARefusedRecordLeavesThePluginAsItWas)
{
    MAKE_OR_SKIP(other, LARGE_STATE_EFFECT_CLSID_TEXT);
    // The record carries program 0 while the plug-in below stands on 2, so a program left behind
    // by the refused record would show.
    other->selectProgram(0);
    MemoryArchive foreign;
    ASSERT_EQ(other->serialize(&foreign), 1);

    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    plugin->selectProgram(2);
    pluginProbe->changeFromUi(paramCutoff, 777.0f, FALSE);
    // Sets the depth to 10 - 0.25 * 10 = 7.5, a value away from both ends of its range.
    plugin->setParamValue(paramDepth, 0.25f);
    MemoryArchive before;
    ASSERT_EQ(plugin->serialize(&before), 1);
    float depth = valueOf(plugin.get(), paramDepth);

    foreign.rewindForLoading();
    EXPECT_EQ(plugin->serialize(&foreign), 0);
    // Though refused, the record was read to its end, so a host could go on with the next one.
    EXPECT_EQ(foreign.position(), foreign.bytes().size());
    char events[64] = {};
    pluginProbe->getEventLog(events, sizeof events);
    // P0 is the record's program being selected, and the small l is the Load that refused, where a
    // successful one logs L. The log is searched rather than compared because it also holds the
    // events from setting up and from putting the program back.
    EXPECT_NE(std::string(events).find("P0l"), std::string::npos) << events;
    EXPECT_EQ(plugin->currentProgram(), 2);
    EXPECT_EQ(valueOf(plugin.get(), paramCutoff), 777.0f);
    EXPECT_EQ(valueOf(plugin.get(), paramDepth), depth);
    MemoryArchive after;
    ASSERT_EQ(plugin->serialize(&after), 1);
    // Comparing whole records also covers parts of the state that the single checks above do not
    // name.
    EXPECT_EQ(after.bytes(), before.bytes());
}

// One document for all of a host's plug-ins: a plug-in without saved state
// and plug-ins with it, stored one after another, loaded back in the same
// order, each from its own record.
TEST_F(PluginParameterTest, SeveralPluginsShareOneArchive)
{
    const char* kinds[] = {BARE_EFFECT_CLSID_TEXT, PARAM_EFFECT_CLSID_TEXT, BARE_EFFECT_CLSID_TEXT,
                           PARAM_EFFECT_CLSID_TEXT};
    MemoryArchive archive;
    // The saved plug-ins are kept alive so that each loaded one can be compared with its source.
    std::vector<PluginHandle> saved;
    for (int i = 0; i < 4; ++i) {
        saved.push_back(make(kinds[i]));
        if (!saved.back()) GTEST_SKIP() << "no plug-in of the test effect";
        saved.back()->selectProgram(i % 3);
        // Each plug-in gets a cutoff of its own: the second 20 + 0.1 * 19980 = 2018, the fourth
        // about 6014. Records loaded in the wrong order would show.
        saved.back()->setParamValue(paramCutoff, 0.1f * float(i));
        ASSERT_EQ(saved.back()->serialize(&archive), 1);
    }
    archive.rewindForLoading();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        PluginHandle loaded = make(kinds[i]);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->serialize(&archive), 1);
        // Only the odd places hold effects with parameters and programs, here with programs 1 and
        // 0.
        if (i % 2) {
            EXPECT_EQ(loaded->currentProgram(), i % 3);
            EXPECT_EQ(valueOf(loaded.get(), paramCutoff), valueOf(saved[size_t(i)].get(), paramCutoff));
        }
    }
    // All four records together use up the archive. One read too short or too long would have
    // shifted those behind it.
    EXPECT_EQ(archive.position(), archive.bytes().size());
}

TEST_F(PluginParameterTest, FuzzedRecordsThroughThePlugin)
{
    MAKE_OR_SKIP(source, PARAM_EFFECT_CLSID_TEXT);
    source->selectProgram(2);
    MemoryArchive stored;
    ASSERT_EQ(source->serialize(&stored), 1);
    const std::vector<uint8_t> valid = stored.bytes();

    MAKE_OR_SKIP(target, PARAM_EFFECT_CLSID_TEXT);
    // GetModuleHandle does not load anything; the fixture has already loaded the module, and its
    // lifetime covers the watch.
    AllocationWatch watch(GetModuleHandleW(L"Korvel.dll"));
    ASSERT_TRUE(watch.installed());
    // A fixed seed gives the same records in every run, so a round number in a failure can be
    // repeated.
    std::mt19937 random(1222);
    int refused = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> record = valid;
        // The rounds take turns: random bytes of up to 7 more than the valid length, a valid
        // record cut short, possibly to nothing, and a whole record with flipped bits.
        if (round % 3 == 0) {
            record.resize(random() % (valid.size() + 8));
            for (auto& b : record) b = uint8_t(random());
        } else if (round % 3 == 1) {
            record.resize(random() % valid.size());
        } else {
            // The flips stay in the first 16 bytes, which come before the state. Two may hit the
            // same bit and cancel, but as there are three, at least one bit always differs.
            for (int i = 0; i < 3; ++i) record[random() % 16] ^= uint8_t(1u << (random() % 8));
        }
        EffectCounters before{};
        targetProbe->getCounters(&before);
        // The target is used for all rounds and an accepted record may change it, so the program
        // to keep is read anew each time.
        KorvelInt program = target->currentProgram();
        MemoryArchive archive(record);
        watch.arm();
        KorvelInt ok = target->serialize(&archive);
        size_t largest = watch.disarm();
        // A length in the record must not be believed before it is compared with what the archive
        // holds, or a few bytes could ask for a huge block. An empty record is allowed a request
        // of one byte.
        ASSERT_LE(largest, std::max<size_t>(record.size(), 1)) << "round " << round;
        if (ok) continue;
        ++refused;
        EffectCounters after{};
        targetProbe->getCounters(&after);
        ASSERT_EQ(target->currentProgram(), program) << "round " << round;
        // Refused before the effect saw it, or put back after its Load
        // refused it.
        if (after.loads == before.loads) {
            ASSERT_EQ(after.setPrograms, before.setPrograms) << "round " << round;
        }
    }
    // Guards the test itself: if hardly any record were refused, the checks above would have
    // tested nothing.
    EXPECT_GT(refused, 1000);
    // The watch does see the module's own state block.
    MemoryArchive archive(valid);
    watch.arm();
    ASSERT_EQ(target->serialize(&archive), 1);
    // A watch that saw nothing would pass every round above. Loading a valid record has to show at
    // least its state, which is the record without its first 16 bytes.
    EXPECT_GE(watch.disarm(), valid.size() - 16);
    MemoryArchive again;
    ASSERT_EQ(target->serialize(&again), 1);
    // After all the damaged records the target still loads a valid one and saves the same bytes
    // again.
    EXPECT_EQ(again.bytes(), valid);
}

}  // namespace
