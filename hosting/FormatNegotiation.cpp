#include "hosting/FormatNegotiation.h"

#include "baseclasses/MediaType.h"
#include "hosting/HostedPlugin.h"

#include <uuids.h>

namespace {
// A DMO inside the wrapper filter is only ever offered the 16-bit row.
constexpr int32_t dmoRow = 2;
}

void describeFormatRow(const FormatPreference& row, AM_MEDIA_TYPE& type, WAVEFORMATEX& wave) noexcept
{
    const WORD blockAlign = WORD((row.bitsPerSample / 8) * row.channels);
    wave.wFormatTag = row.useFloat == 1 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wave.nChannels = WORD(row.channels);
    wave.nSamplesPerSec = DWORD(row.samplesPerSecond);
    wave.nAvgBytesPerSec = DWORD(blockAlign) * DWORD(row.samplesPerSecond);
    wave.nBlockAlign = blockAlign;
    wave.wBitsPerSample = WORD(row.bitsPerSample);
    wave.cbSize = 0;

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

bool negotiatePinFormat(IPin* pin, bool isDmo, int32_t rate, CMediaType& agreed) noexcept
{
    static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format block is 18 bytes");
    if (!pin) return false;
    const FormatPreferenceTable& table = moduleSettings().formatPreferences;

    // One task-memory format block for the whole call, rewritten per row and
    // freed with the working type.
    CMediaType working;
    BYTE* block = working.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!block) return false;
    WAVEFORMATEX& wave = *reinterpret_cast<WAVEFORMATEX*>(block);

    for (int32_t i = 0; i < table.rowCount; ++i) {
        if (isDmo && i != dmoRow) continue;
        // The table's layouts, at the rate the host runs at.
        FormatPreference row = table.rows[i];
        row.samplesPerSecond = rate;
        describeFormatRow(row, working, wave);
        working.pbFormat = block;
        // S_FALSE and every error are refusals.
        if (pin->QueryAccept(&working) != S_OK) continue;
        agreed = working;
        return agreed.pbFormat != nullptr;
    }
    return false;
}

bool HostedPlugin::negotiateFormat(IPin* pin, CMediaType& agreed)
{
    return negotiatePinFormat(pin, entry.isDmo != 0, sampleRate, agreed);
}
