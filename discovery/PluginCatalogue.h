// PluginCatalogue: the ordered list of entries an enumerator found. Owned by
// its enumerator; entries are copied in and never removed before it goes.
#pragma once

#include "discovery/PluginEntry.h"

#include <cstdint>
#include <vector>

class PluginCatalogue {
public:
    void append(const PluginEntry& entry);
    // Ascending by displayName with the module's multibyte comparison; equal
    // names end up adjacent in no particular order. Moves entries only, so
    // it cannot fail.
    void sortByName() noexcept;
    uint32_t count() const noexcept { return uint32_t(entries.size()); }
    // Null when index is not below count().
    const PluginEntry* entryAt(uint32_t index) const noexcept;
    // The index of the first entry whose clsidText equals id, or -1.
    int64_t findById(const char* id) const noexcept;

private:
    std::vector<PluginEntry> entries;
};
