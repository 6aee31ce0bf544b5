#include "tools/korvel/Session.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

Session::~Session()
{
    if (filters) filters->release();
    if (dmos) dmos->release();
}

void Session::open(int blockSize, bool verbose)
{
    if (!host.load()) throw ToolError("cannot use Korvel.dll (see above)");
    sink = ConsoleLogSink(verbose);
    filters = host.factory()->newFilterEnumerator();
    dmos = host.factory()->newDmoEnumerator();
    if (!filters || !dmos) throw ToolError("the module made no enumerator");
    filters->setLogSink(&sink);
    filters->enumerate(44100, blockSize);
    dmos->enumerate(44100, blockSize);
    filters->setLogSink(nullptr);
}

std::vector<EffectEntry> Session::entries() const
{
    std::vector<EffectEntry> out;
    for (PluginEnumerator* e : {filters, dmos}) {
        if (!e) continue;
        for (int i = 0; i < e->count(); ++i)
            out.push_back({e, i, textOf(e->kindName()), textOf(e->entryName(i)), textOf(e->entryId(i))});
    }
    return out;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

EffectEntry Session::find(const std::string& nameOrId) const
{
    const std::vector<EffectEntry> all = entries();
    std::vector<EffectEntry> matches;
    for (const EffectEntry& e : all)
        if (e.name == nameOrId) matches.push_back(e);
    if (matches.empty())
        for (const EffectEntry& e : all)
            if (equalsIgnoringCase(e.id, nameOrId) || equalsIgnoringCase(e.name, nameOrId)) matches.push_back(e);
    // Last, a part of a name ("echo"), when only one name has it.
    if (matches.empty() && !nameOrId.empty()) {
        auto lower = [](std::string s) {
            for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (const EffectEntry& e : all)
            if (lower(e.name).find(lower(nameOrId)) != std::string::npos) matches.push_back(e);
    }
    if (matches.size() == 1) return matches[0];
    if (matches.empty())
        throw ToolError("no installed effect is called '" + nameOrId + "' ('korvel list' shows what is installed)");
    std::string text = "'" + nameOrId + "' names " + std::to_string(matches.size()) + " effects; give one identifier:";
    for (const EffectEntry& e : matches) text += "\n  " + e.kind + " " + e.id + "  " + e.name;
    throw ToolError(text);
}

PluginBase* Session::create(const EffectEntry& entry) const
{
    // The module tells its log sink why it cannot host an effect; the sink is
    // set only while the tool asks.
    sink.lastLine.clear();
    filters->setLogSink(&sink);
    PluginBase* plugin = entry.enumerator->createPlugin(uint32_t(entry.index));
    filters->setLogSink(nullptr);
    return plugin;
}

PluginBase* Session::createOrThrow(const EffectEntry& entry) const
{
    PluginBase* plugin = create(entry);
    if (plugin) return plugin;
    std::string text = "the module cannot host " + entry.kind + " effect '" + entry.name + "' " + entry.id;
    // "[DSHOW] Cannot host "NAME" ID: REASON": the reason is the news.
    const std::string& line = sink.lastLine;
    const size_t at = line.find(entry.id + ": ");
    if (at != std::string::npos) throw ToolError(text + ": " + line.substr(at + entry.id.size() + 2));
    if (!line.empty()) throw ToolError(text + "; the module says: " + line);
    throw ToolError(text + " (it could not be created, or it has no audio pins it can connect)");
}

OutputDevice* Session::newOutputDevice() const
{
    return host.factory()->newOutputDevice();
}

std::string textOf(const char* text) { return text ? text : ""; }

std::string paramNameOf(PluginBase* plugin, int index)
{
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

float parseNormalised(const std::string& text, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin) throw ToolError(what + ": '" + text + "' is not a number");
    if (*end != 0)
        throw ToolError(what + ": '" + text + "': give a normalised value from 0 to 1 without a unit " +
                        "(hosts see a parameter's name and unit, not its range, so the tool cannot convert units)");
    if (errno != 0 || !(v >= 0.0 && v <= 1.0))
        throw ToolError(what + ": " + text + " is outside 0 to 1 (values are normalised: 0 is the minimum, 1 the maximum)");
    return float(v);
}

const std::string& optionValue(const std::vector<std::string>& args, size_t& i, const char* option)
{
    if (i + 1 >= args.size()) throw ToolError(std::string(option) + " needs a value");
    return args[++i];
}

long parseInteger(const std::string& text, long low, long high, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || *end != 0 || errno != 0) throw ToolError(what + ": '" + text + "' is not a whole number");
    if (v < low || v > high)
        throw ToolError(what + ": " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}
