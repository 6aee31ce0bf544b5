/*
 * Hands one DWORD command at a time to a worker thread and blocks the sender until it is answered.
 * The command goes over in m_dwParam with m_EventSend, the result comes back in m_dwReturnVal with
 * m_EventComplete. One slot each way is enough because CallWorker holds m_AccessLock for the whole
 * exchange.
 */
#include "baseclasses/AMThread.h"

#include <objbase.h>

CAMThread::CAMThread() noexcept = default;

CAMThread::~CAMThread()
{
    // The derived part is already gone here, so its ThreadProc must have returned by now.
    Close();
}

DWORD WINAPI CAMThread::InitialThreadProc(void* self)
{
    return static_cast<CAMThread*>(self)->ThreadProc();
}

BOOL CAMThread::Create() noexcept
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) return FALSE;
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
    return m_hThread != nullptr;
}

void CAMThread::Close() noexcept
{
    HANDLE thread = m_hThread;
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    m_hThread = nullptr;
}

DWORD CAMThread::CallWorker(DWORD command) noexcept
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return DWORD(E_FAIL);
    m_dwParam = command;
    m_requestPending.store(true, std::memory_order_release);
    m_EventSend.Set();
    // A worker that ended without replying would leave us waiting for ever.
    HANDLE waits[2] = {m_EventComplete, m_hThread};
    // The lowest signalled index wins, so a worker that replies and exits at once still counts as
    // answered.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        m_requestPending.store(false, std::memory_order_release);
        m_EventSend.Reset();
        return DWORD(E_FAIL);
    }
    return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() noexcept
{
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* command) noexcept
{
    if (!m_requestPending.load(std::memory_order_acquire)) return FALSE;
    if (WaitForSingleObject(m_EventSend, 0) != WAIT_OBJECT_0) return FALSE;
    if (command) *command = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD result) noexcept
{
    m_dwReturnVal = result;
    // The command is answered: the worker's next GetRequest waits again.
    m_requestPending.store(false, std::memory_order_release);
    // Reset comes before Set: the other way round, the released caller could send its next command
    // and have that signal wiped here.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

HRESULT CAMThread::CoInitializeHelper() noexcept
{
    return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}
