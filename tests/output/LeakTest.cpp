// Opening and closing devices, and renegotiating a playing one, many times
// over leaves the process's handles, threads, descriptors and memory where
// they were.
#include "tests/output/OutputTestSupport.h"
#include "tests/support/ProcessUsage.h"

#include "support/ComPtr.h"

#include <gtest/gtest.h>
#include <dshow.h>

namespace {

// The platform's threads for a played stream (Wine's DirectSound mixer, the
// PulseAudio driver's loop and timer) end seconds after the stream closes,
// not with it, each with its handles and some four descriptors; on a busy
// machine a hundred of them were seen alive at once, unchanged for a second
// and more, before all went. So a count is taken once the threads are back
// to `threads` (no more than a reading before had), and then only when the
// handles and descriptors stand still for half a second (a thread that has
// just ended may still be closing what it held). A minute at most.
ProcessUsage quietUsage(DWORD threads)
{
    ProcessUsage last = processUsageNow();
    int still = 0;
    for (int i = 0; i < 600 && still < 5; ++i) {
        Sleep(100);
        ProcessUsage now = processUsageNow();
        bool same = now.handles == last.handles && now.threads == last.threads && now.descriptors == last.descriptors;
        still = now.threads <= threads && same ? still + 1 : 0;
        last = now;
    }
    return last;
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
    EXPECT_LE(long(after.threads) - long(before.threads), 0L)
        << before.threads << " threads before, " << after.threads << " after";
    EXPECT_LE(long(after.descriptors) - long(before.descriptors), 4L)
        << before.descriptors << " descriptors before, " << after.descriptors << " after";
    EXPECT_LE(double(after.committedBytes) - double(before.committedBytes), 4.0 * 1024 * 1024)
        << before.committedBytes << " bytes committed before, " << after.committedBytes << " after";
}

DWORD WINAPI waitForEvent(void* event)
{
    return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
}

// The counts must see what they are meant to: letting go of a handle, a
// thread and a descriptor lowers each. Read while they are held and again
// after, so that a platform thread of an earlier stream ending in between
// only widens the gap; nothing in this test starts one.
TEST(OutputLeaks, TheCountsSeeOneMoreOfEach)
{
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, waitForEvent, stop, 0, nullptr);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Wine gives the program a descriptor of its own for a file only once
    // it is read; until then the wineserver alone holds one.
    char head[2];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, head, sizeof head, &got, nullptr));
    ProcessUsage during = processUsageNow();
    ASSERT_GT(during.descriptors, 0u) << "the process's descriptors cannot be seen";
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(file);
    CloseHandle(stop);
    ProcessUsage after = processUsageNow();
    EXPECT_GE(during.handles, after.handles + 3);
    EXPECT_GE(during.threads, after.threads + 1);
    EXPECT_GE(during.descriptors, after.descriptors + 1);
}

// Two hundred cycles: the counts of a process of its own stand still
// between readings (to the descriptor), so an object left behind every
// cycle, or every tenth, shows well beyond the room given.
TEST(OutputLeaks, TwoHundredOpenCloseCyclesLeaveHandlesThreadsDescriptorsAndMemoryFlat)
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
    const int cycles = 200;
    double perGraph = platformHandlesPerGraph();
    ProcessUsage before = quietUsage(processUsageNow().threads);
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(device->open(i % 2 ? index : testWdmIndex(*device)), 1) << i;
        device->close();
    }
    expectFlat(before, quietUsage(before.threads), "open and close", cycles, perGraph);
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
    ProcessUsage before = quietUsage(processUsageNow().threads);
    for (int i = 0; i < 50; ++i) device->setOutputBufferSize(sizes[i % 4]);
    expectFlat(before, quietUsage(before.threads), "buffer size changes");
    long calls = callback.calls;
    EXPECT_TRUE(waitUntil([&] { return callback.calls > calls + 10; }, 2000)) << "not playing any more";
    device->close();
    device->setAudioCallback(nullptr);
}

}  // namespace
