// The gamma tables and the three ways a skin image is drawn into a context's pixels: the values the
// mixing formulas give, clipping, and the 24-bit copy made for GDI.

#include "SkinKit.h"

#include "gui/CSkinBitmap.h"

#include <cstdlib>

using namespace ks::test;

TEST(GammaTable, PinnedValuesAndTheInverseFindsTheNearestLowestIndex)
{
    BuildGammaTable();
    EXPECT_EQ(GammaToLinear(0), 0);
    EXPECT_EQ(GammaToLinear(128), 3597);
    EXPECT_EQ(GammaToLinear(255), 16384);
    EXPECT_EQ(LinearToGamma(0), 0);
    EXPECT_EQ(LinearToGamma(16384), 255);
    for (int i = 1; i < 256; ++i)
        if (GammaToLinear(i) > GammaToLinear(i - 1))
        {
            EXPECT_EQ(LinearToGamma(GammaToLinear(i)), i);
        }
    // Every linear value goes to the nearest table entry, the lowest index among equally near ones.
    for (int32_t v = 0; v <= 16384; ++v)
    {
        const int r = LinearToGamma(v);
        const int32_t best = std::abs(GammaToLinear(r) - v);
        for (int k = 0; k < 256; ++k)
        {
            const int32_t distance = std::abs(GammaToLinear(k) - v);
            ASSERT_TRUE(distance > best || (distance == best && k >= r))
                << "v " << v << " r " << r << " k " << k;
        }
    }
}

namespace
{
constexpr uint32_t kBackground = 0x20A07F;

// One pixel of `source` drawn at (1, 1) of a 3 x 3 canvas of kBackground.
uint32_t drawOne(const CSkinBitmap& image, int routine, COLORREF colour = 0)
{
    PixelCanvas canvas(3, 3, kBackground);
    if (routine == 0) image.DrawOpaqueOrKeyed(canvas.dc, 1, 1, 1, 1, 0, 0);
    if (routine == 1) image.DrawBlended(canvas.dc, 1, 1, 1, 1, 0, 0);
    if (routine == 2) image.DrawCoverage(canvas.dc, 1, 1, 1, 1, 0, 0, colour);
    EXPECT_EQ(canvas.at(0, 0), kBackground) << "only the drawn pixel changes";
    return canvas.at(1, 1);
}
} // namespace

