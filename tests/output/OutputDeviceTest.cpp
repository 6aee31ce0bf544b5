// The OutputDevice as a host sees it (through the loaded DLL), and its
// catalogue and graph as the inner classes hold them.
#include "tests/output/OutputTestSupport.h"
#include "tests/support/TestHost.h"

#include "output/DirectSoundRenderer.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class HostOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(korvel.loaded());
        factory = korvel.newFactory();
        ASSERT_NE(factory, nullptr);
        device.reset(factory->newOutputDevice());
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device) device->setAudioCallback(nullptr);
        device.reset();
        if (factory) factory->release();
    }

    LoadedModule korvel;
    ComponentFactory* factory = nullptr;
    std::unique_ptr<OutputDevice, OutputDeviceDeleter> device;
};

TEST_F(HostOutputTest, BeforeTheFirstEnumerateTheListIsEmpty)
{
    EXPECT_EQ(device->count(), 0);
    EXPECT_EQ(device->findByName("PulseAudio"), -1);
    EXPECT_EQ(device->findByName(""), -1);
    EXPECT_STREQ(device->deviceName(0), "");
    EXPECT_EQ(device->currentIndex(), -1);
    // On an empty list nothing opens, and the index is still the one given.
    EXPECT_EQ(device->open(-1), 0);
    EXPECT_EQ(device->currentIndex(), -1);
    EXPECT_EQ(device->open(0), 0);
    EXPECT_EQ(device->currentIndex(), 0);
}

