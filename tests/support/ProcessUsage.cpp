#include "tests/support/ProcessUsage.h"

#include "support/Text.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <cctype>
#include <cwchar>
#include <string>
#include <vector>

// Wine answers 0 to GetProcessHandleCount, and its list of every process's
// handles (NtQuerySystemInformation, class 16) brings the wineserver down
// when a program of the prefix starts or ends while the list is drawn up
// (seen within a few hundred queries beside short programs run one after
// another), and every program of the prefix with it. So each handle value
// is asked after in turn: handles are multiples of four given out from the
// lowest free one, so those held lie below a long run of free ones.
DWORD handleCount()
{
    DWORD reported = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &reported) && reported) return reported;
    const DWORD freeRunAtTheEnd = 4096;
    DWORD count = 0;
    DWORD freeInARow = 0;
    for (ULONG_PTR value = 4; freeInARow < freeRunAtTheEnd; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            freeInARow = 0;
        } else {
            ++freeInARow;
        }
    }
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

// The whole of a small file (a /proc entry has no size to ask for first).
std::string readWhole(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char chunk[16384];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    return text;
}

std::string lowered(std::string text)
{
    for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Under Wine the program is a Linux process of its own, but its /proc/self
// cannot be reached: the wineserver opens every file a program names, so
// Z:\proc\self is the server's process (it holds the descriptors of every
// program in the prefix). The program's own process is found by a mark
// only it carries: Wine maps a view of a file into the Linux process that
// asked for it, so the view's file, named for this run alone, shows in
// that process's /proc/<pid>/maps. Only processes whose command line
// names this program are looked at.
DWORD findUnixProcess()
{
    wchar_t tempDir[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, tempDir)) return 0;
    std::wstring markName = L"korvel-usage-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L".mark";
    std::wstring markPath = std::wstring(tempDir) + markName;
    HANDLE mark = CreateFileW(markPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (mark == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    WriteFile(mark, "mark", 4, &written, nullptr);
    HANDLE mapping = CreateFileMappingW(mark, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;

    wchar_t modulePath[MAX_PATH];
    GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    std::wstring module = modulePath;
    std::string program = lowered(narrowFromWide(module.substr(module.find_last_of(L"\\/") + 1).c_str()).str());
    std::string markText = lowered(narrowFromWide(markName.c_str()).str());

    DWORD found = 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = view ? FindFirstFileW(L"Z:\\proc\\*", &entry) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            wchar_t* end = nullptr;
            unsigned long pid = wcstoul(entry.cFileName, &end, 10);
            if (pid == 0 || *end) continue;
            std::wstring dir = L"Z:\\proc\\" + std::wstring(entry.cFileName);
            if (lowered(readWhole(dir + L"\\cmdline")).find(program) == std::string::npos) continue;
            if (lowered(readWhole(dir + L"\\maps")).find(markText) == std::string::npos) continue;
            found = DWORD(pid);
        } while (!found && FindNextFileW(search, &entry));
        FindClose(search);
    }
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    CloseHandle(mark);
    return found;
}

// The Linux descriptors of this program's process; 0 where it cannot be
// found (not under Wine).
DWORD descriptorCount()
{
    static const DWORD unixPid = findUnixProcess();
    if (!unixPid) return 0;
    std::wstring pattern = L"Z:\\proc\\" + std::to_wstring(unixPid) + L"\\fd\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    DWORD count = 0;
    do {
        if (found.cFileName[0] != L'.') ++count;
    } while (FindNextFileW(search, &found));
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
