// One-pixel lines, frames and fills land on GDI's pixels; clipping and the viewport origin move and
// limit them.

#include "DrawingKit.h"

#include <gtest/gtest.h>

using ks::test::Canvas;
using ks::test::kWhite;

namespace
{
// Draws on small white canvases and checks the result by single pixels, by the number of inked
// pixels and by the bounding box of the ink. Boxes exclude their right and bottom edges, so a box
// ending at 12 has its last pixel at 11. The viewport origin is added to logical coordinates on
// the way to the target, while the clip is held in target coordinates and reported back in logical
// ones. Many expected boxes follow from that arithmetic.
constexpr COLORREF kInk = RGB(200, 10, 20);

// The field inside is the last pixel that must be drawn, one step before the excluded end point.
struct LineCase
{
    const char* name;
    POINT from, to, inside;
};
} // namespace

TEST(Lines, DrawTheirStartButNotTheirLastPoint)
{
    // The steep line takes 12 steps down and 3 across. One step before the end x is 5.75, which
    // rounds to 6, hence (6, 12).
    const LineCase cases[] = {
        {"right", {2, 5}, {12, 5}, {11, 5}},      {"left", {12, 5}, {2, 5}, {3, 5}},
        {"down", {5, 2}, {5, 12}, {5, 11}},       {"up", {5, 12}, {5, 2}, {5, 3}},
        {"diagonal", {2, 2}, {12, 12}, {11, 11}}, {"steep", {3, 1}, {6, 13}, {6, 12}},
    };
    for (const LineCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        canvas.dc.SelectObject(CPen(PS_SOLID, 1, kInk));
        canvas.dc.MoveTo(c.from.x, c.from.y);
        canvas.dc.LineTo(c.to.x, c.to.y);
        EXPECT_EQ(canvas.at(c.from.x, c.from.y), kInk);
        EXPECT_EQ(canvas.at(c.inside.x, c.inside.y), kInk);
        EXPECT_EQ(canvas.at(c.to.x, c.to.y), kWhite);
        // The position moves to the end point although that pixel is not drawn, so a following
        // LineTo draws it as its own start.
        EXPECT_EQ(canvas.dc.GetCurrentPosition(), CPoint(c.to));
        // The longer axis sets the number of steps: 10 for the diagonal, 12 for the steep line.
        const int length = std::max(std::abs(c.to.x - c.from.x), std::abs(c.to.y - c.from.y));
        EXPECT_EQ(canvas.count(kInk), length); // one pixel per step, none doubled or missing
    }
}

TEST(Lines, FarEndsAreClippedAndLinesOutsideDrawNothing)
{
    Canvas canvas(16, 16);
    canvas.dc.SelectObject(CPen(PS_SOLID, 1, kInk));
    canvas.dc.MoveTo(-10000000, 5);
    canvas.dc.LineTo(10000000, 5);
    // The ends are 4,000,000,000 apart, more than a signed 32-bit integer holds. The line lies
    // above the bitmap, so the ink must still be row 5 alone.
    canvas.dc.MoveTo(-2000000000, -3);
    canvas.dc.LineTo(2000000000, -3);
    EXPECT_EQ(canvas.ink(), CRect(0, 5, 16, 6));
}

