// Opening and closing devices, and renegotiating a playing one, many times
// over leaves the process's handles and memory where they were.
#include "tests/output/OutputTestSupport.h"

#include <gtest/gtest.h>
#include <psapi.h>

namespace {

struct Usage {
    DWORD handles;
    SIZE_T privateBytes;
};

Usage usageNow()
{
    Usage usage = {};
    GetProcessHandleCount(GetCurrentProcess(), &usage.handles);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    usage.privateBytes = counters.PrivateUsage;
    return usage;
}

void expectFlat(const Usage& before, const Usage& after, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_LE(long(after.handles) - long(before.handles), 8L)
        << before.handles << " handles before, " << after.handles << " after";
    EXPECT_LE(double(after.privateBytes) - double(before.privateBytes), 4.0 * 1024 * 1024)
        << before.privateBytes << " bytes before, " << after.privateBytes << " after";
}

TEST(OutputLeaks, TwoHundredOpenCloseCyclesLeaveHandlesAndMemoryFlat)
{
    InnerDevice device = newEnumeratedDevice();
    int index = firstDirectSoundIndex(*device);
    ASSERT_GE(index, 0);
    CountingCallback callback;
    device->setAudioCallback(&callback);
    // The platform's own first-use allocations come before the measurement.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(device->open(index), 1);
        device->close();
    }
    Usage before = usageNow();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(device->open(i % 2 ? index : testWdmIndex(*device)), 1) << i;
        device->close();
    }
    expectFlat(before, usageNow(), "open and close");
    device->setAudioCallback(nullptr);
}

TEST(OutputLeaks, FiftyBufferSizeChangesWhilePlayingLeaveHandlesAndMemoryFlat)
{
    InnerDevice device = newEnumeratedDevice();
    CountingCallback callback;
    device->setAudioCallback(&callback);
    ASSERT_EQ(device->open(firstDirectSoundIndex(*device)), 1);
    const KorvelInt sizes[] = {512, 1024, 2048, 768};
    for (int i = 0; i < 8; ++i) device->setOutputBufferSize(sizes[i % 4]);
    Usage before = usageNow();
    for (int i = 0; i < 50; ++i) device->setOutputBufferSize(sizes[i % 4]);
    expectFlat(before, usageNow(), "buffer size changes");
    long calls = callback.calls;
    EXPECT_TRUE(waitUntil([&] { return callback.calls > calls + 10; }, 2000)) << "not playing any more";
    device->close();
    device->setAudioCallback(nullptr);
}

}  // namespace
