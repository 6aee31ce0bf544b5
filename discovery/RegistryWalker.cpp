#include "discovery/RegistryWalker.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

RegistryValue::RegistryValue(DWORD capacity) : heap(HeapCreate(0, 0, 0)), capacity(capacity)
{
    if (!heap) throw std::bad_alloc();
    // A key whose values are all empty still gets a buffer to point at.
    buffer = static_cast<BYTE*>(HeapAlloc(heap.get(), 0, capacity ? capacity : 1));
    if (!buffer) throw std::bad_alloc();
}

int32_t RegistryValue::text(CString& out) const
{
    switch (valueKind) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
    case REG_MULTI_SZ:
        break;
    default:
        return 0;
    }
    // The stored data need not end with a zero: never read past its size.
    const char* chars = reinterpret_cast<const char*>(buffer);
    const void* zero = std::memchr(chars, 0, dataSize);
    size_t length = zero ? size_t(static_cast<const char*>(zero) - chars) : size_t(dataSize);
    out = CString(std::string(chars, length));
    return 1;
}

int32_t RegistryValue::dword(DWORD& out) const noexcept
{
    if (valueKind != REG_DWORD || dataSize != sizeof(DWORD)) return 0;
    std::memcpy(&out, buffer, sizeof out);
    return 1;
}

namespace {

// The key's maxima come in UTF-16 units (names) and stored bytes (data),
// while the ANSI calls answer code-page bytes: in a double-byte code page a
// name takes up to two bytes a unit, in UTF-8 a text up to three. Buffers
// sized by the units alone would refuse such a name or text, and the walk
// would skip it.
DWORD ansiBytesPerUnit() noexcept
{
    static const DWORD bytes = [] {
        CPINFO info;
        return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1 ? DWORD(info.MaxCharSize) : DWORD(1);
    }();
    return bytes;
}

}  // namespace

int32_t RegistryWalker::walk(const char* subKey, uint32_t flags)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    return walkKey(subKey ? subKey : "", key, flags, 0);
}

int32_t RegistryWalker::walkKey(const char* path, HKEY rawKey, uint32_t flags, int32_t depth)
{
    // Closed on every way out, an exception from a callback included.
    UniqueRegKey key(rawKey);

    DWORD longestSubkeyName = 0;
    DWORD longestValueName = 0;
    DWORD largestValueData = 0;
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, &longestSubkeyName, nullptr, nullptr,
                         &longestValueName, &largestValueData, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;

    const DWORD perUnit = ansiBytesPerUnit();
    if (flags & WalkValues) {
        // Stored texts take two bytes a unit already.
        RegistryValue value(largestValueData * ((perUnit + 1) / 2));
        std::vector<char> name(size_t(longestValueName) * perUnit + 1);
        for (DWORD index = 0;; ++index) {
            DWORD nameCapacity = DWORD(name.size());
            value.dataSize = value.capacity;
            value.valueKind = REG_NONE;
            LSTATUS status = RegEnumValueA(key.get(), index, name.data(), &nameCapacity, nullptr,
                                           &value.valueKind, value.buffer, &value.dataSize);
            if (status == ERROR_NO_MORE_ITEMS) break;
            // A value that grew since the query skips this index. Any other
            // failure is the key's, not the index's: a key another program
            // deleted while it is walked (an installer during a scan)
            // answers ERROR_KEY_DELETED for every index there is, so its
            // list ends here as it would at its end.
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS) break;
            if (!onValue(path, name.data(), value, depth)) return 0;
        }
    }

    std::vector<char> subkeyName(size_t(longestSubkeyName) * perUnit + 1);
    for (DWORD index = 0;; ++index) {
        LSTATUS status = RegEnumKeyA(key.get(), index, subkeyName.data(), DWORD(subkeyName.size()));
        if (status == ERROR_NO_MORE_ITEMS) break;
        // As for values: a name that grew skips its index, a deleted key
        // ends the list.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        if ((flags & WalkKeys) && !onKey(subkeyName.data(), depth)) return 0;

        // The path first, so that nothing can throw while the child is open.
        std::string childPath = std::string(path) + "\\" + subkeyName.data();
        HKEY child = nullptr;
        // A subkey that cannot be opened was reported but is not entered.
        if (RegOpenKeyExA(key.get(), subkeyName.data(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        if (!walkKey(childPath.c_str(), child, flags, depth + 1)) return 0;
    }
    return 1;
}
