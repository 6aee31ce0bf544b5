// The module's export and its load and unload.
#define KORVEL_BUILDING_MODULE
#include <korvel/Korvel.h>

#include "module/ComponentFactory.h"
#include "module/ModuleApp.h"
#include "module/RuntimeThreads.h"

#include <windows.h>
#include <new>

extern "C" ComponentFactory* KORVEL_CALL GetQelFactory()
{
    return new (std::nothrow) KorvelFactory();
}

// Thread notifications stay on: the runtime's per-thread values are
// destroyed when a thread ends (RuntimeThreads).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        ModuleApp::initInstance();
        break;
    case DLL_THREAD_DETACH:
        RuntimeThreads::threadEnding();
        break;
    case DLL_PROCESS_DETACH:
        ModuleApp::exitInstance();
        // reserved is set when the process ends: nothing is released then.
        if (!reserved) RuntimeThreads::moduleUnloading();
        break;
    }
    return TRUE;
}
