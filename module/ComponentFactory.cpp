#include "module/ComponentFactory.h"

#include "discovery/DmoPluginEnumerator.h"
#include "discovery/FilterPluginEnumerator.h"
#include "output/OutputDeviceFactory.h"

#include "support/ScalarDelete.h"

#include <new>

void* KorvelFactory::scalarDeletingDestructor(unsigned flags)
{
    return scalarDelete(this, flags);
}

PluginEnumerator* KorvelFactory::newFilterEnumerator()
{
    return new (std::nothrow) FilterPluginEnumerator();
}

PluginEnumerator* KorvelFactory::newDmoEnumerator()
{
    return new (std::nothrow) DmoPluginEnumerator();
}

OutputDevice* KorvelFactory::newOutputDevice()
{
    return createOutputDevice();
}

void KorvelFactory::release()
{
    scalarDeletingDestructor(1);
}
