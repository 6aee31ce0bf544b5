// Shared pieces of the allocator tests: a CMemAllocator that counts its
// frees and its destruction, a test reference on it, and a GetBuffer
// running on a thread of its own.
#pragma once

#include "baseclasses/MemAllocator.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <strmif.h>

struct AllocatorCounts {
    int frees = 0;      // Free calls that had samples to free
    int destroyed = 0;  // destructor runs
};

class CountingAllocator final : public CMemAllocator {
public:
    explicit CountingAllocator(AllocatorCounts& counts, HRESULT* phr = nullptr)
        : CMemAllocator("CountingAllocator", nullptr, phr), counts(counts)
    {
    }
    ~CountingAllocator() override { ++counts.destroyed; }

protected:
    void Free() override
    {
        ++counts.frees;
        CMemAllocator::Free();
    }

private:
    AllocatorCounts& counts;
};

// A new counting allocator with one reference (the test's), given the
// properties and committed.
inline IMemAllocator* committedAllocator(AllocatorCounts& counts, long buffers, long size)
{
    IMemAllocator* allocator = new CountingAllocator(counts);
    allocator->AddRef();
    ALLOCATOR_PROPERTIES wanted = {buffers, size, 1, 0}, granted = {};
    EXPECT_EQ(allocator->SetProperties(&wanted, &granted), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    return allocator;
}

// GetBuffer (waiting) on a thread of its own.
class Waiter {
public:
    explicit Waiter(IMemAllocator* allocator) : allocator(allocator)
    {
        thread = CreateThread(nullptr, 0, &Waiter::run, this, 0, nullptr);
    }
    ~Waiter()
    {
        // A waiter a failed test left blocked is freed by a decommit; one
        // that even that cannot wake is a lost wake-up: fail, not hang.
        if (thread && !finishedWithin(0)) {
            allocator->Decommit();
            if (!finishedWithin(5000)) {
                ADD_FAILURE() << "a GetBuffer waiter never woke";
                TerminateThread(thread, 1);
            }
        }
        if (thread) CloseHandle(thread);
        if (sample) sample->Release();
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    bool finishedWithin(DWORD milliseconds) const
    {
        return thread && WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    }

    IMemAllocator* allocator;
    volatile HRESULT result = E_PENDING;
    IMediaSample* sample = nullptr;

private:
    static DWORD WINAPI run(void* self)
    {
        auto* waiter = static_cast<Waiter*>(self);
        waiter->result = waiter->allocator->GetBuffer(&waiter->sample, nullptr, nullptr, 0);
        return 0;
    }

    HANDLE thread = nullptr;
};
