// StreamingSource: the source filter at the head of every output graph
// ("TamStreamer"). Its one pin asks the host's AudioCallback for 256 frames
// of 16-bit stereo at a time on its worker thread, stamps each block with
// consecutive times and delivers it downstream. It has no clock and no
// pacing of its own: delivery blocks in the renderer until each sample is
// due.
//
// A reference-counted COM object: created by the OutputDevice's open, held
// by it and by the graph, deleted when the last reference goes. Samples are
// filled one at a time across the module (hostFill), so that two output
// graphs never call the host at once.
#pragma once

#include "baseclasses/Source.h"

#include <windows.h>
#include <mmreg.h>
#include <atomic>

class StreamingSource;

class StreamingSourcePin final : public CSourceStream {
public:
    StreamingSourcePin(StreamingSource* owner, HRESULT* phr) noexcept;
    ~StreamingSourcePin() override;

    // CSourceStream
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;

    // The host is asked for nothing more (silence is delivered instead)
    // until the pin becomes active again; returns once a fill that asked it
    // has returned. For the device's close, before the graph stops.
    void stopAsking() noexcept;
    bool askingHost() const noexcept { return asking.load(); }

    // CBasePin
    HRESULT Active() override;
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    CMediaType mediaType;
    WAVEFORMATEX waveFormat;
    StreamingSource* owner;
    REFERENCE_TIME streamTime = 0;  // start of the next sample
    bool firstSampleDone = false;   // a sample was filled since activation
    LONGLONG mediaTime = 0;         // media start of the next sample, frames
    std::atomic<bool> asking{true};  // the host is asked for the next block
};

class StreamingSource final : public CSource {
public:
    StreamingSource() noexcept;
    ~StreamingSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // IMediaFilter
    STDMETHODIMP Run(REFERENCE_TIME tStart) noexcept override;

    StreamingSourcePin* OutputPin() noexcept { return &pin; }

private:
    HRESULT pinResult = S_OK;  // the pin's registration; not consulted
    StreamingSourcePin pin;
};
