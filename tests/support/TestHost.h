// What a host does to reach Korvel: load the DLL by name and ask it for a
// factory. Tests of the host-facing contract go through this, never through
// the inner classes.
#pragma once

#include <korvel/Korvel.h>

#include <windows.h>
#include <string>
#include <vector>

class LoadedModule {
public:
    LoadedModule();
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return module != nullptr; }
    ComponentFactory* newFactory() const;

private:
    HMODULE module = nullptr;
    GetQelFactoryFunction getFactory = nullptr;
};

// A LogSink that keeps every line.
class RecordingLogSink : public LogSink {
public:
    void logLine(const char* text) override { lines.emplace_back(text ? text : "(null)"); }
    std::vector<std::string> lines;
};

// Deletes host-facing objects when the test leaves its scope.
struct FactoryDeleter { void operator()(ComponentFactory* f) const { if (f) f->release(); } };
struct EnumeratorDeleter { void operator()(PluginEnumerator* e) const { if (e) e->release(); } };
struct PluginDeleter { void operator()(PluginBase* p) const { if (p) destroy(p); } };