TEST(Lines, PolylineCornersAreDrawnOnceAndItsEndIsLeftOut)
{
    Canvas canvas(16, 16);
    canvas.dc.SelectObject(CPen(PS_SOLID, 1, kInk));
    const POINT points[] = {{2, 2}, {10, 2}, {10, 8}, {4, 8}};
    EXPECT_TRUE(canvas.dc.Polyline(points, 4));
    EXPECT_EQ(canvas.at(2, 2), kInk);
    EXPECT_EQ(canvas.at(10, 2), kInk); // a corner is the next segment's start
    EXPECT_EQ(canvas.at(10, 8), kInk);
    EXPECT_EQ(canvas.at(5, 8), kInk);
    EXPECT_EQ(canvas.at(4, 8), kWhite);
    // Each segment counts its longer axis, 8 across, 6 down and 6 back, because its last point is
    // left to the next one.
    EXPECT_EQ(canvas.count(kInk), 8 + 6 + 6);
    EXPECT_EQ(canvas.ink(), CRect(2, 2, 11, 9));

    // The null pen draws nothing; a single point is no line.
    Canvas empty(16, 16);
    empty.dc.SelectObject(CPen());
    empty.dc.Polyline(points, 4);
    EXPECT_FALSE(empty.dc.Polyline(points, 1));
    EXPECT_TRUE(empty.ink().IsRectEmpty());
}

TEST(Fills, RectangleFrameAndFillCoverLeftToRightMinusOne)
{
    Canvas canvas(20, 20);
    canvas.dc.SelectObject(CPen(PS_SOLID, 1, kInk));
    canvas.dc.SelectObject(CBrush(RGB(0, 0, 255)));
    canvas.dc.Rectangle(2, 3, 12, 9);
    EXPECT_EQ(canvas.ink(), CRect(2, 3, 12, 9));
    EXPECT_EQ(canvas.at(2, 3), kInk);
    EXPECT_EQ(canvas.at(11, 8), kInk);
    EXPECT_EQ(canvas.at(11, 3), kInk);
    EXPECT_EQ(canvas.at(3, 4), RGB(0, 0, 255));
    EXPECT_EQ(canvas.at(10, 7), RGB(0, 0, 255));
    // The frame is 10 wide and 6 high: two full rows of 10, and two columns of 4 once the corners
    // are taken off.
    EXPECT_EQ(canvas.count(kInk), 2 * 10 + 2 * 4);

    // With the null pen the filled part is one pixel smaller each way, as in GDI; the hollow brush
    // leaves the inside alone.
    Canvas nullPen(20, 20);
    nullPen.dc.SelectObject(CPen());
    nullPen.dc.SelectObject(CBrush(kInk));
    nullPen.dc.Rectangle(2, 3, 12, 9);
    EXPECT_EQ(nullPen.ink(), CRect(2, 3, 11, 8));
    Canvas hollow(20, 20);
    hollow.dc.SelectObject(CPen(PS_SOLID, 1, kInk));
    hollow.dc.SelectObject(CBrush());
    hollow.dc.Rectangle(2, 3, 12, 9);
    EXPECT_EQ(hollow.at(5, 5), kWhite);
    EXPECT_EQ(hollow.count(kInk), 2 * 10 + 2 * 4);
}

TEST(Fills, ClippedByTheClipBoxAndMovedByTheViewportOrigin)
{
    Canvas canvas(40, 40);
    const CBrush brush(kInk);
    // The origin must be set before the clip, because the clip rectangle is converted with the
    // origin in force at the call. Here it begins at target (5, 7).
    canvas.dc.SetViewportOrg(5, 7);
    EXPECT_EQ(canvas.dc.IntersectClipRect(0, 0, 10, 100), SIMPLEREGION);
    const CRect r(-3, 2, 20, 6);
    canvas.dc.FillRect(&r, &brush);
    // Logical (0..10) x (2..6) lands on target (5..15) x (9..13).
    EXPECT_EQ(canvas.ink(), CRect(5, 9, 15, 13));

    // The clip stays in target coordinates when the origin moves on.
    canvas.dc.OffsetViewportOrg(10, 0);
    CRect box;
    EXPECT_EQ(canvas.dc.GetClipBox(&box), SIMPLEREGION);
    // On the target the clip is (5, 7) to (15, 40), its bottom limited by the bitmap. Subtracting
    // the new origin (15, 7) gives this box.
    EXPECT_EQ(box, CRect(-10, 0, 0, 33));
    canvas.dc.SelectClipRgn(nullptr);
    EXPECT_EQ(canvas.dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, CRect(-15, -7, 25, 33));
}

