// Skin images: looking them up in skin folders, reading PNG and BMP files (masks, transparent pixels,
// coverage), and the PNG decoder and encoder.

#include "SkinKit.h"

#include "gui/SkinFiles.h"
#include "support/AllocationCounter.h"

#include <png.h>
#include <zlib.h>

#include <filesystem>

using namespace ks::test;
using ks::gui::SkinPixels;

namespace
{
// A small picture whose pixels tell where they come from.
SkinPixels marked(uint32_t mark)
{
    // The low byte holds the position, y in its upper four bits and x in its lower four, so a mark
    // has to leave that byte clear. Mark 0x110000 at (2, 1) gives 0x110012.
    return colourImage(3, 2, [mark](int x, int y) { return mark | uint32_t(y << 4 | x); });
}

// The values of marked() as a flat list, row after row from the top, which is the form the bitmap
// writer takes. Both sides must stay at 16 or below, or x would run into the bits of y.
std::vector<uint32_t> rgb(int width, int height, uint32_t mark)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(mark | uint32_t(y << 4 | x));
    return out;
}
} // namespace

using SkinLookup = SkinTest;

TEST_F(SkinLookup, APngIsPreferredAndABitmapFoundWhenThereIsNone)
{
    SkinInfo* s = skin(u"default");
    // The path is kept so that the file can be deleted between the two requests; the second one
    // can then only be answered from the cache.
    const std::string bmp = folders.bmp("default", "knob_med.bmp", 3, 2, rgb(3, 2, 0x110000));
    CountedRef<CAnimBitmap> first = s->GetBitmap(u"knob_med", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetPixel(2, 1), 0x110012u);
    EXPECT_EQ(first->GetReferenceCount(), 2) << "the cache's and ours";
    // Read once: the second request opens no file.
    std::filesystem::remove(bmp);
    EXPECT_EQ(s->GetBitmap(u"knob_med", 0).get(), first.get());

    // Both files answer to "slider" and differ only in their marks, so the pixel tells which was
    // read: at (1, 1) the PNG gives 0x220011 and the bitmap would give 0x330011.
    folders.png("default", "Slider.PNG", marked(0x220000));
    folders.bmp("default", "slider.bmp", 3, 2, rgb(3, 2, 0x330000));
    EXPECT_EQ(s->GetBitmap(u"slider", 0)->GetPixel(1, 1), 0x220011u) << "the PNG, found ignoring case";
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SkinLookup, OneCacheEntryPerNameAndKind)
{
    SkinInfo* s = skin(u"default");
    folders.png("default", "knob_med.png", marked(0x440000));
    // The extension is not part of the cache key: asking with ".png" and without it gives the same
    // object. The kind is part of it, so the coverage request below adds a second entry, with one
    // byte for each of the 3 x 2 pixels.
    CountedRef<CAnimBitmap> colour = s->GetBitmap(u"knob_med.png", 0);
    EXPECT_EQ(s->GetBitmap(u"knob_med", 0).get(), colour.get());
    CountedRef<CAnimBitmap> coverage = s->GetBitmap(u"knob_med", CSkinBitmap::kCoverage);
    ASSERT_TRUE(coverage);
    EXPECT_NE(coverage.get(), colour.get());
    EXPECT_EQ(s->GetImages().size(), 2u);
    EXPECT_EQ(coverage->GetKind(), CSkinBitmap::kCoverage);
    EXPECT_EQ(coverage->GetPixels().coverage.size(), 6u);
}

