// Settling the stream format of one connection to an effect: the module's
// preferred rows are offered to the effect's pin in table order and the
// first that the pin accepts without reservation is agreed.
#pragma once

#include "module/ModuleSettings.h"

#include <windows.h>
#include <strmif.h>
#include <mmreg.h>

class CMediaType;

// The media type of one row: audio, subtype PCM for float rows too, fixed
// size samples of 1, wave format block. wave is the 18-byte block the type
// points at; it is rewritten, not reallocated.
void describeFormatRow(const FormatPreference& row, AM_MEDIA_TYPE& type, WAVEFORMATEX& wave) noexcept;

// Offers the rows at rate (hertz) to pin (a DMO only the 16-bit stereo row)
// and copies the first that pin's QueryAccept answers S_OK for into agreed.
// False when no row is accepted (or the working type cannot be made).
bool negotiatePinFormat(IPin* pin, bool isDmo, int32_t rate, CMediaType& agreed) noexcept;
