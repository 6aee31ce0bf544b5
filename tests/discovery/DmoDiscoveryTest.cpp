// The DMO search against the DMO runtime, with the test effects and the
// nine standard DirectSound effects registered in the run's prefix.
#include "discovery/DmoPluginEnumerator.h"
#include "fixtures/DiscoveryFixtures.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace discoveryFixtures;
using EnumeratorPtr = std::unique_ptr<PluginEnumerator, EnumeratorDeleter>;

struct Listed {
    int index;
    std::string name;
};

std::map<std::string, std::vector<Listed>> listById(PluginEnumerator& e)
{
    std::map<std::string, std::vector<Listed>> out;
    for (int i = 0; i < e.count(); ++i) out[e.entryId(i)].push_back({i, e.entryName(i)});
    return out;
}

class DmoDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(korvel.loaded());
        factory.reset(korvel.newFactory());
        enumerator.reset(factory->newDmoEnumerator());
        ASSERT_NE(enumerator, nullptr);
    }
    LoadedModule korvel;
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory;
    EnumeratorPtr enumerator;
};

TEST_F(DmoDiscovery, TheStandardEffectsAreListedWithTheDxPrefixAndOthersUnderTheirOwnNames)
{
    ASSERT_EQ(enumerator->enumerate(44100, 256), 1);
    auto byId = listById(*enumerator);

    for (const Dmo& dmo : directSoundEffects) {
        SCOPED_TRACE(dmo.name);
        ASSERT_EQ(byId[dmo.clsidText].size(), 1u);
        EXPECT_EQ(byId[dmo.clsidText][0].name, dmo.displayName);
    }
    // The prefix goes by identifier only: a name that has it already keeps
    // it once, and an empty name stays empty.
    for (const Dmo& dmo : dmos) {
        SCOPED_TRACE(dmo.clsidText);
        ASSERT_EQ(byId[dmo.clsidText].size(), 1u);
        EXPECT_EQ(byId[dmo.clsidText][0].name, dmo.displayName);
    }
    // A DMO that needs a key is left out.
    EXPECT_TRUE(byId[keyedDmo.clsidText].empty());

    // Exactly nine entries were given the prefix: "DX " followed by the
    // registered name (the name itself never starts with it here).
    int prefixed = 0;
    for (int i = 0; i < enumerator->count(); ++i)
        if (isDirectSoundEffect(enumerator->entryId(i))) {
            ++prefixed;
            EXPECT_EQ(std::string(enumerator->entryName(i)).compare(0, 3, "DX "), 0) << enumerator->entryName(i);
        }
    EXPECT_EQ(prefixed, 9);

    // A name the ANSI code page cannot hold comes through the platform's
    // conversion, replacement characters and all.
    char expected[128] = {};
    WideCharToMultiByte(CP_ACP, 0, wideNamedDmo.name, -1, expected, sizeof expected, nullptr, nullptr);
    ASSERT_EQ(byId[wideNamedDmo.clsidText].size(), 1u);
    EXPECT_EQ(byId[wideNamedDmo.clsidText][0].name, expected);
    EXPECT_NE(std::string(expected).find('?'), std::string::npos) << expected;
}

TEST_F(DmoDiscovery, TheListIsSortedByTheFullNamePrefixIncluded)
{
    ASSERT_EQ(enumerator->enumerate(44100, 256), 1);
    std::vector<std::string> names;
    for (int i = 0; i < enumerator->count(); ++i) names.push_back(enumerator->entryName(i));
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LE(compareText(names[i - 1].c_str(), names[i].c_str()), 0) << names[i - 1] << " / " << names[i];

    auto position = [&](const std::string& name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int(i);
        return -1;
    };
    // The empty name first; "DX Echo" among the D's, not among the E's;
    // every upper-case name before the lower-case one.
    EXPECT_EQ(position(""), 0);
    EXPECT_LT(position("DX Compressor"), position("DX Echo"));
    EXPECT_LT(position("DX Echo"), position("DX Korvel Already Prefixed"));
    EXPECT_LT(position("DX WavesReverb"), position("Korvel Discovery Effect"));
    const int lowerCase = position("korvel lower-case effect");
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i][0] >= 'A' && names[i][0] <= 'Z') {
            EXPECT_LT(int(i), lowerCase) << names[i];
        }
}

TEST_F(DmoDiscovery, EnumerateTwiceListsEveryEffectTwiceSideBySide)
{
    ASSERT_EQ(enumerator->enumerate(44100, 256), 1);
    const int once = enumerator->count();
    ASSERT_EQ(enumerator->enumerate(44100, 256), 1);
    ASSERT_EQ(enumerator->count(), 2 * once);
    auto byId = listById(*enumerator);
    for (const Dmo& dmo : directSoundEffects) {
        SCOPED_TRACE(dmo.name);
        const auto& found = byId[dmo.clsidText];
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[1].index, found[0].index + 1);
        EXPECT_EQ(found[0].name, found[1].name);
    }
    for (const Dmo& dmo : dmos) EXPECT_EQ(byId[dmo.clsidText].size(), 2u) << dmo.clsidText;
}

TEST(DirectSoundEffects, AreRecognisedByTheExactIdentifierText)
{
    for (const Dmo& dmo : directSoundEffects) EXPECT_TRUE(isDirectSoundEffect(dmo.clsidText)) << dmo.name;
    const char* others[] = {
        "{ef3e932c-d40b-4f51-8ccf-3f98f1b29d5d}",  // echo in lower case
        "EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D",    // without braces
        "{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D} ",
        "",
        dmos[1].clsidText,
        nullptr,
    };
    for (const char* text : others) EXPECT_FALSE(isDirectSoundEffect(text)) << (text ? text : "(null)");
}

}  // namespace
