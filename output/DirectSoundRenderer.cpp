#include "output/DirectSoundRenderer.h"

#include "output/LockedRegion.h"
#include "output/OutputStreamFormat.h"
#include "output/RendererClock.h"
#include "support/Check.h"

#include <new>

namespace {

// How much played audio is silenced at once (about 46 ms; the smallest ring
// is more than six times that).
constexpr uint32_t silenceStride = 8192;

LONGLONG performanceCount() noexcept
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

LONGLONG performanceFrequency() noexcept
{
    static LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart ? f.QuadPart : 1;
    }();
    return frequency;
}

// The window DirectSound tracks for our cooperative level: the foreground
// window when it is one of ours, otherwise the desktop window, never
// another application's window.
HWND cooperativeWindow() noexcept
{
    HWND foreground = GetForegroundWindow();
    if (foreground) {
        DWORD process = 0;
        GetWindowThreadProcessId(foreground, &process);
        if (process == GetCurrentProcessId()) return foreground;
    }
    return GetDesktopWindow();
}

// Wine's DirectSound shares one device among the DirectSound objects open on
// it. A buffer made on one host thread while another thread let go of its
// object on the same device was seen to fault inside CreateSoundBuffer
// (eight host threads opening and closing devices of their own at once,
// within a few hundred opens). So the renderers of every device make their
// DirectSound objects and buffers, and let them go, one at a time; playing
// is not held up by it. It comes last among our locks: a renderer may hold
// its filter lock when it takes it, never its clock's, and under it nothing
// is called but DirectSound and the allocator's GetProperties (which takes
// only the allocator's own lock), so no order of locks can turn round.
CCritSec& directSoundLifeLock() noexcept
{
    static CCritSec lock;
    return lock;
}

}  // namespace

DirectSoundRenderer::DirectSoundRenderer(const OutputDeviceEntry& entry, HRESULT* phr) noexcept
    : CBaseRenderer(GUID_NULL, nullptr, nullptr, phr), format(outputWaveFormat()), deviceGuid(entry.deviceGuid)
{
    borrowFormat(mediaType, format);
    clock = new (std::nothrow) RendererClock(phr);
    if (clock)
        clock->NonDelegatingAddRef();
    else if (phr)
        *phr = E_OUTOFMEMORY;
}

DirectSoundRenderer::~DirectSoundRenderer()
{
    returnFormat(mediaType);
    if (clock) {
        // The graph may keep the clock a little longer than us.
        clock->detach(this);
        clock->NonDelegatingRelease();
        clock = nullptr;
    }
    CAutoLock life(&directSoundLifeLock());
    soundBuffer.reset();
    directSound.reset();
}

STDMETHODIMP DirectSoundRenderer::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IReferenceClock) {
        if (!clock) return E_NOINTERFACE;
        return GetInterface(static_cast<IReferenceClock*>(clock), out);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(iid, out);
}

HRESULT DirectSoundRenderer::CheckMediaType(const CMediaType* pmt)
{
    if (!pmt) return E_POINTER;
    return sameStreamType(*pmt, mediaType) ? S_OK : E_INVALIDARG;
}

HRESULT DirectSoundRenderer::CompleteConnect(IPin* pReceivePin)
{
    return CBaseRenderer::CompleteConnect(pReceivePin);
}

HRESULT DirectSoundRenderer::BreakConnect()
{
    // The next pause builds a ring sized from the next allocator. The clock
    // may be reading the ring right now: it is taken away under the clock's
    // lock, and let go under the life lock once the clock's is released:
    // the clock's readings never wait behind another renderer's DirectSound.
    ComPtr<IDirectSoundBuffer> old;
    {
        CAutoLock hold(clock);
        old = std::move(soundBuffer);
    }
    CAutoLock life(&directSoundLifeLock());
    old.reset();
    return S_OK;
}

HRESULT DirectSoundRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME* pStart, REFERENCE_TIME*)
{
    if (!m_pClock) return S_FALSE;
    REFERENCE_TIME now = 0;
    m_pClock->GetTime(&now);
    return now - m_tStart >= *pStart ? S_OK : S_FALSE;
}

HRESULT DirectSoundRenderer::DoRenderSample(IMediaSample* pSample)
{
    writeSample(pSample, true);
    rendered.store(1, std::memory_order_release);
    return S_OK;
}

// ---- DirectSound set-up -------------------------------------------------

