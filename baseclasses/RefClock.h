// CBaseReferenceClock: an IReferenceClock built on a private time that a
// derived class supplies (GetPrivateTime; the base's follows the system's
// millisecond time).
//
// GetTime never goes backwards: a reading below the last one answers the
// last one with S_FALSE. Advises live in a CAMSchedule served by the clock's
// own advise thread (time-critical priority), which waits until the earliest
// advise is due (or until the derived class wants a reading, NextReadingTime),
// reads the time and fires everything due within 1 ms of it.
// The clock's lock is the object itself (a CCritSec); GetPrivateTime is
// called under it. Reference counted (CUnknown); destruction stops and joins
// the advise thread.
#pragma once

#include "baseclasses/CritSec.h"
#include "baseclasses/Schedule.h"
#include "baseclasses/Unknown.h"

#include <windows.h>
#include <strmif.h>

class CBaseReferenceClock : public CUnknown, public IReferenceClock, public CCritSec {
public:
    // schedule: one to use instead of the clock's own (not owned); null
    // makes one with an auto-reset event.
    CBaseReferenceClock(const char* objectName, IUnknown* outer, HRESULT* phr,
                        CAMSchedule* schedule = nullptr) noexcept;
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown: IReferenceClock
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // IReferenceClock
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) noexcept override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) noexcept override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) noexcept override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) noexcept override;

    // The clock's own time, under the clock's lock.
    virtual REFERENCE_TIME GetPrivateTime();
    // When the advise thread should next read the time, given the time it
    // just read. MAX_TIME lets the pending advises decide, as for the base,
    // whose time follows the system's. A clock whose time moves only when
    // it is read answers when a reading may find it moved; the thread then
    // waits until that moment whatever is pending, and only an advise that
    // is due already wakes it sooner.
    virtual REFERENCE_TIME NextReadingTime(REFERENCE_TIME now);
    // Moves the base's private time (and what GetTime last answered) by delta.
    HRESULT SetTimeDelta(const REFERENCE_TIME& delta) noexcept;

    CAMSchedule* GetSchedule() const noexcept { return m_pSchedule; }
    // Makes the advise thread read the time and fire what is due now.
    void TriggerThread() noexcept { SetEvent(m_pSchedule->GetEvent()); }

protected:
    REFERENCE_TIME m_rtPrivateTime = 0;
    REFERENCE_TIME m_rtLastGotTime = 0;
    DWORD m_dwPrevSystemTime = 0;

private:
    static DWORD WINAPI AdviseThreadFunction(void* self);
    DWORD AdviseThread() noexcept;
    REFERENCE_TIME readTime() noexcept;
    REFERENCE_TIME nextReading(REFERENCE_TIME now) noexcept;
    void wakeIfDue(REFERENCE_TIME time) noexcept;

    UINT m_TimerResolution = 0;
    volatile BOOL m_bAbort = FALSE;
    HANDLE m_hThread = nullptr;
    HANDLE m_ownEvent = nullptr;
    CAMSchedule* m_pSchedule = nullptr;
    bool m_ownSchedule = false;
};
