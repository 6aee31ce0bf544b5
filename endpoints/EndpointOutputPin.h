// EndpointOutputPin: the source endpoint's pin. It offers one type (the
// stream format the host side negotiated), agrees a single buffer of one
// block with the effect's input pin, takes that buffer as its standing sample
// when the filter runs and gives it back when the filter stops. The hosting
// code writes each block into currentBuffer and hands currentSample to
// Deliver.
//
// Owned by its EndpointFilter (owner, not counted). Connection and state
// changes run under the filter lock; Deliver runs on the host's processing
// thread without it.
#pragma once

#include "baseclasses/BaseOutputPin.h"

#include <cstdint>

class EndpointFilter;

class EndpointOutputPin : public CBaseOutputPin {
public:
    EndpointOutputPin(const char* objectName, EndpointFilter* owner, CCritSec* lock, LPCWSTR pinName);
    ~EndpointOutputPin() override;

    // Stores type as the stream format and reads its channel count and
    // sample kind from its WAVEFORMATEX.
    void setStreamFormat(const CMediaType& type) noexcept;
    // Size of one block, in bytes: the allocator's buffer size.
    void setBufferSize(int32_t bytes) noexcept;

    // CBasePin
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    // S_OK when major type and subtype are those of the stream format.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    IMediaSample* currentSample = nullptr;  // counted; held from Run to Inactive
    // The standing sample's buffer and size, read once when it is taken: a
    // sample's buffer does not move, and the hosting code writes every block
    // into it without asking the sample again. Null and 0 without a sample.
    BYTE* currentBuffer = nullptr;
    int32_t currentSize = 0;
    EndpointFilter* owner;
    CMediaType streamFormat;
    int32_t bufferSize = 0;
    int32_t channelCount = 0;
    int32_t isFloat = 0;

private:
    void giveBackSample() noexcept;
};