HRESULT DirectSoundRenderer::setPrimaryFormat(WORD channels, DWORD rate, WORD bits) noexcept
{
    if (!directSound) return CO_E_NOTINITIALIZED;
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ComPtr<IDirectSoundBuffer> primary;
    HRESULT hr = directSound->CreateSoundBuffer(&description, primary.put(), nullptr);
    if (FAILED(hr)) return hr;
    WAVEFORMATEX wanted = pcmFormat(channels, rate, bits);
    hr = primary->SetFormat(&wanted);
    return FAILED(hr) ? hr : S_OK;
}

// Under the DirectSound life lock: the object (once) and a new ring, made
// and cleared; `created` stays empty when a ring is there already.
HRESULT DirectSoundRenderer::createDirectSoundAndRing(ring::Layout& layout, ComPtr<IDirectSoundBuffer>& created) noexcept
{
    HRESULT r = S_OK;
    if (!directSound) {
        ComPtr<IDirectSound8> device;
        HRESULT hr = DirectSoundCreate8(&deviceGuid, device.put(), nullptr);
        if (FAILED(hr)) return hr;
        hr = device->SetCooperativeLevel(cooperativeWindow(), DSSCL_PRIORITY);
        if (FAILED(hr)) return hr;
        directSound = std::move(device);
        r = setPrimaryFormat(2, 44100, 16);
        if (FAILED(r)) {
            directSound.reset();
            return r;
        }
    }
    if (soundBuffer) return r;

    IMemAllocator* allocator = InputPin()->Allocator();
    if (!allocator) return VFW_E_NOT_CONNECTED;
    ALLOCATOR_PROPERTIES properties = {};
    HRESULT hr = allocator->GetProperties(&properties);
    if (FAILED(hr)) return hr;
    layout = ring::layoutFor(properties.cBuffers, properties.cbBuffer);

    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = layout.ringBytes;
    description.lpwfxFormat = &format;
    description.guid3DAlgorithm = GUID_NULL;
    r = directSound->CreateSoundBuffer(&description, created.put(), nullptr);
    if (FAILED(r)) return r;

    // A ring that cannot be cleared is reported rather than left unattached
    // to the clock, which would stall the stream after its first sample.
    LockedRegion whole;
    hr = whole.lock(created.get(), 0, layout.ringBytes);
    if (FAILED(hr)) return hr;
    whole.clear();
    hr = whole.unlock();
    if (FAILED(hr)) return hr;
    return r;
}

HRESULT DirectSoundRenderer::initDirectSound() noexcept
{
    ring::Layout layout = {};
    ComPtr<IDirectSoundBuffer> created;
    HRESULT r = S_OK;
    {
        CAutoLock life(&directSoundLifeLock());
        r = createDirectSoundAndRing(layout, created);
        // A ring made half way goes while the lock is held.
        if (FAILED(r) || !created) {
            created.reset();
            return r;
        }
    }
    {
        CAutoLock hold(clock);
        soundBuffer = std::move(created);
        chunk = layout.chunkBytes;
        queueLimit = layout.queueLimit;
        ringBytes = layout.ringBytes;
    }
    clock->attach(this);
    return r;
}

// ---- IMediaFilter -------------------------------------------------------

STDMETHODIMP DirectSoundRenderer::Pause() noexcept
{
    CAutoLock interfaceLock(&m_InterfaceLock);
    if (!clock) return E_OUTOFMEMORY;
    HRESULT hr = initDirectSound();
    if (FAILED(hr)) return hr;
    soundBuffer->Stop();
    writeBudget = chunk;
    restartRing(true);
    return CBaseRenderer::Pause();
}

STDMETHODIMP DirectSoundRenderer::Run(REFERENCE_TIME tStart) noexcept
{
    CAutoLock interfaceLock(&m_InterfaceLock);
    if (m_State == State_Running) return S_OK;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (!soundBuffer) return E_UNEXPECTED;
    restartRing(false);
    rendered.store(0, std::memory_order_release);
    HRESULT hr = soundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) return hr;
    hr = soundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) return hr;
    clock->setTime(tStart);
    return CBaseRenderer::Run(tStart);
}

void DirectSoundRenderer::restartRing(bool forgetStep) noexcept
{
    // Writing and playing start again at offset 0.
    writeOffset = 0;
    lastPlayCursor = 0;
    silencedUpTo = 0;
    lastCursorTime = performanceCount();
    silencedAt = lastRenderAt = lastCursorTime;
    CAutoLock hold(clock);
    clockCursor = 0;
    clockReadingAt = cursorMovedAt = lastCursorTime;
    if (forgetStep) cursorStepBytes = 0;
}

STDMETHODIMP DirectSoundRenderer::Stop() noexcept
{
    CAutoLock interfaceLock(&m_InterfaceLock);
    HRESULT hr = CBaseRenderer::Stop();
    if (soundBuffer) return soundBuffer->Stop();
    return hr;
}

