// The filter scan against the test effects' registrations in the run's
// prefix, on the inner classes and through the loaded module.
#include "discovery/FilterPluginEnumerator.h"
#include "discovery/FilterScan.h"
#include "discovery/PluginCatalogue.h"
#include "fixtures/DiscoveryFixtures.h"
#include "fixtures/FilterCategory.h"
#include "fixtures/TestTransformFilter.h"
#include "module/ModuleSettings.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <strmif.h>
#include <uuids.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace discoveryFixtures;

std::string expectedName(const Filter& f)
{
    return f.classKey == ClassKey::named ? f.className : "";
}

// Reads just the given filters, in the given order.
std::vector<FilterScanRecord> readInOrder(const std::vector<std::string>& ids)
{
    FilterScan scan;
    for (const std::string& id : ids) {
        FilterScanRecord r;
        r.clsidText = id.c_str();
        scan.records().push_back(r);
    }
    scan.readFilters();
    return scan.records();
}

const Filter& withShape(const char* shape)
{
    for (const Filter& f : filters)
        if (std::string(f.shape) == shape) return f;
    throw std::string("no such shape: ") + shape;
}

bool kept(const FilterScanRecord& r) { return r.hasAudioInput && r.hasAudioOutput; }

TEST(FilterScan, TheFirstPassListsEveryKeyUnderTheFilterList)
{
    FilterScan scan;
    scan.listFilters();
    std::map<std::string, int> seen;
    for (const FilterScanRecord& r : scan.records()) {
        ++seen[r.clsidText.str()];
        EXPECT_TRUE(r.displayName.isEmpty());
        EXPECT_EQ(r.hasAudioInput + r.hasAudioOutput, 0);
    }
    for (const Filter& f : filters) EXPECT_EQ(seen[f.clsidText], 1) << f.shape;
}

TEST(FilterScan, KeepsExactlyTheFiltersWithAnAudioInputAndAnAudioOutputUnderTheirClassName)
{
    PluginCatalogue catalogue;
    scanFilters(catalogue);
    std::map<std::string, std::vector<const PluginEntry*>> byId;
    for (uint32_t i = 0; i < catalogue.count(); ++i) byId[catalogue.entryAt(i)->clsidText.str()].push_back(catalogue.entryAt(i));

    for (const Filter& f : filters) {
        SCOPED_TRACE(f.shape);
        const auto& found = byId[f.clsidText];
        if (!f.listed) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->displayName.str(), expectedName(f));
        EXPECT_EQ(found[0]->isDmo, 0);
    }
    for (uint32_t i = 1; i < catalogue.count(); ++i)
        EXPECT_LE(compareText(catalogue.entryAt(i - 1)->displayName, catalogue.entryAt(i)->displayName), 0) << i;
}

TEST(FilterScan, AFilterIsJudgedByItsOwnPinsWhateverWasScannedBeforeIt)
{
    std::vector<std::string> ids;
    for (const Filter& f : filters) ids.push_back(f.clsidText);

    // Each filter alone, then after every other filter: the pin direction
    // never carries over from the filter before.
    std::map<std::string, FilterScanRecord> alone;
    for (const Filter& f : filters) {
        FilterScanRecord r = readInOrder({f.clsidText})[0];
        EXPECT_EQ(kept(r), f.listed) << f.shape;
        alone[f.clsidText] = r;
    }
    for (const Filter& before : filters) {
        for (const Filter& f : filters) {
            FilterScanRecord r = readInOrder({before.clsidText, f.clsidText})[1];
            EXPECT_EQ(r.hasAudioInput, alone[f.clsidText].hasAudioInput) << f.shape << " after " << before.shape;
            EXPECT_EQ(r.hasAudioOutput, alone[f.clsidText].hasAudioOutput) << f.shape << " after " << before.shape;
        }
    }

    // Whole lists in shuffled orders keep the same filters.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(ids.begin(), ids.end(), random);
        for (const FilterScanRecord& r : readInOrder(ids))
            EXPECT_EQ(kept(r), kept(alone[r.clsidText.str()])) << r.clsidText.c_str() << " round " << round;
    }
}