TEST_F(SkinLookup, WhereNamesAreLookedFor)
{
    struct Row
    {
        const char* name;
        const char16_t* skin;
        std::string asked; // "$" stands for the scratch folder
        uint32_t expected; // mark of the file found; 0: none
    };
    // Several folders hold a "knob.png" and each has its own mark, so a row fails when the right
    // name is found in the wrong folder. "far.png" and "only_default.png" exist once, which leaves
    // a single way to reach them.
    folders.png("global", "knob.png", marked(0x010000));
    folders.png("blue", "knob.png", marked(0x020000));
    folders.png("default", "knob.png", marked(0x030000));
    folders.png("default", "only_default.png", marked(0x040000));
    folders.png("elsewhere", "far.png", marked(0x050000));
    const Row rows[] = {
        {"the pseudo-skin global is the skins folder itself", u"global", "knob", 0x010000},
        {"a skin's own folder", u"blue", "knob", 0x020000},
        {"a drive path falls back to its last component", u"blue", "C:\\Skins\\Other\\knob.png", 0x020000},
        {"backslashes separate", u"blue", "..\\default\\knob.png", 0x030000},
        {"an absolute path is used as it stands", u"blue", "$/elsewhere/far.png", 0x050000},
        {"then the default skin", u"blue", "only_default", 0x040000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A skin of its own for each row, not handed to the manager, starts with an empty image
        // cache. With a shared one, an earlier row's "knob" could answer a later request.
        SkinInfo own(&manager, row.skin, 0);
        std::string asked = row.asked;
        if (asked[0] == '$') asked = temp.path() + asked.substr(1);
        CountedRef<CAnimBitmap> image = own.GetBitmap(CString(asked), 0);
        ASSERT_TRUE(image);
        // The mark alone is compared; the mask drops the position bits and the transparency byte.
        EXPECT_EQ(image->GetPixel(0, 0) & 0xFF0000, row.expected);
    }
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SkinLookup, AnImageFoundNowhereIsToldOnceWithEveryFileLookedFor)
{
    SkinInfo* s = skin(u"blue");
    // The "%s" in the name must come out unchanged, which shows that the name is not used as a
    // format string. Both requests name the same image once the extension is gone, so the second
    // one adds no message.
    EXPECT_FALSE(s->GetBitmap(u"gh%sost.bmp", 0));
    EXPECT_FALSE(s->GetBitmap(u"gh%sost.png", 0));
    ASSERT_EQ(messages.count(), 1u);
    const std::string blue = temp.path() + "/blue/gh%sost", fallback = temp.path() + "/default/gh%sost";
    // The text gives the search order: the skin's own folder before the default one, and in each
    // the PNG before the bitmap.
    EXPECT_EQ(messages.messages()[0].text.ToUtf8(), "Error Loading Image.  Check this file exists: " + blue +
                                                        ".png or " + blue + ".bmp or " + fallback +
                                                        ".png or " + fallback + ".bmp");
    EXPECT_EQ(s->GetImages().size(), 1u) << "kept without pixels";
}

TEST_F(SkinLookup, AnUndecodablePngGivesNoImageWithoutMessageOrFallback)
{
    // The default skin holds a good image of the same name. It must not be used: the search ends
    // at the first file that exists, even when that file cannot be decoded.
    folders.png("default", "knob.png", marked(0x030000));
    folders.text("blue", "knob.png", "not a PNG at all");
    CountedRef<CAnimBitmap> image = skin(u"blue")->GetBitmap(u"knob", 0);
    EXPECT_FALSE(image);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SkinLookup, BitmapTransparencyFromAMaskOrATransparentPixel)
{
    // 0x00RRGGBB pixels of a 3 x 1 picture and of its mask (red = transparency).
    folders.bmp("default", "masked.bmp", 3, 1, {0xC14080, 0x102030, 0x405060});
    // The mask's red byte becomes the top byte of the pixel, where 0 is opaque and 0xFF fully
    // transparent; the middle pixel's 0x80 therefore gives 0x80102030.
    folders.bmp("default", "masked_mask.bmp", 3, 1, {0x000000, 0x808080, 0xFFFFFF});
    folders.bmp("default", "keyed.bmp", 3, 1, {0xFF00FF, 0x102030, 0xFF00FF});
    // The description names a position, not a colour. The colour found at (0, 0), 0xFF00FF, is
    // made transparent wherever it occurs, so pixel 2 changes as well, and the matching pixels
    // lose their colour and become 0xFF000000.
    folders.text("default", "keyed.txt", "transparent_pixel 0 0");
    folders.bmp("default", "grey.bmp", 2, 1, {0x306090, 0xFFFFFF});
    SkinInfo* s = skin(u"default");

    CountedRef<CAnimBitmap> masked = s->GetBitmap(u"masked", 0);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->GetPixel(0, 0), 0x00C14080u);
    EXPECT_EQ(masked->GetPixel(1, 0), 0x80102030u);
    EXPECT_EQ(masked->GetPixel(2, 0), 0xFF405060u);
    // The mask's red 128 drawn over 0x20A07F: src + (((dst - src) x 128) >> 8) per channel.
    PixelCanvas canvas(3, 1, 0x20A07F);
    masked->DrawOpaqueOrKeyed(canvas.dc, 0, 0, 3, 1, 0, 0);
    EXPECT_EQ(canvas.at(0, 0), 0xC14080u);
    EXPECT_EQ(canvas.at(1, 0), 0x186057u); // 0x10 + 0x10 / 2, 0x20 + 0x80 / 2, 0x30 + floor(0x4F / 2)
    // Full transparency has to leave the canvas exactly as it was. Putting 255 into the formula
    // above would give a green of 0x50 + ((0x50 x 255) >> 8) = 0x9F instead of 0xA0.
    EXPECT_EQ(canvas.at(2, 0), 0x20A07Fu);

    CountedRef<CAnimBitmap> keyed = s->GetBitmap(u"keyed", 0);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->GetPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(keyed->GetPixel(1, 0), 0x00102030u);
    EXPECT_EQ(keyed->GetPixel(2, 0), 0xFF000000u);

    CountedRef<CAnimBitmap> grey = s->GetBitmap(u"grey", CSkinBitmap::kCoverage);
    ASSERT_TRUE(grey);
    // Coverage read from a bitmap is the mean of the three channels, here 288 / 3 = 96. A PNG
    // differs: its coverage is a single sample, as the table in the next test shows.
    EXPECT_EQ(grey->GetGreyPixel(0, 0), (0x30 + 0x60 + 0x90) / 3);
    EXPECT_EQ(grey->GetGreyPixel(1, 0), 255);
}