// ---- The ring -----------------------------------------------------------

uint32_t DirectSoundRenderer::bytesSinceLastCursor() const noexcept
{
    // Only a playing ring's cursor travels.
    if (m_State != State_Running) return 0;
    return bytesSince(lastCursorTime);
}

uint32_t DirectSoundRenderer::bytesSince(LONGLONG then) const noexcept
{
    LONGLONG elapsed = performanceCount() - then;
    if (elapsed <= 0) return 0;
    uint64_t bytes = uint64_t(elapsed) * ring::bytesPerSecond / uint64_t(performanceFrequency());
    return bytes < 0xFFFFFFFFu ? uint32_t(bytes) : 0xFFFFFFFFu;
}

void DirectSoundRenderer::noteCursor(uint32_t play) noexcept
{
    lastPlayCursor = int32_t(play);
    lastCursorTime = performanceCount();
}

void DirectSoundRenderer::silence(uint32_t offset, uint32_t bytes) noexcept
{
    if (bytes == 0 || !soundBuffer) return;
    LockedRegion region;
    if (SUCCEEDED(region.lock(soundBuffer.get(), offset, bytes))) region.clear();
}

void DirectSoundRenderer::followCursor(LONGLONG previousRenderAt) noexcept
{
    // What the cursor played since the last look is silenced; if it
    // overtook our write offset (the samples came late), writing resumes
    // right ahead of it instead of behind it, where the audio would only be
    // heard a whole ring later.
    DWORD play = 0, write = 0;
    if (FAILED(soundBuffer->GetCurrentPosition(&play, &write)) || play >= ringBytes || write >= ringBytes) return;
    uint32_t sinceLook = bytesSinceLastCursor();
    if (ring::overtaken(ringBytes, uint32_t(lastPlayCursor), uint32_t(writeOffset), play, sinceLook)) {
        lastUnderrun = RingState::Underrun{ring::distance(uint32_t(lastPlayCursor), play, ringBytes),
                                           ring::distance(uint32_t(lastPlayCursor), uint32_t(writeOffset), ringBytes),
                                           sinceLook, bytesSince(previousRenderAt), ring::distance(play, write, ringBytes)};
        uint32_t resume = ring::resumeOffset(write, ringBytes);
        writeOffset = int32_t(resume);
        // Everything but what the device holds already is old audio.
        silence(resume, ringBytes - ring::distance(play, resume, ringBytes));
        ++underruns;
        silencedUpTo = play;
        silencedAt = performanceCount();
    } else if (ring::distance(silencedUpTo, play, ringBytes) >= silenceStride) {
        // In strides, not per sample: once in a while is enough, as long as
        // it comes round before the cursor does.
        silence(silencedUpTo, ring::distance(silencedUpTo, play, ringBytes));
        silencedUpTo = play;
        silencedAt = performanceCount();
    }
    noteCursor(play);
}

void DirectSoundRenderer::writeSample(IMediaSample* sample, bool followingCursor) noexcept
{
    if (!soundBuffer) return;
    int32_t length = sample->GetActualDataLength();
    int32_t n = length < writeBudget ? length : writeBudget;
    if (n <= 0) return;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return;
    writeBudget -= n;
    // The clock's thread silences the ring while samples are late: it
    // never runs beside a write.
    CAutoLock hold(clock);
    LONGLONG previousRenderAt = lastRenderAt;
    lastRenderAt = performanceCount();
    if (followingCursor) followCursor(previousRenderAt);

    LockedRegion region;
    HRESULT hr = region.lock(soundBuffer.get(), DWORD(writeOffset), DWORD(n));
    while (hr == DSERR_BUFFERLOST) {
        if (FAILED(soundBuffer->Restore())) return;
        if (FAILED(soundBuffer->Play(0, 0, DSBPLAY_LOOPING))) return;
        hr = region.lock(soundBuffer.get(), DWORD(writeOffset), DWORD(n));
    }
    if (FAILED(hr)) return;
    region.copyFrom(data);
    // Only a write DirectSound took moves the offset on.
    if (FAILED(region.unlock())) return;
    writeOffset = int32_t(ring::advance(uint32_t(writeOffset), region.bytes(), ringBytes));
}

