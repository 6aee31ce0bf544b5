// Narrow texts in the ANSI code page, and the conversions at COM calls.
//
// CString stands in for the framework's string class: a value-type narrow
// text whose c_str() stays valid until the object is changed or destroyed.
#pragma once

#include <windows.h>
#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : value(text ? text : "") {}
    CString(std::string text) : value(std::move(text)) {}

    const char* c_str() const noexcept { return value.c_str(); }
    operator const char*() const noexcept { return value.c_str(); }
    const std::string& str() const noexcept { return value; }
    bool isEmpty() const noexcept { return value.empty(); }
    size_t length() const noexcept { return value.size(); }

    CString& operator=(const char* text) { value = text ? text : ""; return *this; }
    CString& operator+=(const CString& other) { value += other.value; return *this; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.value + b.value); }
    friend bool operator==(const CString& a, const CString& b) { return a.value == b.value; }

private:
    std::string value;
};

// Wide text (up to its terminator, or at most maxChars characters) to narrow
// text in the ANSI code page; characters the code page lacks become its
// replacement character.
CString narrowFromWide(const wchar_t* wide, int maxChars = -1);

// Narrow text in the ANSI code page to wide text.
std::wstring wideFromNarrow(const char* narrow);

// The module's comparison of names and identifiers: the runtime library's
// multibyte comparison (byte order, lead and trail byte as one unit in a
// double-byte code page), exact and case-sensitive.
int compareText(const char* a, const char* b) noexcept;

// parts[0..count) as one task-memory block of zero-terminated texts ended by
// an empty one: the form of IMediaParamInfo::GetParamText's answer (label,
// unit, value names). The caller frees it with CoTaskMemFree.
HRESULT taskMemoryTextList(const wchar_t* const* parts, size_t count, WCHAR** out) noexcept;

// UTF-16 and UTF-8, for texts that are neither the module's nor COM's: the
// host tool's command line, file names and output.
std::string utf8FromWide(const std::wstring& wide);
std::wstring wideFromUtf8(const std::string& utf8);
