/*
 * Walks a command line one argument at a time and turns the texts it finds into checked numbers. A
 * caller loops on next(), which splits the current argument into a name and perhaps an inline
 * value, then asks is() and, for an option that takes a value, calls value(), which may move the
 * same cursor past one more argument. The parsers work on their own and put the caller's label in
 * front of what they throw.
 */
#include "tools/korvel/Arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

std::string formatNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& a, std::string c) : args(a), command(std::move(c)) {}

bool Arguments::next()
{
    if (at >= args.size()) return false;
    name = args[at++];
    hasInlineValue = false;
    option = false;
    if (!afterOptions && name == "--") {
        afterOptions = true;
        // afterOptions stays set, so a second "--" comes back as a plain argument.
        return next();
    }
    if (afterOptions || name.size() < 2 || name[0] != '-') return true;
    option = true;
    const size_t eq = name.find('=');
    // Only the long form is split: "--wait=200" gives "--wait" and "200", and "--wait=" gives an
    // empty value that still counts as one.
    if (name[1] == '-' && eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
        hasInlineValue = true;
    }
    return true;
}

bool Arguments::is(const char* longName, const char* shortName) const
{
    return option && (name == longName || (shortName && name == shortName));
}

// Without an inline value each call consumes an argument, even one that starts with '-', so call
// it once per option.
const std::string& Arguments::value()
{
    if (hasInlineValue) return inlineValue;
    if (at >= args.size()) throw UsageError(name + " needs a value");
    return args[at++];
}

void Arguments::unknown() const
{
    throw UsageError("unknown option '" + name + "' ('korvel " + command + " --help' lists them)");
}

float parseNormalised(const std::string& text, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin) throw UsageError(what + ": '" + text + "' is not a number");
    if (*end != 0)
        throw UsageError(what + ": '" + text + "': give a normalised value from 0 to 1 without a unit " +
                         "(--param takes values in the effect's own units)");
    // Written as a negated range so that "nan", which strtod accepts, fails too.
    if (errno != 0 || !(v >= 0.0 && v <= 1.0))
        throw UsageError(what + ": " + text + " is outside 0 to 1 (values are normalised: 0 is the minimum, 1 the maximum)");
    return float(v);
}

long parseInteger(const std::string& text, long low, long high, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || *end != 0 || errno != 0) throw UsageError(what + ": '" + text + "' is not a whole number");
    if (v < low || v > high)
        throw UsageError(what + ": " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

double parseSeconds(const std::string& text, double low, double high, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || *end || !(v >= low && v <= high))
        throw UsageError(what + ": '" + text + "' is not a number of seconds from " + formatNumber(low) + " to " +
                         formatNumber(high));
    return v;
}

bool isWholeNumber(const std::string& text)
{
    if (text.empty()) return false;
    // A minus counts only in front of something: "-12" passes, "-" and "1-2" do not.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1)) return false;
    return true;
}
