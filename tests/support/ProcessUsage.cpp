#include "tests/support/ProcessUsage.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <vector>

DWORD handleCount()
{
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT handle;
        PVOID object;
        ULONG access;
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    const ULONG systemHandleInformation = 16;
    std::vector<BYTE> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        LONG status = query(systemHandleInformation, buffer.data(), ULONG(buffer.size()), &needed);
        if (status == 0) break;
        if (buffer.size() > (64u << 20)) return 0;
        buffer.resize(buffer.size() * 2);
    }
    ULONG entries = *reinterpret_cast<ULONG*>(buffer.data());
    const Entry* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
    DWORD count = 0;
    for (ULONG i = 0; i < entries; ++i)
        if (entry[i].ownerPid == GetCurrentProcessId()) ++count;
    return count;
}

namespace {

DWORD threadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

// Under Wine the program is a Linux process of its own, and its /proc/self
// is reached through the Z: drive that maps the Linux root.
DWORD descriptorCount()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("Z:\\proc\\self\\fd\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    DWORD count = 0;
    do {
        if (found.cFileName[0] != '.') ++count;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

}  // namespace

ProcessUsage processUsageNow()
{
    ProcessUsage usage = {};
    usage.handles = handleCount();
    usage.threads = threadCount();
    usage.descriptors = descriptorCount();
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) usage.committedBytes = counters.PagefileUsage;
    return usage;
}