TEST(SkinPng, EachColourTypeDecodesToBothForms)
{
    struct Row
    {
        const char* name;
        PngSpec shape;
        std::vector<uint32_t> colour;
        std::vector<uint8_t> coverage;
    };
    // Transparency is 0xFF minus alpha, so alpha 0x30 gives 0xCF and 0xF0 gives 0x0F. The 1-bit
    // row 0x80 holds the bits 1 and 0, white then black. Samples of 16 bits keep their high byte:
    // 0x11FF becomes 0x11. The palette rows use the indices 1 and 0, so the second entry comes
    // first, and their coverage follows the RGB rules: blue without transparency (0x66), green
    // with it (0x55).
    const Row rows[] = {
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {{0x10, 0x80}}}, {0x101010, 0x808080}, {0x10, 0x80}},
        {"grey of 1 bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1, {{0x80}}}, {0xFFFFFF, 0x000000}, {0xFF, 0x00}},
        {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{0x40, 0x30}}}, {0xCF404040}, {0x40}},
        {"RGB: coverage is the blue sample",
         {1, 1, PNG_COLOR_TYPE_RGB, 8, {{0x11, 0x22, 0x33}}},
         {0x112233},
         {0x33}},
        {"RGB with alpha: coverage is the green sample",
         {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {{0x11, 0x22, 0x33, 0xF0}}},
         {0x0F112233},
         {0x22}},
        {"16 bits",
         {1, 1, PNG_COLOR_TYPE_RGB, 16, {{0x11, 0xFF, 0x22, 0x00, 0x33, 0x80}}},
         {0x112233},
         {0x33}},
        {"palette",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 0}}, {0x0A0B0C, 0x445566}},
         {0x445566, 0x0A0B0C},
         {0x66, 0x0C}},
        {"palette with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 0}}, {0x0A0B0C, 0x445566}, {0x00, 0xFF}},
         {0x00445566, 0xFF0A0B0C},
         {0x55, 0x0B}},
        {"interlaced",
         {3, 2, PNG_COLOR_TYPE_GRAY, 8, {{1, 2, 3}, {4, 5, 6}}, {}, {}, true},
         {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606},
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> stream = pngStream(row.shape);
        SkinPixels colour, coverage;
        ASSERT_TRUE(ReadPngMemory(stream, colour, false));
        ASSERT_TRUE(ReadPngMemory(stream, coverage, true));
        EXPECT_EQ(colour.width, row.shape.width);
        EXPECT_EQ(colour.height, row.shape.height);
        EXPECT_EQ(colour.colour, row.colour);
        // A read fills one of the two forms and leaves the other empty; the flag passed to
        // ReadPngMemory chooses which.
        EXPECT_TRUE(colour.coverage.empty());
        EXPECT_EQ(coverage.coverage, row.coverage);
        EXPECT_TRUE(coverage.colour.empty());
    }
}

