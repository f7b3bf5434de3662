#pragma once
// Reading the 24-bit uncompressed bitmaps that hold the table's textures.

#include <cstdint>
#include <vector>

namespace quellin {

struct RgbBitmap {
    int32_t width = 0;
    int32_t height = 0;
    // width * height * 3 bytes, red-green-blue, rows bottom-up as stored (OpenGL's order),
    // no row padding.
    std::vector<uint8_t> rgb;
};

// Parses a bitmap file held in memory. Accepts only 24-bit, uncompressed, bottom-up images
// of at most kMaxBitmapSide pixels a side whose pixel data lies inside the file; rows padded
// to 4 bytes are unpacked. Blue-green-red pixels become red-green-blue.
inline constexpr int32_t kMaxBitmapSide = 4096;
bool ParseBitmap(const uint8_t* data, std::size_t size, RgbBitmap& out);

} // namespace quellin
