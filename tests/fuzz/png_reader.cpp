// Fuzz target of the PNG decoder of skin images: the bytes are decoded as colour words and as
// coverage bytes. A decoded image must hold exactly width x height pixels within the bitmap limits;
// a failure leaves nothing.

#include "FuzzTarget.h"
#include "gui/SkinPng.h"
#include "platform/win/GdiObjects.h"
#include "support/SkinBuilder.h"

#include <png.h>

namespace
{
// Checks one decoding result against the flag it was asked with; the flag decides which of the two
// pixel buffers must be filled.
void check(bool decoded, const ks::gui::SkinPixels& p, bool coverage)
{
    if (!decoded)
    {
        // A refused image must not leave a size or some rows behind, even if decoding failed
        // halfway.
        if (!p.IsEmpty()) __builtin_trap();
        return;
    }
    // The sides are checked before they are multiplied, so a zero or negative side never reaches
    // the conversion to size_t.
    if (p.width < 1 || p.height < 1 || p.width > CBitmap::kMaxSide || p.height > CBitmap::kMaxSide)
        __builtin_trap();
    const size_t count = size_t(p.width) * size_t(p.height);
    // The count is in elements, one per pixel in either buffer: a 5 x 3 image needs 15. The other
    // buffer must stay empty.
    if ((coverage ? p.coverage.size() : p.colour.size()) != count) __builtin_trap();
    if (coverage ? !p.colour.empty() : !p.coverage.empty()) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    for (bool coverage : {false, true})
    {
        // New pixels for each pass, so the colour result cannot show up in the coverage check.
        ks::gui::SkinPixels pixels;
        // The pixels should be taken by reference, as check does: it then sees what the decoder
        // wrote, whichever argument is evaluated first.
        check(ReadPngMemory(bytes, pixels, coverage), pixels, coverage);
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    using namespace ks::test;
    std::vector<Seed> seeds;
    std::vector<uint8_t> stream;
    // The top byte varies with x and the lower three with y: x = 1, y = 2 gives 0x3C80A0C0. The
    // largest x, 4, gives 240, which still fits a byte.
    WritePngStream(
        stream,
        colourImage(5, 3, [](int x, int y) { return uint32_t(x * 60) << 24 | uint32_t(y * 0x405060); }),
        false);
    seeds.push_back({"rgba", stream});
    stream.clear();
    WritePngStream(stream, coverageImage(4, 4, [](int x, int y) { return uint8_t(x * 60 + y); }), true);
    seeds.push_back({"grey", stream});
    // Three 4-bit indices take 12 bits, so the row is two bytes with half a byte of padding. Only
    // two of the three palette entries have an alpha value.
    seeds.push_back({"palette_trns", pngStream(PngSpec{3,
                                                       1,
                                                       PNG_COLOR_TYPE_PALETTE,
                                                       4,
                                                       {{0x12, 0x00}},
                                                       {0x102030, 0x405060, 0x708090},
                                                       {0x80, 0xFF}})});
    seeds.push_back({"grey_alpha_16",
                     pngStream(PngSpec{1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {{1, 2, 3, 4}, {5, 6, 7, 8}}})});
    seeds.push_back(
        {"rgb_interlaced", pngStream(PngSpec{3,
                                             3,
                                             PNG_COLOR_TYPE_RGB,
                                             8,
                                             {std::vector<uint8_t>(9, 7), std::vector<uint8_t>(9, 8),
                                              std::vector<uint8_t>(9, 9)},
                                             {},
                                             {},
                                             true})});
    return seeds;
}
