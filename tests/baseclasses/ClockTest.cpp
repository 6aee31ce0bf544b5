// The kit's scheduler and reference clock: when a new advise wakes the
// advise thread, and a clock whose time moves only when it is read, whose
// thread reads at times of the clock's own choosing.
#include "baseclasses/RefClock.h"
#include "baseclasses/Schedule.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

bool signalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

TEST(Schedule, ANewAdviseWakesTheThreadOnlyWhenItWaitsForTheAdvisesTimes)
{
    constexpr int none = -1;
    const struct {
        const char* name;
        int planned;  // how the thread waits: none (not planned yet), 1 by the advises, 0 on its own time
        REFERENCE_TIME pending;  // an advise there before (0: none)
        REFERENCE_TIME added;
        bool wakes;
    } cases[] = {
        {"first advise, thread not planned yet", none, 0, 500, true},
        {"by the advises, none pending", 1, 0, 500, true},
        {"by the advises, new earliest", 1, 1000, 500, true},
        {"by the advises, later than the earliest", 1, 1000, 1500, false},
        {"on its own time, none pending", 0, 0, 500, false},
        {"on its own time, new earliest", 0, 1000, 500, false},
    };
    // A schedule given an event signals that; one made without wakes its
    // thread through its own signal.
    for (bool withEvent : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withEvent ? ", event" : ", own signal"));
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            HANDLE notify = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            {
                std::unique_ptr<CAMSchedule> schedule(withEvent ? new CAMSchedule(event) : new CAMSchedule());
                auto woken = [&] { return withEvent ? signalled(event) : schedule->WaitForWake(0); };
                if (c.pending) {
                    ASSERT_NE(schedule->AddAdvisePacket(c.pending, 0, notify, FALSE), 0u);
                }
                if (c.planned != none) {
                    EXPECT_EQ(schedule->PlanWake(c.planned == 1), c.pending ? c.pending : CAMSchedule::MAX_TIME);
                }
                woken();  // what the earlier advise signalled
                DWORD_PTR cookie = schedule->AddAdvisePacket(c.added, 0, notify, FALSE);
                ASSERT_NE(cookie, 0u);
                EXPECT_EQ(woken(), c.wakes);
                EXPECT_FALSE(woken()) << "a wake is consumed by the wait that sees it";
                EXPECT_EQ(schedule->GetNextAdviseTime(), c.pending && c.pending < c.added ? c.pending : c.added);
            }
            CloseHandle(notify);
            CloseHandle(event);
        }
    }
}

TEST(Schedule, ALocalAdviseSetsItsBitWhenDueAndNotOnceUnadvised)
{
    CAMSchedule schedule;
    CLocalSignals signals(2);
    DWORD_PTR soon = schedule.AddLocalAdvise(100, &signals, 2);
    DWORD_PTR cancelled = schedule.AddLocalAdvise(200, &signals, 4);
    DWORD_PTR later = schedule.AddLocalAdvise(900, &signals, 8);
    ASSERT_TRUE(soon && cancelled && later);
    EXPECT_EQ(schedule.Unadvise(cancelled), S_OK);
    EXPECT_EQ(schedule.Advise(300), 900);
    EXPECT_EQ(signals.Wait(2 | 4 | 8, 0), 2u);
    EXPECT_EQ(signals.Wait(2 | 4 | 8, 0), 0u);
    EXPECT_EQ(schedule.Advise(1000), CAMSchedule::MAX_TIME);
    EXPECT_TRUE(signals.IsSet(8));
}

TEST(LocalSignals, AWaitAnswersTheLowestSetBitAndConsumesOnlyTheAutoResetOnes)
{
    // Bit 2 resets itself; bits 1 and 4 stay until reset.
    const struct {
        unsigned set, waitFor, answer, left;
    } cases[] = {
        {0, 1 | 2, 0, 0},
        {1, 1 | 2, 1, 1},
        {2, 1 | 2, 2, 0},
        {1 | 2, 1 | 2, 1, 1 | 2},
        {1 | 2, 2, 2, 1},
        {4, 1 | 2, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << ", waiting for " << c.waitFor);
        CLocalSignals signals(2);
        if (c.set) signals.Set(c.set);
        EXPECT_EQ(signals.Wait(c.waitFor, 0), c.answer);
        for (unsigned bit : {1u, 2u, 4u}) EXPECT_EQ(signals.IsSet(bit), (c.left & bit) != 0) << "bit " << bit;
    }
    CLocalSignals signals(2);
    signals.Set(1 | 2);
    signals.Reset(1);
    EXPECT_EQ(signals.Wait(1 | 2, 0), 2u);
}

TEST(LocalSignals, ASleeperIsWokenBySetAndALimitedWaitEndsEmptyHanded)
{
    CLocalSignals signals(1);
    struct Shared {
        CLocalSignals* signals;
        std::atomic<unsigned> got{0};
        static DWORD WINAPI sleep(void* p)
        {
            auto* s = static_cast<Shared*>(p);
            s->got = s->signals->Wait(1 | 4, INFINITE);
            return 0;
        }
    } shared{&signals};
    HANDLE sleeper = CreateThread(nullptr, 0, &Shared::sleep, &shared, 0, nullptr);
    Sleep(50);
    signals.Set(2);  // not one it waits for
    Sleep(50);
    EXPECT_EQ(shared.got.load(), 0u);
    signals.Set(4);
    EXPECT_EQ(WaitForSingleObject(sleeper, 5000), WAIT_OBJECT_0) << "the sleeper was not woken";
    EXPECT_EQ(shared.got.load(), 4u);
    CloseHandle(sleeper);
    EXPECT_EQ(signals.Wait(1, 30), 0u);
}

