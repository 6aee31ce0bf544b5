/*
 * Appends JSON to one string, with a stack of flags for the open brackets. Values and opening
 * brackets go through separate(), which places the commas; a key is written as a text and then
 * suppresses the comma before its value. Each open needs its matching close, as nothing checks the
 * nesting.
 */
#include "tools/korvel/Json.h"

#include <cmath>
#include <cstdio>

void Json::separate()
{
    // The value after a key belongs to the same member: in {"a":1,"b":2} the commas come from the
    // keys.
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!first.empty()) {
        if (!first.back()) out += ',';
        first.back() = false;
    }
}

Json& Json::open(char bracket)
{
    separate();
    out += bracket;
    first.push_back(true);
    return *this;
}

Json& Json::close(char bracket)
{
    out += bracket;
    first.pop_back();
    return *this;
}

Json& Json::key(const char* name)
{
    value(std::string(name));
    out += ':';
    afterKey = true;
    return *this;
}

Json& Json::value(const std::string& text)
{
    separate();
    out += '"';
    for (char ch : text) {
        // Unsigned, as UTF-8 bytes from 0x80 up could otherwise be negative and pass for control
        // characters below.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += ch;  // UTF-8 passes as it is
        }
    }
    out += '"';
    return *this;
}

Json& Json::value(double number)
{
    if (!std::isfinite(number)) return null();
    separate();
    char text[32];
    // Ten significant digits: the float 0.1 widened to double gives 0.1000000015.
    std::snprintf(text, sizeof text, "%.10g", number);
    out += text;
    return *this;
}

Json& Json::value(int64_t number)
{
    separate();
    out += std::to_string(number);
    return *this;
}

Json& Json::value(uint64_t number)
{
    separate();
    out += std::to_string(number);
    return *this;
}

Json& Json::value(bool flag)
{
    separate();
    out += flag ? "true" : "false";
    return *this;
}

Json& Json::null()
{
    separate();
    out += "null";
    return *this;
}
