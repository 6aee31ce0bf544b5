#include "baseclasses/Schedule.h"

#include <initializer_list>
#include <new>

CAMSchedule::CAMSchedule(HANDLE event) noexcept : event(event) {}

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
    CAutoLock hold(&lock);
    Packet* packet = spare;
    if (packet)
        spare = packet->next;
    else
        packet = new (std::nothrow) Packet;
    if (!packet) return 0;
    packet->time = time;
    packet->period = periodic ? period : 0;
    packet->notify = notify;
    if (++lastCookie == 0) ++lastCookie;
    packet->cookie = lastCookie;
    insert(packet);
    ++count;
    // A new earliest time: the advise thread must shorten its wait.
    if (pending == packet) SetEvent(event);
    return packet->cookie;
}

HRESULT CAMSchedule::Unadvise(DWORD_PTR cookie) noexcept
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
    return S_FALSE;
}

REFERENCE_TIME CAMSchedule::Advise(REFERENCE_TIME now) noexcept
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
            ReleaseSemaphore(packet->notify, due, nullptr);
            insert(packet);
        } else {
            SetEvent(packet->notify);
            packet->next = spare;
            spare = packet;
            --count;
        }
    }
    return pending ? pending->time : MAX_TIME;
}
