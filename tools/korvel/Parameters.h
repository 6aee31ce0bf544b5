// A plug-in's parameters as the tool shows and sets them: in the effect's
// own units, through the module's plug-in extension. A Korvel.dll without
// the extension (an earlier one) gives names and units only; its parameters
// are set normalised.
#pragma once

#include <korvel/Korvel.h>

#include <string>
#include <vector>

// The plug-in's extension, or null when the module has none.
PluginExtension* extensionOf(PluginBase* plugin);

// Everything the tool shows of one parameter. Texts are UTF-8.
struct ParameterFacts {
    int index = 0;
    std::string name, unit;
    // Whether what follows was known (the extension answered for it).
    bool described = false;
    int type = korvelParamFloat;
    float minimum = 0, maximum = 0, neutral = 0;
    bool hasCurrent = false;
    float current = 0, currentNormalised = 0;
    // A bool's or an enum's values, from the lower end of its range up.
    std::vector<std::string> valueNames;
};

ParameterFacts parameterFacts(PluginBase* plugin, int index);

// "float", "int", "bool" or "enum".
const char* kindName(int type);
// A value as the module shows it, with its unit: "250 ms", "On".
std::string valueText(PluginBase* plugin, int index, float value);
// The parameter's range as a user reads it: "10 to 1000 ms", "Off, On".
std::string rangeText(const ParameterFacts& facts);

// A value as a user types it for this parameter, in the effect's units:
// the name of one of its values (letter case ignored), or a number with or
// without the unit ("250", "250ms", "250 ms", "-6dB", "40%"), whole for the
// whole kinds, within the range. Throws ToolError saying what the parameter
// takes.
float parseParameterValue(const ParameterFacts& facts, const std::string& effectName, const std::string& text);
