#pragma once
// Windows bitmap files (.bmp): a bounded reader, and LoadImage of a bitmap file.
//
// The reader takes the file header and an information header of 12 (core), 40, 52, 56, 108 or 124
// bytes; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8, RLE4 and bit fields (16 and 32
// bits, masks inside the header or after a 40-byte one); rows bottom-up or top-down (negative
// height). Sizes are computed in 64 bits, the image is limited as a CBitmap is, and nothing outside
// the given bytes is read. Every refusal has a one-line reason. Palette indices beyond the colour
// table and pixels that compressed data skips are black; a 32-bit file's fourth byte is not kept.
// No shared state: any thread.

#include "platform/win/GdiObjects.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks::win
{
struct BmpImage
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    /// Words 0x00RRGGBB, rows from the top, width words each.
    std::vector<uint32_t> pixels;
};

/// Decodes a whole .bmp file image. False, with the reason, when it is refused.
bool decodeBmp(std::span<const uint8_t> bytes, BmpImage& image, std::string& error);
} // namespace ks::win

/// Loads a .bmp file as a bitmap (32 bits when the file has 32, else 24). An empty bitmap, with the
/// reason, when the file cannot be read or is refused.
CBitmap LoadImage(const std::string& path, std::string& error);
