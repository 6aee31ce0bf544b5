/*
 * Moves a stored time forward by at most one tick per reading and tells the base class when to
 * read again. The methods that touch the time or the renderer pointer take the clock's own lock,
 * so a renderer cannot detach in the middle of a reading.
 */
#include "output/RendererClock.h"

#include "output/DirectSoundRenderer.h"
#include "output/RingArithmetic.h"

RendererClock::RendererClock(HRESULT* phr) noexcept : CBaseReferenceClock("Clock", nullptr, phr, nullptr) {}

RendererClock::~RendererClock() = default;

REFERENCE_TIME RendererClock::GetPrivateTime()
{
    CAutoLock hold(this);
    if (!renderer || renderer->State() != State_Running) return clockTime;
    if (renderer->renderedSinceTick() == 1) {
        int32_t budget = 0;
        renderer->updatePlayPosition(&budget);
        int32_t chunk = renderer->chunkBytes();
        if (budget >= chunk) {
            // A 1024-byte chunk at 176400 bytes per second gives 58049 + 1 = 58050 units, the
            // spacing of the source's sample start times.
            clockTime += ring::tickLength(uint32_t(chunk), renderer->waveFormat().nAvgBytesPerSec);
            // Cleared only with a tick: while the ring has no room the mark stays, and a later
            // reading tries again.
            renderer->clearRenderedSinceTick();
        }
    } else {
        // The next sample has not come: the readings go on while the host
        // is late, and keep the ring free of old audio meanwhile.
        renderer->silenceWhileStarved();
    }
    return clockTime;
}

REFERENCE_TIME RendererClock::NextReadingTime(REFERENCE_TIME now)
{
    CAutoLock hold(this);
    if (!renderer || renderer->State() != State_Running) return CAMSchedule::MAX_TIME;
    return now + renderer->nextReadingWait();
}

void RendererClock::setTime(REFERENCE_TIME time) noexcept
{
    CAutoLock hold(this);
    clockTime = time;
}

void RendererClock::attach(DirectSoundRenderer* newRenderer) noexcept
{
    CAutoLock hold(this);
    renderer = newRenderer;
}

void RendererClock::detach(DirectSoundRenderer* oldRenderer) noexcept
{
    CAutoLock hold(this);
    if (renderer == oldRenderer) renderer = nullptr;
}

DirectSoundRenderer* RendererClock::attachedRenderer() noexcept
{
    CAutoLock hold(this);
    return renderer;
}
