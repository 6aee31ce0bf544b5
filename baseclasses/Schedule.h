// CAMSchedule: the pending advises of a reference clock, earliest first.
//
// A one-shot advise sets its event once its time has come and is removed; a
// periodic advise releases its semaphore once per period that has come and
// stays. The clock's advise thread waits on GetEvent() until the earliest
// time, which AddAdvisePacket signals when a new advise becomes the
// earliest (unless the thread waits on a time of its own, PlanWake). Any
// thread; one lock of its own. Packets are recycled, so that scheduling a
// sample allocates nothing once the first few advises exist.
//
// A schedule made without an event wakes its thread through a signal in
// process memory (WaitForWake), and an advise may notify such a signal in
// place of an event (AddLocalAdvise): the once-per-sample hand-overs between
// this kit's clock and renderer then make no kernel call unless a thread
// has to sleep.
#pragma once

#include "baseclasses/CritSec.h"
#include "baseclasses/LocalSignals.h"

#include <windows.h>
#include <atomic>
#include <strmif.h>

class CAMSchedule {
public:
    // Wakes its thread through a signal of its own.
    CAMSchedule() noexcept;
    // event: signalled whenever the earliest advise changes; not owned.
    explicit CAMSchedule(HANDLE event) noexcept;
    ~CAMSchedule();
    CAMSchedule(const CAMSchedule&) = delete;
    CAMSchedule& operator=(const CAMSchedule&) = delete;

    static constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
    static constexpr REFERENCE_TIME MIN_TIME = -MAX_TIME - 1;

    // The event given at construction; none for a schedule made without.
    HANDLE GetEvent() const noexcept { return event; }
    // Wakes the advise thread (sets the event, or the schedule's own signal).
    void Wake() noexcept;
    // For the advise thread: waits until woken or timeoutMs has passed;
    // true when woken.
    bool WaitForWake(DWORD timeoutMs) noexcept;
    // The earliest pending time; MAX_TIME when nothing is pending.
    REFERENCE_TIME GetNextAdviseTime() noexcept;
    // For the advise thread, before it waits: answers the earliest pending
    // time, as GetNextAdviseTime. Until the thread plans again, a new
    // advise signals the event only when it becomes the earliest and the
    // thread waits for the advises' times (timedByAdvises); a thread that
    // wakes on a time of its own reads the clock then in any case.
    REFERENCE_TIME PlanWake(bool timedByAdvises) noexcept;
    // A new advise; answers its cookie, 0 when out of memory.
    DWORD_PTR AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HANDLE notify, BOOL periodic) noexcept;
    // A one-shot advise that sets `bit` of `signals` when due.
    DWORD_PTR AddLocalAdvise(REFERENCE_TIME time, CLocalSignals* signals, unsigned bit) noexcept;
    // S_OK when the cookie was pending, else S_FALSE.
    HRESULT Unadvise(DWORD_PTR cookie) noexcept;
    // Fires every advise due at `now`; answers the next pending time.
    REFERENCE_TIME Advise(REFERENCE_TIME now) noexcept;
    ULONG GetAdviseCount() noexcept;

private:
    // What a due advise sets: an event (or a periodic advise's semaphore),
    // or a bit of local signals.
    struct Notify {
        HANDLE handle = nullptr;
        CLocalSignals* signals = nullptr;
        unsigned bit = 0;
        void fire() const noexcept;
    };
    struct Packet {
        REFERENCE_TIME time;
        REFERENCE_TIME period;  // 0: one shot
        Notify notify;
        DWORD_PTR cookie;
        Packet* next;
    };
    DWORD_PTR add(REFERENCE_TIME time, REFERENCE_TIME period, const Notify& notify) noexcept;
    void insert(Packet* packet) noexcept;

    static constexpr unsigned WAKE = 1;

    CCritSec lock;
    HANDLE event = nullptr;
    CLocalSignals wake{WAKE};  // the thread's wake when there is no event
    Packet* pending = nullptr;  // sorted by time
    Packet* spare = nullptr;
    DWORD_PTR lastCookie = 0;
    ULONG count = 0;
    // The one-shot advise that Advise has taken off the list and is setting
    // outside the lock (0: none); Unadvise waits for it.
    std::atomic<DWORD_PTR> firing{0};
    // A new advise before this time signals the event.
    REFERENCE_TIME signalBefore = MAX_TIME;
};
