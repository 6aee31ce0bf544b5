// Small pieces the kit's tests share: COM for the length of a test, and the
// stream format most of them carry (16-bit stereo PCM at 44100 Hz).
#pragma once

#include "baseclasses/MediaType.h"

#include <windows.h>
#include <mmreg.h>
#include <objbase.h>
#include <uuids.h>

struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

inline CMediaType pcm16Stereo()
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    return type;
}
