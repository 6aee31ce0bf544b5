/*
 * Keeps the entries in one vector, so a pointer from entryAt or an index from findById holds only
 * until the next append or sortByName.
 */
#include "discovery/PluginCatalogue.h"

#include <algorithm>

void PluginCatalogue::append(const PluginEntry& entry)
{
    entries.push_back(entry);
}

void PluginCatalogue::sortByName() noexcept
{
    std::sort(entries.begin(), entries.end(), [](const PluginEntry& a, const PluginEntry& b) {
        // Strictly less, as std::sort requires; answering true for equal names would break it.
        return compareText(a.displayName, b.displayName) < 0;
    });
}

const PluginEntry* PluginCatalogue::entryAt(uint32_t index) const noexcept
{
    return index < entries.size() ? &entries[index] : nullptr;
}

int64_t PluginCatalogue::findById(const char* id) const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (compareText(entries[i].clsidText, id) == 0) return int64_t(i);
    return -1;
}
