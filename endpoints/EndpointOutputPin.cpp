#include "endpoints/EndpointOutputPin.h"

#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointStreamFormat.h"

EndpointOutputPin::EndpointOutputPin(const char* objectName, EndpointFilter* owner, CCritSec* lock,
                                     LPCWSTR pinName)
    : CBaseOutputPin(objectName, owner, lock, nullptr, pinName), owner(owner)
{
    // Offer the stream format before whatever the effect proposes: the data
    // we deliver is laid out as the stream format says, and a type of the
    // effect's with the same subtype may describe another layout.
    m_bTryMyTypesFirst = TRUE;
}

EndpointOutputPin::~EndpointOutputPin()
{
    giveBackSample();
}

void EndpointOutputPin::setStreamFormat(const CMediaType& type) noexcept
{
    streamFormat = type;
    StreamLayout layout = streamLayout(streamFormat);
    channelCount = layout.channelCount;
    isFloat = layout.isFloat;
}

void EndpointOutputPin::setBufferSize(int32_t bytes) noexcept
{
    bufferSize = bytes;
}

HRESULT EndpointOutputPin::Run(REFERENCE_TIME)
{
    // A pause between two runs keeps the sample: the allocator has only the
    // one buffer, and asking for a second would wait for ever.
    if (currentSample) return S_OK;
    // Right after the commit the one buffer is free, so this does not wait.
    HRESULT hr = GetDeliveryBuffer(&currentSample, nullptr, nullptr, 0);
    if (FAILED(hr) || !currentSample) return hr;
    BYTE* buffer = nullptr;
    if (SUCCEEDED(currentSample->GetPointer(&buffer)) && buffer) {
        currentBuffer = buffer;
        currentSize = currentSample->GetSize();
    }
    return S_OK;
}

void EndpointOutputPin::giveBackSample() noexcept
{
    currentBuffer = nullptr;
    currentSize = 0;
    if (currentSample) {
        currentSample->Release();
        currentSample = nullptr;
    }
}

HRESULT EndpointOutputPin::Inactive()
{
    giveBackSample();
    return CBaseOutputPin::Inactive();
}

HRESULT EndpointOutputPin::CheckMediaType(const CMediaType* type)
{
    return matchesStreamFormat(streamFormat, type);
}

HRESULT EndpointOutputPin::GetMediaType(int position, CMediaType* type)
{
    return offerStreamFormat(streamFormat, position, type);
}

HRESULT EndpointOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*)
{
    // One buffer of one block; what the allocator grants is not checked.
    ALLOCATOR_PROPERTIES wanted = {1, bufferSize, 1, 0};
    ALLOCATOR_PROPERTIES granted = {};
    allocator->SetProperties(&wanted, &granted);
    return S_OK;
}
