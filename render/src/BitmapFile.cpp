/*
 * Turns a 24-bit uncompressed bitmap held in memory into a tightly packed red-green-blue buffer.
 * Small little-endian readers pull the header fields out of the 14-byte file header and the info
 * header after it. ParseBitmap checks the signature, the format, the size of each side and that
 * every padded row lies inside the data, all before it writes anything. A rejected file therefore
 * leaves `out` as it was.
 */
#include "BitmapFile.h"

namespace quellin {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}

} // namespace

bool ParseBitmap(const uint8_t* data, std::size_t size, RgbBitmap& out) {
    if (size < kFileHeaderSize + kInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint8_t* info = data + kFileHeaderSize;
    const uint32_t bitsOffset = ReadU32(data + 10);
    const uint32_t infoSize = ReadU32(info);
    const int32_t width = ReadI32(info + 4);
    const int32_t height = ReadI32(info + 8); // positive: rows stored bottom-up
    const uint16_t planes = ReadU16(info + 12);
    const uint16_t bitsPerPixel = ReadU16(info + 14);
    const uint32_t compression = ReadU32(info + 16);
    if (infoSize < kInfoHeaderSize || planes != 1 || bitsPerPixel != 24 || compression != 0)
        return false;
    // A negative height (rows stored top-down) fails here with the other non-positive sides.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return false;

    const std::size_t rowBytes = std::size_t(width) * 3;
    // Stored rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes of pixels in a
    // 16-byte stride.
    const std::size_t stride = (rowBytes + 3) & ~std::size_t(3);
    // bitsOffset is tested against size before `size - bitsOffset` is taken, so the subtraction
    // cannot wrap. With both sides at most 4096, `stride * height` stays near 50 MB.
    if (bitsOffset < kFileHeaderSize + infoSize || bitsOffset > size ||
        size - bitsOffset < stride * std::size_t(height))
        return false;

    out.width = width;
    out.height = height;
    out.rgb.resize(rowBytes * std::size_t(height));
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = data + bitsOffset + stride * std::size_t(row);
        uint8_t* dst = out.rgb.data() + rowBytes * std::size_t(row);
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            // Each stored pixel is blue-green-red: the first and third bytes change places.
            dst[i] = src[i + 2];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i];
        }
    }
    return true;
}

} // namespace quellin
