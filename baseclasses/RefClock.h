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
//
// The clock's own schedule wakes its thread through process memory, and the
// clock also answers ILocalAdvise, through which this kit's renderer is
// woken the same way: no kernel call per sample between the two unless a
// thread has to sleep or be woken.
#pragma once

#include "baseclasses/CritSec.h"
#include "baseclasses/Schedule.h"
#include "baseclasses/Unknown.h"

#include <windows.h>
#include <strmif.h>

// This kit's own: an advise that sets a bit of local signals in place of an
// event. Only for callers in this process.
struct ILocalAdvise : public IUnknown {
    // As IReferenceClock::AdviseTime, with `bit` of `signals` set when due.
    virtual HRESULT STDMETHODCALLTYPE AdviseLocal(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                                  CLocalSignals* signals, unsigned bit,
                                                  DWORD_PTR* pdwAdviseCookie) = 0;
};
extern const IID IID_ILocalAdvise;

class CBaseReferenceClock : public CUnknown, public IReferenceClock, public ILocalAdvise, public CCritSec {
public:
    // schedule: one to use instead of the clock's own (not owned); null
    // makes one that wakes the thread through process memory.
    CBaseReferenceClock(const char* objectName, IUnknown* outer, HRESULT* phr,
                        CAMSchedule* schedule = nullptr) noexcept;
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown: IReferenceClock, ILocalAdvise
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // IReferenceClock
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) noexcept override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) noexcept override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) noexcept override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) noexcept override;

    // ILocalAdvise
    STDMETHODIMP AdviseLocal(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, CLocalSignals* signals,
                             unsigned bit, DWORD_PTR* pdwAdviseCookie) noexcept override;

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
    void TriggerThread() noexcept { m_pSchedule->Wake(); }

protected:
    REFERENCE_TIME m_rtPrivateTime = 0;
    REFERENCE_TIME m_rtLastGotTime = 0;
    DWORD m_dwPrevSystemTime = 0;

private:
    static DWORD WINAPI AdviseThreadFunction(void* self);
    DWORD AdviseThread() noexcept;
    REFERENCE_TIME readTime() noexcept;
    REFERENCE_TIME nextReading(REFERENCE_TIME now) noexcept;
    // A one-shot advise at baseTime + streamTime, added to the schedule by
    // add(time), which answers the cookie (0: out of memory).
    template <typename Add>
    HRESULT adviseOnce(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, DWORD_PTR* pdwAdviseCookie,
                       Add add) noexcept;
    void wakeIfDue(REFERENCE_TIME time) noexcept;

    UINT m_TimerResolution = 0;
    volatile BOOL m_bAbort = FALSE;
    HANDLE m_hThread = nullptr;
    CAMSchedule* m_pSchedule = nullptr;
    bool m_ownSchedule = false;
};
