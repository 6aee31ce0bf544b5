// A minimal PNG writer: 24-bit RGB, stored (uncompressed) deflate blocks.
// Enough for window pictures; any viewer reads it.
#pragma once

#include <cstdint>
#include <vector>

// rgb: width * height * 3 bytes, rows top to bottom.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgb);
