// Settling the stream format of one connection to an effect: the module's
// preferred rows are offered to the effect's pin in table order, and a row
// the pin accepts without reservation is a candidate for the connection.
// Pins promise more than they keep, so a candidate is only agreed once the
// connection made with it holds (HostedPlugin tries them in turn).
//
// The rows are the module's table, offered at the rate the plug-in runs at.
#pragma once

#include "module/ModuleSettings.h"

#include <windows.h>
#include <strmif.h>
#include <mmreg.h>

#include <string>
#include <vector>

class CMediaType;

// The media type of one row: audio, subtype PCM for float rows too, fixed
// size samples of 1, wave format block. wave is the 18-byte block the type
// points at; it is rewritten, not reallocated.
void describeFormatRow(const FormatPreference& row, AM_MEDIA_TYPE& type, WAVEFORMATEX& wave) noexcept;

// The rows one pin accepts, asked one at a time: each next() puts QueryAccept
// to the rows after the last one answered, and stops at the first that the
// pin answers S_OK for (S_FALSE and errors are refusals). A DMO is only ever
// offered the 16-bit stereo row.
class AcceptedRows {
public:
    AcceptedRows(IPin* pin, bool isDmo, int32_t rate) noexcept;
    // False when no row is left (or the type cannot be made).
    bool next(CMediaType& accepted) noexcept;

private:
    IPin* pin;
    bool isDmo;
    int32_t rate;
    int32_t nextRow = 0;
};

// The first row at rate (hertz) that pin accepts, into agreed; false when
// it accepts none.
bool negotiatePinFormat(IPin* pin, bool isDmo, int32_t rate, CMediaType& agreed) noexcept;

// The types pin proposes itself (IPin::EnumMediaTypes) that lay samples out
// as a row it may be offered does: same sample kind, channels, bits and
// rate, whatever their subtype says. An output pin may know these only once
// its input is connected. Empty when it proposes none.
std::vector<CMediaType> proposedRows(IPin* pin, bool isDmo, int32_t rate);

// "16-bit stereo at 44100 Hz", "float mono at 44100 Hz", for messages.
std::string describeFormat(const CMediaType& type);
