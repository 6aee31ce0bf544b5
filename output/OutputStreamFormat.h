// The one stream format of the output side: two-channel 16-bit PCM at
// 44100 Hz, whatever the plug-in side runs at. The source and the renderer
// each keep the WAVEFORMATEX inside themselves and let their CMediaType point
// at it; the format block is never allocated or freed through the type.
#pragma once

#include "baseclasses/MediaType.h"
#include "support/WaveFormat.h"

#include <windows.h>
#include <mmreg.h>
#include <cstring>

inline WAVEFORMATEX outputWaveFormat() noexcept
{
    return pcmFormat(2, 44100, 16);
}

// Makes type describe format, with format as its format block (borrowed).
inline void borrowFormat(CMediaType& type, WAVEFORMATEX& format) noexcept
{
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = format.nBlockAlign;
    type.cbFormat = sizeof(WAVEFORMATEX);
    type.pbFormat = reinterpret_cast<BYTE*>(&format);
}

// Gives the borrowed block back before the type is destroyed.
inline void returnFormat(CMediaType& type) noexcept
{
    type.cbFormat = 0;
    type.pbFormat = nullptr;
}

// Same major type, subtype and format type, same format length and a
// byte-equal format block.
inline bool sameStreamType(const AM_MEDIA_TYPE& offered, const AM_MEDIA_TYPE& ours) noexcept
{
    return offered.majortype == ours.majortype && offered.subtype == ours.subtype
        && offered.formattype == ours.formattype && offered.cbFormat == ours.cbFormat
        && (ours.cbFormat == 0
            || (offered.pbFormat && std::memcmp(offered.pbFormat, ours.pbFormat, ours.cbFormat) == 0));
}
