#include "tools/korvel/Interrupt.h"

#include "tools/korvel/ToolError.h"

#include "support/UniqueHandle.h"

#include <windows.h>
#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::atomic<bool> pressed{false};

// The files to remove should the work not get there itself; guarded by
// `guard`, as the handler runs on a thread of its own.
CRITICAL_SECTION guard;
std::vector<std::wstring>* pending = nullptr;

// Long enough for a block of work and the clean-up after it; short enough
// that a user who pressed Ctrl-C sees the tool end.
constexpr DWORD graceMilliseconds = 3000;

BOOL WINAPI onControl(DWORD type) noexcept
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (pressed.exchange(true)) return TRUE;
    // The main thread ends the process when it has cleaned up; until then
    // this thread waits, and past the grace time does the clean-up itself.
    Sleep(graceMilliseconds);
    {
        const SectionLock held = enterSection(guard);
        for (const std::wstring& path : *pending) DeleteFileW(path.c_str());
    }
    // Not ExitProcess: the main thread is stopped wherever it is (releasing
    // the effects' graph, say, inside a lock of the platform's), and
    // ExitProcess would then run every DLL's detach code, which would wait
    // for such a lock forever. Nothing is left to flush: the tool writes
    // its streams itself, unbuffered.
    TerminateProcess(GetCurrentProcess(), 130);
    return TRUE;
}

}  // namespace

void watchForInterrupt()
{
    InitializeCriticalSection(&guard);
    pending = new std::vector<std::wstring>;
    SetConsoleCtrlHandler(onControl, TRUE);
}

bool interrupted() { return pressed.load(); }

void throwIfInterrupted()
{
    if (pressed.load()) throw Interrupted();
}

RemovedOnInterrupt::RemovedOnInterrupt(std::wstring p) : path(std::move(p))
{
    if (!pending) return;
    // Left again should the list find no memory: the handler takes it too.
    const SectionLock held = enterSection(guard);
    pending->push_back(path);
}

RemovedOnInterrupt::~RemovedOnInterrupt()
{
    if (!pending) return;
    const SectionLock held = enterSection(guard);
    auto found = std::find(pending->begin(), pending->end(), path);
    if (found != pending->end()) pending->erase(found);
}
