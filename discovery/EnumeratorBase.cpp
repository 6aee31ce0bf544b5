/*
 * Serves lookups by index or id from the catalogue that a concrete enumerator fills, and hands the
 * chosen entry on to plug-in creation.
 */
#include "discovery/EnumeratorBase.h"

#include "hosting/PluginCreation.h"
#include "module/ModuleSettings.h"

PluginBase* EnumeratorBase::createPlugin(uint32_t index) noexcept
{
    const PluginEntry* entry = catalogue.entryAt(index);
    if (!entry) return nullptr;
    return createHostedPlugin(*entry);
}

PluginBase* EnumeratorBase::createPluginById(const char* id) noexcept
{
    if (!id) return nullptr;
    int64_t index = catalogue.findById(id);
    // Tested before the cast, since -1 would turn into index 4294967295.
    if (index < 0) return nullptr;
    return createPlugin(uint32_t(index));
}

// An index outside the catalogue answers the empty text rather than reading
// beyond it.
const char* EnumeratorBase::entryName(KorvelInt index) noexcept
{
    const PluginEntry* entry = catalogue.entryAt(uint32_t(index));
    // The text belongs to the catalogue entry, so the pointer is good only while that entry stays
    // unchanged.
    return entry ? entry->displayName.c_str() : "";
}

const char* EnumeratorBase::entryId(KorvelInt index) noexcept
{
    const PluginEntry* entry = catalogue.entryAt(uint32_t(index));
    return entry ? entry->clsidText.c_str() : "";
}

void EnumeratorBase::release() noexcept
{
    // Flag 1 asks for the memory to be freed as well, so the object is gone afterwards.
    scalarDeletingDestructor(1);
}

void EnumeratorBase::setLogSink(LogSink* sink) noexcept
{
    moduleSettings().logSink = sink;
}
