// MemoryArchive: an Archive over a byte buffer in memory, for programs that
// keep a plug-in's state themselves (the host tool's state files are exactly
// what a plug-in's serialize writes into it; the tests).
//
// Made empty it stores; made from bytes, or after rewindForLoading, it
// loads from the start. Integers are 32-bit little-endian. No operation
// throws: a short read or a refused write answers 0. One thread at a time.
#pragma once

#include <korvel/Korvel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class MemoryArchive final : public Archive {
public:
    // Storing, empty.
    MemoryArchive() = default;
    // Loading these bytes from the start.
    explicit MemoryArchive(std::vector<uint8_t> bytes) noexcept;
    MemoryArchive(const void* data, size_t size);

    // Archive
    int isLoading() override { return loading ? 1 : 0; }
    int writeInt32(int32_t value) override;
    int readInt32(int32_t* value) override;
    int write(const void* data, uint32_t size) override;
    int read(void* data, uint32_t size) override;

    // What was stored (or is being loaded).
    const std::vector<uint8_t>& bytes() const noexcept { return buffer; }
    // Bytes read so far.
    size_t position() const noexcept { return readPosition; }
    // True once a read found fewer bytes than it asked for: the record it
    // was reading is cut short.
    bool hadShortRead() const noexcept { return shortRead; }
    // Turns a storing archive into one that loads what it holds.
    void rewindForLoading() noexcept;
    // Writes that would take the archive beyond limit bytes are refused.
    void setWriteLimit(size_t limit) noexcept { writeLimit = limit; }

private:
    std::vector<uint8_t> buffer;
    size_t readPosition = 0;
    size_t writeLimit = SIZE_MAX;
    bool loading = false;
    bool shortRead = false;
};
