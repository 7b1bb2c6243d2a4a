/*
 * Pins down the rectangle, point and size arithmetic by comparing whole values against hand-worked
 * coordinates. The first test separates containment, emptiness and nullness on constant
 * rectangles, the second runs a table through both the member functions and the operators, and the
 * last carries one rectangle through a chain of moves and resizes. In that chain each expectation
 * depends on the steps before it.
 */
#include "platform/afx/CRect.h"

#include <gtest/gtest.h>

TEST(AfxRect, HalfOpenAndEmptiness)
{
    const CRect r(10, 20, 30, 40);
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 20);
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(30, 25))); // right edge is outside
    EXPECT_FALSE(r.PtInRect(CPoint(15, 40))); // bottom edge is outside
    EXPECT_EQ(r.CenterPoint(), CPoint(20, 30));
    EXPECT_TRUE(CRect(5, 5, 5, 9).IsRectEmpty());
    // Right lies left of left (5 < 9), so the width is -4 and the rectangle counts as empty; it is
    // still not null, because null needs all four coordinates to be zero.
    EXPECT_TRUE(CRect(9, 0, 5, 9).IsRectEmpty());
    EXPECT_FALSE(CRect(9, 0, 5, 9).IsRectNull());
    EXPECT_TRUE(CRect().IsRectNull());
    CRect n(9, 8, 1, 2);
    n.NormalizeRect();
    EXPECT_EQ(n, CRect(1, 2, 9, 8));
}

TEST(AfxRect, IntersectionAndUnion)
{
    const struct
    {
        const char* name;
        CRect a, b, intersection, unionRect;
        bool intersects;
    } cases[] = {
        {"Overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}, true},
        {"TouchingEdgesDoNotIntersect", {0, 0, 10, 10}, {10, 0, 20, 10}, {}, {0, 0, 20, 10}, false},
        {"Disjoint", {0, 0, 1, 1}, {5, 5, 6, 6}, {}, {0, 0, 6, 6}, false},
        {"EmptyTakesNoPartInUnion", {0, 0, 0, 0}, {5, 5, 6, 6}, {}, {5, 5, 6, 6}, false},
        {"Inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts non-zero so that a failed intersection has to be seen resetting the result.
        CRect i(99, 99, 100, 100), u;
        EXPECT_EQ(i.IntersectRect(c.a, c.b), c.intersects);
        EXPECT_EQ(i, c.intersection);
        EXPECT_TRUE(u.UnionRect(c.a, c.b));
        EXPECT_EQ(u, c.unionRect);
        EXPECT_EQ(c.a & c.b, c.intersection);
        EXPECT_EQ(c.a | c.b, c.unionRect);
    }
    CRect u(1, 1, 2, 2);
    // CRect(3, 3, 3, 4) has zero width, so neither operand counts and the old value of u must be
    // cleared.
    EXPECT_FALSE(u.UnionRect(CRect(), CRect(3, 3, 3, 4)));
    EXPECT_TRUE(u.IsRectNull());
}

TEST(AfxRect, OffsetsAndSizes)
{
    CRect r(CPoint(1, 2), CSize(3, 4));
    EXPECT_EQ(r, CRect(1, 2, 4, 6));
    r += CPoint(10, 10);
    EXPECT_EQ(r.TopLeft(), CPoint(11, 12));
    // Grows both sides of each axis: (11, 12, 14, 16) by 1 and 2 gives (10, 10, 15, 18).
    r.InflateRect(1, 2);
    EXPECT_EQ(r, CRect(10, 10, 15, 18));
    r.DeflateRect(1, 1, 2, 2);
    EXPECT_EQ(r.Size(), CSize(2, 5));
    r.MoveToXY(0, 0);
    EXPECT_EQ(r, CRect(0, 0, 2, 5));
    EXPECT_EQ(CPoint(5, 7) - CPoint(1, 2), CSize(4, 5));
    EXPECT_EQ(CPoint(5, 7) + CSize(1, 1), CPoint(6, 8));
}
