/*
 * Builds a PNG in memory without compressing anything. encodePng puts a filter byte before each
 * row, wraps the result in a zlib stream of stored blocks and hands it to chunk, which adds length
 * and checksum. The CRC table is shared by the whole file and must be filled before the first
 * chunk.
 */
#include "tools/korvel/Png.h"

#include <cstring>

namespace {

uint32_t crcTable[256];

void makeCrcTable()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Eight steps of the reflected CRC-32, one per bit: 128 is shifted down to 1 in seven
        // steps, and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}

// Returns the running value; the final inversion that PNG asks for is done in chunk.
uint32_t crc(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu)
{
    for (size_t i = 0; i < n; ++i) c = crcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

void putBig32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// The length counts the body alone, while the CRC covers the type and the body.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    putBig32(out, uint32_t(body.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    putBig32(out, crc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgb)
{
    makeCrcTable();
    // The raw image: each row a filter byte (0: none) and its pixels.
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = rgb.data() + size_t(y) * width * 3;
        raw.insert(raw.end(), row, row + size_t(width) * 3);
    }
    // zlib stream of stored blocks (at most 65535 bytes each), then Adler-32.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // Runs at least once, so that even an empty image gets its final block.
    do {
        // A block's length field has 16 bits: 100000 bytes go out as 65535 and 34465.
        const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        // The length is followed by its ones' complement, both low byte first, unlike PNG's own
        // numbers.
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    // Adler-32 covers the raw bytes, not the block headers.
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, uint32_t(width));
    putBig32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}
