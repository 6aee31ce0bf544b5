/*
 * Feeds the graph with the host's audio: the base class's worker calls FillBuffer for one sample
 * after another, which has the host fill the data and then stamps it with times counted from the
 * bytes delivered. Active resets those counters for each start of the stream. stopAsking makes
 * later samples silent without ending the worker, and the next Active lets the host be asked
 * again.
 */
#include "output/StreamingSource.h"

#include "module/ModuleSettings.h"
#include "output/HostFill.h"
#include "output/OutputStreamFormat.h"
#include "output/RingArithmetic.h"

#include <korvel/Korvel.h>

#include <cstring>

// ---- StreamingSourcePin -------------------------------------------------

StreamingSourcePin::StreamingSourcePin(StreamingSource* owner, HRESULT* phr) noexcept
    : CSourceStream("Out", phr, owner, L"Out"), waveFormat(outputWaveFormat()), owner(owner)
{
    borrowFormat(mediaType, waveFormat);
}

StreamingSourcePin::~StreamingSourcePin()
{
    // CMediaType frees its format block when destroyed, but this block is a member of the pin, not
    // allocated memory.
    returnFormat(mediaType);
}

HRESULT StreamingSourcePin::CheckMediaType(const CMediaType* pMediaType)
{
    if (!pMediaType) return E_POINTER;
    return sameStreamType(*pMediaType, mediaType) ? S_OK : S_FALSE;
}

HRESULT StreamingSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!pMediaType) return E_POINTER;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = mediaType;
    return S_OK;
}

HRESULT StreamingSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    if (!pAlloc || !pRequest) return E_POINTER;
    // A size of 1024 frames gives (1024 + 256) / 256 = 5 buffers of 1024 bytes; the smallest size
    // that setOutputBufferSize stores, 256, gives 2.
    pRequest->cBuffers = ring::bufferCount(moduleSettings().outputBufferSize);
    pRequest->cbBuffer = ring::chunkBytesRequested;
    pRequest->cbAlign = 1;
    pRequest->cbPrefix = 0;
    // Whatever the allocator grants is accepted as granted.
    ALLOCATOR_PROPERTIES actual = {};
    return pAlloc->SetProperties(pRequest, &actual);
}

void StreamingSourcePin::stopAsking() noexcept
{
    // Cleared before the wait: the other way round, a fill starting in between could still ask the
    // host after this returned.
    asking.store(false);
    hostFill::waitForFillInProgress();
}

HRESULT StreamingSourcePin::Active()
{
    // All four are set before the base class starts the worker, which uses them without a lock.
    asking.store(true);
    streamTime = 0;
    mediaTime = 0;
    firstSampleDone = false;
    return CSourceStream::Active();
}

HRESULT StreamingSourcePin::OnThreadCreate()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    return S_OK;
}

HRESULT StreamingSourcePin::FillBuffer(IMediaSample* pSample)
{
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    long size = pSample->GetSize();
    hostFill::fill(data, KorvelInt(size / ring::bytesPerFrame), asking);

    hr = pSample->SetActualDataLength(size);
    if (FAILED(hr)) return hr;

    long length = pSample->GetActualDataLength();
    REFERENCE_TIME start = streamTime;
    // 1024 bytes last 58049 units, so the first sample runs from 0 to 58049 and the second starts
    // at 58050, exactly one clock tick later.
    streamTime = start + ring::duration(uint32_t(length), waveFormat.nAvgBytesPerSec);
    REFERENCE_TIME end = streamTime;
    hr = pSample->SetTime(&start, &end);
    // One unit between a sample's end and the next one's start, as the
    // renderer's clock counts its ticks.
    streamTime += 1;
    if (FAILED(hr)) return hr;

    BOOL first = firstSampleDone ? FALSE : TRUE;
    if (FAILED(hr = pSample->SetPreroll(FALSE))) return hr;
    if (FAILED(hr = pSample->SetMediaType(nullptr))) return hr;
    if (FAILED(hr = pSample->SetDiscontinuity(first))) return hr;
    if (FAILED(hr = pSample->SetSyncPoint(first))) return hr;

    LONGLONG mediaStart = mediaTime;
    // Media time counts frames: 1024 * 8 / (16 * 2) = 256, so the first sample spans 0 to 256 and
    // the next starts at 257.
    LONGLONG mediaEnd = mediaTime + LONGLONG(uint32_t(length) * 8u / (uint32_t(waveFormat.wBitsPerSample) * waveFormat.nChannels));
    hr = pSample->SetMediaTime(&mediaStart, &mediaEnd);
    if (FAILED(hr)) return hr;

    // Reached only when each call above succeeded, so a sample that failed does not use up the
    // first-sample flags.
    firstSampleDone = true;
    mediaTime = mediaEnd + 1;
    return S_OK;
}

// ---- StreamingSource ----------------------------------------------------

StreamingSource::StreamingSource() noexcept
    : CSource("TamStreamer", nullptr, GUID_NULL), pin(this, &pinResult)
{
}

StreamingSource::~StreamingSource() = default;

// No wait for a fill in progress here: the graph asks for pins many times
// while it stops, and each wait would last a whole host call while the
// worker goes on asking the host. Stopping the pin waits for the worker.
CBasePin* StreamingSource::GetPin(int n)
{
    // The pin is a member of the filter and the pointer carries no reference for the caller, so it
    // must not be released or used after the source is gone.
    return n == 0 ? &pin : nullptr;
}

STDMETHODIMP StreamingSource::Run(REFERENCE_TIME tStart) noexcept
{
    return CBaseFilter::Run(tStart);
}
