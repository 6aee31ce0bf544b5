/*
 * Loads the module, lists its effects, and resolves what a user typed to one effect, parameter or
 * program. Session::open comes first: it fills the two enumerators that entries reads, and create
 * needs. An entry from find carries a plain pointer to its enumerator, so it is usable only while
 * the Session lives. The lookups by name try an exact match before looser ones, and failures leave
 * as ToolError with text for the user.
 */
#include "tools/korvel/Session.h"

#include "support/Text.h"
#include "tools/korvel/Arguments.h"

#include <cstdlib>

Session::~Session() = default;

void Session::open(int blockSize, bool verbose)
{
    if (!host.load()) throw ToolError("cannot use Korvel.dll (see above)");
    sink = ConsoleLogSink(verbose);
    filters.reset(host.factory()->newFilterEnumerator());
    dmos.reset(host.factory()->newDmoEnumerator());
    if (!filters || !dmos) throw ToolError("the module made no enumerator");
    filters->setLogSink(&sink);
    filters->enumerate(44100, blockSize);
    dmos->enumerate(44100, blockSize);
    filters->setLogSink(nullptr);
}

std::vector<EffectEntry> Session::entries() const
{
    std::vector<EffectEntry> out;
    for (PluginEnumerator* e : {filters.get(), dmos.get()}) {
        if (!e) continue;
        // The index counts within its own enumerator, not within the joined list: after three
        // filters, the first DMO is out[3] with index 0.
        for (int i = 0; i < e->count(); ++i)
            out.push_back({e, i, textOf(e->kindName()), textOf(e->entryName(i)), textOf(e->entryId(i))});
    }
    return out;
}

namespace {

std::wstring lowerCase(const std::string& utf8)
{
    std::wstring wide = wideFromUtf8(utf8);
    // Lowers in place by length, so no terminator is needed; empty text has no character to point
    // at.
    if (!wide.empty()) CharLowerBuffW(&wide[0], DWORD(wide.size()));
    return wide;
}

}  // namespace

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a == b || lowerCase(a) == lowerCase(b);
}

bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    // An empty part is found in every text, so callers that take user input must rule it out
    // first, as Session::find does.
    return lowerCase(text).find(lowerCase(part)) != std::wstring::npos;
}

EffectEntry Session::find(const std::string& nameOrId) const
{
    const std::vector<EffectEntry> all = entries();
    // Each looser pass runs only while this is empty. With "Echo" and "echo" installed, "Echo"
    // finds one at once, but "ECHO" matches both in the second pass and ends in the error below.
    std::vector<EffectEntry> matches;
    for (const EffectEntry& e : all)
        if (e.name == nameOrId) matches.push_back(e);
    if (matches.empty())
        for (const EffectEntry& e : all)
            if (equalsIgnoringCase(e.id, nameOrId) || equalsIgnoringCase(e.name, nameOrId)) matches.push_back(e);
    // Last, a part of a name ("echo"), when only one name has it.
    if (matches.empty() && !nameOrId.empty()) {
        for (const EffectEntry& e : all)
            if (containsIgnoringCase(e.name, nameOrId)) matches.push_back(e);
    }
    if (matches.size() == 1) return matches[0];
    if (matches.empty())
        throw ToolError("no installed effect is called '" + nameOrId + "' ('korvel list' shows what is installed)");
    std::string text = "'" + nameOrId + "' names " + std::to_string(matches.size()) + " effects; give one identifier:";
    for (const EffectEntry& e : matches) text += "\n  " + e.kind + " " + e.id + "  " + e.name;
    throw ToolError(text);
}

OwnedPlugin Session::create(const EffectEntry& entry) const
{
    // The module tells its log sink why it cannot host an effect; the sink is
    // set only while the tool asks.
    sink.lastLine.clear();
    // Set on the filter enumerator even when the entry belongs to the other one, so this needs an
    // opened session. The line cleared above lets createOrThrow read only what this attempt
    // logged.
    filters->setLogSink(&sink);
    OwnedPlugin plugin(entry.enumerator->createPlugin(uint32_t(entry.index)));
    filters->setLogSink(nullptr);
    return plugin;
}

