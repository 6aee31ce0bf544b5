// Small pieces the kit's tests share: COM for the length of a test, the
// stream format most of them carry (16-bit stereo PCM at 44100 Hz) and an
// output pin that offers it.
#pragma once

#include "baseclasses/BaseOutputPin.h"
#include "baseclasses/MediaType.h"
#include "support/WaveFormat.h"

#include <windows.h>
#include <mmreg.h>
#include <objbase.h>
#include <uuids.h>

struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// 16-bit PCM at 44100 Hz of `channels` channels.
inline CMediaType pcmType(WORD channels)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = pcmFormat(channels, 44100, 16);
    return type;
}

inline CMediaType pcm16Stereo() { return pcmType(2); }

// An output pin that offers pcm16Stereo(), takes any PCM type and asks its
// allocator for two buffers of bufferBytes each.
class PcmOutputPin : public CBaseOutputPin {
public:
    PcmOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, long bufferBytes)
        : CBaseOutputPin(objectName, filter, lock, nullptr, L"Out"), bufferBytes(bufferBytes)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return *type->Subtype() == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = pcm16Stereo();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override
    {
        ALLOCATOR_PROPERTIES want = {2, bufferBytes, 1, 0}, got;
        return allocator->SetProperties(&want, &got);
    }

private:
    long bufferBytes;
};
