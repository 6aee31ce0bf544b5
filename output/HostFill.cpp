#include "output/HostFill.h"

#include "module/ModuleSettings.h"
#include "output/RingArithmetic.h"
#include "support/UniqueHandle.h"

#include <windows.h>
#include <cstring>

namespace hostFill {

namespace {

// Odd while a fill runs. Fills are one at a time, so one count serves.
std::atomic<unsigned> fillSerial{0};
// The thread of the fill in progress; 0 between fills.
std::atomic<DWORD> fillingThread{0};

}  // namespace

void fill(void* data, KorvelInt frames, const std::atomic<bool>& asking) noexcept
{
    const SectionLock hold = enterSection(streamLock());

    fillingThread.store(GetCurrentThreadId());
    // Counted before the callback and the flag are read: see the header.
    fillSerial.fetch_add(1);
    AudioCallback* callback = asking.load() ? moduleSettings().audioCallback.load() : nullptr;
    bool filled = false;
    if (callback) {
        try {
            callback->fillBlock(data, frames);
            filled = true;
        } catch (...) {
            // A host that throws gets silence for that block.
        }
    }
    fillSerial.fetch_add(1);
    fillingThread.store(0);
    if (!filled) std::memset(data, 0, size_t(frames) * ring::bytesPerFrame);
}

bool insideFill() noexcept
{
    return fillingThread.load() == GetCurrentThreadId();
}

void waitForFillInProgress() noexcept
{
    if (insideFill()) return;
    unsigned serial = fillSerial.load();
    if ((serial & 1u) == 0) return;
    while (fillSerial.load() == serial) Sleep(1);
}

void setCallback(AudioCallback* callback) noexcept
{
    moduleSettings().audioCallback.store(callback);
    waitForFillInProgress();
}

}  // namespace hostFill
