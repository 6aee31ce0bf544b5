// The module's export and its load and unload.
#define KORVEL_BUILDING_MODULE
#include <korvel/Korvel.h>

#include "module/ComponentFactory.h"
#include "module/ModuleApp.h"

#include <windows.h>
#include <new>

extern "C" ComponentFactory* KORVEL_CALL GetQelFactory()
{
    return new (std::nothrow) KorvelFactory();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        ModuleApp::initInstance();
        break;
    case DLL_PROCESS_DETACH:
        ModuleApp::exitInstance();
        break;
    }
    return TRUE;
}