TEST(SkinPng, TheEncoderWritesAlphaAsTheInverseOfTransparency)
{
    // The top byte counts up in steps of 0x40: 0, 0x40, 0x80 and 0xC0. As alpha these must come
    // out as 0xFF, 0xBF, 0x7F and 0x3F, the fourth byte of each pixel in the list below.
    const SkinPixels colour =
        colourImage(2, 2, [](int x, int y) { return uint32_t((x + 2 * y) * 0x40) << 24 | 0x123456; });
    std::vector<uint8_t> stream;
    ASSERT_TRUE(WritePngStream(stream, colour, false));
    // Read by libpng's own simplified reader as RGBA.
    png_image image{};
    // libpng refuses the structure unless the version is set before reading begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, stream.data(), stream.size()));
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
    // This must stand between the two read calls: the first one stores the file's own format here,
    // which is checked above, while PNG_IMAGE_SIZE and the second one take it as the format
    // wanted.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF, 0x12, 0x34, 0x56, 0xBF, 0x12, 0x34, 0x56,
                                          0x7F, 0x12, 0x34, 0x56, 0x3F}));
    SkinPixels back;
    ASSERT_TRUE(ReadPngMemory(stream, back, false));
    EXPECT_EQ(back.colour, colour.colour);

    const SkinPixels grey = coverageImage(3, 1, [](int x, int) { return uint8_t(x * 100); });
    stream.clear();
    ASSERT_TRUE(WritePngStream(stream, grey, true));
    ASSERT_TRUE(ReadPngMemory(stream, back, true));
    EXPECT_EQ(back.coverage, grey.coverage) << "a grey PNG read as coverage gives its grey values";
    EXPECT_FALSE(WritePngStream(stream, SkinPixels(), false));
}

namespace
{
// A stream whose header claims another size (its checksum made good).
std::vector<uint8_t> withSize(std::vector<uint8_t> stream, uint32_t width, uint32_t height)
{
    // Writes a 32-bit number with its highest byte first, as PNG stores them: 40000 becomes 00 00
    // 9C 40.
    auto put = [&stream](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            stream[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    // This comes last because the checksum covers the new size. The header's type starts at byte
    // 12; its 4 bytes and the 13 bytes of data make 17, and the checksum follows at 29. Without it
    // a decoder could refuse the stream for a bad checksum and the size would go untested.
    put(29, uint32_t(crc32(crc32(0, nullptr, 0), stream.data() + 12, 17)));
    return stream;
}
} // namespace

TEST(SkinPng, UndecodableStreamsGiveNoPixels)
{
    std::vector<uint8_t> good;
    ASSERT_TRUE(WritePngStream(good, colourImage(4, 4, [](int, int) { return 0u; }), false));
    struct Row
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Cutting 20 bytes removes the 12-byte end chunk and 8 bytes of the chunk before it. The last
    // row claims 400 million pixels although each side is only half the 40000 of the row above, so
    // the product is tested apart from the width.
    const Row rows[] = {
        {"empty", {}},
        {"not a PNG", {'n', 'o', 'p', 'e'}},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 20)},
        {"wider than a bitmap may be", withSize(good, 40000, 1)},
        {"more pixels than a bitmap may hold", withSize(good, 20000, 20000)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The picture starts with one pixel, so the check for emptiness shows that a failed read
        // clears what the caller passed in.
        SkinPixels out = colourImage(1, 1, [](int, int) { return 7u; });
        EXPECT_FALSE(ReadPngMemory(row.bytes, out, false));
        EXPECT_TRUE(out.IsEmpty());
    }
    SkinPixels out;
    EXPECT_FALSE(ReadPngFile("/nonexistent/knob.png", out, false));
}

TEST(SkinPng, AChunkClaimingMoreThanTheStreamIsRefusedWithoutItsBuffer)
{
    if (!ks::test::AllocationScope::countingAvailable()) GTEST_SKIP() << "allocations are not counted here";
    std::vector<uint8_t> stream;
    ASSERT_TRUE(WritePngStream(stream, colourImage(4, 4, [](int, int) { return 0u; }), false));
    // After the signature and the header: a suggested-palette chunk claiming about a gigabyte.
    const std::vector<uint8_t> chunk = {0x3E, 0x00, 0x00, 0x09, 's', 'P', 'L', 'T', 'E', 0x10, 0x20, 0x30};
    // 33 is the 8-byte signature plus the header chunk of 4 + 4 + 13 + 4 bytes. The inserted
    // length 0x3E000009 is 1,040,187,401, yet only four bytes of data come with it.
    stream.insert(stream.begin() + 33, chunk.begin(), chunk.end());
    // Whole, and cut just after the chunk's length and type (before a whole chunk frame).
    for (size_t size : {stream.size(), size_t(33 + 8), size_t(33 + 11)})
    {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes(stream.begin(), stream.begin() + ptrdiff_t(size));
        SkinPixels out;
        // Counting starts after the copy of the stream is made, so the total is that of the
        // decoding. The limit of 1 MiB is far below the claimed length, so a buffer of that length
        // would fail the test.
        ks::test::AllocationScope scope;
        EXPECT_FALSE(ReadPngMemory(bytes, out, false));
        EXPECT_LT(scope.bytes(), uint64_t(1) << 20);
        EXPECT_TRUE(out.IsEmpty());
    }
}
