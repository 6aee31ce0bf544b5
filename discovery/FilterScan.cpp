#include "discovery/FilterScan.h"

#include "discovery/FilterData.h"
#include "discovery/PluginCatalogue.h"

#include <cstring>
#include <set>
#include <string>

namespace {

// The audio major type as the platform writes it: exact, upper-case digits.
const char audioMajorType[] = "{73647561-0000-0010-8000-00AA00389B71}";

// Where the registered layout puts things, counted from the class key:
// values of a pin key come at depth 2, major-type keys are reported at 3.
const int32_t pinKeyDepth = 2;
const int32_t majorTypeDepth = 3;

// The instance keys of the DirectShow filter category, one a filter.
const char categoryInstances[] = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";
// Values of an instance key come at depth 1.
const int32_t instanceKeyDepth = 1;

bool same(const char* a, const char* b) noexcept { return compareText(a, b) == 0; }

// Value names, as the registry itself compares them: without regard to case.
bool sameValueName(const char* a, const char* b) noexcept { return _stricmp(a, b) == 0; }

// The class a registry text names, for telling two registrations of one
// filter apart from two filters; false for a text that is no identifier.
bool classIdOf(const CString& text, GUID& out)
{
    std::wstring wide = wideFromNarrow(text.c_str());
    return SUCCEEDED(IIDFromString(wide.c_str(), &out));
}

struct GuidOrder {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

bool kept(const FilterScanRecord& record) noexcept { return record.hasAudioInput && record.hasAudioOutput; }

PluginEntry entryOf(const FilterScanRecord& record)
{
    PluginEntry entry;
    entry.displayName = record.displayName;
    entry.clsidText = record.clsidText;
    entry.isDmo = 0;
    return entry;
}

}  // namespace

void scanFilters(PluginCatalogue& catalogue)
{
    FilterScan scan;
    scan.run(catalogue);
}

FilterScan::FilterScan() noexcept : RegistryWalker(HKEY_CLASSES_ROOT) {}

void FilterScan::run(PluginCatalogue& catalogue)
{
    listFilters();
    readFilters();
    readCategory();
    appendKept(catalogue);
    catalogue.sortByName();
}

void FilterScan::listFilters()
{
    scanPass = Pass::FilterList;
    // A missing or unreadable filter list simply gives no records.
    walk("Filter", WalkValues | WalkKeys);
}

void FilterScan::readFilters()
{
    scanPass = Pass::Filter;
    for (FilterScanRecord& record : filters) {
        currentRecord = &record;
        filterKeyPath = CString("CLSID\\") + record.clsidText;
        pinDirection = PinDirection::None;
        // A filter without a class key is not walked and keeps both flags 0.
        walk(filterKeyPath, WalkValues | WalkKeys);
    }
    currentRecord = nullptr;
}

void FilterScan::readCategory()
{
    scanPass = Pass::Category;
    currentRecord = nullptr;
    // A missing category simply gives no records.
    walk(categoryInstances, WalkValues | WalkKeys);
    currentRecord = nullptr;
}

void FilterScan::appendKept(PluginCatalogue& catalogue) const
{
    // Compared as classes, not as texts: the two registrations of one filter
    // need not spell its identifier alike.
    std::set<GUID, GuidOrder> listed;
    for (const FilterScanRecord& record : filters) {
        if (!kept(record)) continue;
        catalogue.append(entryOf(record));
        GUID clsid;
        if (classIdOf(record.clsidText, clsid)) listed.insert(clsid);
    }
    for (const FilterScanRecord& record : categoryFilters) {
        GUID clsid;
        // Without a class identifier there is nothing to create.
        if (!kept(record) || !classIdOf(record.clsidText, clsid)) continue;
        if (!listed.insert(clsid).second) continue;
        catalogue.append(entryOf(record));
    }
}

void FilterScan::onCategoryValue(const char* valueName, const RegistryValue& value)
{
    if (sameValueName(valueName, "CLSID")) {
        CString text;
        currentRecord->clsidText = value.kind() == REG_SZ && value.text(text) ? text : CString();
    } else if (sameValueName(valueName, "FriendlyName")) {
        CString text;
        currentRecord->displayName = value.kind() == REG_SZ && value.text(text) ? text : CString();
    } else if (sameValueName(valueName, "FilterData")) {
        FilterRegistration registration;
        bool read = value.kind() == REG_BINARY && parseFilterData(value.data(), value.size(), registration);
        currentRecord->hasAudioInput = read && hasAudioPin(registration, false) ? 1 : 0;
        currentRecord->hasAudioOutput = read && hasAudioPin(registration, true) ? 1 : 0;
    }
}

int32_t FilterScan::onValue(const char* path, const char* valueName, const RegistryValue& value, int32_t depth)
{
    if (scanPass == Pass::Category) {
        if (depth == instanceKeyDepth && currentRecord) onCategoryValue(valueName, value);
        return 1;
    }
    if (scanPass != Pass::Filter || !currentRecord) return 1;

    // The value's place below the class key: "\" alone for the class key's
    // own default value.
    size_t prefix = filterKeyPath.length();
    size_t pathLength = std::strlen(path);
    std::string below = std::string(path + (prefix < pathLength ? prefix : pathLength)) + "\\" + valueName;
    if (below == "\\") {
        CString name;
        currentRecord->displayName = value.kind() == REG_SZ && value.text(name) ? name : CString();
        return 1;
    }

    // A pin's registered direction (0 input, 1 output) decides over its
    // name; the name is only the fallback for pins registered without one.
    if (depth == pinKeyDepth && same(valueName, "Direction") && below.compare(0, 6, "\\Pins\\") == 0) {
        DWORD direction = 0;
        if (value.dword(direction)) {
            if (direction == 0) pinDirection = PinDirection::Input;
            else if (direction == 1) pinDirection = PinDirection::Output;
        }
    }
    return 1;
}

int32_t FilterScan::onKey(const char* name, int32_t depth)
{
    if (scanPass == Pass::FilterList) {
        FilterScanRecord record;
        record.clsidText = name;
        filters.push_back(record);
        return 1;
    }
    if (scanPass == Pass::Category) {
        // Each key right below the instance list is one filter; anything
        // deeper belongs to it and is not read.
        if (depth == 0) {
            categoryFilters.emplace_back();
            currentRecord = &categoryFilters.back();
        }
        return 1;
    }
    if (!currentRecord) return 1;

    if (same(name, "Input") || same(name, "In")) pinDirection = PinDirection::Input;
    if (same(name, "Output") || same(name, "Out")) pinDirection = PinDirection::Output;
    if (depth == majorTypeDepth && same(name, audioMajorType)) {
        if (pinDirection == PinDirection::Input) currentRecord->hasAudioInput = 1;
        if (pinDirection == PinDirection::Output) currentRecord->hasAudioOutput = 1;
    }
    return 1;
}
