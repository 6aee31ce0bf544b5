// EndpointInputPin: the target endpoint's pin. It offers one type (the
// stream format the host side negotiated) and copies each sample it receives
// into the host's output channels, converted to 32-bit float and split into
// channels, until one block's worth of bytes has arrived.
//
// Owned by its EndpointFilter (owner, not counted). The hosting code sets
// channelCursor and clears receivedBytes before each delivery and clears
// channelCursor after it; Receive runs synchronously inside that delivery on
// the host's processing thread, without a lock, and allocates nothing.
#pragma once

#include "baseclasses/BaseInputPin.h"

#include <cstdint>

class EndpointFilter;

class EndpointInputPin : public CBaseInputPin {
public:
    EndpointInputPin(const char* objectName, EndpointFilter* owner, CCritSec* lock, LPCWSTR pinName);
    ~EndpointInputPin() override;

    void setStreamFormat(const CMediaType& type) noexcept;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // IMemInputPin: the copy-out. Neither the streaming state nor flushing
    // stops it; a sample that no longer fits in the block is dropped.
    STDMETHODIMP Receive(IMediaSample* sample) noexcept override;

    EndpointFilter* owner;
    CMediaType streamFormat;
    // The write positions of the current block (entry 0 the first channel,
    // entry 1 the second), advanced as samples are copied; null outside a
    // block, when whatever arrives is dropped.
    float** channelCursor = nullptr;
    int32_t receivedBytes = 0;
    int32_t channelCount = 0;
    int32_t isFloat = 0;
};
