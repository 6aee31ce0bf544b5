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

using OwnedPlugin = UniqueHandle<PluginBase*, ReleaseSlotTraits<PluginBase>>;
using OwnedEnumerator = UniqueHandle<PluginEnumerator*, ReleaseSlotTraits<PluginEnumerator>>;

// The tool's hold on an output device: its callback cleared first, so that
// no fill reaches a caller that is going, then released through its slot.
struct OutputDeviceReleaseTraits : NullIsInvalid<OutputDevice*> {
    static void close(OutputDevice* device) noexcept
    {
        device->setAudioCallback(nullptr);
        device->release();
    }
};
using OwnedOutputDevice = UniqueHandle<OutputDevice*, OutputDeviceReleaseTraits>;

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
    // Empty when the module cannot host it.
    OwnedPlugin create(const EffectEntry& entry) const;
    // As create, but throws ToolError saying why not, in the module's words.
    OwnedPlugin createOrThrow(const EffectEntry& entry) const;

    // Throws ToolError when the module made none.
    OwnedOutputDevice newOutputDevice() const;

private:
    KorvelHost host;
    // Heard while the module enumerates and while it creates a plug-in.
    mutable ConsoleLogSink sink{false};
    // The filter enumerator goes first, as it was made first.
    OwnedEnumerator dmos;
    OwnedEnumerator filters;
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
