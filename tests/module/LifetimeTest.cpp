// The module's resources belong to the host's live objects: while any
// lives they stay, when the last goes the module is as it was just loaded,
// and a FreeLibrary then unmaps it. Through the loaded DLL.
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <string>
#include <memory>

namespace {

using EnumeratorPtr = std::unique_ptr<PluginEnumerator, EnumeratorDeleter>;
using FactoryPtr = std::unique_ptr<ComponentFactory, FactoryDeleter>;

struct DeviceRelease {
    void operator()(OutputDevice* d) const { if (d) d->release(); }
};
using DevicePtr = std::unique_ptr<OutputDevice, DeviceRelease>;

class CountingCallback : public AudioCallback {
public:
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        std::memset(buffer, 0, size_t(frames) * 4);
        ++calls;
    }
    std::atomic<long> calls{0};
};

int findEntry(PluginEnumerator& e, const char* name)
{
    for (KorvelInt i = 0; i < e.count(); ++i)
        if (std::string(e.entryName(i)) == name) return int(i);
    return -1;
}

bool waitForCalls(const CountingCallback& callback, long calls)
{
    for (int i = 0; i < 400 && callback.calls < calls; ++i) Sleep(5);
    return callback.calls >= calls;
}

// Kept mapped by a reference of the test's own, the module starts afresh
// with the next object once the last one has gone: no sink, callback,
// buffer size or graph of before.
TEST(ModuleLifetime, TheLastObjectToGoPutsTheModuleBackAsItWasLoaded)
{
    HMODULE extra = LoadLibraryA("Korvel.dll");
    ASSERT_NE(extra, nullptr);
    LoadedModule korvel;
    RecordingLogSink oldSink;
    CountingCallback oldCallback;
    {
        FactoryPtr factory(korvel.newFactory());
        EnumeratorPtr filters(factory->newFilterEnumerator());
        filters->setLogSink(&oldSink);
        ASSERT_EQ(filters->enumerate(44100, 128), 1);
        DevicePtr device(factory->newOutputDevice());
        device->setOutputBufferSize(2048);
        device->setAudioCallback(&oldCallback);
    }
    const size_t lines = oldSink.lines.size();
    ASSERT_EQ(lines, 2u);

    FactoryPtr factory(korvel.newFactory());
    EnumeratorPtr filters(factory->newFilterEnumerator());
    ASSERT_EQ(filters->enumerate(44100, 256), 1);
    EXPECT_EQ(oldSink.lines.size(), lines) << "a sink of before was called";
    DevicePtr device(factory->newOutputDevice());
    EXPECT_EQ(device->outputBufferSize(), 768);
    device->enumerate();
    ASSERT_EQ(device->open(-1), 1);
    Sleep(100);
    EXPECT_EQ(oldCallback.calls, 0) << "a callback of before was called";
    device->close();
    device.reset();
    filters.reset();
    factory.reset();
    FreeLibrary(extra);
}

// Any one live object holds the module's graph: a plug-in made while only
// it and a DMO enumerator live still joins the graph the filter enumerator
// made before it went.
TEST(ModuleLifetime, AnyLiveObjectKeepsTheModuleGraph)
{
    LoadedModule korvel;
    FactoryPtr factory(korvel.newFactory());
    EnumeratorPtr dmos(factory->newDmoEnumerator());
    {
        EnumeratorPtr filters(factory->newFilterEnumerator());
        ASSERT_EQ(filters->enumerate(44100, 256), 1);
    }
    factory.reset();
    ASSERT_EQ(dmos->enumerate(44100, 256), 1);
    int index = findEntry(*dmos, "Korvel Test Parameters");
    ASSERT_GE(index, 0);
    std::unique_ptr<PluginBase, PluginDeleter> plugin(dmos->createPlugin(uint32_t(index)));
    EXPECT_NE(plugin, nullptr);
}

// What used to pin the module: a filter enumeration (it makes the module's
// graph), a hosted plug-in, a device that played. Once all of it has been
// released, FreeLibrary unmaps the module and a new load starts afresh.
TEST(ModuleLifetime, FreeLibraryUnmapsTheModuleOnceItsObjectsAreGone)
{
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        HMODULE module = LoadLibraryA("Korvel.dll");
        ASSERT_NE(module, nullptr);
        auto get = reinterpret_cast<GetQelFactoryFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GetQelFactory")));
        ASSERT_NE(get, nullptr);
        {
            FactoryPtr factory(get());
            EnumeratorPtr filters(factory->newFilterEnumerator());
            ASSERT_EQ(filters->enumerate(44100, 256), 1);
            int index = findEntry(*filters, "Korvel Test Float Stereo");
            ASSERT_GE(index, 0);
            std::unique_ptr<PluginBase, PluginDeleter> plugin(filters->createPlugin(uint32_t(index)));
            ASSERT_NE(plugin, nullptr);
            CountingCallback callback;
            DevicePtr device(factory->newOutputDevice());
            device->enumerate();
            device->setAudioCallback(&callback);
            ASSERT_EQ(device->open(-1), 1);
            EXPECT_TRUE(waitForCalls(callback, 5));
            device->setAudioCallback(nullptr);
        }
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(GetModuleHandleA("Korvel.dll"), nullptr) << "the module stayed mapped";
    }
}

}  // namespace
