// CAMEvent: one Win32 event, auto-reset unless asked for manual reset.
// Closed with the object; any thread may set, wait or check it.
#pragma once

#include <windows.h>

class CAMEvent {
public:
    explicit CAMEvent(BOOL manualReset = FALSE) noexcept
        : handle(CreateEventW(nullptr, manualReset, FALSE, nullptr))
    {
    }
    ~CAMEvent()
    {
        if (handle) CloseHandle(handle);
    }
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const noexcept { return handle; }
    void Set() noexcept { SetEvent(handle); }
    void Reset() noexcept { ResetEvent(handle); }
    BOOL Wait(DWORD timeoutMs = INFINITE) noexcept { return WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0; }
    // Signalled right now? (Consumes the signal of an auto-reset event.)
    BOOL Check() noexcept { return Wait(0); }

private:
    HANDLE handle;
};
