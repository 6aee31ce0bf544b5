// The catalogue's order and lookups, on the inner class.
#include "discovery/PluginCatalogue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Fills catalogues by hand with made-up entries and checks what sorting and lookup make of them,
// with no installed plug-in involved. Entries are appended, sorted where order matters, then read
// back by index or searched by identifier. An index is a position in the current order, so it has
// to be looked up after the sort.
PluginEntry entry(const char* name, const char* id, int32_t isDmo = 0)
{
    PluginEntry e;
    e.displayName = name;
    e.clsidText = id;
    e.isDmo = isDmo;
    return e;
}

std::vector<std::string> names(const PluginCatalogue& c)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < c.count(); ++i) out.push_back(c.entryAt(i)->displayName.str());
    return out;
}

TEST(PluginCatalogue, NewEntryAndCatalogueAreEmpty)
{
    PluginEntry e;
    EXPECT_TRUE(e.displayName.isEmpty());
    EXPECT_TRUE(e.clsidText.isEmpty());
    EXPECT_EQ(e.isDmo, 0);

    PluginCatalogue c;
    EXPECT_EQ(c.count(), 0u);
    EXPECT_EQ(c.entryAt(0), nullptr);
    EXPECT_EQ(c.findById("{A}"), -1);
}

TEST(PluginCatalogue, SortsByteWiseUpperCaseFirstAndPrefixesFirst)
{
    PluginCatalogue c;
    for (const char* n : {"echo", "Zebra", "abc", "Echo", "ab", "", "a b", "\xE9t\xE9", "Echo2"})
        c.append(entry(n, "{X}"));
    // Bytes compare as unsigned values: the space (0x20) puts "a b" before "ab", capitals come
    // before small letters, and 0xE9 lands last, where a signed comparison would place it ahead of
    // the letters.
    c.sortByName();
    const std::vector<std::string> expected = {"", "Echo", "Echo2", "Zebra", "a b", "ab", "abc", "echo", "\xE9t\xE9"};
    EXPECT_EQ(names(c), expected);
}

TEST(PluginCatalogue, EqualNamesEndUpAdjacentAndEachIsFoundByItsOwnId)
{
    PluginCatalogue c;
    c.append(entry("Same", "{1}"));
    c.append(entry("Other", "{2}"));
    c.append(entry("Same", "{3}"));
    c.append(entry("Alpha", "{4}"));
    c.sortByName();
    EXPECT_EQ(names(c), (std::vector<std::string>{"Alpha", "Other", "Same", "Same"}));
    for (const char* id : {"{1}", "{3}"}) {
        // Which of the two equal names comes first is left open; the test asks only that each
        // identifier leads to its own entry.
        int64_t i = c.findById(id);
        ASSERT_GE(i, 0) << id;
        EXPECT_STREQ(c.entryAt(uint32_t(i))->clsidText, id);
    }
}

TEST(PluginCatalogue, IdentifiersCompareExactly)
{
    PluginCatalogue c;
    c.append(entry("Echo", "{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}", 1));
    // The same identifier twice is accepted, and the lookup below answers with the first, index 0.
    // A change of case, missing braces or a trailing space gives -1.
    c.append(entry("Echo", "{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}", 1));
    struct Case { const char* id; int64_t expected; } cases[] = {
        {"{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}", 0},
        {"{ef3e932c-d40b-4f51-8ccf-3f98f1b29d5d}", -1},
        {"EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D", -1},
        {"{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D} ", -1},
        {"", -1},
    };
    for (const Case& k : cases) EXPECT_EQ(c.findById(k.id), k.expected) << k.id;
}

TEST(PluginCatalogue, IndicesAtOrBeyondTheEndGiveNone)
{
    PluginCatalogue c;
    c.append(entry("One", "{1}"));
    EXPECT_NE(c.entryAt(0), nullptr);
    EXPECT_EQ(c.entryAt(1), nullptr);
    EXPECT_EQ(c.entryAt(0xFFFFFFFFu), nullptr);
}

}  // namespace
