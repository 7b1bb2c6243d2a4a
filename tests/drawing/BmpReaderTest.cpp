// The BMP reader against files made by the test writer: every depth, compression, header and row
// order read back pixel for pixel, and malformed files refused with their reasons.

#include "platform/sys/FileImage.h"
#include "platform/win/BmpFile.h"
#include "support/BmpWriter.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

using ks::test::BmpCompression;
using ks::test::BmpSpec;

namespace
{
// Builds bitmap descriptions in memory, has the test writer turn them into file bytes, and checks
// what the decoder makes of those bytes. One shape serves as both the writer's input and the
// expected result. Some tests change the shape before it is written, others patch or cut the
// finished bytes. The refusal table starts from files the writer made whole, so each reason can be
// traced to its patch. The last test takes the longer way through a file on disk and compares the
// pixels of the resulting bitmap object.
BmpSpec picture(int bits, BmpCompression compression, bool topDown, uint32_t header, int colours, int run = 3)
{
    BmpSpec shape;
    shape.width = 13; // odd: rows need padding at every depth
    shape.height = 7;
    shape.pixels = ks::test::bandedPicture(shape.width, shape.height, colours, run);
    shape.bits = bits;
    shape.compression = compression;
    shape.topDown = topDown;
    shape.headerSize = header;
    return shape;
}
} // namespace

TEST(BmpReader, ReadsEveryFormBackPixelForPixel)
{
    struct Case
    {
        const char* name;
        BmpSpec shape;
    };
    // Arguments are depth, compression, top-down, header size in bytes and colour count. The
    // colour count stays within what the depth can index: 2 at 1 bit, 8 at 4 and 8 bits. The last
    // argument, 3 by default, drops to 1 in the two absolute-run cases.
    const Case cases[] = {
        {"1-bit", picture(1, BmpCompression::none, false, 40, 2)},
        {"1-bit core header", picture(1, BmpCompression::none, false, 12, 2)},
        {"4-bit", picture(4, BmpCompression::none, false, 40, 8)},
        {"4-bit top-down", picture(4, BmpCompression::none, true, 40, 8)},
        {"8-bit", picture(8, BmpCompression::none, false, 40, 8)},
        {"8-bit core header", picture(8, BmpCompression::none, false, 12, 8)},
        {"RLE8", picture(8, BmpCompression::rle8, false, 40, 8)},
        {"RLE4", picture(4, BmpCompression::rle4, false, 40, 8)},
        {"RLE8 one colour", picture(8, BmpCompression::rle8, false, 40, 1)},
        {"RLE8 absolute runs", picture(8, BmpCompression::rle8, false, 40, 8, 1)},
        {"RLE4 absolute runs", picture(4, BmpCompression::rle4, false, 40, 8, 1)},
        {"16-bit 5-5-5", picture(16, BmpCompression::none, false, 40, 8)},
        {"16-bit bit fields 5-6-5", picture(16, BmpCompression::bitFields, false, 40, 8)},
        {"16-bit bit fields in a version 3 header", picture(16, BmpCompression::bitFields, true, 56, 8)},
        {"24-bit", picture(24, BmpCompression::none, false, 40, 8)},
        {"24-bit top-down version 5 header", picture(24, BmpCompression::none, true, 124, 8)},
        {"24-bit version 4 header", picture(24, BmpCompression::none, false, 108, 8)},
        {"32-bit", picture(32, BmpCompression::none, false, 40, 8)},
        {"32-bit bit fields", picture(32, BmpCompression::bitFields, true, 40, 8)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = ks::test::writeBmp(c.shape);
        ks::win::BmpImage image;
        std::string error;
        // The assertion leaves the whole test at the first file that fails to decode, so the cases
        // after it do not run.
        ASSERT_TRUE(ks::win::decodeBmp(file, image, error)) << error;
        EXPECT_EQ(image.width, c.shape.width);
        EXPECT_EQ(image.height, c.shape.height);
        EXPECT_EQ(image.bitsPerPixel, c.shape.bits);
        // Decoded pixels are stored top row first whatever the row order in the file, so top-down
        // and bottom-up cases compare with the same kind of vector.
        EXPECT_EQ(image.pixels, c.shape.pixels);
    }

    // Masks that keep fewer bits widen to the full 0..255 range.
    BmpSpec grey = picture(16, BmpCompression::bitFields, false, 40, 1);
    // Four bits per channel: a stored value runs from 0 to 15 and must be scaled by 17 to reach
    // 255.
    grey.masks = {0x0F00, 0x00F0, 0x000F};
    // The size is kept, so the pixel count still matches width times height. Equal channels make
    // the expected value independent of the channel order.
    grey.pixels.assign(grey.pixels.size(), 0x808080);
    ks::win::BmpImage image;
    std::string error;
    ASSERT_TRUE(ks::win::decodeBmp(ks::test::writeBmp(grey), image, error)) << error;
    EXPECT_EQ(image.pixels[0], 0x888888u); // 0x80 kept as 8 of 15, widened to 136
}

TEST(BmpReader, RunLengthDeltaAndEarlyEndLeaveSkippedPixelsBlack)
{
    BmpSpec shape = picture(8, BmpCompression::rle8, false, 40, 2);
    // The new size and the pixel list must agree: 4 x 2 needs exactly the eight values below.
    shape.width = 4;
    shape.height = 2;
    shape.pixels = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    std::vector<uint8_t> file = ks::test::writeBmp(shape);
    // The palette is white (0), red (1). Replace the pixel data (bottom row first) by: one red pixel,
    // a delta of (2, 1) to the top row, one red pixel, end of bitmap.
    const size_t data = file[ks::test::kBmpDataOffsetAt];
    // Keeps the headers and the palette and drops the writer's own pixel data. The offset is read
    // from its lowest byte alone, which is enough while it stays below 256.
    file.resize(data);
    // In pairs: 1,1 is a run of one pixel of index 1; 0,2 starts a delta whose operands are 2 and
    // 1; 1,1 is another single pixel; 0,1 ends the bitmap.
    for (uint8_t b : {1, 1, 0, 2, 2, 1, 1, 1, 0, 1})
        file.push_back(b);
    ks::win::BmpImage image;
    std::string error;
    ASSERT_TRUE(ks::win::decodeBmp(file, image, error)) << error;
    // The first red pixel is the bottom row's left one, at index 4. It leaves x at 1, and the
    // delta moves to x = 3 one row up, which is index 3. Skipped pixels are 0, not palette entry
    // 0, which is white.
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0, 0, 0, 0xFF0000, 0xFF0000, 0, 0, 0}));
}

