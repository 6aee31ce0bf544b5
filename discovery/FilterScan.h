// The registry scan behind the filter enumerator: every filter whose
// registered pins take audio in and give audio out becomes a catalogue entry.
// Filters are registered two ways, and the scan reads both: the legacy filter
// list ("Filter", with the pins below each class key), and the DirectShow
// filter category, where each filter has an instance key whose "FilterData"
// value packs its pins. The scan only reads the registry: no filter's code
// runs.
#pragma once

#include "discovery/RegistryWalker.h"
#include "support/Text.h"

#include <cstdint>
#include <vector>

class PluginCatalogue;

// Appends the qualifying filters to catalogue and sorts it by name.
void scanFilters(PluginCatalogue& catalogue);

// One registered filter while the scan runs.
struct FilterScanRecord {
    CString clsidText;        // its key name under "Filter"; in the category,
                              // its instance key's "CLSID" value
    CString displayName;      // its class key's default value when a string;
                              // in the category, its "FriendlyName"
    int32_t hasAudioInput = 0;   // an input pin registers the audio major type
    int32_t hasAudioOutput = 0;  // an output pin registers the audio major type
};

// FilterScan: walks below HKEY_CLASSES_ROOT. The first lists the keys under
// "Filter"; the second walks each listed filter's class key and its
// registered pins (Pins\<pin>\Types\<major type>); the third reads every
// instance key of the DirectShow filter category. Made for one scan on one
// thread and destroyed at its end with its records.
class FilterScan final : public RegistryWalker {
public:
    FilterScan() noexcept;

    // Both passes, then the kept records go into catalogue, sorted.
    void run(PluginCatalogue& catalogue);

    // The passes one by one, for a caller that wants to look in between.
    // First pass: one record per key below "Filter", in registry order.
    void listFilters();
    // Second pass: each record's class key, in list order.
    void readFilters();
    // Third pass: one record per instance key of the filter category, in
    // registry order, each read from its own values.
    void readCategory();
    // The records with both flags set into catalogue: the legacy list's in
    // list order, then the category's whose class the catalogue does not
    // hold yet, so a filter registered both ways keeps its legacy entry.
    void appendKept(PluginCatalogue& catalogue) const;

    std::vector<FilterScanRecord>& records() noexcept { return filters; }
    std::vector<FilterScanRecord>& categoryRecords() noexcept { return categoryFilters; }

    // RegistryWalker
    int32_t onValue(const char* path, const char* valueName, const RegistryValue& value,
                    int32_t depth) override;
    int32_t onKey(const char* name, int32_t depth) override;

private:
    // One value of the category's current instance key.
    void onCategoryValue(const char* valueName, const RegistryValue& value);

    enum class Pass { FilterList, Filter, Category };
    enum class PinDirection { None, Input, Output };

    Pass scanPass = Pass::FilterList;
    std::vector<FilterScanRecord> filters;
    std::vector<FilterScanRecord> categoryFilters;
    FilterScanRecord* currentRecord = nullptr;
    CString filterKeyPath;
    // The direction of the pin being read. It belongs to one filter: it
    // starts out unknown for each, so that no filter is judged by the pins
    // of the one scanned before it.
    PinDirection pinDirection = PinDirection::None;
};