void DirectSoundRenderer::silenceWhileStarved() noexcept
{
    if (!soundBuffer || m_State != State_Running) return;
    // Only once the next sample is clearly late (the host is slow, or
    // stalls): in steady play the writes silence as they go.
    LONGLONG now = performanceCount();
    LONGLONG late = performanceFrequency() * 2 * ring::tickLength(uint32_t(chunk), format.nAvgBytesPerSec) / 10000000;
    if (now - lastRenderAt < late) return;
    DWORD play = 0, write = 0;
    if (FAILED(soundBuffer->GetCurrentPosition(&play, &write)) || play >= ringBytes || write >= ringBytes) return;
    LONGLONG sinceLook = now - silencedAt;
    uint64_t travelled = sinceLook > 0 ? uint64_t(sinceLook) * ring::bytesPerSecond / uint64_t(performanceFrequency()) : 0;
    if (travelled + ring::minimumRingBytes / 8 >= ringBytes) {
        // The cursor may have gone round since the last look: nothing in
        // the ring is worth hearing but what the device holds already.
        silence(write, ringBytes - ring::distance(play, write, ringBytes));
    } else {
        // What was played since the last look, queued audio ahead of the
        // cursor untouched.
        silence(silencedUpTo, ring::distance(silencedUpTo, play, ringBytes));
    }
    silencedUpTo = play;
    silencedAt = now;
}

DirectSoundRenderer::WriteRegions DirectSoundRenderer::writeAt(IMediaSample* sample, int32_t offset, int32_t budget) noexcept
{
    CAutoLock interfaceLock(&m_InterfaceLock);
    writeOffset = offset;
    writeBudget = budget;
    WriteRegions regions = {};
    // The same split as the write itself: ask DirectSound for the regions.
    int32_t length = sample->GetActualDataLength();
    int32_t n = length < budget ? length : budget;
    if (soundBuffer && n > 0) {
        LockedRegion region;
        if (SUCCEEDED(region.lock(soundBuffer.get(), DWORD(offset), DWORD(n))))
            regions = {region.firstBytes(), region.secondBytes()};
    }
    writeSample(sample, false);
    return regions;
}

HRESULT DirectSoundRenderer::updatePlayPosition(int32_t* budget) noexcept
{
    if (!budget) return E_POINTER;
    if (!soundBuffer) return E_UNEXPECTED;
    DWORD play = 0, write = 0;
    HRESULT hr = soundBuffer->GetCurrentPosition(&play, &write);
    if (FAILED(hr)) return hr;
    trackCursorSteps(play);
    if (ring::overtaken(ringBytes, uint32_t(lastPlayCursor), uint32_t(writeOffset), play, bytesSinceLastCursor())) {
        // Underrun: the ring is empty as far as the stream is concerned.
        // The cursor is not noted, so that the next write still sees it
        // overtook and moves ahead of it.
        *budget = chunk;
    } else {
        int32_t queued = ring::queuedBytes(ringBytes, uint32_t(writeOffset), play);
        *budget = ring::budgetFor(queued, queueLimit, chunk);
        noteCursor(play);
    }
    writeBudget = *budget;
    return 1;
}

void DirectSoundRenderer::trackCursorSteps(uint32_t play) noexcept
{
    LONGLONG now = performanceCount();
    if (play != clockCursor && ringBytes) {
        uint32_t moved = ring::distance(clockCursor, play, ringBytes);
        // A reading that caught two steps at once does not double the step.
        if (cursorStepBytes == 0 || moved < cursorStepBytes + cursorStepBytes / 2) cursorStepBytes = moved;
        // The step came after the reading before and, as the readings are
        // timed, about a millisecond before this one.
        LONGLONG margin = performanceFrequency() / 1000 + 1;
        cursorMovedAt = now - margin > clockReadingAt ? now - margin : clockReadingAt;
        clockCursor = play;
    }
    clockReadingAt = now;
}

REFERENCE_TIME DirectSoundRenderer::nextReadingWait() const noexcept
{
    REFERENCE_TIME tick = ring::tickLength(uint32_t(chunk), format.nAvgBytesPerSec);
    if (!soundBuffer) return tick;
    int32_t queued = ring::queuedBytes(ringBytes, uint32_t(writeOffset), clockCursor);
    LONGLONG elapsed = performanceCount() - cursorMovedAt;
    LONGLONG f = performanceFrequency();
    REFERENCE_TIME sinceStep = elapsed > 0 ? elapsed / f * 10000000 + elapsed % f * 10000000 / f : 0;
    return ring::readingWait(queued, queueLimit, cursorStepBytes, sinceStep, tick);
}

DirectSoundRenderer::RingState DirectSoundRenderer::ringState() const noexcept
{
    return RingState{ringBytes, queueLimit, chunk, writeOffset, writeBudget, lastPlayCursor, underruns, lastUnderrun};
}
