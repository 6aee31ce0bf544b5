// The registry scan behind the filter enumerator: every filter in the
// DirectShow filter list whose registered pins take audio in and give audio
// out becomes a catalogue entry.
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
    CString clsidText;        // its key name under "Filter"
    CString displayName;      // its class key's default value when a string
    int32_t hasAudioInput = 0;   // an input pin registers the audio major type
    int32_t hasAudioOutput = 0;  // an output pin registers the audio major type
};

// FilterScan: two walks below HKEY_CLASSES_ROOT. The first lists the keys
// under "Filter"; the second walks each listed filter's class key and its
// registered pins (Pins\<pin>\Types\<major type>). Made for one scan on one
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
    // The records with both flags set, in list order, into catalogue.
    void appendKept(PluginCatalogue& catalogue) const;

    std::vector<FilterScanRecord>& records() noexcept { return filters; }

    // RegistryWalker
    int32_t onValue(const char* path, const char* valueName, const RegistryValue& value,
                    int32_t depth) override;
    int32_t onKey(const char* name, int32_t depth) override;

private:
    enum class Pass { FilterList, Filter };
    enum class PinDirection { None, Input, Output };

    Pass scanPass = Pass::FilterList;
    std::vector<FilterScanRecord> filters;
    FilterScanRecord* currentRecord = nullptr;
    CString filterKeyPath;
    // The direction of the pin being read. It belongs to one filter: it
    // starts out unknown for each, so that no filter is judged by the pins
    // of the one scanned before it.
    PinDirection pinDirection = PinDirection::None;
};
