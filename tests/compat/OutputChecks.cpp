// OutputDevice slots, as a host built by Microsoft's compiler calls them:
// every slot in turn, with an AudioCallback of the host's own, and
// destruction both through release and through the destructor slot.
#include "Host.h"

extern "C" {
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
}

namespace {

// The device calls this while the checks merely sleep and poll, so the fields are volatile. The
// object must stay alive for as long as the device holds it.
class HostCallback : public AudioCallback {
public:
    void fillBlock(void* buffer, int32 frames) override
    {
        short* out = static_cast<short*>(buffer);
        // Two 16-bit samples per frame: 256 frames mean 512 values to clear.
        for (int32 i = 0; i < 2 * frames; ++i) out[i] = 0;
        lastFrames = frames;
        // Raised last, so a waiter that sees the new count finds lastFrames already stored.
        calls = calls + 1;
    }
    volatile long calls = 0;
    volatile int32 lastFrames = 0;
};

// A text shorter than the prefix fails at its terminating zero, so nothing is read past its end.
bool startsWith(const char* text, const char* prefix)
{
    while (*prefix)
        if (*text++ != *prefix++) return false;
    return true;
}


}  // namespace

void checkOutput(ComponentFactory* factory)
{
    OutputDevice* device = factory->newOutputDevice();
    EXPECT_THAT(device != nullptr);
    if (!device) return;

    EXPECT_THAT(device->count() == 0);
    EXPECT_THAT(device->currentIndex() == -1);
    EXPECT_THAT(device->findByName("no such device") == -1);
    EXPECT_THAT(device->enumerate() == 1);
    const int32 n = device->count();
    EXPECT_THAT(n >= 2);
    int32 directSound = -1;
    int32 wdm = -1;
    for (int32 i = 0; i < n; ++i) {
        const char* name = device->deviceName(i);
        EXPECT_THAT(name != nullptr);
        if (!name) continue;
        // Devices may share a name, and the lookup may then answer an earlier index than i.
        EXPECT_THAT(device->findByName(name) <= i);
        if (startsWith(name, "WDM: ")) {
            if (wdm < 0) wdm = i;
        } else if (directSound < 0) {
            directSound = i;
        }
    }
    EXPECT_THAT(directSound >= 0);
    // Also fails when no WDM entry was found, since wdm is then still -1.
    EXPECT_THAT(wdm > directSound);
    EXPECT_THAT(sameText(device->deviceName(n), ""));
    EXPECT_THAT(sameText(device->deviceName(-2), ""));

    EXPECT_THAT(device->outputBufferSize() == 768);
    device->setOutputBufferSize(1024);
    EXPECT_THAT(device->outputBufferSize() == 1024);

    HostCallback callback;
    device->setAudioCallback(&callback);
    // n is one past the last device: open fails, yet currentIndex keeps the index asked for. With
    // -1 the first device is opened and reported as 0.
    EXPECT_THAT(device->open(n) == 0);
    EXPECT_THAT(device->currentIndex() == n);
    EXPECT_THAT(device->open(-1) == 1);
    EXPECT_THAT(device->currentIndex() == 0);
    EXPECT_THAT(waitForCount(callback.calls, 20));
    // Matches the size set above: 256 frames * 2 channels * 2 bytes = 1024.
    EXPECT_THAT(callback.lastFrames == 256);
    // Renegotiated while playing; the host's audio keeps coming.
    device->setOutputBufferSize(768);
    EXPECT_THAT(device->outputBufferSize() == 768);
    // Counted from after the size change, so blocks played before it cannot satisfy the wait.
    long calls = callback.calls;
    EXPECT_THAT(waitForCount(callback.calls, calls + 20));
    device->close();
    // Closing a device that is already closed must do no harm.
    device->close();
    // Read after close; a single late block during the sleep would break the equality.
    calls = callback.calls;
    Sleep(50);
    EXPECT_THAT(callback.calls == calls);

    if (wdm >= 0) {
        EXPECT_THAT(device->open(wdm) == 1);
        EXPECT_THAT(device->currentIndex() == wdm);
        // The first argument is a reference that keeps changing, the second a value taken once, so
        // this waits for about ten further calls.
        EXPECT_THAT(waitForCount(callback.calls, callback.calls + 10));
    }
    // callback lives on this function's stack, so the device lets go of it before the release.
    device->setAudioCallback(nullptr);
    // Released open: the device closes itself.
    device->release();

    // The destructor slot, as a Microsoft-built host's delete calls it.
    OutputDevice* other = factory->newOutputDevice();
    EXPECT_THAT(other != nullptr);
    if (other) {
        EXPECT_THAT(other->enumerate() == 1);
        // Opened without a callback and still open when deleted, so the destructor has to cope
        // with both.
        EXPECT_THAT(other->open(-1) == 1);
        delete other;
    }
}