TEST(Schedule, AFiredAdviseHasSetItsEventWhenUnadviseReturns)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE later = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        CAMSchedule schedule(event);
        DWORD_PTR a = schedule.AddAdvisePacket(100, 0, first, FALSE);
        DWORD_PTR b = schedule.AddAdvisePacket(200, 0, second, FALSE);
        DWORD_PTR c = schedule.AddAdvisePacket(900, 0, later, FALSE);
        EXPECT_EQ(schedule.Advise(300), 900);
        for (DWORD_PTR fired : {a, b}) EXPECT_EQ(schedule.Unadvise(fired), S_FALSE);
        EXPECT_TRUE(signalled(first));
        EXPECT_TRUE(signalled(second));
        EXPECT_FALSE(signalled(later));
        EXPECT_EQ(schedule.GetAdviseCount(), 1u);
        EXPECT_EQ(schedule.Unadvise(c), S_OK);
        EXPECT_EQ(schedule.GetNextAdviseTime(), CAMSchedule::MAX_TIME);
    }
    for (HANDLE h : {event, first, second, later}) CloseHandle(h);
}

// A clock whose time moves by one step at each reading while it steps, and
// which asks its advise thread for a reading `interval` after the last one
// (or leaves the timing to the advises).
class SteppingClock final : public CBaseReferenceClock {
public:
    explicit SteppingClock(HRESULT* phr) : CBaseReferenceClock("Stepping", nullptr, phr) {}

    REFERENCE_TIME GetPrivateTime() override
    {
        CAutoLock hold(this);
        ++readings;
        if (stepping) time += 10000;
        return time;
    }
    REFERENCE_TIME NextReadingTime(REFERENCE_TIME now) override
    {
        return ownTiming ? now + interval : CAMSchedule::MAX_TIME;
    }

    std::atomic<int> readings{0};
    std::atomic<bool> stepping{false};
    std::atomic<bool> ownTiming{true};
    REFERENCE_TIME time = 1000000;
    REFERENCE_TIME interval = 20000;
};

struct ClockFixture {
    ClockFixture()
    {
        HRESULT hr = S_OK;
        clock = new SteppingClock(&hr);
        clock->NonDelegatingAddRef();
        EXPECT_EQ(hr, S_OK);
    }
    ~ClockFixture()
    {
        clock->NonDelegatingRelease();
        CloseHandle(event);
    }
    DWORD_PTR advise(REFERENCE_TIME at)
    {
        DWORD_PTR cookie = 0;
        EXPECT_EQ(clock->AdviseTime(0, at, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
        return cookie;
    }
    REFERENCE_TIME now()
    {
        REFERENCE_TIME t = 0;
        clock->GetTime(&t);
        return t;
    }
    SteppingClock* clock = nullptr;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

TEST(ReferenceClock, AClockThatMovesWhenReadIsReadByItsThreadUntilTheAdviseIsDue)
{
    ClockFixture f;
    f.clock->stepping = true;
    // Nobody else reads it: only the thread's own readings, 2 ms apart,
    // bring the time to the advise.
    f.advise(f.now() + 50000);
    EXPECT_EQ(WaitForSingleObject(f.event, 5000), WAIT_OBJECT_0);
    EXPECT_GE(f.clock->readings.load(), 5);
}

TEST(ReferenceClock, OnItsOwnTimingTheThreadIsWokenOnlyForAnAdviseDueAlready)
{
    ClockFixture f;
    f.clock->interval = 100000000;  // 10 s between its own readings
    // The first advise starts the thread on its timing.
    REFERENCE_TIME now = f.now();
    f.advise(now + 10000000);
    Sleep(100);
    int readings = f.clock->readings.load();
    // A later advise does not make it read...
    f.advise(now + 5000000);
    Sleep(100);
    EXPECT_EQ(f.clock->readings.load(), readings);
    EXPECT_FALSE(signalled(f.event));
    // ... one the time has reached fires at once.
    f.advise(now);
    EXPECT_EQ(WaitForSingleObject(f.event, 2000), WAIT_OBJECT_0);
}

TEST(ReferenceClock, LeftToTheAdvisesANewEarliestAdviseMakesTheThreadRead)
{
    ClockFixture f;
    f.clock->ownTiming = false;
    REFERENCE_TIME now = f.now();
    f.advise(now + 100000000);  // 10 s on: the thread waits for it
    Sleep(100);
    int readings = f.clock->readings.load();
    f.clock->stepping = true;
    f.advise(now + 30000);
    EXPECT_EQ(WaitForSingleObject(f.event, 2000), WAIT_OBJECT_0);
    EXPECT_GT(f.clock->readings.load(), readings);
}

}  // namespace
