// What a host does around its AudioCallback: calls the device from inside
// fillBlock, is slow to fill while it closes, and swaps its callback while a
// fill is under way.
#include "tests/output/OutputTestSupport.h"

#include "output/StreamingSource.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

// A call that does not return within the limit has deadlocked: the process
// is ended with the reason, rather than left for the test run's time-out.
// The limit is far beyond any wait the module has.
class HangWatch {
public:
    HangWatch(const char* what, DWORD limitMs = 30000) : what(what), limit(limitMs)
    {
        done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, watch, this, 0, nullptr);
    }
    ~HangWatch()
    {
        SetEvent(done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(done);
    }

private:
    static DWORD WINAPI watch(void* self)
    {
        auto* w = static_cast<HangWatch*>(self);
        if (WaitForSingleObject(w->done, w->limit) == WAIT_OBJECT_0) return 0;
        std::fprintf(stderr, "FAILED: %s did not return within %lu ms: deadlock\n", w->what,
                     static_cast<unsigned long>(w->limit));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        return 1;
    }
    const char* what;
    DWORD limit;
    HANDLE done;
    HANDLE thread;
};

// Plays the counter and, in its fifth block, does what the case asks of
// the device on the device's own worker thread.
class CallingBackCallback : public CountingCallback {
public:
    explicit CallingBackCallback(std::function<KorvelInt()> action) : action(std::move(action)) {}
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        CountingCallback::fillBlock(buffer, frames);
        if (calls == 5) {
            answer = action();
            actionReturned = true;
        }
    }
    std::function<KorvelInt()> action;
    std::atomic<bool> actionReturned{false};
    std::atomic<KorvelInt> answer{-99};
};

// A host's device on the first DirectSound device of the test sink.
class HostCalls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(index, 0); }
    void TearDown() override { device->setAudioCallback(nullptr); }
    InnerDevice device = newEnumeratedDevice();
    const int index = firstDirectSoundIndex(*device);
};

