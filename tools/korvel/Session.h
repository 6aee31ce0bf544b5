// A host session: Korvel.dll loaded, both enumerators filled, and the tool's
// ways of finding an effect and its parameters by what a user types.
#pragma once

#include "tools/korvel/Host.h"
#include "tools/korvel/ToolError.h"

#include <string>
#include <vector>

struct EffectEntry {
    PluginEnumerator* enumerator = nullptr;
    int index = -1;
    std::string kind, name, id;
};

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads the DLL and enumerates both kinds with this block size (the
    // filter enumerator first: it makes the graph that plug-ins live in).
    // Throws ToolError.
    void open(int blockSize, bool verbose = false);

    std::vector<EffectEntry> entries() const;
    // By identifier ("{...}", any letter case) or by name: exact first, then
    // ignoring letter case, then a part of one name only. Throws ToolError
    // when none or several match.
    EffectEntry find(const std::string& nameOrId) const;
    // Null when the module cannot host it.
    PluginBase* create(const EffectEntry& entry) const;
    // As create, but throws ToolError saying why not, in the module's words.
    PluginBase* createOrThrow(const EffectEntry& entry) const;

    OutputDevice* newOutputDevice() const;

private:
    KorvelHost host;
    // Heard while the module enumerates and while it creates a plug-in.
    mutable ConsoleLogSink sink{false};
    PluginEnumerator* filters = nullptr;
    PluginEnumerator* dmos = nullptr;
};

// Destroys a plug-in when it leaves scope.
struct PluginHolder {
    PluginBase* plugin = nullptr;
    explicit PluginHolder(PluginBase* p = nullptr) : plugin(p) {}
    ~PluginHolder() { if (plugin) plugin->release(); }
    PluginHolder(PluginHolder&& o) noexcept : plugin(o.plugin) { o.plugin = nullptr; }
    PluginHolder(const PluginHolder&) = delete;
    PluginHolder& operator=(const PluginHolder&) = delete;
    PluginBase* operator->() const { return plugin; }
};

// Releases an output device when it leaves scope, its callback cleared
// first. Throws ToolError when the module made none.
struct OutputDeviceHolder {
    OutputDevice* device;
    explicit OutputDeviceHolder(OutputDevice* d) : device(d)
    {
        if (!d) throw ToolError("the module made no output device");
    }
    ~OutputDeviceHolder()
    {
        device->setAudioCallback(nullptr);
        device->release();
    }
    OutputDeviceHolder(const OutputDeviceHolder&) = delete;
    OutputDeviceHolder& operator=(const OutputDeviceHolder&) = delete;
    OutputDevice* operator->() const { return device; }
};

// A text the module answers (in the ANSI code page) as UTF-8, the tool's
// own; empty for null. Parameter texts come through an out pointer.
std::string textOf(const char* text);
std::string paramNameOf(PluginBase* plugin, int index);
std::string paramUnitOf(PluginBase* plugin, int index);
std::string programNameOf(PluginBase* plugin);
// Every program's name, in order: only the current one can be asked for,
// so this visits each and selects the current one again.
std::vector<std::string> programNamesOf(PluginBase* plugin);

// The parameter whose name matches (exact, then ignoring letter case).
// Throws ToolError listing the effect's parameters when none does.
int findParameter(PluginBase* plugin, const std::string& effectName, const std::string& name);
// A program by number (0 is the first) or by name (exact, then ignoring
// letter case). Throws ToolError listing the programs when none is.
int findProgram(PluginBase* plugin, const std::string& effectName, const std::string& numberOrName);

// Names as a user types them: UTF-8, letter case ignored in any script.
bool equalsIgnoringCase(const std::string& a, const std::string& b);
// True when `part` occurs in `text`, letter case ignored.
bool containsIgnoringCase(const std::string& text, const std::string& part);
