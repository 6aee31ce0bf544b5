// CAMThread: a worker thread that takes commands from one thread at a time.
//
// The owner calls CallWorker(command), which blocks until the worker has
// answered with Reply(result). The worker waits for a command with
// GetRequest, or looks for one between pieces of work with CheckRequest (a
// command seen there stays pending, so a later GetRequest still sees it).
// Create starts ThreadProc on the new thread; Close waits for the thread to
// end (the owner sends it whatever command makes ThreadProc return first).
#pragma once

#include "baseclasses/AMEvent.h"
#include "baseclasses/CritSec.h"

#include <windows.h>
#include <atomic>

class CAMThread {
public:
    CAMThread() noexcept;
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // The thread's work; its result is the thread's exit code.
    virtual DWORD ThreadProc() = 0;

    // Starts the thread; FALSE when one is running already or it cannot be
    // made.
    BOOL Create() noexcept;
    BOOL ThreadExists() const noexcept { return m_hThread != nullptr; }
    HANDLE GetThreadHandle() const noexcept { return m_hThread; }
    // Waits for the thread to end and closes its handle.
    void Close() noexcept;

    // Owner side: sends a command and answers the worker's reply; E_FAIL
    // without a thread.
    DWORD CallWorker(DWORD command) noexcept;

    // Worker side.
    DWORD GetRequest() noexcept;
    BOOL CheckRequest(DWORD* command) noexcept;
    void Reply(DWORD result) noexcept;
    HANDLE GetRequestHandle() const noexcept { return m_EventSend; }
    DWORD GetRequestParam() const noexcept { return m_dwParam; }

    // COM for the worker thread, as the platform's helper does it
    // (multithreaded apartment).
    static HRESULT CoInitializeHelper() noexcept;

protected:
    CCritSec m_AccessLock;   // one caller of CallWorker at a time
    CCritSec m_WorkerLock;   // for the worker's own use

private:
    static DWORD WINAPI InitialThreadProc(void* self);

    HANDLE m_hThread = nullptr;
    CAMEvent m_EventSend{TRUE};  // a command is pending; cleared by Reply
    CAMEvent m_EventComplete;    // the reply is there
    // Mirrors m_EventSend, so that CheckRequest needs no kernel call while
    // nothing is pending: the worker asks between every two pieces of work.
    std::atomic<bool> m_requestPending{false};
    volatile DWORD m_dwParam = 0;
    volatile DWORD m_dwReturnVal = 0;
};
