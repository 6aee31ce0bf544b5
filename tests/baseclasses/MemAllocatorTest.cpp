// The kit's memory allocator on its own: the properties it grants, commit
// and decommit, GetBuffer's waiting and not waiting across threads, and the
// lifetime of its memory and of itself while samples are out.
#include "tests/baseclasses/AllocatorTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Drives a memory allocator through its cycle: set properties, commit, hand out and take back
// samples, decommit, free. The memory goes once the allocator is decommitted and the last sample
// is home, and the object itself once the owner's reference and the samples are gone; the frees
// and destroyed counts make both moments visible. Waiting is tested with Waiter objects blocked in
// GetBuffer, then with four threads competing for one sample. The counts must outlive the
// allocator, because its destruction is still recorded in them.
struct PropertiesCase {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
    ALLOCATOR_PROPERTIES granted;
};

TEST(MemAllocator, GrantsPropertiesRoundedToTheAlignmentOrRefusesThem)
{
    // Prefix and buffer together are rounded up to a multiple of the alignment, and the buffer
    // gets what the prefix leaves. 1000 at alignment 16 becomes 1008, which is 63 units. 100 with
    // a prefix of 8 at alignment 64 is 108, rounded to 128, so 120 are granted. 56 and 8 already
    // make 64 and stay as they are.
    const PropertiesCase cases[] = {
        {"as asked", {2, 4096, 1, 0}, S_OK, {2, 4096, 1, 0}},
        {"size rounded up to the alignment", {1, 1000, 16, 0}, S_OK, {1, 1008, 16, 0}},
        {"prefix and buffer fill whole alignment units", {3, 100, 64, 8}, S_OK, {3, 120, 64, 8}},
        {"aligned already, with a prefix", {2, 56, 8, 8}, S_OK, {2, 56, 8, 8}},
        {"one byte", {1, 1, 1, 0}, S_OK, {1, 1, 1, 0}},
        {"alignment not a power of two", {1, 100, 3, 0}, VFW_E_BADALIGN, {}},
        {"zero alignment", {1, 100, 0, 0}, VFW_E_BADALIGN, {}},
        {"negative size", {1, -1, 1, 0}, E_INVALIDARG, {}},
        {"negative count", {-1, 100, 1, 0}, E_INVALIDARG, {}},
        {"negative prefix", {1, 100, 1, -4}, E_INVALIDARG, {}},
    };
    for (const PropertiesCase& c : cases) {
        SCOPED_TRACE(c.name);
        AllocatorCounts counts;
        IMemAllocator* allocator = new CountingAllocator(counts);
        // A new allocator starts with a count of zero, so this is the test's only reference and
        // the matching Release must answer 0.
        allocator->AddRef();
        ALLOCATOR_PROPERTIES request = c.request, granted = {};
        EXPECT_EQ(allocator->SetProperties(&request, &granted), c.result);
        ALLOCATOR_PROPERTIES now = {};
        ASSERT_EQ(allocator->GetProperties(&now), S_OK);
        if (c.result != S_OK) {
            // Nothing taken over: still the fresh allocator's properties.
            EXPECT_EQ(now.cBuffers, 0);
            EXPECT_EQ(now.cbBuffer, 0);
            EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
            EXPECT_EQ(allocator->Release(), 0u);
            continue;
        }
        // A byte comparison is enough because the structure is four longs with no padding between
        // them.
        EXPECT_EQ(std::memcmp(&granted, &c.granted, sizeof granted), 0)
            << granted.cBuffers << " x " << granted.cbBuffer << " align " << granted.cbAlign << " prefix "
            << granted.cbPrefix;
        EXPECT_EQ(std::memcmp(&now, &c.granted, sizeof now), 0);

        // Committed: exactly cBuffers samples of the granted size, each
        // prefix aligned, none overlapping another's prefix or buffer.
        ASSERT_EQ(allocator->Commit(), S_OK);
        // The samples are kept until the end of the round, so each GetBuffer has to find a
        // different one.
        std::vector<IMediaSample*> samples;
        std::vector<uintptr_t> starts;
        for (long n = 0; n < granted.cBuffers; ++n) {
            IMediaSample* sample = nullptr;
            ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
            samples.push_back(sample);
            BYTE* data = nullptr;
            ASSERT_EQ(sample->GetPointer(&data), S_OK);
            EXPECT_EQ(sample->GetSize(), granted.cbBuffer);
            EXPECT_EQ(sample->GetActualDataLength(), granted.cbBuffer);
            // The prefix lies just before the address GetPointer answers, and it is the prefix
            // that is aligned. With alignment 64 and prefix 8, the data itself begins 8 bytes past
            // a 64-byte boundary.
            const uintptr_t prefix = reinterpret_cast<uintptr_t>(data) - uintptr_t(granted.cbPrefix);
            EXPECT_EQ(prefix % uintptr_t(granted.cbAlign), 0u);
            starts.push_back(prefix);
            // Writes every byte that was granted, prefix included, so memory allocated too small
            // would be overrun here.
            std::memset(data - granted.cbPrefix, 0x5a, size_t(granted.cbPrefix + granted.cbBuffer));
        }
        // Samples need not come in address order. Once sorted, comparing neighbours is enough to
        // rule out any overlap; in the prefix row they must be at least 128 bytes apart.
        std::sort(starts.begin(), starts.end());
        for (size_t n = 1; n < starts.size(); ++n)
            EXPECT_GE(starts[n] - starts[n - 1], uintptr_t(granted.cbPrefix + granted.cbBuffer));
        IMediaSample* extra = nullptr;
        // This thread holds all the samples, so a waiting call would never return.
        EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
        EXPECT_EQ(extra, nullptr);
        for (IMediaSample* sample : samples) sample->Release();
        EXPECT_EQ(allocator->Decommit(), S_OK);
        EXPECT_EQ(counts.frees, 1);
        EXPECT_EQ(allocator->Release(), 0u);
        EXPECT_EQ(counts.destroyed, 1);
    }
}

