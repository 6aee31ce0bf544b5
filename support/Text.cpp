/*
 * Converts text between UTF-16 and either the ANSI code page or UTF-8, compares narrow names, and
 * packs wide texts into one COM memory block. Each conversion calls the Windows converter twice,
 * first without an output buffer to learn the size, then into a string of exactly that size. Null
 * or empty input, or a failed sizing call, gives an empty text instead of an error. The functions
 * share no state.
 */
#include "Text.h"

#include <objbase.h>
#include <mbstring.h>

#include <cstring>
#include <cwchar>

CString narrowFromWide(const wchar_t* wide, int maxChars)
{
    if (!wide) return CString();
    // The limit is tested before the character is read, so a full fixed-size field without a
    // terminator is not read past its end.
    int length = 0;
    while ((maxChars < 0 || length < maxChars) && wide[length] != 0) ++length;
    if (length == 0) return CString();
    // Asked, not guessed: a process whose ANSI code page is UTF-8 needs up
    // to three bytes for one character.
    int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return CString();
    std::string narrow(size_t(needed), '\0');
    int written = WideCharToMultiByte(CP_ACP, 0, wide, length, &narrow[0], needed, nullptr, nullptr);
    if (written <= 0) return CString();
    narrow.resize(size_t(written));
    return CString(std::move(narrow));
}

std::wstring wideFromNarrow(const char* narrow)
{
    if (!narrow || !*narrow) return std::wstring();
    int needed = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(size_t(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, &wide[0], needed);
    // The length of -1 made the converter count the terminator too: "abc" needs 4, and the resize
    // to 3 drops it.
    wide.resize(size_t(needed) - 1);
    return wide;
}

int compareText(const char* a, const char* b) noexcept
{
    // Null counts as the empty text, so two nulls compare equal.
    return _mbscmp(reinterpret_cast<const unsigned char*>(a ? a : ""),
                   reinterpret_cast<const unsigned char*>(b ? b : ""));
}

HRESULT taskMemoryTextList(const wchar_t* const* parts, size_t count, WCHAR** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Starts at one for the closing empty text: "Gain" and "dB" take 1 + 5 + 3 = 9 characters. No
    // entry may be null, since wcslen reads each.
    size_t length = 1;
    for (size_t i = 0; i < count; ++i) length += std::wcslen(parts[i]) + 1;
    auto* block = static_cast<WCHAR*>(CoTaskMemAlloc(length * sizeof(WCHAR)));
    if (!block) return E_OUTOFMEMORY;
    WCHAR* at = block;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = std::wcslen(parts[i]) + 1;
        std::memcpy(at, parts[i], n * sizeof(WCHAR));
        at += n;
    }
    *at = 0;
    *out = block;
    return S_OK;
}

std::string utf8FromWide(const std::wstring& wide)
{
    if (wide.empty()) return std::string();
    // With an explicit length no terminator is counted, so the result needs no trimming.
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string utf8(size_t(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], needed, nullptr, nullptr);
    return utf8;
}

std::wstring wideFromUtf8(const std::string& utf8)
{
    if (utf8.empty()) return std::wstring();
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(size_t(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], needed);
    return wide;
}
