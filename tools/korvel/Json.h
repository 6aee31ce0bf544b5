// JSON for scripts (--json): one object a run, written as it is built.
// Texts are UTF-8; a number that is not finite (the level of silence in
// dBFS) is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Json {
public:
    Json& beginObject() { return open('{'); }
    Json& endObject() { return close('}'); }
    Json& beginArray() { return open('['); }
    Json& endArray() { return close(']'); }
    Json& key(const char* name);
    Json& value(const std::string& text);
    Json& value(const char* text) { return value(std::string(text ? text : "")); }
    Json& value(double number);
    Json& value(int number) { return value(int64_t(number)); }
    Json& value(int64_t number);
    Json& value(uint64_t number);
    Json& value(bool flag);
    Json& null();
    // The whole object and a line end.
    std::string text() const { return out + "\n"; }

private:
    Json& open(char bracket);
    Json& close(char bracket);
    void separate();
    std::string out;
    std::vector<bool> first;  // per open object or array: nothing in it yet
    bool afterKey = false;
};
