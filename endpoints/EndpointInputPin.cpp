#include "endpoints/EndpointInputPin.h"

#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointStreamFormat.h"
#include "module/ModuleSettings.h"
#include "support/SampleKernels.h"

#include <climits>
#include <cstring>

EndpointInputPin::EndpointInputPin(const char* objectName, EndpointFilter* owner, CCritSec* lock, LPCWSTR pinName)
    : CBaseInputPin(objectName, owner, lock, nullptr, pinName), owner(owner)
{
}

EndpointInputPin::~EndpointInputPin() = default;

void EndpointInputPin::setStreamFormat(const CMediaType& type) noexcept
{
    streamFormat = type;
    StreamLayout layout = streamLayout(streamFormat);
    channelCount = layout.channelCount;
    isFloat = layout.isFloat;
}

HRESULT EndpointInputPin::CheckMediaType(const CMediaType* type)
{
    return matchesStreamFormat(streamFormat, type);
}

HRESULT EndpointInputPin::GetMediaType(int position, CMediaType* type)
{
    return offerStreamFormat(streamFormat, position, type);
}

STDMETHODIMP EndpointInputPin::Receive(IMediaSample* sample) noexcept
{
    if (!sample) return E_POINTER;
    // Outside a block there is nowhere to write: the positions the host gave
    // for the last block are no longer ours.
    float** cursor = channelCursor;
    if (!cursor) return S_OK;

    // Never read past the buffer, whatever length the sample claims.
    long length = sample->GetActualDataLength();
    long size = sample->GetSize();
    if (length > size) length = size;
    if (length < 0) length = 0;

    const long long blockBytes =
        static_cast<long long>(channelCount) * moduleSettings().blockSize * (isFloat ? 4 : 2);
    if (receivedBytes + static_cast<long long>(length) <= blockBytes && length > 0) {
        BYTE* data = nullptr;
        if (SUCCEEDED(sample->GetPointer(&data)) && data) {
            const SampleKernels& kernels = sampleKernels();
            if (!isFloat) {
                // Interleaved 16-bit pairs, 4 bytes a frame.
                const int32_t frames = int32_t(length / 4);
                kernels.channelsFromInt16(data, cursor[0], cursor[1], frames);
                cursor[0] += frames;
                cursor[1] += frames;
            } else if (channelCount == 1) {
                std::memcpy(cursor[0], data, size_t(length));  // the position is not advanced
            } else {
                // Interleaved float pairs, 8 bytes a frame.
                const int32_t frames = int32_t(length / 8);
                kernels.deinterleave(data, cursor[0], cursor[1], frames);
                cursor[0] += frames;
                cursor[1] += frames;
            }
        }
    }
    // Counted even when dropped, so that the rest of an overlong block is
    // dropped too.
    long long total = receivedBytes + static_cast<long long>(length);
    receivedBytes = total > INT32_MAX ? INT32_MAX : int32_t(total);
    return S_OK;
}
