#include "module/ModuleSettings.h"
#include "module/ModuleApp.h"

#include <korvel/Korvel.h>

namespace {
ModuleSettings settings;
CRITICAL_SECTION lock;
bool started = false;
}

ModuleSettings& moduleSettings() noexcept { return settings; }

CRITICAL_SECTION& streamLock() noexcept { return lock; }

void logProgress(const char* line) noexcept
{
    LogSink* sink = settings.logSink;
    if (!sink) return;
    try {
        sink->logLine(line);
    } catch (...) {
    }
}

namespace ModuleApp {

void initInstance() noexcept
{
    if (started) return;
    InitializeCriticalSection(&lock);
    started = true;
}

void exitInstance(bool processTerminating) noexcept
{
    if (!started) return;
    if (processTerminating)
        settings.moduleGraph.detach();
    else
        settings.moduleGraph.reset();
    DeleteCriticalSection(&lock);
    started = false;
}

void keepLoaded() noexcept
{
    static bool pinned = false;
    if (pinned) return;
    HMODULE self = nullptr;
    pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                reinterpret_cast<LPCWSTR>(&keepLoaded), &self) != FALSE;
}

}  // namespace ModuleApp
