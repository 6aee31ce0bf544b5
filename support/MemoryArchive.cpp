/*
 * Stores into and loads from one byte buffer, one mode at a time: the loading flag makes write
 * refuse while loading and read refuse while storing. The integer calls go through write and read,
 * so they share the write limit and the read position.
 */
#include "support/MemoryArchive.h"

#include <cstring>
#include <new>

MemoryArchive::MemoryArchive(std::vector<uint8_t> bytes) noexcept : buffer(std::move(bytes)), loading(true) {}

MemoryArchive::MemoryArchive(const void* data, size_t size)
    : buffer(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size), loading(true)
{
}

int MemoryArchive::writeInt32(int32_t value)
{
    uint32_t v = uint32_t(value);
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return write(bytes, 4);
}

int MemoryArchive::readInt32(int32_t* value)
{
    uint8_t bytes[4];
    // A short read still uses up the bytes left, but *value stays unchanged.
    if (!value || !read(bytes, 4)) return 0;
    *value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                     uint32_t(bytes[3]) << 24);
    return 1;
}

int MemoryArchive::write(const void* data, uint32_t size)
{
    if (loading || (size && !data)) return 0;
    // Testing size first keeps the subtraction from wrapping: with limit 10 and 8 bytes held, size
    // 3 is refused because 8 > 7.
    if (size > writeLimit || buffer.size() > writeLimit - size) return 0;
    try {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        buffer.insert(buffer.end(), bytes, bytes + size);
        return 1;
    } catch (...) {
        return 0;
    }
}

int MemoryArchive::read(void* data, uint32_t size)
{
    if (!loading || (size && !data)) return 0;
    // A short read takes what is there, as a file would.
    size_t available = buffer.size() - readPosition;
    size_t n = size < available ? size : available;
    // With n at 0, data may be null, so memcpy is skipped.
    if (n) std::memcpy(data, buffer.data() + readPosition, n);
    readPosition += n;
    if (n != size) shortRead = true;
    return n == size ? 1 : 0;
}

void MemoryArchive::rewindForLoading() noexcept
{
    loading = true;
    readPosition = 0;
}
