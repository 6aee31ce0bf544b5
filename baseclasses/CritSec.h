// CCritSec and CAutoLock: the filter lock and its scoped holder.
//
// CCritSec wraps one Win32 critical section (recursive, as the platform's
// are). It is neither copied nor moved: filters hand out its address to their
// pins. CAutoLock holds a CCritSec for the lifetime of a scope; it takes no
// lock when given none, so optional locks read the same at the call site.
#pragma once

#include <windows.h>

class CCritSec {
public:
    CCritSec() noexcept { InitializeCriticalSection(&section); }
    ~CCritSec() { DeleteCriticalSection(&section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() noexcept { EnterCriticalSection(&section); }
    void Unlock() noexcept { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) noexcept : lock(lock)
    {
        if (lock) lock->Lock();
    }
    ~CAutoLock()
    {
        if (lock) lock->Unlock();
    }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* lock;
};