TEST(MemAllocator, CommitDecommitAndTheStatesThatRefuse)
{
    AllocatorCounts counts;
    IMemAllocator* allocator = new CountingAllocator(counts);
    allocator->AddRef();
    ALLOCATOR_PROPERTIES wanted = {2, 256, 1, 0}, granted = {};
    IMediaSample* sample = nullptr;

    EXPECT_EQ(allocator->SetProperties(nullptr, &granted), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(&wanted, nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetProperties(nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    // Waiting is allowed here, yet the call must fail at once: an allocator that is not committed
    // has nothing to wait for.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->Decommit(), S_OK);  // not committed: nothing to do

    ASSERT_EQ(allocator->SetProperties(&wanted, &granted), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // A repeated commit succeeds but is not counted: the single Decommit below is enough to make
    // GetBuffer refuse.
    EXPECT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&wanted, &granted), VFW_E_ALREADY_COMMITTED);

    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    // Decommitted, but a sample is still out.
    IMediaSample* another = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&another, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->GetBuffer(&another, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    // No longer committed, so the reason differs from the one above: the memory cannot change size
    // while a sample still points into it.
    EXPECT_EQ(allocator->SetProperties(&wanted, &granted), VFW_E_BUFFERS_OUTSTANDING);

    // A sample of another allocator is not taken back.
    AllocatorCounts otherCounts;
    IMemAllocator* other = committedAllocator(otherCounts, 1, 64);
    // The refusal must leave the sample as it was, since it is still out from its own allocator
    // and is released to it below.
    EXPECT_EQ(other->ReleaseBuffer(sample), E_INVALIDARG);
    EXPECT_EQ(other->ReleaseBuffer(nullptr), E_POINTER);
    EXPECT_EQ(other->Release(), 0u);

    // This return completes the pending decommit: the memory is freed now, and only then are new
    // properties accepted.
    sample->Release();
    EXPECT_EQ(counts.frees, 1);
    wanted.cbBuffer = 512;
    EXPECT_EQ(allocator->SetProperties(&wanted, &granted), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 512);
    sample->Release();
    // Released while still committed: with no sample out, that alone must destroy the allocator.
    EXPECT_EQ(allocator->Release(), 0u);
    EXPECT_EQ(counts.destroyed, 1);
}

TEST(MemAllocator, NoWaitAnswersTimeoutWhileEverySampleIsOut)
{
    AllocatorCounts counts;
    IMemAllocator* allocator = committedAllocator(counts, 2, 128);
    IMediaSample* first = nullptr;
    IMediaSample* second = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_NE(first, second);
    IMediaSample* third = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(allocator->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(third, nullptr);
    // A sample held twice comes back only with its last release.
    second->AddRef();
    second->Release();
    EXPECT_EQ(allocator->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    second->Release();
    ASSERT_EQ(allocator->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    // The first sample is still out, so the one just given back is the only one that can be
    // answered.
    EXPECT_EQ(third, second);
    third->Release();
    first->Release();
    EXPECT_EQ(allocator->Release(), 0u);
}

// Waits up to five seconds for one of the waiters to finish; answers it.
Waiter* firstToFinish(Waiter& a, Waiter& b)
{
    // 500 rounds of 10 ms make the five seconds. A zero timeout only looks, so neither waiter
    // delays the check of the other; if both have finished, the first is answered.
    for (int n = 0; n < 500; ++n) {
        if (a.finishedWithin(0)) return &a;
        if (b.finishedWithin(0)) return &b;
        Sleep(10);
    }
    return nullptr;
}

TEST(MemAllocator, AReleaseOnAnotherThreadWakesOneWaiter)
{
    AllocatorCounts counts;
    IMemAllocator* allocator = committedAllocator(counts, 1, 64);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    // Just the address, without a reference, for comparison once `held` has been released.
    IMediaSample* const only = held;
    {
        Waiter a(allocator), b(allocator);
        EXPECT_FALSE(a.finishedWithin(200));
        // No further wait is needed, as the 200 ms given to the first waiter have passed for this
        // one too.
        EXPECT_FALSE(b.finishedWithin(0));

        held->Release();
        Waiter* woken = firstToFinish(a, b);
        ASSERT_NE(woken, nullptr);
        EXPECT_EQ(woken->result, S_OK);
        EXPECT_EQ(woken->sample, only);
        // The one sample went to one waiter; the other waits on.
        Waiter& still = woken == &a ? b : a;
        EXPECT_FALSE(still.finishedWithin(200));

        woken->sample->Release();
        // Nulled because its reference is already given back; the sample now belongs to the other
        // waiter.
        woken->sample = nullptr;
        ASSERT_TRUE(still.finishedWithin(5000));
        EXPECT_EQ(still.result, S_OK);
        EXPECT_EQ(still.sample, only);
    }
    // The second waiter's sample is not released in the test itself; the count of 0 relies on the
    // Waiter giving it back when its scope ends.
    EXPECT_EQ(allocator->Release(), 0u);
    EXPECT_EQ(counts.destroyed, 1);
}

TEST(MemAllocator, DecommitWakesEveryWaiterAndTheirGetBufferFails)
{
    AllocatorCounts counts;
    IMemAllocator* allocator = committedAllocator(counts, 1, 64);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    {
        Waiter a(allocator), b(allocator);
        EXPECT_FALSE(a.finishedWithin(200));
        ASSERT_EQ(allocator->Decommit(), S_OK);
        ASSERT_TRUE(a.finishedWithin(5000));
        ASSERT_TRUE(b.finishedWithin(5000));
        EXPECT_EQ(a.result, VFW_E_NOT_COMMITTED);
        EXPECT_EQ(b.result, VFW_E_NOT_COMMITTED);
        EXPECT_EQ(a.sample, nullptr);
        EXPECT_EQ(b.sample, nullptr);
    }
    // The decommit failed the waiters but freed nothing, because the held sample still uses the
    // memory.
    EXPECT_EQ(counts.frees, 0);
    held->Release();
    EXPECT_EQ(counts.frees, 1);
    EXPECT_EQ(allocator->Release(), 0u);
}

TEST(MemAllocator, SamplesOutAtDecommitAreFreedWhenTheLastComesBack)
{
    AllocatorCounts counts;
    // Three samples, of which two go out. The count after the last return is 1, so it counts
    // releases of the allocator's memory as a whole and not samples.
    IMemAllocator* allocator = committedAllocator(counts, 3, 64);
    IMediaSample* first = nullptr;
    IMediaSample* second = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(counts.frees, 0);
    first->Release();
    EXPECT_EQ(counts.frees, 0);
    second->Release();
    EXPECT_EQ(counts.frees, 1);

    // A commit before the samples are back keeps them and their memory.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    first->GetPointer(&data);
    data[0] = 42;
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // Committing again cancels the pending free. The 42 written before the decommit is still
    // there, and the sample's return afterwards leaves the count at 1.
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(data[0], 42);
    first->Release();
    EXPECT_EQ(counts.frees, 1);
    for (int n = 0; n < 3; ++n) {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        // Given back at once: the same sample every time.
        if (sample) sample->Release();
    }
    // All samples are home, so this decommit frees at once instead of leaving it to a later
    // return.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(counts.frees, 2);
    EXPECT_EQ(allocator->Release(), 0u);
}

TEST(MemAllocator, LivesOnUntilTheLastSampleComesBack)
{
    struct Case {
        const char* name;
        bool decommitFirst;
    };
    const Case cases[] = {{"still committed", false}, {"decommitted", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocatorCounts counts;
        IMemAllocator* allocator = committedAllocator(counts, 2, 64);
        IMediaSample* first = nullptr;
        IMediaSample* second = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
        if (c.decommitFirst) allocator->Decommit();
        // The owner's last reference goes; the samples keep the allocator.
        allocator->Release();
        EXPECT_EQ(counts.destroyed, 0);
        first->Release();
        EXPECT_EQ(counts.destroyed, 0);
        // The sample's data is still there to use.
        BYTE* data = nullptr;
        ASSERT_EQ(second->GetPointer(&data), S_OK);
        std::memset(data, 1, 64);
        second->Release();
        EXPECT_EQ(counts.destroyed, 1);
        EXPECT_EQ(counts.frees, c.decommitFirst ? 1 : 0);  // else the destructor frees
    }
}

// Threads taking turns at one sample: a GetBuffer that finds it out (counted
// by a try without waiting first) waits until its holder gives it back.
// Nobody ever holds it at the same time as another, and nobody waits for
// ever (a lost wake-up).
struct Contender {
    // All threads share one Contender and only read its members. What they change lies behind the
    // pointers, in the test's own variables, and is changed with Interlocked calls.
    IMemAllocator* allocator;
    volatile LONG* holders;
    volatile LONG* overlaps;
    volatile LONG* failures;
    volatile LONG* waits;
    HANDLE start;
    int rounds;
};

DWORD WINAPI contend(void* argument)
{
    auto* c = static_cast<Contender*>(argument);
    WaitForSingleObject(c->start, INFINITE);
    for (int n = 0; n < c->rounds; ++n) {
        IMediaSample* sample = nullptr;
        // The first try never blocks and serves to count how often the sample was out. If it
        // succeeds, `sample` is set and the waiting call below is skipped.
        if (c->allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) == VFW_E_TIMEOUT)
            InterlockedIncrement(c->waits);
        if (!sample && (c->allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK || !sample)) {
            InterlockedIncrement(c->failures);
            continue;
        }
        // InterlockedIncrement answers the new value: 1 for a sole holder, 2 or more if another
        // thread holds the sample at the same time.
        if (InterlockedIncrement(c->holders) != 1) InterlockedIncrement(c->overlaps);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        data[0] = BYTE(n);
        // The first time, hold on until another thread has found the list
        // empty: on a busy machine the threads may otherwise each run all
        // their rounds in one time slice, one after the other, and never
        // meet. Later, holding on a moment lets the others find it empty.
        if (n == 0) {
            // Bounded at 5000 sleeps of 1 ms, so the thread goes on even if no other ever finds
            // the sample out.
            for (int i = 0; i < 5000 && *c->waits == 0; ++i) Sleep(1);
        } else if (n % 4 == 0) {
            Sleep(0);
        }
        // Must come before the Release. Once the sample is free, another thread may take it and
        // count itself, and would see 2 although nobody shared it.
        InterlockedDecrement(c->holders);
        sample->Release();
    }
    return 0;
}

TEST(MemAllocator, ThreadsTakingTurnsAtOneSampleNeverShareIt)
{
    AllocatorCounts counts;
    IMemAllocator* allocator = committedAllocator(counts, 1, 64);
    volatile LONG holders = 0, overlaps = 0, failures = 0, waits = 0;
    // A manual-reset event, so the one SetEvent lets all four threads through; an auto-reset event
    // would let only one go.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Contender contender = {allocator, &holders, &overlaps, &failures, &waits, start, 2000};
    HANDLE threads[4];
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, contend, &contender, 0, nullptr);
    SetEvent(start);
    const DWORD waited = WaitForMultipleObjects(4, threads, TRUE, 60000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "a thread never got the sample back";
    if (waited != WAIT_OBJECT_0) {
        // The threads use this function's local variables, so none may still run when it returns.
        // Decommit makes a blocked GetBuffer fail, which lets its thread run out its rounds;
        // termination is the last resort.
        allocator->Decommit();
        if (WaitForMultipleObjects(4, threads, TRUE, 5000) != WAIT_OBJECT_0)
            for (HANDLE thread : threads) TerminateThread(thread, 1);
    }
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(start);
    EXPECT_EQ(overlaps, 0);
    // The contention was real: the sample was often out when asked for.
    EXPECT_GT(waits, 0);
    EXPECT_EQ(failures, 0);
    IMediaSample* sample = nullptr;
    // After 8000 rounds in all, the one sample must be home again, and the try without waiting
    // shows it.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    if (sample) sample->Release();
    EXPECT_EQ(allocator->Release(), 0u);
    EXPECT_EQ(counts.destroyed, 1);
}

}  // namespace
