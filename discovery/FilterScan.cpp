#include "discovery/FilterScan.h"

#include "discovery/PluginCatalogue.h"

#include <cstring>
#include <string>

namespace {

// The audio major type as the platform writes it: exact, upper-case digits.
const char audioMajorType[] = "{73647561-0000-0010-8000-00AA00389B71}";

// Where the registered layout puts things, counted from the class key:
// values of a pin key come at depth 2, major-type keys are reported at 3.
const int32_t pinKeyDepth = 2;
const int32_t majorTypeDepth = 3;

bool same(const char* a, const char* b) noexcept { return compareText(a, b) == 0; }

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

void FilterScan::appendKept(PluginCatalogue& catalogue) const
{
    for (const FilterScanRecord& record : filters) {
        if (!record.hasAudioInput || !record.hasAudioOutput) continue;
        PluginEntry entry;
        entry.displayName = record.displayName;
        entry.clsidText = record.clsidText;
        entry.isDmo = 0;
        catalogue.append(entry);
    }
}

int32_t FilterScan::onValue(const char* path, const char* valueName, const RegistryValue& value, int32_t depth)
{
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
    if (!currentRecord) return 1;

    if (same(name, "Input") || same(name, "In")) pinDirection = PinDirection::Input;
    if (same(name, "Output") || same(name, "Out")) pinDirection = PinDirection::Output;
    if (depth == majorTypeDepth && same(name, audioMajorType)) {
        if (pinDirection == PinDirection::Input) currentRecord->hasAudioInput = 1;
        if (pinDirection == PinDirection::Output) currentRecord->hasAudioOutput = 1;
    }
    return 1;
}