TEST(BmpReader, RefusesMalformedFilesWithTheirReasons)
{
    const std::vector<uint8_t> good = ks::test::writeBmp(picture(8, BmpCompression::none, false, 40, 8));
    const std::vector<uint8_t> rle = ks::test::writeBmp(picture(8, BmpCompression::rle8, false, 40, 8));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    // Takes the file by value, so the shared base stays intact, and overwrites the field in
    // little-endian order as BMP stores it. A position beyond the end makes at() throw instead of
    // writing outside the vector.
    auto with = [](std::vector<uint8_t> file, size_t at, uint32_t value, int bytes = 4)
    {
        for (int i = 0; i < bytes; ++i)
            file.at(at + size_t(i)) = uint8_t(value >> (8 * i));
        return file;
    };
    auto cut = [](std::vector<uint8_t> file, size_t size)
    {
        file.resize(size);
        return file;
    };
    using namespace ks::test;
    // Some cases separate neighbouring checks. A side of 30000 is allowed alone, but 30000 x 30000
    // is too large in total. The magnitude of the most negative height, 2147483648, does not fit a
    // signed 32-bit integer, yet must appear in the message. The short colour table keeps 10
    // bytes, two and a half entries of four. The last case writes the bytes FF 00, a run of 255
    // pixels in a row of 13.
    const Case cases[] = {
        {"empty", {}, "the file is too short for a bitmap header"},
        {"not a bitmap", with(good, 0, 'P' | 'K' << 8, 2), "the file does not start with \"BM\""},
        {"header cut short", cut(good, 30), "the bitmap header is cut short"},
        {"unknown header size", with(good, kBmpHeaderSizeAt, 64),
         "a bitmap header of 64 bytes is not supported"},
        {"two planes", with(good, kBmpPlanesAt, 2, 2), "the bitmap has 2 planes (1 expected)"},
        {"depth 7", with(good, kBmpBitsAt, 7, 2), "a depth of 7 bits per pixel is not supported"},
        {"zero width", with(good, kBmpWidthAt, 0), "the bitmap size 0 x 7 is out of range"},
        {"negative width", with(good, kBmpWidthAt, uint32_t(-5)), "the bitmap size -5 x 7 is out of range"},
        {"most negative height", with(good, kBmpHeightAt, 0x80000000u),
         "the bitmap size 13 x 2147483648 is out of range"},
        {"side beyond the limit", with(good, kBmpWidthAt, 40000),
         "the bitmap size 40000 x 7 is out of range"},
        {"oversized", with(with(good, kBmpWidthAt, 30000), kBmpHeightAt, 30000),
         "the bitmap (30000 x 30000) is too large"},
        {"unknown compression", with(good, kBmpCompressionAt, 4), "compression 4 is not supported"},
        {"RLE8 at 4 bits", with(with(good, kBmpBitsAt, 4, 2), kBmpCompressionAt, 1),
         "RLE8 compression needs 8 bits per pixel"},
        {"bit fields at 8 bits", with(good, kBmpCompressionAt, 3), "bit fields need 16 or 32 bits per pixel"},
        {"top-down RLE", with(rle, kBmpHeightAt, uint32_t(-7)),
         "a compressed bitmap cannot be stored top-down"},
        {"colour table too large", with(good, kBmpColoursUsedAt, 300),
         "the colour table holds 300 entries, more than 8 bits can index"},
        {"colour table cut short", cut(good, 14 + 40 + 10), "the colour table is cut short"},
        {"data outside the file", with(good, kBmpDataOffsetAt, 100000),
         "the pixel data starts outside the file"},
        {"data inside the header", with(good, kBmpDataOffsetAt, 20),
         "the pixel data starts outside the file"},
        {"pixels cut short", cut(good, good.size() - 1), "the pixel data is cut short"},
        {"RLE cut short", cut(rle, rle.size() - 5), "the compressed data is cut short"},
        {"RLE run past the row", with(rle, rle[kBmpDataOffsetAt], 0x0000FF, 2),
         "the compressed data runs outside the image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::win::BmpImage image;
        // A marker that differs from the widths in the table, so output written before a failure
        // is noticed.
        image.width = 99;
        std::string error;
        EXPECT_FALSE(ks::win::decodeBmp(c.file, image, error));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(image.width, 99); // untouched
    }
}

TEST(BmpReader, LoadImageMakesABitmapOrGivesTheReason)
{
    ks::test::TempFolder folder;
    std::string error;
    const BmpSpec shape = picture(32, BmpCompression::none, false, 40, 8);
    ASSERT_TRUE(ks::writeFileImage(folder.file("knob.bmp"), ks::test::writeBmp(shape), error)) << error;
    const CBitmap bitmap = LoadImage(folder.file("knob.bmp"), error);
    ASSERT_FALSE(bitmap.IsNull()) << error;
    EXPECT_EQ(bitmap.BitsPerPixel(), 32);
    const BitmapPixels p = bitmap.GetPixels();
    // Rows are stride entries apart in the bitmap but width entries apart in the shape. The mask
    // drops the top byte, which is not part of the colour.
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
            EXPECT_EQ(p.data[y * p.stride + x] & 0xFFFFFF, shape.pixels[size_t(y * shape.width + x)]);

    EXPECT_TRUE(LoadImage(folder.file("missing.bmp"), error).IsNull());
    EXPECT_EQ(error, "cannot open the file");
    // Ten bytes are fewer than the 14 of the file header. They do not spell "BM" either, so the
    // expected reason shows that the length is checked first.
    ASSERT_TRUE(ks::writeFileImage(folder.file("bad.bmp"), std::vector<uint8_t>(10, 'B'), error));
    EXPECT_TRUE(LoadImage(folder.file("bad.bmp"), error).IsNull());
    EXPECT_EQ(error, "the file is too short for a bitmap header");
}
