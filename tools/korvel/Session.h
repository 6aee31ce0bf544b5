// A host session: Korvel.dll loaded, both enumerators filled, and the tool's
// ways of finding an effect and its parameters by what a user types.
#pragma once

#include "tools/korvel/Host.h"
#include "tools/korvel/Wav.h"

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

// A text the plug-in answers through an out pointer; empty for null.
std::string paramNameOf(PluginBase* plugin, int index);
std::string paramUnitOf(PluginBase* plugin, int index);
std::string programNameOf(PluginBase* plugin);
std::string textOf(const char* text);

// The parameter whose name matches (exact, then ignoring letter case).
// Throws ToolError listing the effect's parameters when none does.
int findParameter(PluginBase* plugin, const std::string& effectName, const std::string& name);

// "0.5" as a normalised value; throws ToolError for anything else.
float parseNormalised(const std::string& text, const std::string& what);
// The argument after the option at args[i], moving i on to it; throws
// ToolError when the option is the last argument.
const std::string& optionValue(const std::vector<std::string>& args, size_t& i, const char* option);
// A whole number in [low, high]; throws ToolError.
long parseInteger(const std::string& text, long low, long high, const std::string& what);

bool equalsIgnoringCase(const std::string& a, const std::string& b);
