// The wave format of plain interleaved PCM, as every side of the module
// describes its streams: integer samples, or 32-bit floats tagged
// WAVE_FORMAT_IEEE_FLOAT. The block alignment and the byte rate follow from
// the rest, so that no caller can let them disagree.
#pragma once

#include <windows.h>
#include <mmreg.h>

inline WAVEFORMATEX pcmFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample, bool isFloat = false) noexcept
{
    WAVEFORMATEX format = {};
    format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSecond;
    format.nBlockAlign = WORD(channels * (bitsPerSample / 8));
    format.nAvgBytesPerSec = samplesPerSecond * format.nBlockAlign;
    format.wBitsPerSample = bitsPerSample;
    format.cbSize = 0;
    return format;
}
