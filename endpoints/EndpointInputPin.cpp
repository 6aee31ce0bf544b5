#include "endpoints/EndpointInputPin.h"

#include "endpoints/EndpointFilter.h"
#include "endpoints/StreamFormat.h"
#include "module/ModuleSettings.h"
#include "support/Int16Sample.h"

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

namespace {

// 16-bit: interleaved stereo pairs, 4 bytes a frame.
void copyPcm16(const BYTE* data, long length, float** cursor) noexcept
{
    float* p = cursor[0];
    float* q = cursor[1];
    for (long frames = length / 4; frames > 0; --frames, data += 4) {
        short pair[2];
        std::memcpy(pair, data, sizeof pair);  // the buffer need not be aligned
        *p++ = floatFromInt16(pair[0]);
        *q++ = floatFromInt16(pair[1]);
    }
    cursor[0] = p;
    cursor[1] = q;
}

// Float, two channels: interleaved pairs, 8 bytes a frame.
void copyFloatPairs(const BYTE* data, long length, float** cursor) noexcept
{
    float* p = cursor[0];
    float* q = cursor[1];
    for (long frames = length / 8; frames > 0; --frames, data += 8) {
        float pair[2];
        std::memcpy(pair, data, sizeof pair);
        *p++ = pair[0];
        *q++ = pair[1];
    }
    cursor[0] = p;
    cursor[1] = q;
}

}  // namespace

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
            if (!isFloat)
                copyPcm16(data, length, cursor);
            else if (channelCount == 1)
                std::memcpy(cursor[0], data, size_t(length));  // the position is not advanced
            else
                copyFloatPairs(data, length, cursor);
        }
    }
    // Counted even when dropped, so that the rest of an overlong block is
    // dropped too.
    long long total = receivedBytes + static_cast<long long>(length);
    receivedBytes = total > INT32_MAX ? INT32_MAX : int32_t(total);
    return S_OK;
}
