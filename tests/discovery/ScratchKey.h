// A throwaway registry key of the test's own, below the current user's
// software key, wiped before and after: registry tests never touch keys
// that anything else reads.
#pragma once

#include <windows.h>
#include <cstring>
#include <string>

class ScratchKey {
public:
    explicit ScratchKey(const char* name)
        : path(std::string("Software\\KorvelTests\\") + name + "-" + std::to_string(GetCurrentProcessId()))
    {
        wipe();
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    }
    ~ScratchKey()
    {
        if (handle) RegCloseKey(handle);
        wipe();
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    // The key itself, open with full access: the root of the test's walks.
    HKEY key() const { return handle; }

    // Creates sub (a path below the scratch key) and answers it opened; the
    // caller closes it.
    HKEY create(const char* sub) const
    {
        HKEY k = nullptr;
        RegCreateKeyExA(handle, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        return k;
    }
    void makeKey(const char* sub) const
    {
        HKEY k = create(sub);
        if (k) RegCloseKey(k);
    }
    // The wide call: the bytes are stored as given (strings as UTF-16).
    LSTATUS setValueW(const char* sub, const char* name, DWORD kind, const void* data, DWORD size) const
    {
        HKEY k = create(sub);
        if (!k) return ERROR_CANTOPEN;
        std::wstring wideName;
        for (const char* c = name; c && *c; ++c) wideName += wchar_t(static_cast<unsigned char>(*c));
        LSTATUS status = RegSetValueExW(k, name ? wideName.c_str() : nullptr, 0, kind,
                                        static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
        return status;
    }
    // The narrow call, as most programs write: strings are converted from
    // the ANSI code page.
    LSTATUS setValueA(const char* sub, const char* name, DWORD kind, const void* data, DWORD size) const
    {
        HKEY k = create(sub);
        if (!k) return ERROR_CANTOPEN;
        LSTATUS status = RegSetValueExA(k, name, 0, kind, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
        return status;
    }
    LSTATUS setText(const char* sub, const char* name, const char* text) const
    {
        return setValueA(sub, name, REG_SZ, text, DWORD(strlen(text) + 1));
    }

private:
    void wipe() { RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str()); RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()); }

    std::string path;
    HKEY handle = nullptr;
};
