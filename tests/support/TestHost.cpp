/*
 * Keeps Korvel.dll loaded for the lifetime of the object and passes on its factory, or null if the
 * DLL or its export is not found.
 */
#include "tests/support/TestHost.h"

LoadedModule::LoadedModule()
{
    module = LoadLibraryA("Korvel.dll");
    if (module)
        getFactory = reinterpret_cast<GetQelFactoryFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetQelFactory")));
}

LoadedModule::~LoadedModule()
{
    if (module) FreeLibrary(module);
}

ComponentFactory* LoadedModule::newFactory() const
{
    return getFactory ? getFactory() : nullptr;
}
