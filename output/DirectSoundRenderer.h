// DirectSoundRenderer ("Tam DSound Renderer"): plays the output stream on
// one DirectSound device by copying each sample into a looping secondary
// buffer (the ring) a little ahead of the play cursor. It owns the
// RendererClock and offers it to the graph as IReferenceClock; the base
// renderer releases each sample when that clock reaches its start time, and
// the clock only moves when the ring has room. No timer and no position
// notification of our own.
//
// Reference counted; created by the OutputDevice's open for a DirectSound
// entry. Threads: Pause, Run and Stop on the graph's thread; DoRenderSample
// on the source's worker inside the base's Receive (interface and renderer
// locks held); updatePlayPosition on whichever thread reads the clock,
// under the clock's lock. The two hand the ring state to each other through
// renderedSinceTick: the clock reads the ring only after a sample has been
// rendered, and the next sample is released only after that reading ticked.
#pragma once

#include "baseclasses/BaseRenderer.h"
#include "output/OutputDeviceEntry.h"
#include "output/RingArithmetic.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <dsound.h>
#include <atomic>

class RendererClock;

class DirectSoundRenderer final : public CBaseRenderer {
public:
    DirectSoundRenderer(const OutputDeviceEntry& entry, HRESULT* phr) noexcept;
    ~DirectSoundRenderer() override;

    // INonDelegatingUnknown: adds IReferenceClock (the RendererClock).
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // IMediaFilter
    STDMETHODIMP Stop() noexcept override;
    STDMETHODIMP Pause() noexcept override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) noexcept override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // A sample whose start the clock has reached already is written at once,
    // without an advise and a wake of the clock's thread.
    HRESULT ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    void OnReceiveFirstSample(IMediaSample*) override {}
    void PrepareRender() override {}

    // For the clock (under its lock).
    HRESULT updatePlayPosition(int32_t* budget) noexcept;
    // While no sample has come since the last tick: once the next one is
    // clearly late, silences what the cursor has played since the last
    // look, so that however long the host stalls the cursor never comes
    // round to audio it played before.
    void silenceWhileStarved() noexcept;
    int32_t renderedSinceTick() const noexcept { return rendered.load(std::memory_order_acquire); }
    void clearRenderedSinceTick() noexcept { rendered.store(0, std::memory_order_release); }
    int32_t chunkBytes() const noexcept { return chunk; }
    // How long (100 ns units) until a reading of the clock may find room in
    // the ring: DirectSound's play cursor moves in steps (Wine's mixer: 10
    // ms), and a reading before the next step cannot tick.
    REFERENCE_TIME nextReadingWait() const noexcept;
    const WAVEFORMATEX& waveFormat() const noexcept { return format; }

    // Inspection for the inner tests.
    struct RingState {
        uint32_t ringBytes;
        int32_t queueLimit;
        int32_t chunkBytes;
        int32_t writeOffset;
        int32_t writeBudget;
        int32_t lastPlayCursor;
        uint32_t underruns;
        // The last underrun as the write that found it saw it: how far the
        // cursor had moved since it was last looked at, how much lay ahead
        // of it then, how long (in bytes of the stream) had passed since
        // that look and since the write before, and how far DirectSound's
        // write cursor was ahead of its play cursor.
        struct Underrun {
            uint32_t cursorTravel;
            uint32_t queuedAhead;
            uint32_t sinceLook;
            uint32_t sinceWrite;
            uint32_t deviceAhead;
        } lastUnderrun;
    };
    RingState ringState() const noexcept;
    IDirectSoundBuffer* ring() const noexcept { return soundBuffer.get(); }
    RendererClock* rendererClock() const noexcept { return clock; }
    // Writes one sample as DoRenderSample does, from a given write offset
    // and budget, without following the cursor (tests of the ring's wrap);
    // answers the two region lengths of the write.
    struct WriteRegions {
        DWORD first;
        DWORD second;
    };
    WriteRegions writeAt(IMediaSample* sample, int32_t offset, int32_t budget) noexcept;

private:
    HRESULT initDirectSound() noexcept;
    HRESULT createDirectSoundAndRing(ring::Layout& layout, ComPtr<IDirectSoundBuffer>& created) noexcept;
    HRESULT setPrimaryFormat(WORD channels, DWORD rate, WORD bits) noexcept;
    void writeSample(IMediaSample* sample, bool followingCursor) noexcept;
    // `previousRenderAt`: when the write before this one was made.
    void followCursor(LONGLONG previousRenderAt) noexcept;
    // Silences `bytes` of the ring from `offset` on (wrapping).
    void silence(uint32_t offset, uint32_t bytes) noexcept;
    // Bytes of the stream the device has played in the time since the
    // cursor was last seen (an estimate from the performance counter).
    uint32_t bytesSinceLastCursor() const noexcept;
    // Bytes of the stream that last from performance count `then` to now
    // (at most what 32 bits hold: far more than any ring).
    uint32_t bytesSince(LONGLONG then) const noexcept;
    void noteCursor(uint32_t play) noexcept;
    // The ring's positions back to its start (pause and run); a pause also
    // forgets the cursor's step, which the next run learns again.
    void restartRing(bool forgetStep) noexcept;
    // The clock's own record of the cursor's steps (under the clock's lock).
    void trackCursorSteps(uint32_t play) noexcept;

    CMediaType mediaType;
    WAVEFORMATEX format;
    RendererClock* clock = nullptr;  // counted
    uint32_t ringBytes = 0;
    int32_t queueLimit = 0;
    int32_t chunk = 0;
    std::atomic<int32_t> rendered{0};
    ComPtr<IDirectSound8> directSound;
    ComPtr<IDirectSoundBuffer> soundBuffer;
    int32_t lastPlayCursor = 0;
    int32_t writeOffset = 0;
    int32_t writeBudget = 0;
    GUID deviceGuid;
    // Underrun handling: everything the cursor has played is silenced, so
    // an underrun plays silence rather than old audio. Under the clock's
    // lock: the writes and the clock's thread both silence.
    uint32_t silencedUpTo = 0;
    LONGLONG silencedAt = 0;    // when silencedUpTo was last moved
    LONGLONG lastRenderAt = 0;  // the last write of a sample
    LONGLONG lastCursorTime = 0;
    uint32_t underruns = 0;
    RingState::Underrun lastUnderrun = {};
    // The cursor's steps as the clock's readings see them: the cursor they
    // saw last, when they saw it move (at the latest), how far it moves at
    // a time (0: not seen yet).
    uint32_t clockCursor = 0;
    LONGLONG clockReadingAt = 0;
    LONGLONG cursorMovedAt = 0;
    uint32_t cursorStepBytes = 0;
};
