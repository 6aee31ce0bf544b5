#include "Text.h"

#include <mbstring.h>
#include <vector>

CString narrowFromWide(const wchar_t* wide, int maxChars)
{
    if (!wide) return CString();
    int length = 0;
    while ((maxChars < 0 || length < maxChars) && wide[length] != 0) ++length;
    if (length == 0) return CString();
    // Twice the characters is enough for any double-byte code page.
    std::vector<char> buffer(size_t(length) * 2 + 2);
    int written = WideCharToMultiByte(CP_ACP, 0, wide, length, buffer.data(),
                                      int(buffer.size()), nullptr, nullptr);
    if (written <= 0) return CString();
    return CString(std::string(buffer.data(), size_t(written)));
}

std::wstring wideFromNarrow(const char* narrow)
{
    if (!narrow || !*narrow) return std::wstring();
    int needed = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(size_t(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, &wide[0], needed);
    wide.resize(size_t(needed) - 1);
    return wide;
}

int compareText(const char* a, const char* b) noexcept
{
    return _mbscmp(reinterpret_cast<const unsigned char*>(a ? a : ""),
                   reinterpret_cast<const unsigned char*>(b ? b : ""));
}
