/*
 * Provides a reference clock driven by timeGetTime, and a thread that signals advises when they
 * fall due. Callers register advises in the schedule through the Advise methods; the thread asks
 * the schedule for the next due time, sleeps until then, reads the clock and has the schedule fire
 * what is due. The clock's lock guards the private time and the last time given out. The thread
 * uses both the clock and the schedule, so the destructor ends it before releasing anything.
 */
#include "baseclasses/RefClock.h"

#include "support/Check.h"

#include <mmsystem.h>
#include <new>

// {e864f3e8-c36f-4497-b1ca-5cb25e24ac95}
const IID IID_ILocalAdvise = {0xe864f3e8, 0xc36f, 0x4497, {0xb1, 0xca, 0x5c, 0xb2, 0x5e, 0x24, 0xac, 0x95}};

CBaseReferenceClock::CBaseReferenceClock(const char* objectName, IUnknown* outer, HRESULT* phr,
                                         CAMSchedule* schedule) noexcept
    : CUnknown(objectName, outer)
{
    // Fine timer resolution so the advise thread's waits end on time.
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        // A nonzero resolution also tells the destructor that there is a timeBeginPeriod to undo,
        // so a reported minimum of 0 is stored as 1.
        m_TimerResolution = caps.wPeriodMin ? caps.wPeriodMin : 1;
        timeBeginPeriod(m_TimerResolution);
    }
    m_dwPrevSystemTime = timeGetTime();
    // Milliseconds become REFERENCE_TIME units of 100 ns, 10000 to the millisecond.
    m_rtPrivateTime = REFERENCE_TIME(m_dwPrevSystemTime) * 10000;

    HRESULT hr = S_OK;
    if (schedule) {
        // A schedule passed in stays the caller's and must outlive the clock; m_ownSchedule marks
        // only the one made here for deletion.
        m_pSchedule = schedule;
    } else {
        m_pSchedule = new (std::nothrow) CAMSchedule();
        m_ownSchedule = true;
        if (!m_pSchedule) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        DWORD id = 0;
        // Started last, since the thread uses the schedule and the times set above.
        m_hThread = CreateThread(nullptr, 0, AdviseThreadFunction, this, 0, &id);
        if (m_hThread)
            SetThreadPriority(m_hThread, THREAD_PRIORITY_TIME_CRITICAL);
        else
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    // Written only on failure, so the caller must set *phr to a success value beforehand.
    if (FAILED(hr) && phr) *phr = hr;
}

CBaseReferenceClock::~CBaseReferenceClock()
{
    if (m_hThread) {
        // The flag must be set before the wake: the thread tests it after each wait, and could
        // otherwise go back to sleep and leave the join below waiting.
        m_bAbort = TRUE;
        TriggerThread();
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    if (m_TimerResolution) timeEndPeriod(m_TimerResolution);
    if (m_ownSchedule) delete m_pSchedule;
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
    if (iid == IID_ILocalAdvise) return GetInterface(static_cast<ILocalAdvise*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    CAutoLock hold(this);
    DWORD now = timeGetTime();
    // The unsigned 32-bit difference survives the wrap of timeGetTime: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms, or 320000 units. This holds while calls are less than 2^32 ms, about 49 days,
    // apart.
    m_rtPrivateTime += REFERENCE_TIME(DWORD(now - m_dwPrevSystemTime)) * 10000;
    m_dwPrevSystemTime = now;
    return m_rtPrivateTime;
}

REFERENCE_TIME CBaseReferenceClock::NextReadingTime(REFERENCE_TIME)
{
    // MAX_TIME means the clock wants no reading of its own, so AdviseThread sleeps by the pending
    // advises alone. A derived clock that returns a real time takes over the timing of the waits.
    return CAMSchedule::MAX_TIME;
}

REFERENCE_TIME CBaseReferenceClock::nextReading(REFERENCE_TIME now) noexcept
{
    return answerOr(CAMSchedule::MAX_TIME, [&] {
        CAutoLock hold(this);
        return NextReadingTime(now);
    });
}

REFERENCE_TIME CBaseReferenceClock::readTime() noexcept
{
    REFERENCE_TIME now = 0;
    GetTime(&now);
    return now;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime) noexcept
{
    if (!pTime) return E_POINTER;
    return answerOr(hresultFromCurrentException, [&] {
        // GetPrivateTime takes the same lock again, so the lock must allow re-entry by its owner.
        CAutoLock hold(this);
        REFERENCE_TIME now = GetPrivateTime();
        HRESULT hr = S_FALSE;
        // The time given out does not step back when the private time does: with 5000000 already
        // given and a private time of 4990000, the caller gets 5000000 and S_FALSE. SetTimeDelta
        // with a negative delta is the exception.
        if (now > m_rtLastGotTime) {
            m_rtLastGotTime = now;
            hr = S_OK;
        }
        *pTime = m_rtLastGotTime;
        return hr;
    });
}

template <typename Add>
HRESULT CBaseReferenceClock::adviseOnce(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                        DWORD_PTR* pdwAdviseCookie, Add add) noexcept
{
    REFERENCE_TIME time = baseTime + streamTime;
    // The base may be negative as long as the sum is above zero; the stream offset may not.
    if (time <= 0 || streamTime < 0) return E_INVALIDARG;
    DWORD_PTR cookie = add(time);
    // A cookie of 0 means that nothing was added, which is why callers preset theirs to 0 and find
    // it unchanged on failure.
    if (!cookie) return E_OUTOFMEMORY;
    *pdwAdviseCookie = cookie;
    wakeIfDue(time);
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                             DWORD_PTR* pdwAdviseCookie) noexcept
{
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!hEvent) return E_INVALIDARG;
    return adviseOnce(baseTime, streamTime, pdwAdviseCookie, [&](REFERENCE_TIME time) {
        // Period 0 and FALSE make this a one-time advise on an event; AdvisePeriodic passes a
        // period and TRUE for its semaphore.
        return m_pSchedule->AddAdvisePacket(time, 0, reinterpret_cast<HANDLE>(hEvent), FALSE);
    });
}

STDMETHODIMP CBaseReferenceClock::AdviseLocal(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                              CLocalSignals* signals, unsigned bit,
                                              DWORD_PTR* pdwAdviseCookie) noexcept
{
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!signals || !bit) return E_INVALIDARG;
    return adviseOnce(baseTime, streamTime, pdwAdviseCookie,
                      [&](REFERENCE_TIME time) { return m_pSchedule->AddLocalAdvise(time, signals, bit); });
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                 HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) noexcept
{
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    // startTime is an absolute clock time here, not an offset from a base as in AdviseTime.
    if (!hSemaphore || startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
    DWORD_PTR cookie = m_pSchedule->AddAdvisePacket(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), TRUE);
    if (!cookie) return E_OUTOFMEMORY;
    *pdwAdviseCookie = cookie;
    wakeIfDue(startTime);
    return S_OK;
}

