// The host tool's hold on Korvel.dll: loaded by name from beside the tool,
// exactly as an application loads it.
#pragma once

#include <korvel/Korvel.h>

#include <windows.h>
#include <string>

class KorvelHost {
public:
    KorvelHost() = default;
    ~KorvelHost();
    KorvelHost(const KorvelHost&) = delete;
    KorvelHost& operator=(const KorvelHost&) = delete;

    // Loads the DLL and makes a factory; on failure says why on stderr.
    bool load();
    ComponentFactory* factory() const { return factoryObject; }

private:
    HMODULE module = nullptr;
    ComponentFactory* factoryObject = nullptr;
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
