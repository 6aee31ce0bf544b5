// The "FilterData" value that the filter mapper writes beside a filter's
// name under its instance key in a filter category: the filter's merit and
// its registered pins (flags, instance count, media types), packed into one
// binary block. The scan reads it as outside input: every count and offset is
// checked against the block's own size before it is used, and a block that
// does not hold together is not read at all.
//
// The layout (all little-endian 32-bit words; offsets count from the block's
// first byte):
//   header       version (2), merit, pin count, a reserved word
//   each pin     "0pi3" (the first byte counts the pins: '0', '1', ...),
//                flags (REG_PINFLAG_B_*), instances, media type count,
//                medium count, whether a pin category follows (0 or 1)
//                and, when one does, its offset
//                then its media types, each "0ty3" (counting likewise), a
//                reserved word, offsets of the major type and the subtype
//                then one offset a medium (a GUID and two words)
//   then the GUIDs and mediums that the offsets point at
// The mapper writes this one layout whatever version of the registration
// structure it was given.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstddef>
#include <vector>

struct RegisteredMediaType {
    GUID majorType;
    GUID subtype;
};

struct RegisteredPin {
    DWORD flags = 0;  // REG_PINFLAG_B_OUTPUT and the others
    DWORD instances = 0;
    std::vector<RegisteredMediaType> mediaTypes;

    bool isOutput() const noexcept { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
};

struct FilterRegistration {
    DWORD merit = 0;
    std::vector<RegisteredPin> pins;
};

// Reads a block of size bytes into out. False, with out emptied, when the
// block is of another version, is cut short, has an offset or a count that
// reaches past its end, or lacks a record's mark. What it allocates is
// bounded by size: every pin and every type takes room in the block.
bool parseFilterData(const BYTE* data, size_t size, FilterRegistration& out);

// Some pin of the given direction registers the audio major type (any
// subtype).
bool hasAudioPin(const FilterRegistration& registration, bool output) noexcept;
