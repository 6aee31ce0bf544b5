/*
 * Hands the host new enumerators and output devices; an enumerator that finds no memory comes back
 * as null.
 */
#include "module/ComponentFactory.h"

#include "discovery/DmoPluginEnumerator.h"
#include "discovery/FilterPluginEnumerator.h"
#include "output/OutputDeviceFactory.h"

#include "support/ScalarDelete.h"

#include <new>

void* KorvelFactory::scalarDeletingDestructor(unsigned flags) noexcept
{
    return scalarDelete(this, flags);
}

PluginEnumerator* KorvelFactory::newFilterEnumerator() noexcept
{
    return new (std::nothrow) FilterPluginEnumerator();
}

PluginEnumerator* KorvelFactory::newDmoEnumerator() noexcept
{
    return new (std::nothrow) DmoPluginEnumerator();
}

OutputDevice* KorvelFactory::newOutputDevice() noexcept
{
    return createOutputDevice();
}

void KorvelFactory::release() noexcept
{
    // Bit 0 also frees the memory, so no member may be touched afterwards; if this was the last
    // live object, the module's settings are reset.
    scalarDeletingDestructor(1);
}
