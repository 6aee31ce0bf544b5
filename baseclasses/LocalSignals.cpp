#include "baseclasses/LocalSignals.h"

#include <mmsystem.h>

void CLocalSignals::Set(unsigned bits) noexcept
{
    AcquireSRWLockExclusive(&lock);
    signalled |= bits;
    bool wake = sleepers != 0;
    ReleaseSRWLockExclusive(&lock);
    // Every sleeper checks its own bits again; there are one or two.
    if (wake) WakeAllConditionVariable(&changed);
}

void CLocalSignals::Reset(unsigned bits) noexcept
{
    AcquireSRWLockExclusive(&lock);
    signalled &= ~bits;
    ReleaseSRWLockExclusive(&lock);
}

bool CLocalSignals::IsSet(unsigned bit) noexcept
{
    AcquireSRWLockShared(&lock);
    bool set = (signalled & bit) != 0;
    ReleaseSRWLockShared(&lock);
    return set;
}

unsigned CLocalSignals::take(unsigned bits) noexcept
{
    unsigned ready = signalled & bits;
    if (!ready) return 0;
    unsigned lowest = ready & (0u - ready);
    signalled &= ~(lowest & autoReset);
    return lowest;
}

unsigned CLocalSignals::Wait(unsigned bits, DWORD timeoutMs) noexcept
{
    AcquireSRWLockExclusive(&lock);
    unsigned got = take(bits);
    if (!got && timeoutMs != 0) {
        // A condition variable may wake early, so a limited wait keeps its
        // own deadline (timeGetTime: millisecond resolution once the clock
        // has raised the timer's).
        DWORD started = timeGetTime();
        DWORD left = timeoutMs;
        ++sleepers;
        for (;;) {
            SleepConditionVariableSRW(&changed, &lock, left, 0);
            got = take(bits);
            if (got) break;
            if (timeoutMs == INFINITE) continue;
            DWORD spent = timeGetTime() - started;
            if (spent >= timeoutMs) break;
            left = timeoutMs - spent;
        }
        --sleepers;
    }
    ReleaseSRWLockExclusive(&lock);
    return got;
}
