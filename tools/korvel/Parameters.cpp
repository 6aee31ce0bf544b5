/*
 * Asks a plug-in for what can be known of one parameter, and turns that into text for the user or
 * typed text into a value. parameterFacts gathers the answers into a ParameterFacts, and rangeText
 * and parseParameterValue work from that copy without going back to the plug-in. Its described
 * flag decides how much of it may be used: without it there is no range, so rangeText gives an
 * empty text and parseParameterValue throws.
 */
#include "tools/korvel/Parameters.h"

#include "tools/korvel/Console.h"
#include "tools/korvel/Session.h"
#include "tools/korvel/ToolError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

std::string number(double v)
{
    return formatText("%g", v);
}

// Strips spaces and tabs from both ends; a text of nothing else comes back empty, where substr
// from npos would throw.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string withUnit(const std::string& text, const std::string& unit)
{
    return unit.empty() ? text : text + " " + unit;
}

// What the parameter takes, for messages: "a number of ms from 10 to 1000",
// "Off or On (or 0 to 1)".
std::string takes(const ParameterFacts& f)
{
    // A parameter may run downwards, its minimum above its maximum, so the two ends are sorted
    // before they are shown.
    const double low = std::min(f.minimum, f.maximum), high = std::max(f.minimum, f.maximum);
    const std::string numbers = number(low) + " to " + number(high);
    if (!f.valueNames.empty()) {
        std::string names;
        // Three names come out as "Off, Low or High"; a single name stands alone.
        for (size_t i = 0; i < f.valueNames.size(); ++i)
            names += (i == 0 ? "" : i + 1 == f.valueNames.size() ? " or " : ", ") + f.valueNames[i];
        return names + " (or " + numbers + ")";
    }
    const char* whole = f.type == korvelParamFloat ? "a number" : "a whole number";
    return std::string(whole) + (f.unit.empty() ? "" : " of " + f.unit) + " from " + numbers;
}

}  // namespace

PluginExtension* extensionOf(PluginBase* plugin)
{
    return plugin ? static_cast<PluginExtension*>(plugin->findInterface(KORVEL_PLUGIN_EXTENSION_NAME)) : nullptr;
}

ParameterFacts parameterFacts(PluginBase* plugin, int index)
{
    ParameterFacts f;
    f.index = index;
    f.name = paramNameOf(plugin, index);  // read before the unit: they share one text
    f.unit = paramUnitOf(plugin, index);
    PluginExtension* ext = extensionOf(plugin);
    if (!ext) return f;
    f.type = ext->paramType(index);
    // A negative type ends it here: && skips the range call, and the defaults for range, current
    // value and names stay.
    f.described = f.type >= 0 && ext->paramRange(index, &f.minimum, &f.maximum, &f.neutral) == 1;
    if (!f.described) return f;
    f.hasCurrent = ext->paramCurrent(index, &f.current, &f.currentNormalised) == 1;
    const int names = ext->valueNameCount(index);
    for (int i = 0; i < names; ++i) {
        const char* text = nullptr;
        ext->valueName(index, i, &text);
        f.valueNames.push_back(textOf(text));
    }
    return f;
}

const char* kindName(int type)
{
    switch (type) {
    case korvelParamInt: return "int";
    case korvelParamBool: return "bool";
    case korvelParamEnum: return "enum";
    default: return "float";
    }
}

std::string valueText(PluginBase* plugin, int index, float value)
{
    PluginExtension* ext = extensionOf(plugin);
    if (!ext) return number(value);
    const char* text = nullptr;
    ext->formatValue(index, value, &text);
    return textOf(text);
}

// Names win over numbers. The ends are shown in the plug-in's own order, so a range from 10 down
// to 0 reads "10 to 0" here, while takes() sorts it.
std::string rangeText(const ParameterFacts& f)
{
    if (!f.described) return std::string();
    if (!f.valueNames.empty()) {
        std::string names;
        for (const std::string& n : f.valueNames) names += (names.empty() ? "" : ", ") + n;
        return names;
    }
    return withUnit(number(f.minimum) + " to " + number(f.maximum), f.unit);
}

float parseParameterValue(const ParameterFacts& f, const std::string& effectName, const std::string& typed)
{
    const std::string what = "--param " + f.name + " of '" + effectName + "'";
    if (!f.described)
        throw ToolError(what + ": this Korvel.dll does not tell the parameter's range; set it with "
                        "--param-normalised " + f.name + "=0..1");
    const std::string text = trimmed(typed);
    const double low = std::min(f.minimum, f.maximum), high = std::max(f.minimum, f.maximum);
    // Position i in the list stands for the value i above the lower end: with "Off, On" on 0 to 1,
    // "on" gives 1.
    for (size_t i = 0; i < f.valueNames.size(); ++i)
        if (equalsIgnoringCase(f.valueNames[i], text)) return float(low + double(i));

    // A number, then nothing or the parameter's own unit. The C runtime's
    // number reading stops where the unit begins ("250ms", "-6dB").
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // end == begin means no number was read, which covers an empty text; isfinite turns away "inf"
    // and "nan", which strtod accepts.
    if (end == begin || !std::isfinite(v))
        throw ToolError(what + ": '" + typed + "' is not " + takes(f));
    const std::string unit = trimmed(end);
    if (!unit.empty() && (f.unit.empty() || !equalsIgnoringCase(unit, f.unit)))
        throw ToolError(what + ": '" + typed + "': " + f.name +
                        (f.unit.empty() ? " has no unit" : " is in " + f.unit + ", not " + unit));
    // "2.0" passes for a whole kind, "2.5" does not.
    if (f.type != korvelParamFloat && v != std::floor(v))
        throw ToolError(what + ": '" + typed + "' is not " + takes(f));
    // Compared as the effect holds it: "0.1" is the float 0.1 of a range
    // that starts there.
    const float value = float(v);
    // As a double, 0.1 lies just below the float 0.1 (about 0.1000000015) and would be refused at
    // that lower end.
    if (!(value >= std::min(f.minimum, f.maximum) && value <= std::max(f.minimum, f.maximum)))
        throw ToolError(what + ": " + withUnit(number(v), f.unit) + " is outside " +
                        withUnit(number(low) + " to " + number(high), f.unit));
    return value;
}
