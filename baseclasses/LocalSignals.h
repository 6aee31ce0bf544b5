// CLocalSignals: a few events that live in process memory, one bit each.
//
// A Win32 event is a kernel object: every set, reset and wait is a system
// call, and under Wine a round trip to its server, even when nobody sleeps.
// These signals are a word under an SRW lock with a condition variable for
// sleepers, so setting one costs a kernel call only when a thread is asleep
// on it, and a wait only when it has to sleep. They serve hand-overs between
// threads of this process (the clock's advise thread, a renderer's streaming
// thread) that happen once per sample.
//
// A bit given as auto-reset in the constructor is consumed by the wait that
// sees it (as an auto-reset event); the others stay set until reset (as a
// manual-reset event). Any thread may set, reset or wait. A Set may still be
// waking sleepers after a waiter has seen its bit: the owner keeps the object
// until every Set has returned (the clock's Unadvise waits for an advise it
// is firing).
#pragma once

#include <windows.h>

class CLocalSignals {
public:
    explicit CLocalSignals(unsigned autoResetBits = 0) noexcept : autoReset(autoResetBits) {}
    CLocalSignals(const CLocalSignals&) = delete;
    CLocalSignals& operator=(const CLocalSignals&) = delete;

    void Set(unsigned bits) noexcept;
    void Reset(unsigned bits) noexcept;
    // Waits until one of `bits` is set or timeoutMs has passed (INFINITE:
    // no limit). Answers the lowest of `bits` that is set, consuming it when
    // it resets itself; 0 on time-out.
    unsigned Wait(unsigned bits, DWORD timeoutMs) noexcept;
    // Set right now? Consumes nothing.
    bool IsSet(unsigned bit) noexcept;

private:
    unsigned take(unsigned bits) noexcept;

    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    unsigned signalled = 0;
    unsigned sleepers = 0;
    const unsigned autoReset;
};
