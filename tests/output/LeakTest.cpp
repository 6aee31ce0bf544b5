// Opening and closing devices, and renegotiating a playing one, many times
// over leaves the process's handles, threads, descriptors and memory where
// they were.
#include "tests/output/OutputTestSupport.h"
#include "tests/support/ProcessUsage.h"

#include "support/ComPtr.h"

#include <gtest/gtest.h>
#include <dshow.h>

namespace {

// The platform's threads for a played stream (Wine's mixer and sound
// server threads) end a few seconds after the stream, not with it: the
// counts are taken once the threads are back where they were, or after
// half a minute at most.
ProcessUsage settledUsage(const ProcessUsage& before)
{
    ProcessUsage now = processUsageNow();
    for (int i = 0; i < 300 && now.threads > before.threads + 2; ++i) {
        Sleep(100);
        now = processUsageNow();
    }
    return now;
}

// What creating and releasing one filter graph manager leaves behind in
// this process by itself (Wine 8: one event handle; Windows: nothing).
double platformHandlesPerGraph()
{
    const int graphs = 100;
    DWORD before = handleCount();
    for (int i = 0; i < graphs; ++i) {
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid());
    }
    return double(long(handleCount()) - long(before)) / graphs;
}

// `graphs` is how many filter graphs were made and released in between:
// the handles the platform leaves per graph are its own.
void expectFlat(const ProcessUsage& before, const ProcessUsage& after, const char* what, int graphs = 0,
                double platformPerGraph = 0)
{
    SCOPED_TRACE(what);
    // A little room for the platform's thread pool and caches, far below
    // what one object left per cycle would add.
    long platform = long(graphs * platformPerGraph + 0.5);
    EXPECT_LE(long(after.handles) - long(before.handles), 8L + platform)
        << before.handles << " handles before, " << after.handles << " after, " << platform
        << " of them the platform's own filter graphs'";
    EXPECT_LE(long(after.threads) - long(before.threads), 2L)
        << before.threads << " threads before, " << after.threads << " after";
    EXPECT_LE(long(after.descriptors) - long(before.descriptors), 32L)
        << before.descriptors << " descriptors before, " << after.descriptors << " after";
    EXPECT_LE(double(after.committedBytes) - double(before.committedBytes), 4.0 * 1024 * 1024)
        << before.committedBytes << " bytes committed before, " << after.committedBytes << " after";
}

DWORD WINAPI waitForEvent(void* event)
{
    return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
}

// The counts must see what they are meant to: a handle, a thread and a
// descriptor more while one of each is held.
TEST(OutputLeaks, TheCountsSeeOneMoreOfEach)
{
    ProcessUsage before = processUsageNow();
    ASSERT_GT(before.handles, 0u);
    ASSERT_GT(before.threads, 0u);
    ASSERT_GT(before.descriptors, 0u) << "the process's descriptors cannot be seen";
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, waitForEvent, stop, 0, nullptr);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ProcessUsage during = processUsageNow();
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(file);
    CloseHandle(stop);
    EXPECT_GE(during.handles, before.handles + 3);
    EXPECT_GE(during.threads, before.threads + 1);
    EXPECT_GE(during.descriptors, before.descriptors + 1);
}

TEST(OutputLeaks, SixHundredOpenCloseCyclesLeaveHandlesThreadsDescriptorsAndMemoryFlat)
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
    const int cycles = 600;
    double perGraph = platformHandlesPerGraph();
    ProcessUsage before = processUsageNow();
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(device->open(i % 2 ? index : testWdmIndex(*device)), 1) << i;
        device->close();
    }
    expectFlat(before, settledUsage(before), "open and close", cycles, perGraph);
    device->setAudioCallback(nullptr);
}

TEST(OutputLeaks, FiftyBufferSizeChangesWhilePlayingLeaveHandlesThreadsDescriptorsAndMemoryFlat)
{
    InnerDevice device = newEnumeratedDevice();
    CountingCallback callback;
    device->setAudioCallback(&callback);
    ASSERT_EQ(device->open(firstDirectSoundIndex(*device)), 1);
    const KorvelInt sizes[] = {512, 1024, 2048, 768};
    for (int i = 0; i < 8; ++i) device->setOutputBufferSize(sizes[i % 4]);
    ProcessUsage before = processUsageNow();
    for (int i = 0; i < 50; ++i) device->setOutputBufferSize(sizes[i % 4]);
    expectFlat(before, settledUsage(before), "buffer size changes");
    long calls = callback.calls;
    EXPECT_TRUE(waitUntil([&] { return callback.calls > calls + 10; }, 2000)) << "not playing any more";
    device->close();
    device->setAudioCallback(nullptr);
}

}  // namespace
