// CAMSchedule: the pending advises of a reference clock, earliest first.
//
// A one-shot advise sets its event once its time has come and is removed; a
// periodic advise releases its semaphore once per period that has come and
// stays. The clock's advise thread waits on GetEvent() until the earliest
// time, which AddAdvisePacket signals when a new advise becomes the
// earliest (unless the thread waits on a time of its own, PlanWake). Any thread; one lock of its own. Packets are recycled, so that
// scheduling a sample allocates nothing once the first few advises exist.
#pragma once

#include "baseclasses/CritSec.h"

#include <windows.h>
#include <atomic>
#include <strmif.h>

class CAMSchedule {
public:
    // event: signalled whenever the earliest advise changes; not owned.
    explicit CAMSchedule(HANDLE event) noexcept;
    ~CAMSchedule();
    CAMSchedule(const CAMSchedule&) = delete;
    CAMSchedule& operator=(const CAMSchedule&) = delete;

    static constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
    static constexpr REFERENCE_TIME MIN_TIME = -MAX_TIME - 1;

    HANDLE GetEvent() const noexcept { return event; }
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
    // S_OK when the cookie was pending, else S_FALSE.
    HRESULT Unadvise(DWORD_PTR cookie) noexcept;
    // Fires every advise due at `now`; answers the next pending time.
    REFERENCE_TIME Advise(REFERENCE_TIME now) noexcept;
    ULONG GetAdviseCount() noexcept;

private:
    struct Packet {
        REFERENCE_TIME time;
        REFERENCE_TIME period;  // 0: one shot
        HANDLE notify;
        DWORD_PTR cookie;
        Packet* next;
    };
    void insert(Packet* packet) noexcept;

    CCritSec lock;
    HANDLE event;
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
