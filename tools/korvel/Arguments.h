// A command's arguments as a user types them: options (with their value as
// the next argument or after '='), "--" ending the options, and "-" as a
// file name (the standard streams). Every mistake is a UsageError.
#pragma once

#include "tools/korvel/ToolError.h"

#include <string>
#include <vector>

class Arguments {
public:
    Arguments(const std::vector<std::string>& args, std::string command);

    // Steps to the next argument; false after the last.
    bool next();
    // An option ("--block", "-q"); false for a file name, "-" and anything
    // after "--".
    bool isOption() const { return option; }
    // The option's name, or the argument itself.
    const std::string& current() const { return name; }
    bool is(const char* longName, const char* shortName = nullptr) const;
    // The option's value: after '=' or the next argument.
    const std::string& value();
    // A UsageError for the current option: not one of this command's.
    [[noreturn]] void unknown() const;

private:
    std::vector<std::string> args;
    std::string command;
    size_t at = 0;
    bool option = false;
    bool afterOptions = false;
    bool hasInlineValue = false;
    std::string name, inlineValue;
};

// "0.5" as a normalised value, 0 to 1; throws UsageError.
float parseNormalised(const std::string& text, const std::string& what);
// A whole number in [low, high]; throws UsageError.
long parseInteger(const std::string& text, long low, long high, const std::string& what);
// A number of seconds in [low, high]; throws UsageError.
double parseSeconds(const std::string& text, double low, double high, const std::string& what);
// True when the text is a whole number (and no name that looks like one).
bool isWholeNumber(const std::string& text);
