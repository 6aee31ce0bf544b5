// An Archive over bytes in memory: the host tool's state files are exactly
// what a plug-in's serialize writes into it. Storing appends; loading reads
// from the start and answers 0 on a short read, as the contract asks.
#pragma once

#include <korvel/Korvel.h>

#include <cstdint>
#include <cstring>
#include <vector>

class BufferArchive : public Archive {
public:
    // An archive to store into.
    BufferArchive() = default;
    // An archive to load from.
    explicit BufferArchive(std::vector<uint8_t> bytes) : bytes(std::move(bytes)), loading(true) {}

    int isLoading() override { return loading ? 1 : 0; }
    int writeInt32(int32_t value) override
    {
        uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(uint32_t(value) >> 24)};
        return write(b, 4);
    }
    int readInt32(int32_t* value) override
    {
        uint8_t b[4];
        if (!read(b, 4)) return 0;
        *value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return 1;
    }
    int write(const void* data, uint32_t size) override
    {
        if (loading) return 0;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return 1;
    }
    int read(void* data, uint32_t size) override
    {
        if (!loading || bytes.size() - position < size) {
            shortRead = true;
            return 0;
        }
        std::memcpy(data, bytes.data() + position, size);
        position += size;
        return 1;
    }

    const std::vector<uint8_t>& contents() const { return bytes; }
    size_t consumed() const { return position; }
    bool hadShortRead() const { return shortRead; }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool loading = false;
    bool shortRead = false;
};