TEST_F(HostOutputTest, EnumerateListsDirectSoundThenWdmDevicesAndTwiceGivesTheSameList)
{
    EXPECT_EQ(device->enumerate(), 1);
    int count = device->count();
    ASSERT_GT(count, 1);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(device->deviceName(i));
    EXPECT_EQ(device->enumerate(), 1);
    ASSERT_EQ(device->count(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(names[size_t(i)], device->deviceName(i)) << i;

    // DirectSound devices first, then the WDM ones.
    bool seenWdm = false;
    for (const std::string& name : names) {
        bool wdm = name.compare(0, 5, "WDM: ") == 0;
        EXPECT_FALSE(seenWdm && !wdm) << name << " after a WDM device";
        seenWdm = seenWdm || wdm;
    }
    EXPECT_GE(testWdmIndex(*device), 0);
    EXPECT_GE(firstDirectSoundIndex(*device), 0);
}

TEST_F(HostOutputTest, FindByNameIsExact)
{
    device->enumerate();
    int wdm = testWdmIndex(*device);
    ASSERT_GE(wdm, 0);
    std::string name = device->deviceName(wdm);
    EXPECT_EQ(device->findByName(name.c_str()), wdm);
    std::string upper = name;
    for (char& c : upper) c = char(toupper(c));
    EXPECT_EQ(device->findByName(upper.c_str()), -1);
    EXPECT_EQ(device->findByName(name.substr(0, name.size() - 1).c_str()), -1);
    EXPECT_EQ(device->findByName((name + " ").c_str()), -1);
}

TEST_F(HostOutputTest, IndicesOutsideTheListAreRefused)
{
    device->enumerate();
    int count = device->count();
    ASSERT_GT(count, 0);
    const struct {
        const char* name;
        KorvelInt index;
    } outside[] = {{"count", count}, {"past count", count + 5}, {"-2", -2}, {"very negative", -1000000}};
    for (const auto& c : outside) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(device->deviceName(c.index), "");
        EXPECT_EQ(device->open(c.index), 0);
        // The index given to the last open, also when it failed.
        EXPECT_EQ(device->currentIndex(), c.index);
    }
}

TEST_F(HostOutputTest, OpenMinusOneOpensTheFirstDeviceAndCloseTwiceIsHarmless)
{
    device->close();  // never opened
    device->enumerate();
    CountingCallback callback;
    device->setAudioCallback(&callback);
    ASSERT_EQ(device->open(-1), 1);
    EXPECT_EQ(device->currentIndex(), 0);
    EXPECT_TRUE(waitUntil([&] { return callback.calls > 10; }, 3000));
    EXPECT_EQ(callback.lastFrames, 256);
    device->close();
    EXPECT_EQ(device->currentIndex(), 0);
    device->close();
    long calls = callback.calls;
    Sleep(50);
    EXPECT_EQ(callback.calls, calls) << "closed, yet still asked for audio";
}

TEST_F(HostOutputTest, OutputBufferSizeIsModuleWideAndNeverBelow256)
{
    EXPECT_EQ(device->outputBufferSize(), 768);
    device->setOutputBufferSize(0);
    EXPECT_EQ(device->outputBufferSize(), 256);
    device->setOutputBufferSize(100);  // below 256 while 256: stays 256
    EXPECT_EQ(device->outputBufferSize(), 256);
    std::unique_ptr<OutputDevice, OutputDeviceDeleter> other(factory->newOutputDevice());
    device->setOutputBufferSize(1000);
    EXPECT_EQ(other->outputBufferSize(), 1000);
    other->setOutputBufferSize(768);
    EXPECT_EQ(device->outputBufferSize(), 768);
}

TEST_F(HostOutputTest, TheLastSetAudioCallbackOnAnyDeviceFeedsEveryOpenDevice)
{
    device->enumerate();
    CountingCallback first, second;
    device->setAudioCallback(&first);
    ASSERT_EQ(device->open(firstDirectSoundIndex(*device)), 1);
    ASSERT_TRUE(waitUntil([&] { return first.calls > 5; }, 3000));
    std::unique_ptr<OutputDevice, OutputDeviceDeleter> other(factory->newOutputDevice());
    other->setAudioCallback(&second);
    long before = first.calls;
    EXPECT_TRUE(waitUntil([&] { return second.calls > 5; }, 3000));
    Sleep(30);
    long after = first.calls;
    Sleep(60);
    EXPECT_EQ(first.calls, after);
    EXPECT_LE(after - before, 3);
    device->close();
    other->setAudioCallback(nullptr);
}

// ---- Inner view: the catalogue records and the graph ----------------------

TEST(OutputCatalogue, EntriesCarryWhatTheirKindNeeds)
{
    InnerDevice device = newEnumeratedDevice();
    ASSERT_FALSE(device->entries().empty());
    int wdmEntries = 0;
    for (const OutputDeviceEntry& entry : device->entries()) {
        SCOPED_TRACE(entry.name.c_str());
        if (entry.isWdm) {
            ++wdmEntries;
            EXPECT_EQ(std::strncmp(entry.name, "WDM: ", 5), 0);
            EXPECT_TRUE(entry.moniker);
        } else {
            // The primary sound driver (null GUID) is never listed.
            EXPECT_NE(entry.deviceGuid, GUID_NULL);
            EXPECT_FALSE(entry.moniker);
        }
    }
    EXPECT_GE(wdmEntries, 1);
}

TEST(OutputGraph, HoldsTheSourceAndTheRendererByTheirNames)
{
    InnerDevice device = newEnumeratedDevice();
    int directSound = firstDirectSoundIndex(*device);
    ASSERT_GE(directSound, 0);
    ASSERT_EQ(device->open(directSound), 1);
    EXPECT_TRUE(graphHasFilter(device->currentGraph(), L"TamStreamer"));
    EXPECT_TRUE(graphHasFilter(device->currentGraph(), L"Tam DSound Renderer"));
    // The renderer is the final audio filter.
    EXPECT_EQ(device->currentFinalAudioFilter(), device->currentRenderer());

    // A second open takes the first graph down before building its own.
    int wdm = testWdmIndex(*device);
    ASSERT_GE(wdm, 0);
    ASSERT_EQ(device->open(wdm), 1);
    EXPECT_TRUE(graphHasFilter(device->currentGraph(), L"TamStreamer"));
    EXPECT_FALSE(graphHasFilter(device->currentGraph(), L"Tam DSound Renderer"));
    std::wstring wdmName = L"WDM: ";
    wdmName += KORVEL_WDM_DEVICE_NAME;
    EXPECT_TRUE(graphHasFilter(device->currentGraph(), wdmName.c_str()));
    EXPECT_EQ(device->currentRenderer(), nullptr);
    EXPECT_NE(device->currentFinalAudioFilter(), nullptr);

    device->close();
    EXPECT_EQ(device->currentGraph(), nullptr);
    EXPECT_EQ(device->currentSource(), nullptr);
    EXPECT_EQ(device->currentFinalAudioFilter(), nullptr);
}

TEST(OutputGraph, SetOutputBufferSizeWithTheCurrentValueDoesNothing)
{
    InnerDevice device = newEnumeratedDevice();
    device->setOutputBufferSize(768);
    ASSERT_EQ(device->open(testWdmIndex(*device)), 1);
    WdmRecordView record;
    ASSERT_TRUE(waitUntil([&] { return record->runs >= 1; }, 2000));
    LONG runs = record->runs;
    device->setOutputBufferSize(768);
    EXPECT_EQ(record->runs, runs);
    device->close();
}

// Runs every player's run() on a host thread of its own, all at once, and
// waits for them all.
template <class Player>
void runAtOnce(std::vector<Player>& players)
{
    std::vector<HANDLE> threads;
    for (Player& p : players) threads.push_back(CreateThread(nullptr, 0, Player::run, &p, 0, nullptr));
    for (HANDLE t : threads) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(WaitForSingleObject(t, 180000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
}

// Eight host threads, each with a device of its own on the one DirectSound
// device: all eight play at once (each ring is written while the others
// are), and each closes and goes on its own thread.
struct PlayingThread {
    std::atomic<int>* opened;
    std::atomic<int>* checked;
    int threads;
    bool opensAndPlays = false;
    int ringWrites = 0;

    static DWORD WINAPI run(void* self)
    {
        static_cast<PlayingThread*>(self)->play();
        return 0;
    }
    void play()
    {
        InnerDevice device = newEnumeratedDevice();
        int index = firstDirectSoundIndex(*device);
        if (index >= 0 && device->open(index) == 1) {
            ++*opened;
            // Counted once every device is open, so that they play together.
            waitUntil([&] { return opened->load() == threads; }, 60000);
            auto* renderer = static_cast<DirectSoundRenderer*>(device->currentRenderer());
            int32_t offset = renderer ? renderer->ringState().writeOffset : 0;
            waitUntil([&] {
                int32_t now = renderer ? renderer->ringState().writeOffset : offset;
                if (now != offset) ++ringWrites;
                offset = now;
                return ringWrites >= 20;
            }, 60000);
            opensAndPlays = true;
        }
        ++*checked;
        waitUntil([&] { return checked->load() == threads; }, 60000);
        device->close();
    }
};

TEST(OutputThreads, EightHostThreadsEachPlayADeviceAtOnce)
{
    startModuleState();
    CountingCallback callback;
    InnerDevice settings = newEnumeratedDevice();
    settings->setOutputBufferSize(768);
    settings->setAudioCallback(&callback);
    constexpr int threadCount = 8;
    std::atomic<int> opened{0}, checked{0};
    std::vector<PlayingThread> players(threadCount, PlayingThread{&opened, &checked, threadCount});
    runAtOnce(players);
    for (int i = 0; i < threadCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(players[size_t(i)].opensAndPlays);
        EXPECT_GE(players[size_t(i)].ringWrites, 20);
    }
    EXPECT_EQ(opened.load(), threadCount);
    settings->setAudioCallback(nullptr);
}

// Host threads at once, each opening and closing a device of its own
// (DirectSound and WDM in turn) and releasing it before the thread ends:
// two rounds of eight. Every open must succeed and nothing may fault
// while one thread's renderer makes its buffers as another lets go of its
// DirectSound object on the same device.
struct CyclingThread {
    ComponentFactory* factory = nullptr;
    int cycles = 0;
    int opened = 0;

    static DWORD WINAPI run(void* self)
    {
        static_cast<CyclingThread*>(self)->cycle();
        return 0;
    }
    void cycle()
    {
        std::unique_ptr<OutputDevice, OutputDeviceDeleter> device(factory->newOutputDevice());
        if (!device) return;
        device->enumerate();
        int index = firstDirectSoundIndex(*device);
        int wdm = testWdmIndex(*device);
        for (int i = 0; i < cycles; ++i) {
            if (device->open(i % 2 ? index : wdm) == 1) ++opened;
            device->close();
        }
    }
};

TEST_F(HostOutputTest, HostThreadsOpenAndCloseDevicesOfTheirOwnAtOnce)
{
    CountingCallback callback;
    device->setAudioCallback(&callback);
    constexpr int rounds = 2, threadCount = 8, cycles = 15;
    for (int round = 0; round < rounds; ++round) {
        std::vector<CyclingThread> players(threadCount, CyclingThread{factory, cycles});
        runAtOnce(players);
        for (const CyclingThread& p : players) EXPECT_EQ(p.opened, cycles) << "round " << round;
    }
}

}  // namespace