// fillBlock must not call the device; a host that does is refused (the
// call answers 0 or does nothing) rather than left waiting for ever, and
// its own later calls work as usual.
TEST_F(HostCalls, DeviceCallsFromInsideFillBlockAreRefusedAndNeverWait)
{
    InnerDevice other = newEnumeratedDevice();
    const int wdm = testWdmIndex(*device);
    ASSERT_GE(wdm, 0);
    KorvelOutputDevice* d = device.get();
    KorvelOutputDevice* o = other.get();
    const struct Case {
        const char* name;
        std::function<KorvelInt()> action;
        KorvelInt answer;
    } cases[] = {
        {"close", [=] { d->close(); return 0; }, 0},
        {"open", [=] { return d->open(index); }, 0},
        {"setOutputBufferSize", [=] { d->setOutputBufferSize(2048); return d->outputBufferSize(); }, 768},
        {"release", [=] { d->release(); return 0; }, 0},
        {"the destructor slot", [=] { return d->scalarDeletingDestructor(1) == d ? 0 : 1; }, 0},
        {"close of another open device", [=] { o->close(); return 0; }, 0},
        {"open of another device", [=] { return o->open(index); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->setOutputBufferSize(768);
        ASSERT_EQ(o->open(wdm), 1);
        CallingBackCallback callback(c.action);
        d->setAudioCallback(&callback);
        {
            HangWatch watch(c.name);
            ASSERT_EQ(d->open(index), 1);
            ASSERT_TRUE(waitUntil([&] { return callback.actionReturned.load(); }, 20000));
            EXPECT_EQ(callback.answer, c.answer);
            // Refused: both devices still play.
            long calls = callback.calls;
            EXPECT_TRUE(waitUntil([&] { return callback.calls > calls + 5; }, 20000));
            EXPECT_NE(d->currentGraph(), nullptr);
            EXPECT_NE(o->currentGraph(), nullptr);
            EXPECT_EQ(d->currentIndex(), index);
            d->close();
            o->close();
        }
        d->setAudioCallback(nullptr);
    }
}

// A host that takes longer than a block to fill: close waits for the fill
// in progress and asks for no other, however slow each fill is. The fill
// in progress when close begins is held until close has said so to the
// source, so that no fill can slip in before close starts.
TEST_F(HostCalls, CloseAsksASlowHostForNothingMore)
{
    struct SlowCallback : public CountingCallback {
        void fillBlock(void* buffer, KorvelInt frames) override
        {
            if (heldOnce) ++entriesAfterHeld;
            Sleep(fillMs);
            CountingCallback::fillBlock(buffer, frames);
            if (calls == 6) {
                held = true;
                heldOnce = true;
                StreamingSource* source = owner->currentSource();
                for (int i = 0; i < 30000 && source && source->OutputPin()->askingHost(); ++i) Sleep(1);
            }
        }
        DWORD fillMs = 0;
        KorvelOutputDevice* owner = nullptr;
        std::atomic<bool> held{false};
        bool heldOnce = false;
        std::atomic<long> entriesAfterHeld{0};
    };
    // Just over a block (5.8 ms), and many blocks long.
    for (DWORD fillMs : {7u, 60u}) {
        SCOPED_TRACE(fillMs);
        SlowCallback callback;
        callback.fillMs = fillMs;
        callback.owner = device.get();
        device->setAudioCallback(&callback);
        ASSERT_EQ(device->open(index), 1);
        ASSERT_TRUE(waitUntil([&] { return callback.held.load(); }, 20000));
        DWORD start = GetTickCount();
        {
            HangWatch watch("close with a slow host");
            device->close();
        }
        DWORD took = GetTickCount() - start;
        long calls = callback.calls;
        EXPECT_EQ(callback.entriesAfterHeld, 0) << "asked for audio while closing";
        Sleep(3 * fillMs);
        EXPECT_EQ(callback.calls, calls) << "asked for audio after close returned";
        std::printf("close with %lu ms fills took %lu ms\n", static_cast<unsigned long>(fillMs),
                    static_cast<unsigned long>(took));
        device->setAudioCallback(nullptr);
    }
}

// A host deletes its old callback right after setAudioCallback: by then no
// fill may still be inside it. From inside its own fill, the call does not
// wait for itself.
TEST_F(HostCalls, SetAudioCallbackReturnsOnceTheOldCallbackIsLeft)
{
    struct LingeringCallback : public CountingCallback {
        void fillBlock(void* buffer, KorvelInt frames) override
        {
            inside = true;
            if (replacement && calls == 3) owner->setAudioCallback(replacement);
            Sleep(40);
            CountingCallback::fillBlock(buffer, frames);
            inside = false;
        }
        std::atomic<bool> inside{false};
        KorvelOutputDevice* owner = nullptr;
        AudioCallback* replacement = nullptr;
    };
    CountingCallback next;

    LingeringCallback old;
    device->setAudioCallback(&old);
    ASSERT_EQ(device->open(index), 1);
    {
        HangWatch watch("setAudioCallback during a fill");
        ASSERT_TRUE(waitUntil([&] { return old.inside.load(); }, 20000));
        device->setAudioCallback(&next);
        EXPECT_FALSE(old.inside) << "returned while the old callback was still filling";
        long calls = old.calls;
        EXPECT_TRUE(waitUntil([&] { return next.calls > 3; }, 20000));
        EXPECT_EQ(old.calls, calls);
    }

    LingeringCallback self;
    self.owner = device.get();
    self.replacement = &next;
    long before = next.calls;
    {
        HangWatch watch("setAudioCallback from inside fillBlock");
        device->setAudioCallback(&self);
        EXPECT_TRUE(waitUntil([&] { return next.calls > before + 3; }, 20000));
        EXPECT_EQ(self.calls, 4);
        device->close();
    }
}

}  // namespace
