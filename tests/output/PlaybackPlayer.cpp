// The player of the recording tests: a host that loads Korvel.dll, opens an
// output device and plays a running frame counter for a while, so that the
// recording of the sink can show every frame arrived, in order.
//   output_player play SECONDS [--buffer FRAMES] [--device NAME]
//   output_player resize SECONDS   (changes the buffer size while playing)
//   output_player stall SECONDS [--stall-ms MS]  (the host is late once,
//                                  by 150 ms unless told otherwise)
// --inner plays through the module's inner classes instead of the DLL and
// reports how often the renderer saw its cursor overtake it (underruns).
#include "tests/support/TestHost.h"

#include "module/ModuleApp.h"
#include "output/DirectSoundRenderer.h"
#include "output/OutputDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Frame n (from 1): left = low 14 bits + 1, right = next 14 bits + 1, so no
// frame of the pattern is silence.
class FrameCounter : public AudioCallback {
public:
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        int16_t* out = static_cast<int16_t*>(buffer);
        for (KorvelInt i = 0; i < frames; ++i) {
            uint32_t n = next++;
            out[2 * i] = int16_t((n & 0x3FFF) + 1);
            out[2 * i + 1] = int16_t(((n >> 14) & 0x3FFF) + 1);
        }
        calls++;
        // Late once, half way through the run: an underrun.
        if (stallAtCall && calls == stallAtCall) Sleep(stallMs);
    }
    long stallAtCall = 0;
    DWORD stallMs = 150;
    volatile uint32_t next = 1;
    volatile long calls = 0;
};

int fail(const char* what)
{
    std::fprintf(stderr, "player: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return fail("usage: output_player play|resize SECONDS [--buffer FRAMES] [--device NAME]");
    const char* mode = argv[1];
    double seconds = std::atof(argv[2]);
    int buffer = 0;
    int stallMs = 150;
    const char* deviceName = nullptr;
    bool inner = false;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--inner")) inner = true;
        if (i + 1 >= argc) break;
        if (!std::strcmp(argv[i], "--buffer")) buffer = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--stall-ms")) stallMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--device")) deviceName = argv[++i];
    }

    LoadedModule korvel;
    OutputDevice* device = nullptr;
    KorvelOutputDevice* innerDevice = nullptr;
    if (inner) {
        ModuleApp::initInstance();
        device = innerDevice = new KorvelOutputDevice();
    } else {
        if (!korvel.loaded()) return fail("Korvel.dll not loaded");
        ComponentFactory* factory = korvel.newFactory();
        if (!factory) return fail("no factory");
        device = factory->newOutputDevice();
        factory->release();
    }
    if (!device) return fail("no output device");

    device->enumerate();
    for (int i = 0; i < device->count(); ++i) std::printf("device %d: %s\n", i, device->deviceName(i));
    int index = deviceName ? device->findByName(deviceName) : -1;
    if (deviceName && index < 0) return fail("device not found");
    if (buffer) device->setOutputBufferSize(buffer);

    FrameCounter counter;
    if (!std::strcmp(mode, "stall")) counter.stallAtCall = long(seconds * 172 / 2);
    counter.stallMs = DWORD(stallMs);
    device->setAudioCallback(&counter);
    if (!device->open(index)) return fail("open failed");
    std::printf("playing on %s, buffer %d frames\n", device->deviceName(device->currentIndex()),
                int(device->outputBufferSize()));
    std::fflush(stdout);

    DWORD total = DWORD(seconds * 1000);
    if (!std::strcmp(mode, "resize")) {
        const int sizes[] = {2048, 512, 768};
        DWORD step = total / 4;
        for (int size : sizes) {
            Sleep(step);
            device->setOutputBufferSize(size);
            std::printf("buffer now %d frames, %lu frames filled\n", int(device->outputBufferSize()),
                        (unsigned long)counter.next);
            std::fflush(stdout);
        }
        Sleep(total - 3 * step);
    } else {
        Sleep(total);
    }
    std::printf("%lu blocks filled, %lu frames\n", (unsigned long)counter.calls, (unsigned long)counter.next - 1);
    if (innerDevice) {
        auto* renderer = static_cast<DirectSoundRenderer*>(innerDevice->currentRenderer());
        if (renderer) std::printf("renderer underruns: %u\n", renderer->ringState().underruns);
    }
    device->close();
    device->setAudioCallback(nullptr);
    device->release();
    return 0;
}
