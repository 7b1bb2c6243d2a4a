/*
 * Decodes the bytes of a BMP file into 32-bit pixels of the form 0x00RRGGBB, top row first, and
 * builds a CBitmap from them. LoadImage reads the file and calls decodeBmp, which has readHeader
 * check the sizes and formats before anything is allocated from them. Colour masks and palette
 * come next, since the Decoder needs them to turn stored values into colours; it then fills the
 * image through runLength or uncompressed. Every failure puts its reason in the error string and
 * returns false, or an empty bitmap from LoadImage.
 */
#include "platform/win/BmpFile.h"

#include "platform/sys/FileImage.h"
#include "platform/win/Internal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace
{
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
// Bytes ahead of the bitmap header. Only the "BM" mark at 0 and the offset of the pixel data at 10
// are read from them.
constexpr size_t kFileHeader = 14;

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    // Each byte is made unsigned before its shift, so a top byte of 0x80 or more never passes
    // through a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string number(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool fail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}

/// One colour channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct Channel
{
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // A mask of 0 is accepted and makes the channel read 0. Otherwise the mask, shifted down to
    // bit 0, must be solid ones: 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0; 0x05 stays 5, and 5 &
    // 6 is 4, so it is refused.
    bool set(uint32_t m)
    {
        mask = m;
        if (m == 0) return true;
        shift = std::countr_zero(m);
        const uint32_t run = m >> shift;
        if ((run & (run + 1)) != 0) return false; // not one run of bits
        max = run;
        return true;
    }
    uint32_t value(uint32_t pixel) const
    {
        // Also keeps the division below from meeting a max of 0.
        if (mask == 0) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        // Scales to 0..255 with rounding: in a 5-bit channel 16 gives (4080 + 15) / 31 = 132, and
        // 31 gives 255. The product needs 64 bits because a mask may be up to 32 bits wide.
        return uint32_t((v * 255 + max / 2) / max);
    }
};

// What readHeader learned, in file terms. `core` marks the 12-byte header, whose colour table has
// three-byte entries. `masks` come from the header itself when masksInHeader is set, else
// decodeBmp reads them for bit fields.
struct Header
{
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    uint32_t planes = 1;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    uint32_t colours = 0;
    bool core = false;
    uint32_t masks[3] = {0, 0, 0};
    bool masksInHeader = false;
};

bool readHeader(std::span<const uint8_t> bytes, Header& h, std::string& error)
{
    // Covers the size field too, which is read before the length of the whole header can be
    // checked.
    if (bytes.size() < kFileHeader + 4) return fail(error, "the file is too short for a bitmap header");
    if (bytes[0] != 'B' || bytes[1] != 'M') return fail(error, "the file does not start with \"BM\"");
    const uint8_t* p = bytes.data() + kFileHeader;
    h.headerSize = le32(p);
    const uint32_t size = h.headerSize;
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        return fail(error, "a bitmap header of " + number(size) + " bytes is not supported");
    if (bytes.size() - kFileHeader < size) return fail(error, "the bitmap header is cut short");
    if (size == 12)
    {
        h.core = true;
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        h.planes = le16(p + 8);
        h.bits = le16(p + 10);
    }
    else
    {
        h.width = int32_t(le32(p + 4));
        h.height = int32_t(le32(p + 8));
        h.planes = le16(p + 12);
        h.bits = le16(p + 14);
        h.compression = le32(p + 16);
        h.colours = le32(p + 32);
        // Headers of 52 bytes and more carry the masks at byte 40. With the 40-byte header they
        // follow it, and decodeBmp picks them up there.
        if (size >= 52)
        {
            h.masksInHeader = true;
            for (int i = 0; i < 3; ++i)
                h.masks[i] = le32(p + 40 + 4 * i);
        }
    }
    // A negative height means that the first row in the file is the top one. The 64-bit field lets
    // even -2147483648 be negated.
    if (h.height < 0)
    {
        h.topDown = true;
        h.height = -h.height;
    }
    if (h.planes != 1) return fail(error, "the bitmap has " + number(h.planes) + " planes (1 expected)");
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return fail(error, "a depth of " + number(h.bits) + " bits per pixel is not supported");
    // With both sides bounded here, the row size and pixel count products computed later stay
    // small enough for their types.
    if (h.width < 1 || h.height < 1 || h.width > CBitmap::kMaxSide || h.height > CBitmap::kMaxSide)
        return fail(error,
                    "the bitmap size " + number(h.width) + " x " + number(h.height) + " is out of range");
    if (ks::win::boundedImageBytes(h.width, h.height) == 0)
        return fail(error, "the bitmap (" + number(h.width) + " x " + number(h.height) + ") is too large");
    switch (h.compression)
    {
    case kRgb:
        break;
    case kRle8:
        if (h.bits != 8) return fail(error, "RLE8 compression needs 8 bits per pixel");
        break;
    case kRle4:
        if (h.bits != 4) return fail(error, "RLE4 compression needs 4 bits per pixel");
        break;
    case kBitFields:
        if (h.bits != 16 && h.bits != 32) return fail(error, "bit fields need 16 or 32 bits per pixel");
        break;
    default:
        return fail(error, "compression " + number(h.compression) + " is not supported");
    }
    if (h.topDown && (h.compression == kRle8 || h.compression == kRle4))
        return fail(error, "a compressed bitmap cannot be stored top-down");
    return true;
}

// Holds references to the header and the output image and a view of the file bytes, so it must not
// outlive them. For depths up to 8 bits the palette has to be filled before either decoding method
// runs.
struct Decoder
{
    const Header& h;
    std::span<const uint8_t> bytes;
    ks::win::BmpImage& image;
    std::vector<uint32_t> palette;

    /// Row r of the file (bottom-up unless top-down) is image row:
    int imageRow(int64_t r) const { return int(h.topDown ? r : h.height - 1 - r); }
    // An index past the end of a short table reads as 0 (black): with 10 entries at 4 bits per
    // pixel, index 12 is black and not an error.
    uint32_t paletteColour(uint32_t index) const { return index < palette.size() ? palette[index] : 0; }

    bool uncompressed(size_t offset, std::string& error)
    {
        // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
        // = 4 words, so 16 bytes with one of padding.
        const uint64_t stride = ((uint64_t(h.width) * h.bits + 31) / 32) * 4;
        // Tested before the image is allocated, and for all rows at once, so the loops below read
        // without further checks. The padding of the last row must be present too.
        if (offset + stride * uint64_t(h.height) > bytes.size())
            return fail(error, "the pixel data is cut short");
        image.pixels.assign(size_t(h.width) * size_t(h.height), 0);
        Channel channels[3];
        if (h.bits == 16 || h.bits == 32)
        {
            // Without bit fields, 16-bit pixels are five bits per channel and 32-bit pixels eight,
            // red highest. The top byte of a 32-bit pixel is not kept.
            uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
            if (h.bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
            if (h.compression == kBitFields) std::copy(h.masks, h.masks + 3, masks);
            for (int i = 0; i < 3; ++i)
                if (!channels[i].set(masks[i])) return fail(error, "the colour masks are not runs of bits");
        }
        for (int64_t r = 0; r < h.height; ++r)
        {
            const uint8_t* row = bytes.data() + offset + size_t(stride) * size_t(r);
            // In a bottom-up file of height 3, row 0 lands in image row 2.
            uint32_t* out = image.pixels.data() + size_t(imageRow(r)) * size_t(h.width);
            for (int64_t x = 0; x < h.width; ++x)
            {
                uint32_t value = 0;
                switch (h.bits)
                {
                case 1:
                    // The leftmost pixel sits in the highest bit: x = 9 reads bit 6 of the second
                    // byte.
                    value = paletteColour((row[x / 8] >> (7 - x % 8)) & 1);
                    break;
                case 4:
                    value = paletteColour((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
                    break;
                case 8:
                    value = paletteColour(row[x]);
                    break;
                case 24:
                    // The file stores blue, green, red, so a little-endian read gives 0xRRGGBB
                    // directly.
                    value = uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) |
                            (uint32_t(row[3 * x + 2]) << 16);
                    break;
                default:
                {
                    const uint32_t word = h.bits == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
                    value = (channels[0].value(word) << 16) | (channels[1].value(word) << 8) |
                            channels[2].value(word);
                }
                }
                out[x] = value;
            }
        }
        return true;
    }

    // Reads byte pairs: a nonzero count repeats a value, a zero count makes the second byte a code
    // or the length of a literal run. Pixels that no code writes keep the value 0, whatever
    // palette entry 0 is.
    bool runLength(size_t offset, std::string& error)
    {
        const bool four = h.compression == kRle4;
        // A few bytes of runs and deltas may describe the largest image; its size is bounded like a
        // bitmap's.
        image.pixels.assign(size_t(h.width) * size_t(h.height), 0);
        size_t at = offset;
        int64_t x = 0, r = 0;
        auto put = [&](uint32_t index)
        {
            // Checked on writing and not on advancing, so x may rest at the width after a full row
            // until the end-of-line code comes. Runs do not wrap into the next row.
            if (x >= h.width || r >= h.height) return false;
            image.pixels[size_t(imageRow(r)) * size_t(h.width) + size_t(x)] = paletteColour(index);
            ++x;
            return true;
        };
        const char* outside = "the compressed data runs outside the image";
        while (at + 2 <= bytes.size())
        {
            const uint8_t count = bytes[at], value = bytes[at + 1];
            at += 2;
            if (count > 0)
            {
                // In RLE4 the two nibbles alternate, high first: count 5 with value 0x12 writes 1,
                // 2, 1, 2, 1.
                for (int i = 0; i < count; ++i)
                    if (!put(four ? ((i % 2 ? value : value >> 4) & 0xF) : value))
                        return fail(error, outside);
                continue;
            }
            if (value == 0) // end of line
                x = 0, ++r;
            else if (value == 1) // end of bitmap
                return true;
            else if (value == 2) // delta
            {
                if (at + 2 > bytes.size()) return fail(error, "the compressed data is cut short");
                x += bytes[at], r += bytes[at + 1];
                at += 2;
                // Landing exactly on the width or height is allowed, because nothing is written
                // until the next put, which makes its own check.
                if (x > h.width || r > h.height) return fail(error, outside);
            }
            else // an absolute run of `value` pixels, padded to whole 16-bit words
            {
                // Five RLE4 pixels take 3 bytes, and `at` then moves on by 4. If the file ends
                // before that padding byte, `at` passes the end and the final test reports the
                // data as cut short.
                const size_t length = four ? (size_t(value) + 1) / 2 : value;
                if (at + length > bytes.size()) return fail(error, "the compressed data is cut short");
                for (int i = 0; i < value; ++i)
                {
                    const uint8_t b = bytes[at + (four ? size_t(i / 2) : size_t(i))];
                    if (!put(four ? ((i % 2 ? b : b >> 4) & 0xF) : b)) return fail(error, outside);
                }
                at += (length + 1) & ~size_t(1);
            }
        }
        // Data that ends without the end-of-bitmap code ends the image there.
        return at == bytes.size() ? true : fail(error, "the compressed data is cut short");
    }
};
} // namespace

bool ks::win::decodeBmp(std::span<const uint8_t> bytes, BmpImage& image, std::string& error)
{
    Header h;
    if (!readHeader(bytes, h, error)) return false;
    // Bytes 10 to 13 are known to exist, since readHeader has checked the length.
    const uint64_t dataOffset = le32(bytes.data() + 10);
    uint64_t tableAt = kFileHeader + h.headerSize;
    if (h.compression == kBitFields && !h.masksInHeader)
    {
        // Here the header is the 40-byte one, so the masks start at 54 and anything after them at
        // 66.
        if (tableAt + 12 > bytes.size()) return fail(error, "the colour masks are cut short");
        for (int i = 0; i < 3; ++i)
            h.masks[i] = le32(bytes.data() + tableAt + 4 * i);
        tableAt += 12;
    }
    // Decoding works on a local image that is moved out only on success, so a failure leaves the
    // caller's image unchanged.
    BmpImage out;
    out.width = int(h.width);
    out.height = int(h.height);
    out.bitsPerPixel = int(h.bits);
    Decoder decoder{h, bytes, out, {}};
    if (h.bits <= 8)
    {
        const uint64_t most = uint64_t(1) << h.bits;
        // A stored count of 0 means the full table, 16 entries at 4 bits. Larger counts than the
        // depth can index are refused, so the table never exceeds 256 entries.
        const uint64_t entries = h.colours == 0 ? most : h.colours;
        if (entries > most)
            return fail(error, "the colour table holds " + number(int64_t(entries)) + " entries, more than " +
                                   number(h.bits) + " bits can index");
        const uint64_t entrySize = h.core ? 3 : 4;
        if (tableAt + entries * entrySize > bytes.size()) return fail(error, "the colour table is cut short");
        for (uint64_t i = 0; i < entries; ++i)
        {
            const uint8_t* e = bytes.data() + tableAt + i * entrySize;
            decoder.palette.push_back(uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16));
        }
    }
    // An offset equal to the file size passes. uncompressed then refuses it for lack of a row,
    // while runLength finds no codes and leaves the image all 0.
    if (dataOffset < kFileHeader + h.headerSize || dataOffset > bytes.size())
        return fail(error, "the pixel data starts outside the file");
    const bool ok = h.compression == kRle8 || h.compression == kRle4
                        ? decoder.runLength(size_t(dataOffset), error)
                        : decoder.uncompressed(size_t(dataOffset), error);
    if (!ok) return false;
    image = std::move(out);
    return true;
}

CBitmap LoadImage(const std::string& path, std::string& error)
{
    std::vector<uint8_t> file;
    // The largest image with the largest row padding and colour table fits well within this.
    if (!ks::readFileImage(path, CBitmap::kMaxBytes + (1 << 20), "the file is too large for a bitmap", file,
                           error))
        return CBitmap();
    ks::win::BmpImage image;
    if (!ks::win::decodeBmp(file, image, error)) return CBitmap();
    CBitmap bitmap;
    // A 32-bit file keeps its depth and every other depth becomes 24. The copy below moves four
    // bytes per pixel in both cases.
    if (!bitmap.CreateBitmap(image.width, image.height, 1, image.bitsPerPixel == 32 ? 32 : 24))
    {
        error = "out of memory for the bitmap";
        return CBitmap();
    }
    const BitmapPixels pixels = bitmap.GetPixels();
    // Copied row by row, since the bitmap's stride is its own and need not equal width * 4.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(pixels.data + size_t(y) * size_t(pixels.stride),
                    image.pixels.data() + size_t(y) * size_t(image.width), size_t(image.width) * 4);
    bitmap.PixelsChanged();
    return bitmap;
}