TEST(Clip, RectVisibleAndClipBoxFollowEveryIntersection)
{
    Canvas canvas(100, 80);
    CDC& dc = canvas.dc;
    struct Step
    {
        const char* name;
        CRect intersect;
        CRect box;
        int kind;
    };
    // The steps build on one another, as the clip is not reset between them. The second keeps only
    // what it shares with the first, and an empty result is reported as all zeros.
    const Step steps[] = {
        {"first", {10, 10, 60, 50}, {10, 10, 60, 50}, SIMPLEREGION},
        {"second", {30, -5, 200, 40}, {30, 10, 60, 40}, SIMPLEREGION},
        {"disjoint", {0, 0, 5, 5}, {0, 0, 0, 0}, NULLREGION},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(dc.IntersectClipRect(s.intersect), s.kind);
        CRect box;
        EXPECT_EQ(dc.GetClipBox(&box), s.kind);
        EXPECT_EQ(box, s.box);
    }
    // The clip is empty after the last step, and intersecting can only shrink it, so it has to be
    // lifted first.
    dc.SelectClipRgn(nullptr);
    dc.IntersectClipRect(10, 10, 60, 50);
    // The first rectangle shares only pixel (59, 49) with the clip. The other two merely touch its
    // excluded right edge and its top edge.
    const CRect edge(59, 49, 70, 70), outside(60, 10, 70, 20), above(0, 0, 100, 10);
    EXPECT_TRUE(dc.RectVisible(&edge));
    EXPECT_FALSE(dc.RectVisible(&outside));
    EXPECT_FALSE(dc.RectVisible(&above));
    EXPECT_EQ(dc.GetPixel(10, 10), kWhite);
    // The pixel exists in the bitmap but lies outside the clip, so no colour is returned.
    EXPECT_EQ(dc.GetPixel(9, 10), CLR_INVALID);

    // SaveDC and RestoreDC bring back the clip and the origin.
    const int level = dc.SaveDC();
    dc.OffsetViewportOrg(3, 4);
    dc.IntersectClipRect(0, 0, 1, 1);
    EXPECT_TRUE(dc.RestoreDC(level));
    CRect box;
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(10, 10, 60, 50));
    EXPECT_EQ(dc.GetViewportOrg(), CPoint(0, 0));
    // The only saved state has been used up, so a relative restore finds nothing.
    EXPECT_FALSE(dc.RestoreDC(-1));
}

TEST(Clip, WindowContextDrawsOnlyInItsAreaFromItsOrigin)
{
    CBitmap root;
    ASSERT_TRUE(root.CreateBitmap(50, 50, 1, 32));
    // Origin and area are both given in bitmap coordinates; logical (0, 0) is pixel (20, 10).
    CDC dc(root, CPoint(20, 10), CRect(20, 10, 30, 40));
    CRect box;
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(0, 0, 10, 30));
    dc.SelectObject(CPen(PS_SOLID, 1, kInk));
    dc.MoveTo(-5, 0);
    // Logical -5 to 40 is 15 to 60 on the bitmap; the area leaves x = 20 to 29, ten pixels.
    dc.LineTo(40, 0);
    const BitmapPixels p = root.GetPixels();
    int inked = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            if ((p.data[y * p.stride + x] & 0xFFFFFF) != 0)
            {
                ++inked;
                EXPECT_EQ(y, 10);
                EXPECT_TRUE(x >= 20 && x < 30) << x;
            }
    EXPECT_EQ(inked, 10);
    const DCPixels view = dc.GetPixelView();
    EXPECT_EQ(view.origin, CPoint(20, 10));
    // The view reports its clip in logical coordinates but its origin in bitmap coordinates.
    EXPECT_EQ(view.clip, CRect(0, 0, 10, 30));
    EXPECT_EQ(dc.GetDeviceCaps(BITSPIXEL), 32);
}