void CBaseReferenceClock::wakeIfDue(REFERENCE_TIME time) noexcept
{
    // The schedule wakes the thread for a new earliest advise only while
    // the thread waits for the advises' times; one due already must not
    // wait for the clock's own next reading.
    bool due = false;
    {
        CAutoLock hold(this);
        due = time <= m_rtLastGotTime;
    }
    // Done after the lock is released, so the woken thread does not run straight into it when it
    // reads the time.
    if (due) TriggerThread();
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) noexcept
{
    // Serves cookies from all three Advise methods, since they come from the same schedule.
    return m_pSchedule->Unadvise(dwAdviseCookie);
}

HRESULT CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& delta) noexcept
{
    CAutoLock hold(this);
    m_rtPrivateTime += delta;
    // Moving the last given time back as well lets GetTime follow at once; otherwise it would
    // repeat the old value until the private time caught up. A positive delta needs no such step,
    // as the next reading is simply later.
    if (delta < 0) m_rtLastGotTime += delta;
    // The thread's current wait was computed from the old time, so it must wake and plan again.
    TriggerThread();
    return S_OK;
}

DWORD WINAPI CBaseReferenceClock::AdviseThreadFunction(void* self)
{
    return static_cast<CBaseReferenceClock*>(self)->AdviseThread();
}

DWORD CBaseReferenceClock::AdviseThread() noexcept
{
    // Nothing is pending yet, and the derived clock may still be under
    // construction: no reading before the first advise (or the end).
    m_pSchedule->WaitForWake(INFINITE);
    // The destructor's wake also ends the wait above, possibly before any advise was made.
    if (m_bAbort) return 0;
    REFERENCE_TIME now = readTime();
    m_pSchedule->Advise(now + 10000);
    while (!m_bAbort) {
        REFERENCE_TIME reading = nextReading(now);
        bool timedByAdvises = reading == CAMSchedule::MAX_TIME;
        // Called even when the clock's own reading sets the wait, because the argument tells the
        // schedule which of the two modes the coming wait is in.
        REFERENCE_TIME next = m_pSchedule->PlanWake(timedByAdvises);
        if (!timedByAdvises) next = reading;
        DWORD timeout = INFINITE;
        if (next != CAMSchedule::MAX_TIME) {
            // An advise's wait is cut to whole milliseconds (what falls due
            // within the next one fires with it); the clock's own reading
            // is asked for no earlier than it wants it.
            REFERENCE_TIME wait = next - now;
            // Rounds up where the advise case rounds down: a wait of 25400 units gives 2 ms for an
            // advise, but 35399 / 10000 = 3 ms for a reading.
            if (!timedByAdvises) wait += 9999;
            REFERENCE_TIME ms = wait > 0 ? wait / 10000 : 0;
            // A time already past gives a timeout of 0. Very long waits are capped just below
            // INFINITE, so that they still end by themselves.
            timeout = ms < REFERENCE_TIME(INFINITE) ? DWORD(ms) : INFINITE - 1;
        }
        m_pSchedule->WaitForWake(timeout);
        // Tested again after the wait so that no advise fires once the destructor has asked the
        // thread to end.
        if (m_bAbort) break;
        // Fire what falls due within the next millisecond too: the wait
        // cannot be finer than that.
        now = readTime();
        m_pSchedule->Advise(now + 10000);
    }
    return 0;
}
