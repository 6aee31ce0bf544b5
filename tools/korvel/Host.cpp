#include "tools/korvel/Host.h"

KorvelHost::~KorvelHost()
{
    if (factoryObject) factoryObject->release();
    // Korvel.dll stays loaded until the process ends: objects it made may
    // still be in use by the caller's cleanup.
}

bool KorvelHost::load()
{
    module = LoadLibraryA("Korvel.dll");
    if (!module) {
        std::fprintf(stderr, "korvel: cannot load Korvel.dll (error %lu)\n", GetLastError());
        return false;
    }
    auto get = reinterpret_cast<GetQelFactoryFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GetQelFactory")));
    if (!get) {
        std::fprintf(stderr, "korvel: Korvel.dll does not export GetQelFactory\n");
        return false;
    }
    factoryObject = get();
    if (!factoryObject) {
        std::fprintf(stderr, "korvel: GetQelFactory answered no factory\n");
        return false;
    }
    return true;
}
