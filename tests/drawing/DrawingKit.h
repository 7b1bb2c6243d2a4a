#pragma once
// A white memory canvas for drawing tests, and where its ink lies.

#include "platform/win/CDC.h"

#include <gtest/gtest.h>

namespace ks::test
{
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct Canvas
{
    CBitmap bitmap;
    CDC dc;
    CBitmap previous;

    Canvas(int width, int height, COLORREF background = RGB(255, 255, 255))
    {
        EXPECT_TRUE(bitmap.CreateBitmap(width, height, 1, 32));
        previous = dc.SelectObject(bitmap);
        const CRect all(0, 0, width, height);
        const CBrush brush(background);
        dc.FillRect(&all, &brush);
    }

    COLORREF at(int x, int y) const
    {
        const BitmapPixels p = bitmap.GetPixels();
        return ks::win::pixelToColorRef(p.data[size_t(y) * size_t(p.stride) + size_t(x)]);
    }

    /// The bounding box of every pixel that is not `background` (empty when there is none).
    CRect ink(COLORREF background = RGB(255, 255, 255)) const
    {
        CRect box;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                if (at(x, y) != background) box |= CRect(x, y, x + 1, y + 1);
        return box;
    }

    int count(COLORREF colour) const
    {
        int n = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                n += at(x, y) == colour;
        return n;
    }
};
} // namespace ks::test
