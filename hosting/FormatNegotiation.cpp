#include "hosting/FormatNegotiation.h"

#include "baseclasses/MediaType.h"
#include "support/ComPtr.h"
#include "support/WaveFormat.h"

#include <uuids.h>

namespace {
// A DMO inside the wrapper filter is only ever offered the 16-bit row.
constexpr int32_t dmoRow = 2;

bool offeredTo(bool isDmo, int32_t row) noexcept { return !isDmo || row == dmoRow; }

// The table's layouts, at the rate the plug-in runs at.
FormatPreference rowAt(int32_t index, int32_t rate) noexcept
{
    FormatPreference row = moduleSettings().formatPreferences.rows[index];
    row.samplesPerSecond = rate;
    return row;
}

int32_t rowCount() noexcept { return moduleSettings().formatPreferences.rowCount; }

const WAVEFORMATEX* waveOf(const AM_MEDIA_TYPE& type) noexcept
{
    // Up to wBitsPerSample; cbSize is not needed to lay samples out.
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(PCMWAVEFORMAT))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

// The endpoints convert by sample kind and channel count alone, so a type
// they are given must lay its samples out exactly as the row does.
bool laysOutAs(const AM_MEDIA_TYPE& type, const FormatPreference& row) noexcept
{
    const WAVEFORMATEX* wave = waveOf(type);
    if (!wave || type.majortype != MEDIATYPE_Audio) return false;
    const bool isFloat = row.useFloat == 1;
    if (type.subtype != MEDIASUBTYPE_PCM && type.subtype != MEDIASUBTYPE_IEEE_FLOAT) return false;
    return wave->wFormatTag == (isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM) &&
           wave->nChannels == row.channels && wave->wBitsPerSample == row.bitsPerSample &&
           wave->nSamplesPerSec == DWORD(row.samplesPerSecond) &&
           wave->nBlockAlign == (row.bitsPerSample / 8) * row.channels;
}
}  // namespace

void describeFormatRow(const FormatPreference& row, AM_MEDIA_TYPE& type, WAVEFORMATEX& wave) noexcept
{
    wave = pcmFormat(WORD(row.channels), DWORD(row.samplesPerSecond), WORD(row.bitsPerSample), row.useFloat == 1);

    type.majortype = MEDIATYPE_Audio;
    // PCM also for the float rows: the format block's tag tells them apart.
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = 1;
    type.formattype = FORMAT_WaveFormatEx;
    type.pUnk = nullptr;
    type.cbFormat = sizeof(WAVEFORMATEX);
    type.pbFormat = reinterpret_cast<BYTE*>(&wave);
}

AcceptedRows::AcceptedRows(IPin* pin, bool isDmo, int32_t rate) noexcept
    : pin(pin), isDmo(isDmo), rate(rate)
{
}

bool AcceptedRows::next(CMediaType& accepted) noexcept
{
    static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format block is 18 bytes");
    if (!pin) return false;
    // One task-memory format block for the whole question, rewritten per row
    // and freed with the working type.
    CMediaType working;
    BYTE* block = working.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!block) return false;
    WAVEFORMATEX& wave = *reinterpret_cast<WAVEFORMATEX*>(block);

    while (nextRow < rowCount()) {
        const int32_t i = nextRow++;
        if (!offeredTo(isDmo, i)) continue;
        describeFormatRow(rowAt(i, rate), working, wave);
        working.pbFormat = block;
        // S_FALSE and every error are refusals.
        if (pin->QueryAccept(&working) != S_OK) continue;
        accepted = working;
        return accepted.pbFormat != nullptr;
    }
    return false;
}

bool negotiatePinFormat(IPin* pin, bool isDmo, int32_t rate, CMediaType& agreed) noexcept
{
    return AcceptedRows(pin, isDmo, rate).next(agreed);
}

std::vector<CMediaType> proposedRows(IPin* pin, bool isDmo, int32_t rate)
{
    std::vector<CMediaType> proposed;
    ComPtr<IEnumMediaTypes> types;
    if (!pin || FAILED(pin->EnumMediaTypes(types.put())) || !types) return proposed;
    // A pin may propose without end; a few dozen are all anyone proposes.
    for (int n = 0; n < 64; ++n) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) {
            if (type) DeleteMediaType(type);
            break;
        }
        for (int32_t i = 0; i < rowCount(); ++i) {
            if (!offeredTo(isDmo, i) || !laysOutAs(*type, rowAt(i, rate))) continue;
            proposed.emplace_back(*type);
            break;
        }
        DeleteMediaType(type);
    }
    return proposed;
}

std::string describeFormat(const CMediaType& type)
{
    const WAVEFORMATEX* wave = waveOf(type);
    if (!wave) return "a type without a wave format";
    std::string text = wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? "float"
                       : wave->wFormatTag == WAVE_FORMAT_PCM       ? std::to_string(wave->wBitsPerSample) + "-bit"
                                                                   : "format " + std::to_string(wave->wFormatTag);
    text += wave->nChannels == 1 ? " mono" : wave->nChannels == 2 ? " stereo"
                                                                   : " " + std::to_string(wave->nChannels) + "-channel";
    if (type.subtype == MEDIASUBTYPE_IEEE_FLOAT) text += " (float subtype)";
    return text + " at " + std::to_string(wave->nSamplesPerSec) + " Hz";
}
