// Bitmaps between memory contexts: copies, the AND of a mask, bounds and limits.

#include "DrawingKit.h"

#include <gtest/gtest.h>

using ks::test::Canvas;

TEST(BitBlt, CopiesBetweenContextsAtTheirOrigins)
{
    Canvas source(10, 10, RGB(0, 0, 0));
    const CBrush red(RGB(255, 0, 0));
    const CRect square(2, 2, 4, 4);
    source.dc.FillRect(&square, &red);
    Canvas target(20, 20);
    target.dc.SetViewportOrg(5, 0);
    // The part of the source outside its bitmap is not copied.
    EXPECT_TRUE(target.dc.BitBlt(0, 0, 12, 6, &source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(target.ink(), CRect(5, 0, 15, 6));
    EXPECT_EQ(target.at(7, 2), RGB(255, 0, 0));
    EXPECT_EQ(target.at(8, 3), RGB(255, 0, 0));
    EXPECT_EQ(target.at(9, 4), RGB(0, 0, 0));
    EXPECT_FALSE(target.dc.BitBlt(0, 0, 1, 1, &source.dc, 0, 0, 0x00660046)); // an operation not supported
}

TEST(BitBlt, OverlappingCopyWithinOneBitmapReadsBeforeWriting)
{
    Canvas canvas(10, 1);
    BitmapPixels p = canvas.bitmap.GetPixels();
    for (int x = 0; x < 10; ++x)
        p.data[x] = uint32_t(x);
    canvas.bitmap.PixelsChanged();
    canvas.dc.BitBlt(2, 0, 6, 1, &canvas.dc, 0, 0, SRCCOPY);
    p = canvas.bitmap.GetPixels();
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(p.data[x], uint32_t(x - 2));
}

TEST(BitBlt, AndOfABlackAndWhiteMaskBlackensWhereTheMaskIsWhite)
{
    // A monochrome mask blitted with text colour white and background black: its white pixels become
    // black and clear the picture, its black pixels become white and keep it.
    Canvas picture(4, 1);
    BitmapPixels p = picture.bitmap.GetPixels();
    const uint32_t colours[4] = {0x123456, 0xABCDEF, 0x00FF00, 0x808080};
    for (int x = 0; x < 4; ++x)
        p.data[x] = colours[x];
    picture.bitmap.PixelsChanged();

    CBitmap mask;
    ASSERT_TRUE(mask.CreateBitmap(4, 1, 1, 1));
    EXPECT_TRUE(mask.IsMonochrome());
    BitmapPixels m = mask.GetPixels();
    m.data[0] = 0xFFFFFF, m.data[1] = 0, m.data[2] = 0xFFFFFF, m.data[3] = 0;
    mask.PixelsChanged();
    CDC maskDc;
    maskDc.SelectObject(mask);

    picture.dc.SetTextColor(RGB(255, 255, 255));
    picture.dc.SetBkColor(RGB(0, 0, 0));
    EXPECT_TRUE(picture.dc.BitBlt(0, 0, 4, 1, &maskDc, 0, 0, SRCAND));
    p = picture.bitmap.GetPixels();
    EXPECT_EQ(p.data[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(p.data[1] & 0xFFFFFF, 0xABCDEFu);
    EXPECT_EQ(p.data[2] & 0xFFFFFF, 0u);
    EXPECT_EQ(p.data[3] & 0xFFFFFF, 0x808080u);

    // A colour source is ANDed as it is.
    Canvas colourMask(4, 1, RGB(0, 0, 255));
    picture.dc.BitBlt(0, 0, 4, 1, &colourMask.dc, 0, 0, SRCAND);
    EXPECT_EQ(picture.at(1, 0), RGB(0, 0, 0xEF));
}

TEST(Bitmaps, SizesAreBoundedAndComputedWithoutOverflow)
{
    struct Case
    {
        const char* name;
        int width, height;
        UINT bits;
        bool made;
    };
    const Case cases[] = {
        {"small 24-bit", 3, 2, 24, true},
        {"monochrome", 3, 2, 1, true},
        {"8-bit is not offered", 3, 2, 8, false},
        {"zero width", 0, 5, 32, false},
        {"negative height", 5, -5, 32, false},
        {"side above the limit", 40000, 1, 32, false},
        {"more than the memory limit", 30000, 30000, 32, false},
        {"longest side", 32767, 2, 32, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBitmap bitmap;
        EXPECT_EQ(bitmap.CreateBitmap(c.width, c.height, 1, c.bits), c.made);
        EXPECT_EQ(bitmap.IsNull(), !c.made);
        EXPECT_EQ(bitmap.BitsPerPixel(), c.made ? int(c.bits) : 0);
    }
}
