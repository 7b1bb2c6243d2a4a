/*
 * Builds a complete BMP file in memory from a BmpSpec. writeBmp first turns the pixels into
 * palette indices where the depth needs them, then encodes the rows, and only then writes the
 * headers, because these hold the size of the encoded data and the offset at which it starts.
 * encodeRow handles the run-length forms and packField the 16 and 32-bit ones. Multi-byte values
 * go out low byte first.
 */
#include "support/BmpWriter.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace ks::test
{
namespace
{
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Scales each 8-bit channel to the width of its mask, rounding to nearest, and shifts it into
// place. With mask 0xF800 the shift is 11 and the maximum 31, so red 128 gives (128 * 31 + 127) /
// 255 = 16, stored as 0x8000. The masks must be three, in red, green, blue order, each one
// unbroken group of bits.
uint32_t packField(uint32_t pixel, const std::vector<uint32_t>& masks)
{
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c)
    {
        const uint32_t mask = masks[size_t(c)];
        // An empty mask has no lowest set bit to shift by, and its channel takes no room in the
        // word.
        if (!mask) continue;
        const int shift = std::countr_zero(mask);
        const uint32_t max = mask >> shift;
        const uint32_t channel = (pixel >> (16 - 8 * c)) & 0xFF;
        word |= ((channel * max + 127) / 255) << shift;
    }
    return word;
}

/// One row of palette indices, RLE-coded: runs of two or more as encoded runs, other stretches of
/// three or more as absolute runs, then the end-of-line code.
void encodeRow(const std::vector<uint8_t>& row, bool four, std::vector<uint8_t>& out)
{
    // The row 5 5 5 1 2 3 3 at 8 bits becomes 03 05, 01 01, 01 02, 02 03 and then 00 00: a run,
    // two single pixels, a run and the end of the line.
    size_t i = 0;
    while (i < row.size())
    {
        size_t run = 1;
        // The run length is stored in one byte, so a longer run is split at 255.
        while (i + run < row.size() && row[i + run] == row[i] && run < 255)
            ++run;
        if (run >= 2)
        {
            out.push_back(uint8_t(run));
            // At 4 bits an encoded run alternates between the two halves of its byte, so a single
            // colour has to fill both.
            out.push_back(four ? uint8_t(row[i] << 4 | row[i]) : row[i]);
            i += run;
            continue;
        }
        size_t literal = 1;
        // The stretch stops just before a pixel that equals its successor, so that the next pass
        // can code that pair as a run.
        while (i + literal < row.size() && literal < 255 &&
               !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
            ++literal;
        // After a zero byte the values 0, 1 and 2 are escape codes, not lengths, so stretches of
        // one or two pixels are written as runs of length 1.
        if (literal < 3)
        {
            for (size_t k = 0; k < literal; ++k)
            {
                out.push_back(1);
                out.push_back(four ? uint8_t(row[i + k] << 4) : row[i + k]);
            }
        }
        else
        {
            out.push_back(0);
            out.push_back(uint8_t(literal));
            std::vector<uint8_t> bytes;
            for (size_t k = 0; k < literal; ++k)
                if (!four)
                    bytes.push_back(row[i + k]);
                else if (k % 2 == 0)
                    bytes.push_back(uint8_t(row[i + k] << 4));
                else
                    bytes.back() |= row[i + k];
            // Absolute runs must end on a 16-bit boundary. Five 4-bit pixels 1 2 3 4 5 pack to 12
            // 34 50 and get one zero byte more; the length byte still says 5.
            if (bytes.size() % 2) bytes.push_back(0);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        i += literal;
    }
    out.push_back(0);
    out.push_back(0);
}
} // namespace

void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Overwrites four existing bytes and does not grow the vector; at() throws std::out_of_range
    // when the field does not fit.
    for (int i = 0; i < 4; ++i)
        bytes.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}

std::vector<uint32_t> bandedPicture(int width, int height, int colours, int run)
{
    static const uint32_t set[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                    0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    if (colours < 1 || colours > 8) throw std::invalid_argument("1 to 8 colours");
    std::vector<uint32_t> pixels;
    // Each row starts one colour further on, which makes the bands diagonal. With run 3 and two
    // colours, row 0 begins 0 0 0 1 1 1 and row 1 begins 1 1 1 0 0 0. `run` must not be 0, as it
    // divides x.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(set[(x / run + y) % colours]);
    return pixels;
}

std::vector<uint8_t> writeBmp(const BmpSpec& shape)
{
    const bool core = shape.headerSize == 12;
    const bool paletted = shape.bits <= 8;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    if (paletted)
        for (uint32_t p : shape.pixels)
        {
            // The top byte is masked off before the search, so pixels differing only there share
            // one palette entry.
            auto at = std::find(palette.begin(), palette.end(), p & 0xFFFFFF);
            if (at == palette.end()) at = palette.insert(palette.end(), p & 0xFFFFFF);
            indices.push_back(uint8_t(at - palette.begin()));
        }
    // The check comes after the loop, before any index is used: an index that no longer fitted its
    // byte would mean more than 256 colours, which is rejected here for every paletted depth.
    if (paletted && palette.size() > (size_t(1) << shape.bits))
        throw std::invalid_argument("too many colours");
    // A core header has no colour count: its table always holds 2^bits entries.
    if (paletted && core) palette.resize(size_t(1) << shape.bits, 0);
    std::vector<uint32_t> masks = shape.masks;
    if (masks.empty())
        masks = shape.bits == 16 ? std::vector<uint32_t>{0xF800, 0x07E0, 0x001F}
                                 : std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF};
    // Uncompressed 16-bit pixels are 5-5-5 by definition of the format and the file carries no
    // masks for them, so masks given in the spec are overridden.
    if (shape.bits == 16 && shape.compression != BmpCompression::bitFields) masks = {0x7C00, 0x03E0, 0x001F};

    // Pixel data, rows in file order.
    std::vector<uint8_t> data;
    const bool rle = shape.compression == BmpCompression::rle8 || shape.compression == BmpCompression::rle4;
    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits take 15 bytes: (120 +
    // 31) / 32 = 4 words, so the stride is 16.
    const size_t stride = ((size_t(shape.width) * size_t(shape.bits) + 31) / 32) * 4;
    for (int r = 0; r < shape.height; ++r)
    {
        // BMP rows run from the bottom up unless the file is marked top-down, so the first row
        // written is normally the last of the picture.
        const int y = shape.topDown ? r : shape.height - 1 - r;
        const size_t first = size_t(y) * size_t(shape.width);
        if (rle)
        {
            // Coded rows vary in length and are not padded to the stride. They are built from
            // palette indices, so a run-length spec needs a paletted depth.
            encodeRow(std::vector<uint8_t>(indices.begin() + long(first),
                                           indices.begin() + long(first) + shape.width),
                      shape.compression == BmpCompression::rle4, data);
            continue;
        }
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < shape.width; ++x)
        {
            const uint32_t p = shape.pixels[first + size_t(x)];
            switch (shape.bits)
            {
            case 1:
                // The leftmost pixel goes into the highest bit: x = 0 shifts by 7 and x = 9 sets
                // bit 6 of the second byte.
                row[size_t(x) / 8] |= uint8_t(indices[first + size_t(x)] << (7 - x % 8));
                break;
            case 4:
                row[size_t(x) / 2] |= uint8_t(indices[first + size_t(x)] << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[size_t(x)] = indices[first + size_t(x)];
                break;
            case 24:
                // 24-bit pixels are stored as blue, green, red, which is the low-byte-first order
                // of 0x00RRGGBB.
                row[3 * size_t(x)] = uint8_t(p), row[3 * size_t(x) + 1] = uint8_t(p >> 8);
                row[3 * size_t(x) + 2] = uint8_t(p >> 16);
                break;
            case 16:
            {
                const uint32_t w = packField(p, masks);
                row[2 * size_t(x)] = uint8_t(w), row[2 * size_t(x) + 1] = uint8_t(w >> 8);
                break;
            }
            default:
            {
                const uint32_t w = packField(p, masks) | 0xFF000000u;
                for (int k = 0; k < 4; ++k)
                    row[4 * size_t(x) + size_t(k)] = uint8_t(w >> (8 * k));
            }
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    if (rle)
    {
        // Zero followed by 1 is the end-of-bitmap code, written once after the last row's
        // end-of-line code.
        data.push_back(0);
        data.push_back(1);
    }

    std::vector<uint8_t> header;
    put32(header, shape.headerSize);
    if (core)
    {
        put16(header, uint32_t(shape.width));
        put16(header, uint32_t(shape.height));
        put16(header, 1);
        put16(header, uint32_t(shape.bits));
    }
    else
    {
        put32(header, uint32_t(shape.width));
        // A negative height is how the format marks rows stored from the top.
        put32(header, uint32_t(shape.topDown ? -shape.height : shape.height));
        put16(header, 1);
        put16(header, uint32_t(shape.bits));
        const uint32_t compression = shape.compression == BmpCompression::rle8        ? 1
                                     : shape.compression == BmpCompression::rle4      ? 2
                                     : shape.compression == BmpCompression::bitFields ? 3
                                                                                      : 0;
        put32(header, compression);
        put32(header, uint32_t(data.size()));
        put32(header, 2835);
        put32(header, 2835);
        put32(header, paletted ? uint32_t(palette.size()) : 0);
        put32(header, 0);
        // Headers of 52 bytes and more have the three mask fields inside them, so these are
        // written even without bit fields, as zeros.
        if (shape.headerSize >= 52)
            for (uint32_t m : masks)
                put32(header, shape.compression == BmpCompression::bitFields ? m : 0);
        // Fills the remaining fields of the longer headers with zeros; a 40-byte header is already
        // complete here.
        header.resize(shape.headerSize, 0);
        // These masks lie behind the header, not in it. They still go into the same vector, so the
        // data offset below takes them into account.
        if (shape.headerSize == 40 && shape.compression == BmpCompression::bitFields)
            for (uint32_t m : masks)
                put32(header, m);
    }
    // Table entries are blue, green, red, with a fourth zero byte except after a core header.
    // Without a palette the loop adds nothing.
    for (uint32_t c : palette)
    {
        header.push_back(uint8_t(c));
        header.push_back(uint8_t(c >> 8));
        header.push_back(uint8_t(c >> 16));
        if (!core) header.push_back(0);
    }

    std::vector<uint8_t> file = {'B', 'M'};
    // The file header takes 14 bytes: 2 for the letters and three 4-byte fields. A 24-bit picture
    // with a 40-byte header has its pixels at 14 + 40 = 54.
    put32(file, uint32_t(14 + header.size() + data.size()));
    put32(file, 0);
    put32(file, uint32_t(14 + header.size()));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}
} // namespace ks::test
