// RendererClock: the reference clock of an output graph on a DirectSound
// device. Its time does not follow the system time: it moves by one
// sample's duration at a reading, and only while its renderer runs, has
// rendered a sample since the last tick and finds room for another sample
// in its ring. So the release of samples, and with it the host's fillBlock
// calls, runs exactly as fast as the device plays.
//
// Created and held by the DirectSoundRenderer (the graph holds it too while
// it is the graph's clock). Readings come from the base's advise thread and
// from anyone calling GetTime, all under the clock's lock; a tick calls the
// renderer's updatePlayPosition under that lock only. The renderer attaches
// itself once its ring is ready and detaches in its destructor, so a
// reading never reaches a destroyed renderer.
#pragma once

#include "baseclasses/RefClock.h"

class DirectSoundRenderer;

class RendererClock final : public CBaseReferenceClock {
public:
    explicit RendererClock(HRESULT* phr) noexcept;
    ~RendererClock() override;

    // CBaseReferenceClock: advances clockTime when a tick is due.
    REFERENCE_TIME GetPrivateTime() override;
    // CBaseReferenceClock: while the renderer runs, a reading when the
    // ring may have room again (the renderer's estimate); otherwise the
    // advises decide.
    REFERENCE_TIME NextReadingTime(REFERENCE_TIME now) override;

    // The renderer's run: stream time 0 is now.
    void setTime(REFERENCE_TIME time) noexcept;
    void attach(DirectSoundRenderer* renderer) noexcept;
    // Only detaches the renderer given: a later attachment stays.
    void detach(DirectSoundRenderer* renderer) noexcept;
    DirectSoundRenderer* attachedRenderer() noexcept;

private:
    REFERENCE_TIME clockTime = 0;
    DirectSoundRenderer* renderer = nullptr;  // not counted
};
