#include "baseclasses/Schedule.h"

#include <initializer_list>
#include <new>

CAMSchedule::CAMSchedule() noexcept = default;

CAMSchedule::CAMSchedule(HANDLE event) noexcept : event(event) {}

void CAMSchedule::Wake() noexcept
{
    if (event)
        SetEvent(event);
    else
        wake.Set(WAKE);
}

bool CAMSchedule::WaitForWake(DWORD timeoutMs) noexcept
{
    if (event) return WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
    return wake.Wait(WAKE, timeoutMs) != 0;
}

void CAMSchedule::Notify::fire() const noexcept
{
    if (signals)
        signals->Set(bit);
    else
        SetEvent(handle);
}

CAMSchedule::~CAMSchedule()
{
    for (Packet* list : {pending, spare}) {
        while (list) {
            Packet* next = list->next;
            delete list;
            list = next;
        }
    }
}

REFERENCE_TIME CAMSchedule::GetNextAdviseTime() noexcept
{
    CAutoLock hold(&lock);
    return pending ? pending->time : MAX_TIME;
}

REFERENCE_TIME CAMSchedule::PlanWake(bool timedByAdvises) noexcept
{
    CAutoLock hold(&lock);
    REFERENCE_TIME next = pending ? pending->time : MAX_TIME;
    signalBefore = timedByAdvises ? next : MIN_TIME;
    return next;
}

ULONG CAMSchedule::GetAdviseCount() noexcept
{
    CAutoLock hold(&lock);
    return count;
}

void CAMSchedule::insert(Packet* packet) noexcept
{
    Packet** at = &pending;
    while (*at && (*at)->time <= packet->time) at = &(*at)->next;
    packet->next = *at;
    *at = packet;
}

DWORD_PTR CAMSchedule::AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HANDLE notify,
                                       BOOL periodic) noexcept
{
    Notify n;
    n.handle = notify;
    return add(time, periodic ? period : 0, n);
}

DWORD_PTR CAMSchedule::AddLocalAdvise(REFERENCE_TIME time, CLocalSignals* signals, unsigned bit) noexcept
{
    Notify n;
    n.signals = signals;
    n.bit = bit;
    return add(time, 0, n);
}

DWORD_PTR CAMSchedule::add(REFERENCE_TIME time, REFERENCE_TIME period, const Notify& notify) noexcept
{
    DWORD_PTR cookie = 0;
    bool earliest = false;
    {
        CAutoLock hold(&lock);
        Packet* packet = spare;
        if (packet)
            spare = packet->next;
        else
            packet = new (std::nothrow) Packet;
        if (!packet) return 0;
        packet->time = time;
        packet->period = period;
        packet->notify = notify;
        if (++lastCookie == 0) ++lastCookie;
        packet->cookie = cookie = lastCookie;
        insert(packet);
        ++count;
        earliest = pending == packet && time < signalBefore;
    }
    // A new earliest time: the advise thread must shorten its wait. Woken
    // outside the lock, so that the first thing it does, asking for the
    // next time, does not find the lock still held by us.
    if (earliest) Wake();
    return cookie;
}

HRESULT CAMSchedule::Unadvise(DWORD_PTR cookie) noexcept
{
    {
        CAutoLock hold(&lock);
        for (Packet** at = &pending; *at; at = &(*at)->next) {
            Packet* packet = *at;
            if (packet->cookie != cookie) continue;
            *at = packet->next;
            packet->next = spare;
            spare = packet;
            --count;
            return S_OK;
        }
        if (firing.load(std::memory_order_acquire) != cookie) return S_FALSE;
    }
    // Fired a moment ago, its event not set yet: wait until it is, so that
    // a caller who resets the event next is not left with a late signal.
    while (firing.load(std::memory_order_acquire) == cookie) SwitchToThread();
    return S_FALSE;
}

REFERENCE_TIME CAMSchedule::Advise(REFERENCE_TIME now) noexcept
{
    Notify outside;
    bool firingOutside = false;
    REFERENCE_TIME next = MAX_TIME;
    {
        CAutoLock hold(&lock);
        while (pending && pending->time <= now) {
            Packet* packet = pending;
            pending = packet->next;
            if (packet->period > 0) {
                // One release per period that has come, then on to the next.
                LONG due = 0;
                while (packet->time <= now) {
                    ++due;
                    packet->time += packet->period;
                }
                ReleaseSemaphore(packet->notify.handle, due, nullptr);
                insert(packet);
            } else {
                if (firingOutside) {
                    packet->notify.fire();
                } else {
                    firingOutside = true;
                    outside = packet->notify;
                    firing.store(packet->cookie, std::memory_order_release);
                }
                packet->next = spare;
                spare = packet;
                --count;
            }
        }
        if (pending) next = pending->time;
    }
    // The first one-shot is set outside the lock: the thread it releases
    // usually adds its next advise at once and would find the lock held.
    if (firingOutside) {
        outside.fire();
        firing.store(0, std::memory_order_release);
    }
    return next;
}