TEST(SkinBlits, EachRoutineMixesByItsFormula)
{
    // Source 0xC14080 over 0x20A07F. The partly transparent expectations follow the formulas by hand:
    // keyed: src + (((dst - src) x T) >> 8) per channel, flooring (red 193 + floor(-161 x 128 / 256) =
    // 112; blue 128 + floor(-128 / 256) = 127); blended and coverage: through the gamma table.
    struct Row
    {
        const char* name;
        int routine; // 0 opaque-or-keyed, 1 blended, 2 coverage
        uint32_t source;
        uint32_t expected;
    };
    const Row rows[] = {
        {"keyed, opaque", 0, 0x00C14080, 0xC14080},
        {"keyed, half", 0, 0x80C14080, 0x70707F},
        {"keyed, transparent", 0, 0xFFC14080, kBackground},
        {"blended, opaque", 1, 0x00C14080, 0xC14080},
        {"blended, half", 1, 0x80C14080, 0x8E7C7F},
        {"blended, transparent", 1, 0xFFC14080, kBackground},
        {"coverage none", 2, 0, kBackground},
        {"coverage half", 2, 128, 0x1991C2},
        {"coverage full", 2, 255, 0x1080F0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CSkinBitmap image(u"one", row.routine == 2 ? CSkinBitmap::kCoverage : 0);
        image.SetPixels(row.routine == 2 ? coverageImage(1, 1, [&](int, int) { return uint8_t(row.source); })
                                         : colourImage(1, 1, [&](int, int) { return row.source; }));
        EXPECT_EQ(drawOne(image, row.routine, RGB(0x10, 0x80, 0xF0)), row.expected);
    }
}

TEST(SkinBlits, BlendedEqualsKeyedForOpaqueAndTransparentPixels)
{
    for (uint32_t t : {0u, 255u})
        for (uint32_t colour : {0x000000u, 0x123456u, 0xFFFFFFu, 0x7F8081u})
        {
            CSkinBitmap image(u"one", 0);
            image.SetPixels(colourImage(1, 1, [&](int, int) { return t << 24 | colour; }));
            EXPECT_EQ(drawOne(image, 1), drawOne(image, 0)) << t << " " << colour;
        }
}

TEST(SkinBlits, DrawsAtTheViewportOriginAndShiftsTheSourceWhenClippedOnTheLeft)
{
    // Columns of the source are numbered in their blue channel.
    CSkinBitmap image(u"strip", 0);
    image.SetPixels(colourImage(8, 2, [](int x, int y) { return uint32_t(y << 8 | x); }));
    PixelCanvas canvas(20, 10, kBackground);
    canvas.dc.SetViewportOrg(3, 2);
    canvas.dc.IntersectClipRect(4, 0, 20, 10);
    image.DrawOpaqueOrKeyed(canvas.dc, 1, 1, 8, 2, 0, 0);
    // Logical x 1..3 lie left of the clip: the first column drawn (logical 4, target 7) is source 3.
    EXPECT_EQ(canvas.at(6, 3), kBackground);
    EXPECT_EQ(canvas.at(7, 3), 0x000003u);
    EXPECT_EQ(canvas.at(11, 4), 0x000107u);
    EXPECT_EQ(canvas.at(12, 4), kBackground) << "the image ends";
}

TEST(SkinBlits, ClipToDCNarrowsToTheClipBoxAndTheImage)
{
    struct Row
    {
        const char* name;
        int x, y, w, h, srcX, srcY;
        bool draws;
        int ex, ey, ew, eh, esrcX, esrcY;
    };
    // Clip box (5, 5)-(15, 15); image 8 x 8.
    const Row rows[] = {
        {"inside", 6, 6, 4, 4, 1, 2, true, 6, 6, 4, 4, 1, 2},
        {"left cut", 2, 6, 8, 2, 0, 0, true, 5, 6, 5, 2, 3, 0},
        {"top cut", 6, 3, 2, 6, 0, 1, true, 6, 5, 2, 4, 0, 3},
        {"right and bottom", 12, 13, 8, 8, 0, 0, true, 12, 13, 3, 2, 0, 0},
        {"wholly left", 0, 6, 5, 2, 0, 0, false, 0, 0, 0, 0, 0, 0},
        {"wholly above", 6, 0, 2, 5, 0, 0, false, 0, 0, 0, 0, 0, 0},
        {"beyond the image", 6, 6, 8, 8, 6, 7, true, 6, 6, 2, 1, 6, 7},
        {"source left of the image", 6, 6, 4, 4, -2, 0, true, 8, 6, 2, 4, 0, 0},
    };
    CSkinBitmap image(u"square", 0);
    image.SetPixels(colourImage(8, 8, [](int, int) { return 0u; }));
    PixelCanvas canvas(20, 20, 0);
    canvas.dc.IntersectClipRect(5, 5, 15, 15);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        int x = row.x, y = row.y, w = row.w, h = row.h, srcX = row.srcX, srcY = row.srcY;
        ASSERT_EQ(image.ClipToDC(canvas.dc, x, y, w, h, srcX, srcY), row.draws);
        if (!row.draws) continue;
        EXPECT_EQ((std::vector<int>{x, y, w, h, srcX, srcY}),
                  (std::vector<int>{row.ex, row.ey, row.ew, row.eh, row.esrcX, row.esrcY}));
    }
}

TEST(SkinBlits, TheGdiCopyIsBlackWhereverThePixelIsNotFullyOpaque)
{
    CSkinBitmap image(u"gdi", 0);
    const uint32_t words[4] = {0x00123456, 0x01ABCDEF, 0x80FFFFFF, 0xFF00FF00};
    image.SetPixels(colourImage(4, 1, [&](int x, int) { return words[x]; }));
    image.CreateGdiBitmap();
    const CBitmap& gdi = image.GetGdiBitmap();
    ASSERT_FALSE(gdi.IsNull());
    EXPECT_EQ(gdi.BitsPerPixel(), 24);
    const BitmapPixels p = gdi.GetPixels();
    EXPECT_EQ(p.data[0], 0x123456u);
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ(p.data[x], 0u) << x;
}
