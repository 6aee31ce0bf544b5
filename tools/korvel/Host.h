// The host tool's hold on Korvel.dll: loaded by name from beside the tool,
// exactly as an application loads it.
#pragma once

#include <korvel/Korvel.h>

#include "support/UniqueHandle.h"

#include <windows.h>
#include <string>

// The tool's hold on an object of the module: released through the object's
// own slot when the hold goes.
template <class T>
struct ReleaseSlotTraits : NullIsInvalid<T*> {
    static void close(T* object) noexcept { object->release(); }
};

class KorvelHost {
public:
    KorvelHost() = default;
    KorvelHost(const KorvelHost&) = delete;
    KorvelHost& operator=(const KorvelHost&) = delete;

    // Loads the DLL and makes a factory; on failure says why on stderr.
    bool load();
    ComponentFactory* factory() const { return factoryObject.get(); }

private:
    // Never freed: Korvel.dll stays loaded until the process ends, as
    // objects it made may still be in use by the caller's cleanup.
    HMODULE module = nullptr;
    UniqueHandle<ComponentFactory*, ReleaseSlotTraits<ComponentFactory>> factoryObject;
};

// A LogSink that shows the module's lines (discovery's progress, why an
// effect cannot be hosted) when asked to, and keeps the last one.
class ConsoleLogSink : public LogSink {
public:
    explicit ConsoleLogSink(bool verbose) : verbose(verbose) {}
    void logLine(const char* text) override;

    std::string lastLine;

private:
    bool verbose;
};
