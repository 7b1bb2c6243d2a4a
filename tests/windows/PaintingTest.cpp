// Painting: what an invalidation repaints, moved windows, erasing with the class brush, clipping to
// the visible client part and the origin at the client corner.

#include "WindowKit.h"

#include <map>

using namespace ks::test;

namespace
{
// Lays out small windows of plain colours under a white root, changes something, and checks what
// was painted in two ways: the colour of single pixels in root coordinates, and the update
// rectangles each window records in its own client coordinates. Making a window leaves painting to
// do, so the tests pump the screen before they clear records or take a count to compare with.
// Points are mostly chosen on both sides of an edge, so that an error of one pixel shows.
constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kGreen = RGB(0, 160, 0),
                   kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0);

class Painting : public WindowTest
{
};
} // namespace

TEST_F(Painting, InvalidatingAWindowRepaintsItAndWhatOverlapsItOnly)
{
    // a in front of b where they overlap; d inside a; c apart.
    TestWindow a("a", nullptr, kRed), b("b", nullptr, kGreen), c("c", nullptr, kBlue),
        d("d", nullptr, kYellow);
    ASSERT_TRUE(a.make(root.get(), CRect(10, 10, 110, 110)));
    ASSERT_TRUE(b.make(root.get(), CRect(60, 60, 160, 160)));
    ASSERT_TRUE(c.make(root.get(), CRect(200, 10, 300, 110)));
    ASSERT_TRUE(d.make(&a, CRect(5, 5, 25, 25)));
    struct Case
    {
        const char* name;
        std::function<void()> act;
        // The rectangles are in each window's own coordinates. The overlap of a and b is (60,
        // 60)-(110, 110) in the root, which is (50, 50)-(100, 100) in a and (0, 0)-(50, 50) in b.
        // A window missing here must not paint, because the maps are compared whole.
        std::map<std::string, CRect> painted; // rcPaint of each window painted
    };
    // The case that hides a has to stay last, as nothing shows it again. It also pumps and clears
    // the records itself, so that the painting of the uncovered part of b is not counted.
    const Case cases[] = {
        {"a whole",
         [&] { a.Invalidate(); },
         {{"a", {0, 0, 100, 100}}, {"b", {0, 0, 50, 50}}, {"d", {0, 0, 20, 20}}}},
        {"part of c",
         [&]
         {
             const CRect r(10, 10, 20, 20);
             c.InvalidateRect(&r);
         },
         {{"c", {10, 10, 20, 20}}}},
        {"d, over a", [&] { d.Invalidate(FALSE); }, {{"a", {5, 5, 25, 25}}, {"d", {0, 0, 20, 20}}}},
        {"b under a", [&] { b.Invalidate(); }, {{"a", {50, 50, 100, 100}}, {"b", {0, 0, 100, 100}}}},
        {"d with a hidden",
         [&] { a.ShowWindow(SW_HIDE), screen.Pump(), a.paints.clear(), b.paints.clear(), d.Invalidate(); },
         {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Finishes the painting left from making the windows or from the case before; otherwise it
        // would be recorded as an effect of this case.
        screen.Pump();
        for (TestWindow* w : {&a, &b, &c, &d})
            w->paints.clear();
        k.act();
        screen.Pump();
        std::map<std::string, CRect> painted;
        for (TestWindow* w : {&a, &b, &c, &d})
        {
            // One pump must join the damage of a window into a single paint, which is why looking
            // at the front record is enough.
            EXPECT_LE(w->paints.size(), 1u) << w->name;
            if (!w->paints.empty()) painted[w->name] = w->paints.front();
        }
        EXPECT_EQ(painted, k.painted);
    }
}

TEST_F(Painting, AMovedWindowRepaintsItsOldAndNewPlaces)
{
    TestWindow moving("moving", nullptr, kRed), far("far", nullptr, kBlue);
    ASSERT_TRUE(moving.make(root.get(), CRect(10, 10, 50, 50)));
    ASSERT_TRUE(far.make(root.get(), CRect(300, 200, 350, 250)));
    screen.Pump();
    EXPECT_EQ(pixel(20, 20), kRed);
    far.paints.clear();
    // SWP_NOSIZE makes the two zeros count for nothing: the window stays 40 x 40 and now covers
    // (100, 10) to (139, 49), with (140, 50) the first point outside.
    moving.SetWindowPos(nullptr, 100, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(pixel(20, 20), kWhite) << "the old place shows the root's background again";
    EXPECT_EQ(pixel(110, 20), kRed);
    EXPECT_EQ(pixel(139, 49), kRed);
    EXPECT_EQ(pixel(140, 50), kWhite);
    EXPECT_TRUE(far.paints.empty());

    // Now the position is ignored and the size becomes 10 x 10, so (105, 15) is still covered and
    // (115, 25) no longer is.
    moving.SetWindowPos(nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(pixel(105, 5 + 10), kRed);
    EXPECT_EQ(pixel(115, 25), kWhite) << "a window made smaller uncovers what it covered";
}

TEST_F(Painting, ClassBrushErasesAndPaintingIsClippedToTheVisibleClientPart)
{
    const CBrush yellow(kYellow);
    const LPCTSTR brushed = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), &yellow);
    TestWindow plain("plain"), parent("parent", nullptr, kGreen), child("child", nullptr, kBlue),
        framed("framed", nullptr, kRed);
    ASSERT_TRUE(plain.make(root.get(), CRect(10, 10, 40, 40), WS_CHILD | WS_VISIBLE, 0, brushed));
    ASSERT_TRUE(parent.make(root.get(), CRect(50, 50, 150, 150)));
    // The child's corner falls at root (130, 130), since 50 + 80 = 130. It would reach to 250, but
    // its parent ends at 150, so pixels 130 to 149 are all that can show.
    ASSERT_TRUE(child.make(&parent, CRect(80, 80, 200, 200)));
    // The border takes one pixel on each side of the 40 x 40 window, which leaves a client area of
    // 38 x 38 starting at root (201, 11).
    ASSERT_TRUE(framed.make(root.get(), CRect(200, 10, 240, 50), WS_CHILD | WS_VISIBLE | WS_BORDER));
    screen.Pump();
    EXPECT_EQ(pixel(25, 25), kYellow) << "a window that paints nothing shows its class brush";
    EXPECT_GE(plain.erases, 1);
    EXPECT_EQ(pixel(129, 129), kGreen);
    EXPECT_EQ(pixel(130, 130), kBlue) << "the child's (0, 0) is its client corner";
    EXPECT_EQ(pixel(149, 149), kBlue);
    EXPECT_EQ(pixel(150, 150), kWhite) << "nothing of the child outside its parent";
    EXPECT_EQ(pixel(200, 10), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixel(201, 11), kRed);
    EXPECT_EQ(framed.paints.back(), CRect(0, 0, 38, 38));

    // Asked to erase, a window erases before it paints; without the request it only paints.
    plain.erases = 0;
    // Leaves out the erase request, so the paint that follows must not add to the count set to
    // zero above.
    plain.Invalidate(FALSE);
    screen.Pump();
    EXPECT_EQ(plain.erases, 0);
    plain.Invalidate(TRUE);
    screen.Pump();
    EXPECT_EQ(plain.erases, 1);
}

TEST_F(Painting, AClientContextDrawsAtOnceWithinTheVisibleClientArea)
{
    TestWindow parent("parent", nullptr, kGreen), child("child");
    ASSERT_TRUE(parent.make(root.get(), CRect(50, 50, 150, 150)));
    ASSERT_TRUE(child.make(&parent, CRect(80, 80, 200, 200)));
    screen.Pump();
    {
        CClientDC dc(&child);
        // Far larger than the child on all sides, so the edges found below come from clipping and
        // not from the rectangle.
        const CRect everything(-100, -100, 500, 500);
        const CBrush red(kRed);
        dc.FillRect(&everything, &red);
    }
    // No pump comes before these checks: what was drawn through the context must already be there.
    EXPECT_EQ(pixel(129, 129), kGreen);
    EXPECT_EQ(pixel(130, 130), kRed);
    EXPECT_EQ(pixel(149, 149), kRed);
    EXPECT_EQ(pixel(150, 150), kWhite);
}

TEST_F(Painting, AParentsPaintingNeverCoversAChildWindow)
{
    // A white parent and, inside it, a child of a black class brush that draws only a dot.
    const CBrush black(RGB(0, 0, 0));
    const LPCTSTR brushed = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), &black);
    TestWindow parent("parent", nullptr, kWhite), child("child"), beside("beside", nullptr, kBlue);
    ASSERT_TRUE(parent.make(root.get(), CRect(10, 10, 310, 210)));
    ASSERT_TRUE(child.make(&parent, CRect(20, 20, 120, 70), WS_CHILD | WS_VISIBLE, 0, brushed));
    ASSERT_TRUE(beside.make(&parent, CRect(20, 150, 120, 190)));
    // Returning true keeps the default painting away. The handler draws one pixel and relies on
    // the class brush for the rest, so a child painted over by its parent would not turn black
    // again without an erase.
    child.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        if (message != WM_PAINT) return false;
        CPaintDC dc(&child);
        const CRect dot(5, 5, 6, 6);
        const CBrush green(kGreen);
        dc.FillRect(&dot, &green);
        return true;
    };
    screen.Pump();
    EXPECT_EQ(pixel(30 + 50, 30 + 25), RGB(0, 0, 0)) << "erased by its class brush when it was made";
    EXPECT_EQ(pixel(30 + 5, 30 + 5), kGreen);
    // Taken after the first pump, so the erase from making the child is already in the number.
    const int erases = child.erases;
    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the parent repainted whole", [&] { parent.Invalidate(FALSE); }},
        {"the parent repainted around the child",
         [&]
         {
             // The strips lie left and right of the child, which spans 20 to 120. Joined into one
             // bounding rectangle they would be (0, 0)-(300, 200) and take in the child.
             const CRect left(0, 0, 15, 200), right(200, 0, 300, 200);
             parent.InvalidateRect(&left, FALSE), parent.InvalidateRect(&right, FALSE);
         }},
        {"a sibling below and the parent above",
         [&]
         {
             // Again two areas with the child between them: a strip above it and the sibling below
             // it.
             const CRect top(0, 0, 300, 5);
             beside.Invalidate(FALSE), parent.InvalidateRect(&top, FALSE);
         }},
        {"the child repainted without erasing", [&] { child.Invalidate(FALSE); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.act();
        screen.Pump();
        EXPECT_EQ(pixel(30 + 50, 30 + 25), RGB(0, 0, 0));
        EXPECT_EQ(pixel(30 + 5, 30 + 5), kGreen);
        // Root (180, 55) is (170, 45) in the parent, to the right of the child's edge at 120.
        EXPECT_EQ(pixel(30 + 150, 30 + 25), kWhite) << "the parent painted beside it";
    }
    // With the count unchanged, the black found in each case is what the first erase left, not a
    // repair made after the parent had covered it.
    EXPECT_EQ(child.erases, erases) << "nothing asked the child to erase";
}
