// Shared pieces of the editor tests: COM on the test thread, a real host
// window with a message loop, the parameter test effects, the plug-ins made
// through the loaded module, and a watch on the allocations a module makes.
#pragma once

#include "fixtures/ParamEffectProbe.h"
#include "support/ComPtr.h"
#include "tests/support/TestHost.h"

#include <windows.h>
#include <ocidl.h>

#include <memory>
#include <string>

struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
    ~ComApartment() { CoUninitialize(); }
};

// A visible top-level window, as a host's editor frame.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HWND handle() const { return window; }
    void destroy();

private:
    HWND window = nullptr;
};

// Runs the thread's message loop for about milliseconds.
void pumpMessages(int milliseconds);

// A parameter test effect made directly, without a plug-in around it.
ComPtr<IUnknown> makeEffect(const CLSID& clsid);
ComPtr<IParamEffectProbe> probeOf(IUnknown* object);

// Resets the module-wide page counters and steering.
void resetPageCounters(IParamEffectProbe* probe);
PageCounters pageCountersOf(IParamEffectProbe* probe, int page);

// The module loaded as a host loads it, with both enumerators run.
class HostedModule {
public:
    HostedModule();
    ~HostedModule();
    // A plug-in of the given class text, or null.
    PluginBase* create(const char* clsidText);

private:
    LoadedModule module;
    ComponentFactory* factory = nullptr;
    PluginEnumerator* filters = nullptr;
    PluginEnumerator* dmos = nullptr;
};

struct PluginRelease {
    void operator()(PluginBase* p) const { if (p) p->release(); }
};
using PluginHandle = std::unique_ptr<PluginBase, PluginRelease>;

// The effect inside a plug-in made by the loaded module (through the DMO
// wrapper filter, which hands out the effect's interfaces), or null.
ComPtr<IParamEffectProbe> probeOfPlugin(PluginBase* plugin);

// Counts the largest single allocation a module asks for while armed, by
// redirecting its imports of the heap, runtime and global-memory functions.
class AllocationWatch {
public:
    explicit AllocationWatch(HMODULE module);
    ~AllocationWatch();
    bool installed() const { return hooks > 0; }
    void arm();
    // The largest request since arm(); stops counting.
    size_t disarm();

private:
    HMODULE module;
    int hooks = 0;
};

// The text of a tab (ANSI).
std::string tabTitle(HWND tabs, int index);
// Clicks a tab as a user would.
void clickTab(HWND tabs, int index);