TEST(FilterScan, ARegisteredDirectionDecidesOverThePinName)
{
    // Flags per shape: which side saw audio.
    struct Case {
        const char* clsidText;
        int32_t input;
        int32_t output;
    };
    const Case cases[] = {
        // Left (in) and Right (out) by their Direction values alone.
        {withShape("other pin names with Direction values").clsidText, 1, 1},
        // Left and Right without them: no direction at all.
        {withShape("other pin names without Direction values").clsidText, 0, 0},
        // Aux, first and without one, counts for nothing.
        {withShape("first pin without name rule or Direction").clsidText, 0, 1},
        // Input and Output by name alone.
        {withShape("pins Input and Output without Direction values").clsidText, 1, 1},
        // "Input" registered as an output.
        {withShape("Direction values against the pin names").clsidText, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clsidText);
        FilterScanRecord r = readInOrder({c.clsidText})[0];
        EXPECT_EQ(r.hasAudioInput, c.input);
        EXPECT_EQ(r.hasAudioOutput, c.output);
    }
}

TEST(FilterScan, AFilterWithoutAClassKeyKeepsItsRecordEmpty)
{
    FilterScanRecord r = readInOrder({withShape("listed without a class key").clsidText})[0];
    EXPECT_TRUE(r.displayName.isEmpty());
    EXPECT_EQ(r.hasAudioInput, 0);
    EXPECT_EQ(r.hasAudioOutput, 0);
}

// The category's filters as the scan lists them: once each, under the
// legacy name when registered both ways.
std::map<std::string, std::vector<std::string>> namesById(const PluginCatalogue& catalogue)
{
    std::map<std::string, std::vector<std::string>> byId;
    for (uint32_t i = 0; i < catalogue.count(); ++i)
        byId[catalogue.entryAt(i)->clsidText.str()].push_back(catalogue.entryAt(i)->displayName.str());
    return byId;
}

TEST(FilterScan, ListsTheCategorysAudioFiltersOnceAndAFilterRegisteredBothWaysUnderItsLegacyName)
{
    PluginCatalogue catalogue;
    scanFilters(catalogue);
    auto byId = namesById(catalogue);
    for (const CategoryFilter& f : categoryFilters) {
        SCOPED_TRACE(f.shape);
        const auto& names = byId[f.clsidText];
        if (!f.listed) {
            EXPECT_TRUE(names.empty());
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0], f.listedName);
    }
    for (uint32_t i = 1; i < catalogue.count(); ++i)
        EXPECT_LE(compareText(catalogue.entryAt(i - 1)->displayName, catalogue.entryAt(i)->displayName), 0) << i;
}

TEST(FilterScan, EachInstanceKeyOfTheCategoryIsReadFromItsOwnValues)
{
    FilterScan scan;
    scan.readCategory();
    std::map<std::string, std::vector<FilterScanRecord>> byId;
    size_t withoutClass = 0;
    for (const FilterScanRecord& r : scan.categoryRecords()) {
        if (r.clsidText.isEmpty()) ++withoutClass;
        byId[r.clsidText.str()].push_back(r);
    }
    for (const CategoryFilter& f : categoryFilters) {
        SCOPED_TRACE(f.shape);
        if (f.damage == Damage::noClassId) continue;
        const auto& records = byId[f.clsidText];
        ASSERT_EQ(records.size(), f.secondInstance ? 2u : 1u);
        const bool readable = f.damage == Damage::none;
        const bool audioIn = readable && !f.pins[0].output && std::string(f.pins[0].majorType) == audio;
        bool audioOut = false;
        for (int p = 0; p < f.pinCount; ++p)
            audioOut |= readable && f.pins[p].output && std::string(f.pins[p].majorType) == audio;
        for (const FilterScanRecord& r : records) {
            EXPECT_EQ(r.displayName.str(), f.friendlyName);
            EXPECT_EQ(r.hasAudioInput, audioIn ? 1 : 0);
            EXPECT_EQ(r.hasAudioOutput, audioOut ? 1 : 0);
        }
    }
    // The instance key without a CLSID value is read but names no class.
    EXPECT_GE(withoutClass, 1u);
}

// The platform's own filter query: class identifier to friendly name.
std::map<std::string, std::string> platformAudioFilters()
{
    std::map<std::string, std::string> found;
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.putVoid())))
        return found;
    filtercategory::queryAudioFilters(mapper.get(), [&](const wchar_t* name, const wchar_t* clsid) {
        found[narrowFromWide(clsid).str()] = narrowFromWide(name).str();
    });
    return found;
}

