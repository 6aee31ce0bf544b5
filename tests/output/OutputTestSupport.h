// Shared pieces of the output tests: the inner OutputDevice with COM and the
// module's stream lock ready, host callbacks, the WDM test device's record.
#pragma once

#include "fixtures/WdmRenderRecord.h"
#include "output/OutputDevice.h"

#include <korvel/Korvel.h>

#include <windows.h>
#include <atomic>
#include <cstdint>
#include <memory>

// Starts the module's shared state once (the stream lock), as loading the
// DLL does.
void startModuleState();

struct InnerDeviceDeleter {
    void operator()(KorvelOutputDevice* d) const { if (d) d->release(); }
};
using InnerDevice = std::unique_ptr<KorvelOutputDevice, InnerDeviceDeleter>;
// A new inner device with its catalogue filled.
InnerDevice newEnumeratedDevice();

struct OutputDeviceDeleter {
    void operator()(OutputDevice* d) const { if (d) d->release(); }
};

// Index of the first DirectSound entry / of the WDM test device; -1 if none.
int firstDirectSoundIndex(OutputDevice& device);
int testWdmIndex(OutputDevice& device);

// Writes the running frame counter of the recording tests and counts calls.
class CountingCallback : public AudioCallback {
public:
    void fillBlock(void* buffer, KorvelInt frames) override;
    std::atomic<long> calls{0};
    std::atomic<long> lastFrames{0};
    uint32_t next = 1;
};

// The WDM test device's shared record; reset() forgets what it holds.
class WdmRecordView {
public:
    WdmRecordView();
    ~WdmRecordView();
    WdmRenderRecord* operator->() const { return record; }
    bool valid() const { return record != nullptr; }
    void reset();

private:
    HANDLE mapping = nullptr;
    WdmRenderRecord* record = nullptr;
};

// Polls until done() or the time runs out; answers done().
template <class Done>
bool waitUntil(Done done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return done();
        Sleep(5);
    }
    return true;
}

// The graph of an open inner device, found by filter name.
bool graphHasFilter(IGraphBuilder* graph, const wchar_t* name);
