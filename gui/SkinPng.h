#pragma once
// Skin images as PNG: the decoder that fills a skin image's pixels from a file or from the bytes a
// design carries, and the matching encoder (used by the test support and tools that write skins).
//
// Pixel forms: a colour image is one 32-bit word per pixel, 0xTTRRGGBB, where T is a transparency
// (0 opaque, 255 fully transparent: the inverse of the usual alpha); a coverage image is one byte per
// pixel (255 full colour, 0 nothing). Rows run from the top, `width` pixels each, with no gap.
//
// Decoding asks libpng (with its own version) to strip 16-bit samples, expand palettes and low bit
// depths, order colours blue-green-red and invert alpha, then converts each row by colour type:
//   grey             colour g * 0x010101 (opaque)        coverage g
//   grey with alpha  colour T << 24 | g * 0x010101       coverage g
//   RGB              colour R << 16 | G << 8 | B         coverage the blue sample
//   RGB with alpha   colour T << 24 | R << 16 | G << 8 | B   coverage the green sample
// Images wider or taller than CBitmap::kMaxSide, or whose colour form would exceed CBitmap::kMaxBytes,
// are undecodable, as is anything libpng refuses; a failed decoding leaves the output empty.
// No shared state: any thread (the skins themselves are GUI side only).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks::gui
{
struct SkinPixels
{
    int width = 0;
    int height = 0;
    /// Colour images: width x height words. Coverage images: empty.
    std::vector<uint32_t> colour;
    /// Coverage images: width x height bytes. Colour images: empty.
    std::vector<uint8_t> coverage;

    bool IsEmpty() const { return colour.empty() && coverage.empty(); }
    void Clear() { *this = SkinPixels(); }
};

/// The largest PNG file read from disk.
inline constexpr uint64_t kMaxPngFileBytes = uint64_t(64) << 20;
} // namespace ks::gui

/// Decodes the PNG file at `path` into `out` (coverage bytes when `coverage`, else colour words).
/// False, with `out` empty, when the file cannot be read or decoded.
bool ReadPngFile(const std::string& path, ks::gui::SkinPixels& out, bool coverage);
/// The same for a PNG stream held in memory; reading past its end is a decoding error.
bool ReadPngMemory(std::span<const uint8_t> bytes, ks::gui::SkinPixels& out, bool coverage);

/// Encodes `image` as one standard PNG stream appended to `stream`: 8 bits per sample, colour type RGB
/// with alpha (alpha = 255 - T) for colour images, grey for coverage images (`coverage`). False when
/// the image is empty, its buffer does not match its size, or the encoder fails.
bool WritePngStream(std::vector<uint8_t>& stream, const ks::gui::SkinPixels& image, bool coverage);
/// The same into a file (replaced). False when it cannot be written.
bool WritePngFile(const std::string& path, const ks::gui::SkinPixels& image, bool coverage);
