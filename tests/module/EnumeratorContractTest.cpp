// The enumerator contract, for both kinds, through the loaded DLL.
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using EnumeratorPtr = std::unique_ptr<PluginEnumerator, EnumeratorDeleter>;

// Runs each contract check against both enumerator kinds by going through a table that pairs the
// expected kind name with the factory method that makes it. The fixture loads the module and its
// factory afresh for each test, and make turns a table row into an owned enumerator. Enumerators
// keep their own catalogues but share one log sink, so the sink is cleared after each test. The
// checks hold whatever number of plug-ins the machine has installed.
struct Kind {
    const char* name;
    PluginEnumerator* (ComponentFactory::*make)();
};
const Kind kinds[] = {
    {"DSP", &ComponentFactory::newFilterEnumerator},
    {"DMO", &ComponentFactory::newDmoEnumerator},
};

class EnumeratorContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(korvel.loaded());
        factory.reset(korvel.newFactory());
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override
    {
        // The sink is module-wide: never leave one of ours behind.
        EnumeratorPtr e(factory->newDmoEnumerator());
        // Any enumerator can clear the shared sink, whichever one set it. Without this the module
        // could keep a pointer to a RecordingLogSink that died with its test.
        e->setLogSink(nullptr);
    }
    EnumeratorPtr make(const Kind& kind) { return EnumeratorPtr((factory.get()->*kind.make)()); }

    // Declared before factory, so it is destroyed after it: the factory's code lives in this
    // module.
    LoadedModule korvel;
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory;
};

TEST_F(EnumeratorContract, ReservedOperationsAnswerTheirFixedValuesForAnyArgument)
{
    const int32_t arguments[] = {0, 1, -1, INT_MAX, INT_MIN, 12345};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EnumeratorPtr e = make(kind);
        for (int32_t a : arguments) {
            SCOPED_TRACE(a);
            EXPECT_EQ(e->reservedQueryA(a), 0);
            EXPECT_EQ(e->reservedQueryB(a), 0);
            EXPECT_STREQ(e->reservedTextA(a), "");
            EXPECT_STREQ(e->reservedTextB(a), "");
            e->reservedCommandA(a);
            e->reservedCommandC(a);
            e->reservedCommandD(a);
        }
        e->reservedCommandB();
        EXPECT_EQ(e->reservedStatus(), 0);
        // Still 0 after all the calls above, so no reserved command may add to the catalogue.
        EXPECT_EQ(e->count(), 0);
    }
}

TEST_F(EnumeratorContract, AnEmptyCatalogueCreatesNothingAndNamesNothing)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EnumeratorPtr e = make(kind);
        EXPECT_EQ(e->createPlugin(0), nullptr);
        EXPECT_EQ(e->createPlugin(0xFFFFFFFFu), nullptr);
        EXPECT_EQ(e->createPluginById("{00000000-0000-0000-0000-000000000000}"), nullptr);
        EXPECT_EQ(e->createPluginById(""), nullptr);
        // A null identifier is answered like an unknown one, with no plug-in.
        EXPECT_EQ(e->createPluginById(nullptr), nullptr);
        // Out of range answers the empty text rather than reading outside.
        EXPECT_STREQ(e->entryName(0), "");
        EXPECT_STREQ(e->entryId(0), "");
        EXPECT_STREQ(e->entryName(-1), "");
        EXPECT_STREQ(e->entryId(INT_MAX), "");
    }
}

TEST_F(EnumeratorContract, KindNameIsTheSameBeforeAndAfterEnumerate)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EnumeratorPtr e = make(kind);
        EXPECT_STREQ(e->kindName(), kind.name);
        EXPECT_EQ(e->enumerate(44100, 256), 1);
        EXPECT_STREQ(e->kindName(), kind.name);
        // The count is the first index past the end, whatever is installed, so both texts must be
        // empty there even with a filled catalogue.
        const int n = e->count();
        EXPECT_STREQ(e->entryName(n), "");
        EXPECT_STREQ(e->entryId(n), "");
    }
}

TEST_F(EnumeratorContract, ProgressLinesGoToTheOneModuleWideSink)
{
    RecordingLogSink sink;
    EnumeratorPtr dmos = make(kinds[1]);
    EnumeratorPtr filters = make(kinds[0]);
    // Set through one enumerator only, yet the lines of both are expected below; later it is
    // cleared through the other one, and both fall silent.
    dmos->setLogSink(&sink);

    EXPECT_EQ(dmos->enumerate(44100, 256), 1);
    EXPECT_EQ(filters->enumerate(48000, 512), 1);
    const std::vector<std::string> expected = {
        "[DSHOW] Start DMO Plugin Search",
        "[DSHOW] End DMO Plugin Search",
        "[DSHOW] Start DShow Plugin Search",
        "[DSHOW] End DShow Plugin Search",
    };
    EXPECT_EQ(sink.lines, expected);

    sink.lines.clear();
    filters->setLogSink(nullptr);
    EXPECT_EQ(dmos->enumerate(44100, 256), 1);
    EXPECT_EQ(filters->enumerate(44100, 256), 1);
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(EnumeratorContract, EnumerateTwiceListsEverythingTwiceSorted)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EnumeratorPtr e = make(kind);
        e->enumerate(44100, 256);
        const int once = e->count();
        e->enumerate(44100, 256);
        // A second enumerate appends without clearing the first result, so a host that wants a
        // fresh list needs a new enumerator.
        ASSERT_EQ(e->count(), 2 * once);
        // Sorting brings the two copies of a name together, so the list is walked in pairs: names
        // A and B become A, A, B, B, compared as 0 with 1 and 2 with 3. With nothing installed the
        // loop does not run.
        for (int i = 0; i + 1 < e->count(); i += 2) {
            EXPECT_STREQ(e->entryName(i), e->entryName(i + 1));
        }
    }
}

}  // namespace
