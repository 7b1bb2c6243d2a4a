// Polylines: fitted to their points, hit near their segments, drawn anti-aliased and see-through
// unless selected.

#include "LayoutKit.h"

#include "gui/MultiLine.h"

using namespace ks::test;

namespace
{
/// A line through `points` (given relative to (100, 100)), width `width`, opened.
std::unique_ptr<MultiLine> lineThrough(std::vector<CPoint> points, int width = 1)
{
    // Needs at least one point, since the first is read without a check. The line starts from an
    // empty rectangle at 100,100, and the points are relative to that corner until fitting moves
    // them into the box.
    auto line = std::make_unique<MultiLine>();
    line->SetRect(CRect(100, 100, 100, 100));
    line->SetStartPoint(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        line->AddPoint(points[i].x, points[i].y);
    line->SetWidth(width);
    line->Open();
    return line;
}

int green(uint32_t word)
{
    // The canvas words hold red, green and blue from the high byte down, so green is bits 8 to 15.
    return int((word >> 8) & 0xFF);
}
} // namespace

TEST(Polylines, FittingMovesThePointsIntoTheirMarginedBox)
{
    auto line = lineThrough({{10, 10}, {50, 30}});
    // The points lie at 110,110 and 150,130 in the parent. The box adds 3 pixels on the left and
    // right and 7 above and below, which gives 107 to 153 and 103 to 137. The points become
    // relative to the new corner and stay where they were: 107 + 3 is 110 and 103 + 7 is 110.
    EXPECT_EQ(line->GetRect(), CRect(107, 103, 153, 137));
    ASSERT_EQ(line->GetPoints().GetSize(), 2);
    EXPECT_EQ(line->GetPoints()[0], CPoint(3, 7));
    EXPECT_EQ(line->GetPoints()[1], CPoint(43, 27));
    line->FitToPoints();
    EXPECT_EQ(line->GetRect(), CRect(107, 103, 153, 137)) << "a second fit changes nothing";
    EXPECT_EQ(line->GetPoints()[0], CPoint(3, 7));
    EXPECT_EQ(line->GetLayer(), 0);
    EXPECT_TRUE(line->TestFlags(CVisualOb::kOwned));
}

TEST(Polylines, APressHitsOnlyNearASegment)
{
    struct Case
    {
        const char* name;
        int width;
        int offset; // pixels below the segment
        bool hits;
    };
    // The rows fit a reach of half the width, rounded down, plus one pixel: 1 for a width of 1 and
    // 4 for a width of 6.
    const Case cases[] = {
        {"1-pixel line, on it", 1, 0, true},     {"1-pixel line, 1 beside", 1, 1, true},
        {"1-pixel line, 2 beside", 1, 2, false}, {"6-pixel line, 4 beside", 6, 4, true},
        {"6-pixel line, 5 beside", 6, 5, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto line = lineThrough({{0, 0}, {40, 0}, {40, 30}}, c.width);
        // The first segment runs along y 7 from x 3 to 43.
        EXPECT_EQ(line->HitTest(CPoint(20, 7 + c.offset)), c.hits);
        // The second segment runs down at x 43. At y 20 the point is 13 pixels from the first
        // segment, so only the second can be hit.
        EXPECT_EQ(line->HitTest(CPoint(43 - c.offset, 20)), c.hits) << "beside the second segment";
    }
    EXPECT_FALSE(lineThrough({{0, 0}, {40, 0}})->HitTest(CPoint(60, 7))) << "outside the rectangle";
    // Both ends are the same point, so there is no direction to project on and a division by the
    // length would be by zero; the distance to the point decides.
    EXPECT_TRUE(MultiLine::PointNearSegment(5, 5, 5, 5, 6, 5, 2)) << "a segment of no length";
    EXPECT_DOUBLE_EQ(MultiLine::DistanceToLine(CPoint(0, 0), CPoint(10, 0), CPoint(3, -4)), 4.0);
}

TEST(Polylines, ASelectedLineIsTwiceAsWideAndOpaque)
{
    for (bool antialiased : {true, false})
    {
        SCOPED_TRACE(antialiased ? "anti-aliased" : "plain pen");
        // This switch is global, so it is set back after the loop for the tests that follow.
        ks::gui::setAntialiasedLinesAvailable(antialiased);
        auto line = lineThrough({{0, 0}, {40, 0}}, 2);
        line->SetColour(RGB(255, 0, 0));
        PixelCanvas plain(60, 20, 0xFFFFFF);
        line->OnPaint(plain.dc);
        line->SetSelected(true);
        PixelCanvas selected(60, 20, 0xFFFFFF);
        line->OnPaint(selected.dc);
        // Counts the rows that differ from white in column 20, which lies between the line's ends
        // at 3 and 43.
        auto rowsInked = [](PixelCanvas& canvas)
        {
            int rows = 0;
            for (int y = 0; y < 20; ++y)
                rows += (canvas.at(20, y) & 0xFFFFFFu) != 0xFFFFFFu;
            return rows;
        };
        EXPECT_GT(rowsInked(selected), rowsInked(plain));
        EXPECT_EQ(selected.at(20, 7) & 0xFFFFFFu, 0xFF0000u) << "opaque";
        if (antialiased)
        {
            // Red at alpha 143 over white leaves a green of 255 - 143 = 112; the limits on both
            // sides leave room for rounding.
            const int g = green(plain.at(20, 7));
            EXPECT_GT(g, 95) << "alpha 143 lets the white through";
            EXPECT_LT(g, 130);
        }
    }
    ks::gui::setAntialiasedLinesAvailable(true);
}

TEST(Polylines, OnePointDrawsNothingAndIsHitNowhere)
{
    auto line = lineThrough({{10, 10}});
    // A single point still gets the full margins, so the box is 6 by 14 pixels although there is
    // no segment to draw or hit.
    EXPECT_EQ(line->GetRect(), CRect(107, 103, 113, 117));
    PixelCanvas canvas(20, 20, 0xFFFFFF);
    line->SetColour(RGB(0, 0, 0));
    line->OnPaint(canvas.dc);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            EXPECT_EQ(canvas.at(x, y) & 0xFFFFFFu, 0xFFFFFFu);
            EXPECT_FALSE(line->HitTest(CPoint(x, y)));
        }
}
