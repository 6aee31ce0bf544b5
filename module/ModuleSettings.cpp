#include "module/ModuleSettings.h"
#include "module/ModuleApp.h"

#include <korvel/Korvel.h>

namespace {
ModuleSettings settings;
CRITICAL_SECTION lock;
bool started = false;
}

ModuleSettings& moduleSettings() noexcept { return settings; }

ComPtr<IGraphBuilder> currentModuleGraph() noexcept { return settings.moduleGraph; }

void resetModuleSettings() noexcept
{
    const ModuleSettings initial;
    settings.blockSize = initial.blockSize;
    settings.formatPreferences = initial.formatPreferences;
    settings.outputBufferSize = initial.outputBufferSize;
    settings.logSink = nullptr;
    settings.audioCallback = nullptr;
    // Last: releasing the graph releases whatever is still in it.
    settings.moduleGraph.reset();
}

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

void exitInstance() noexcept
{
    if (!started) return;
    // Normally the last object released the graph already. One still held
    // here belongs to objects the host left alive (outside the contract) or
    // to a process that is ending: releasing it now would call into COM
    // under the loader lock, or into a COM that is gone. It is left.
    settings.moduleGraph.detach();
    DeleteCriticalSection(&lock);
    started = false;
}

}  // namespace ModuleApp
