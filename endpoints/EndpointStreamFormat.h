// The plug-in side's stream formats as both endpoint pins read them: the
// channel count and whether the samples are 32-bit floats.
#pragma once

#include "baseclasses/MediaType.h"

#include <mmreg.h>
#include <cstdint>

struct StreamLayout {
    int32_t channelCount = 0;
    int32_t isFloat = 0;
};

// A type without a wave format block (or too short for one) has no layout:
// no channels, so nothing is ever copied for it.
inline StreamLayout streamLayout(const CMediaType& type) noexcept
{
    StreamLayout layout;
    if (type.Format() && type.FormatLength() >= sizeof(WAVEFORMAT)) {
        const auto* wave = reinterpret_cast<const WAVEFORMAT*>(type.Format());
        layout.channelCount = wave->nChannels;
        layout.isFloat = wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 1 : 0;
    }
    return layout;
}

// Both pins accept any type of the stream format's major type and subtype;
// the format block is not compared.
inline HRESULT matchesStreamFormat(const CMediaType& streamFormat, const CMediaType* type) noexcept
{
    if (!type) return E_POINTER;
    return (*type->Type() == *streamFormat.Type() && *type->Subtype() == *streamFormat.Subtype()) ? S_OK : S_FALSE;
}

// The one type both pins offer: the stream format, at position 0 only.
inline HRESULT offerStreamFormat(const CMediaType& streamFormat, int position, CMediaType* type) noexcept
{
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = streamFormat;
    return S_OK;
}