OwnedPlugin Session::createOrThrow(const EffectEntry& entry) const
{
    OwnedPlugin plugin = create(entry);
    if (plugin) return plugin;
    std::string text = "the module cannot host " + entry.kind + " effect '" + entry.name + "' " + entry.id;
    // "[DSHOW] Cannot host "NAME" ID: REASON": the reason is the news.
    const std::string& line = sink.lastLine;
    // Searches for the identifier with its colon, as a name may hold a colon too. For id "{A1}"
    // and a line ending in "{A1}: no pins", skipping 4 + 2 characters leaves "no pins".
    const size_t at = line.find(entry.id + ": ");
    if (at != std::string::npos) throw ToolError(text + ": " + line.substr(at + entry.id.size() + 2));
    if (!line.empty()) throw ToolError(text + "; the module says: " + line);
    throw ToolError(text + " (it could not be created, or it has no audio pins it can connect)");
}

OwnedOutputDevice Session::newOutputDevice() const
{
    OwnedOutputDevice device(host.factory()->newOutputDevice());
    if (!device) throw ToolError("the module made no output device");
    return device;
}

std::string textOf(const char* text)
{
    return text ? utf8FromWide(wideFromNarrow(text)) : std::string();
}

std::string paramNameOf(PluginBase* plugin, int index)
{
    // Stays null, and so becomes empty text, if the call sets nothing.
    const char* text = nullptr;
    plugin->paramName(index, &text);
    return textOf(text);
}

std::string paramUnitOf(PluginBase* plugin, int index)
{
    const char* text = nullptr;
    plugin->paramUnit(index, &text);
    return textOf(text);
}

std::string programNameOf(PluginBase* plugin)
{
    const char* text = nullptr;
    plugin->programName(&text);
    return textOf(text);
}

int findParameter(PluginBase* plugin, const std::string& effectName, const std::string& name)
{
    const int count = plugin->paramCount();
    // A full exact pass first, so "gain" picks a later "gain" over an earlier "Gain". Among equal
    // names the lowest index wins, with no error.
    for (int i = 0; i < count; ++i)
        if (paramNameOf(plugin, i) == name) return i;
    for (int i = 0; i < count; ++i)
        if (equalsIgnoringCase(paramNameOf(plugin, i), name)) return i;
    std::string text = "'" + effectName + "' has no parameter '" + name + "'";
    if (count == 0) throw ToolError(text + " (it has no parameters)");
    text += "; its parameters are:";
    for (int i = 0; i < count; ++i) text += " '" + paramNameOf(plugin, i) + "'";
    throw ToolError(text);
}

std::vector<std::string> programNamesOf(PluginBase* plugin)
{
    std::vector<std::string> names;
    const int count = plugin->programCount();
    // Read before the loop, which changes the selection.
    const int current = plugin->currentProgram();
    for (int i = 0; i < count; ++i) {
        plugin->selectProgram(i);
        names.push_back(programNameOf(plugin));
    }
    // If the plug-in reported a current program out of range, there is none to go back to and the
    // last one visited stays selected.
    if (count > 0 && current >= 0 && current < count) plugin->selectProgram(current);
    return names;
}

int findProgram(PluginBase* plugin, const std::string& effectName, const std::string& numberOrName)
{
    const int count = plugin->programCount();
    if (count <= 0) throw ToolError("'" + effectName + "' has no programs");
    // Digits are taken as a number and not tried as a name, so a program called "7" is reached by
    // its position.
    if (isWholeNumber(numberOrName)) {
        const long n = std::strtol(numberOrName.c_str(), nullptr, 10);
        // Checked as long, before narrowing: strtol returns the largest long for too many digits,
        // which fails here instead of wrapping. With 4 programs, "4" is refused as outside 0 to 3.
        if (n < 0 || n >= count)
            throw ToolError("--program for '" + effectName + "': " + numberOrName + " is outside 0 to " +
                            std::to_string(count - 1));
        return int(n);
    }
    // Fetched once for both passes and the error text, because collecting the names switches the
    // plug-in through its programs.
    const std::vector<std::string> names = programNamesOf(plugin);
    for (int i = 0; i < count; ++i)
        if (names[size_t(i)] == numberOrName) return i;
    for (int i = 0; i < count; ++i)
        if (equalsIgnoringCase(names[size_t(i)], numberOrName)) return i;
    std::string text = "'" + effectName + "' has no program '" + numberOrName + "'; its programs are:";
    for (const std::string& n : names) text += " '" + n + "'";
    throw ToolError(text);
}
