#pragma once
// Test BMP files: writes an image as a .bmp file image at a chosen depth, compression, header size
// and row order, so the reader can be checked against every form it accepts. The colour table holds
// the image's distinct colours in order of first appearance.

#include <cstdint>
#include <string>
#include <vector>

namespace ks::test
{
enum class BmpCompression
{
    none,
    rle8,
    rle4,
    bitFields,
};

struct BmpSpec
{
    int width = 0;
    int height = 0;
    /// 0x00RRGGBB, rows from the top. Paletted depths need at most 2^bits distinct colours; 16 bits
    /// keep only the bits the masks hold.
    std::vector<uint32_t> pixels;
    int bits = 24;
    BmpCompression compression = BmpCompression::none;
    bool topDown = false;
    /// 12 (core), 40, 52, 56, 108 or 124. With bit fields a 40-byte header is followed by the masks.
    uint32_t headerSize = 40;
    /// Red, green and blue masks for bit fields (empty: 5-6-5 for 16 bits, 8-8-8 for 32).
    std::vector<uint32_t> masks;
};

/// Offsets of header fields that tests overwrite to make malformed files.
constexpr size_t kBmpDataOffsetAt = 10;
constexpr size_t kBmpHeaderSizeAt = 14;
constexpr size_t kBmpWidthAt = 18;
constexpr size_t kBmpHeightAt = 22;
constexpr size_t kBmpPlanesAt = 26;
constexpr size_t kBmpBitsAt = 28;
constexpr size_t kBmpCompressionAt = 30;
constexpr size_t kBmpColoursUsedAt = 46;

std::vector<uint8_t> writeBmp(const BmpSpec& shape);
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

/// A width x height test picture of 1 to 8 distinct colours whose channels are 0 or 255 (exact at
/// every depth), in diagonal bands with runs of `run` equal pixels.
std::vector<uint32_t> bandedPicture(int width, int height, int colours, int run = 3);
} // namespace ks::test
