/*
 * Decodes a filter's binary registration block into merit, pins and media types, and answers
 * whether a pin carries audio. Records are read in sequence by one cursor, while the identifiers
 * they mention are fetched by offsets counted from the block's start. Each count is checked
 * against the bytes left before storage is sized, and the first bad record ends the parse.
 */
#include "discovery/FilterData.h"

#include <uuids.h>

#include <cstring>

namespace {

constexpr DWORD blockVersion = 2;
constexpr size_t headerSize = 16;
// Six words: mark, flags, instances, type count, medium count and category flag. The optional
// category offset comes on top.
constexpr size_t pinRecordSize = 24;
constexpr size_t typeRecordSize = 16;
constexpr size_t mediumOffsetSize = 4;
constexpr size_t mediumSize = sizeof(GUID) + 8;

// A cursor over the block that never reads past its end: every read says
// whether the bytes were there.
class BlockReader {
public:
    BlockReader(const BYTE* data, size_t size) noexcept : data(data), size(size) {}

    // Cannot wrap below zero: position moves by 4 only after 4 bytes were found to be left.
    size_t remaining() const noexcept { return size - position; }

    bool word(DWORD& out) noexcept
    {
        if (remaining() < 4) return false;
        // Copied rather than cast, as the data need not be aligned for a DWORD.
        std::memcpy(&out, data + position, 4);
        position += 4;
        return true;
    }

    // A record's mark: its first byte counts records ("0pi3", "1pi3", ...),
    // the other three name the kind.
    bool mark(const char (&kind)[4]) noexcept
    {
        if (remaining() < 4) return false;
        bool same = std::memcmp(data + position + 1, kind, 3) == 0;
        // The cursor moves past a wrong mark too; callers give up at that point.
        position += 4;
        return same;
    }

    // length bytes at offset lie inside the block.
    bool holds(DWORD offset, size_t length) const noexcept { return offset <= size && length <= size - offset; }

    // Leaves the cursor where it is, so records can be read on in order.
    bool guidAt(DWORD offset, GUID& out) const noexcept
    {
        if (!holds(offset, sizeof(GUID))) return false;
        std::memcpy(&out, data + offset, sizeof(GUID));
        return true;
    }

private:
    const BYTE* data;
    size_t size;
    size_t position = 0;
};

bool readMediaType(BlockReader& in, RegisteredMediaType& out) noexcept
{
    DWORD reserved, majorOffset, subtypeOffset;
    // The order of the reads is the layout of the record; the reserved word is read only to step
    // over it.
    return in.mark("ty3") && in.word(reserved) && in.word(majorOffset) && in.word(subtypeOffset) &&
           in.guidAt(majorOffset, out.majorType) && in.guidAt(subtypeOffset, out.subtype);
}

bool readPin(BlockReader& in, RegisteredPin& out)
{
    DWORD typeCount, mediumCount, hasCategory;
    if (!in.mark("pi3") || !in.word(out.flags) || !in.word(out.instances) || !in.word(typeCount) ||
        !in.word(mediumCount) || !in.word(hasCategory))
        return false;
    if (hasCategory) {
        DWORD categoryOffset;
        // The category is checked to lie inside the block but not kept.
        if (!in.word(categoryOffset) || !in.holds(categoryOffset, sizeof(GUID))) return false;
    }
    // Counts are believed only as far as the block has room for their
    // records, so nothing is allocated for a count the data cannot back.
    if (typeCount > in.remaining() / typeRecordSize) return false;
    out.mediaTypes.resize(typeCount);
    for (RegisteredMediaType& type : out.mediaTypes)
        if (!readMediaType(in, type)) return false;
    if (mediumCount > in.remaining() / mediumOffsetSize) return false;
    for (DWORD i = 0; i < mediumCount; ++i) {
        DWORD mediumOffset;
        // Mediums are likewise only checked, and the cursor passes their offsets to reach the next
        // pin.
        if (!in.word(mediumOffset) || !in.holds(mediumOffset, mediumSize)) return false;
    }
    return true;
}

}  // namespace

bool parseFilterData(const BYTE* data, size_t size, FilterRegistration& out)
{
    out = FilterRegistration();
    if (!data || size < headerSize) return false;
    BlockReader in(data, size);
    DWORD version, pinCount, reserved;
    if (!in.word(version) || version != blockVersion || !in.word(out.merit) || !in.word(pinCount) ||
        !in.word(reserved))
        return false;
    // A 64-byte block has 48 bytes after the header, room for two pins at most. Dividing avoids
    // the overflow that multiplying a huge count could cause.
    if (pinCount > in.remaining() / pinRecordSize) return false;
    out.pins.resize(pinCount);
    for (RegisteredPin& pin : out.pins) {
        if (!readPin(in, pin)) {
            // Drops the pins already read, so a bad pin leaves no partial result.
            out = FilterRegistration();
            return false;
        }
    }
    return true;
}

// Only the major type counts, whatever the subtype; a pin that lists no types is never a match.
bool hasAudioPin(const FilterRegistration& registration, bool output) noexcept
{
    for (const RegisteredPin& pin : registration.pins) {
        if (pin.isOutput() != output) continue;
        for (const RegisteredMediaType& type : pin.mediaTypes)
            if (IsEqualGUID(type.majorType, MEDIATYPE_Audio)) return true;
    }
    return false;
}