// Wine's own audio filters are registered the newer way only; the scan must
// list each of them, once.
TEST(FilterScan, ListsEveryAudioFilterThePlatformsOwnQueryFindsOnce)
{
    CoInitialize(nullptr);
    const std::map<std::string, std::string> platform = platformAudioFilters();
    ASSERT_FALSE(platform.empty());
    // The platform's ACM wrapper is there in every prefix.
    EXPECT_EQ(platform.count("{6A08CF80-0E18-11CF-A24D-0020AFD79767}"), 1u);

    PluginCatalogue catalogue;
    scanFilters(catalogue);
    auto byId = namesById(catalogue);
    // The discovery registrations are judged by their own tables: where the
    // scan differs from the platform's query there, it does so on purpose
    // (a lower-case major type in the legacy list is not audio to it; Wine's
    // query reads a cut-short FilterData that the scan refuses).
    std::set<std::string> judgedElsewhere;
    for (const Filter& f : filters) judgedElsewhere.insert(f.clsidText);
    for (const CategoryFilter& f : categoryFilters) judgedElsewhere.insert(f.clsidText);
    for (const auto& filter : platform) {
        if (judgedElsewhere.count(filter.first)) continue;
        SCOPED_TRACE(filter.second + " " + filter.first);
        EXPECT_EQ(byId[filter.first].size(), 1u);
    }
    // And nothing from the category that the platform's query passes over.
    for (const CategoryFilter& f : categoryFilters) {
        if (!f.listed || f.legacy != Legacy::no) continue;
        EXPECT_EQ(platform.count(f.clsidText), 1u) << f.shape;
    }
    CoUninitialize();
}

TEST(FilterPluginEnumerator, ARepeatedEnumerateReleasesTheGraphItReplaces)
{
    FilterPluginEnumerator enumerator;
    ASSERT_EQ(enumerator.enumerate(44100, 256), 1);
    ComPtr<IGraphBuilder> first = moduleSettings().moduleGraph;
    ASSERT_TRUE(first);

    ASSERT_EQ(enumerator.enumerate(44100, 256), 1);
    ASSERT_TRUE(moduleSettings().moduleGraph);
    EXPECT_NE(moduleSettings().moduleGraph.get(), first.get());
    // Ours is the only reference left to the first graph.
    first->AddRef();
    EXPECT_EQ(first->Release(), 1u);
}

using EnumeratorPtr = std::unique_ptr<PluginEnumerator, EnumeratorDeleter>;

// What a host sees: the listed test filters by name, each once per
// enumerate, and none of the others.
TEST(FilterDiscoveryThroughTheModule, ListsTheQualifyingTestFiltersOncePerEnumerate)
{
    LoadedModule korvel;
    ASSERT_TRUE(korvel.loaded());
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory(korvel.newFactory());
    EnumeratorPtr e(factory->newFilterEnumerator());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("enumerate " + std::to_string(round));
        ASSERT_EQ(e->enumerate(44100, 256), 1);
        std::map<std::string, std::vector<std::pair<int, std::string>>> byId;
        for (int i = 0; i < e->count(); ++i) byId[e->entryId(i)].push_back({i, e->entryName(i)});
        for (const CategoryFilter& f : categoryFilters) {
            SCOPED_TRACE(f.shape);
            const auto& found = byId[f.clsidText];
            ASSERT_EQ(found.size(), f.listed ? size_t(round) : 0u);
            for (const auto& entry : found) EXPECT_EQ(entry.second, f.listedName);
        }
        for (const Filter& f : filters) {
            SCOPED_TRACE(f.shape);
            const auto& found = byId[f.clsidText];
            ASSERT_EQ(found.size(), f.listed ? size_t(round) : 0u);
            for (const auto& entry : found) EXPECT_EQ(entry.second, expectedName(f));
            // Copies of one filter have one name: after sorting they sit
            // among the entries of that name, next to each other when the
            // name is theirs alone.
            if (round == 2 && f.listed && f.classKey == ClassKey::named) {
                EXPECT_EQ(found[1].first, found[0].first + 1);
            }
        }
    }
}

// A filter that is really there (a COM class with its own pins) is found
// like any registration.
TEST(FilterDiscoveryThroughTheModule, ListsTheWorkingPassThroughFilter)
{
    LoadedModule korvel;
    ASSERT_TRUE(korvel.loaded());
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory(korvel.newFactory());
    EnumeratorPtr e(factory->newFilterEnumerator());
    ASSERT_EQ(e->enumerate(44100, 256), 1);

    wchar_t id[40];
    StringFromGUID2(CLSID_TestTransformFilter, id, 40);
    const std::string idText = narrowFromWide(id).str();
    const std::string name = narrowFromWide(testTransformFilterName).str();
    int found = 0;
    for (int i = 0; i < e->count(); ++i) {
        if (idText != e->entryId(i)) continue;
        ++found;
        EXPECT_EQ(name, e->entryName(i));
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
