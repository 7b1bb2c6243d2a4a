// A window's own scroll bars: range, page, position and the Win32 limit, showing and hiding, the
// codes a press on each part sends, ScrollWindow, and the wheel going to the window under the mouse.

#include "WindowKit.h"

using namespace ks::test;

namespace
{
// Puts a vertical bar on the window w, works it with mouse input or scroll calls, and checks the
// state and the messages that result. SetUp installs a handler that logs the code and position of
// each scroll message and returns false, without moving the bar. That is why the position must be
// unchanged after a press or a drag. The presses aim at fixed heights, so they depend on the range
// and page that SetUp gives the bar.
class ScrollBars : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // 100 x 200 with a vertical bar: its client area 83 x 200 at root (10, 10).
        ASSERT_TRUE(w.make(root.get(), CRect(10, 10, 110, 210), WS_CHILD | WS_VISIBLE | WS_VSCROLL));
        w.answer = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT&)
        {
            if (message == WM_VSCROLL || message == WM_HSCROLL)
            {
                codes.push_back(LOWORD(wParam));
                // The high word is read as a signed 16-bit number: 401 stays 401, while 0xFFFF
                // would be -1.
                positions.push_back(SHORT(HIWORD(wParam)));
                EXPECT_EQ(lParam, 0) << "from the window's own bar";
                SCROLLINFO info;
                w.GetScrollInfo(SB_VERT, &info, SIF_TRACKPOS);
                trackPositions.push_back(info.nTrackPos);
            }
            return false;
        };
        // Gives the bar a scroll limit of 401, the figure the press and drag tests count on.
        setBar(0, 500, 100, 0);
        screen.Pump();
    }
    void setBar(int min, int max, UINT page, int pos)
    {
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = min, info.nMax = max, info.nPage = page, info.nPos = pos;
        w.SetScrollInfo(SB_VERT, &info);
    }
    /// A screen point of the bar, `y` from its top.
    CPoint bar(int y) const { return CPoint(kRootX + 10 + 83 + 8, kRootY + 10 + y); }

    TestWindow w{"w"};
    std::vector<UINT> codes;
    std::vector<int> positions, trackPositions;
};
} // namespace

TEST_F(ScrollBars, RangePageAndPositionGiveTheWin32LimitAndShowTheBar)
{
    const struct
    {
        const char* name;
        int min, max;
        UINT page;
        int pos;
        bool disableNoScroll;
        // With a page, the limit is max - page + 1: 500 - 100 + 1 = 401, and 20 - 5 + 1 = 16.
        // Without one it is max itself. The position is then held between min and the limit, so
        // 450 becomes 401, and 0 in a range from 10 becomes 10.
        int limit, position;
        bool shown;
    } cases[] = {
        {"0..500, page 100", 0, 500, 100, 0, false, 401, 0, true},
        {"a position beyond the limit", 0, 500, 100, 450, false, 401, 401, true},
        {"no page", 0, 100, 0, 100, false, 100, 100, true},
        {"a page as large as the range", 0, 99, 100, 0, false, 0, 0, false},
        {"an empty range", 0, 0, 0, 0, false, 0, 0, false},
        {"kept shown though nothing scrolls", 0, 99, 100, 0, true, 0, 0, true},
        {"a range from 10", 10, 20, 5, 0, false, 16, 10, true},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        // A case before may have hidden the bar, so each starts with it shown.
        w.ShowScrollBar(SB_VERT, TRUE);
        SCROLLINFO info;
        // SIF_DISABLENOSCROLL keeps a bar with nothing to scroll in view instead of hiding it.
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (k.disableNoScroll ? SIF_DISABLENOSCROLL : 0);
        info.nMin = k.min, info.nMax = k.max, info.nPage = k.page, info.nPos = k.pos;
        // The call answers the position after it was limited, not the one asked for.
        EXPECT_EQ(w.SetScrollInfo(SB_VERT, &info), k.position);
        EXPECT_EQ(w.GetScrollLimit(SB_VERT), k.limit);
        EXPECT_EQ(w.GetScrollPos(SB_VERT), k.position);
        EXPECT_EQ((w.GetStyle() & WS_VSCROLL) != 0, k.shown);
        CRect client;
        w.GetClientRect(&client);
        // The bar takes 17 pixels of the 100 while it is shown and gives them back when it is
        // hidden.
        EXPECT_EQ(client.Width(), k.shown ? 83 : 100);
    }
    // Works on what the last case left: range 10 to 20, page 5, position 10. A new case at the end
    // of the table would change these numbers.
    EXPECT_EQ(w.SetScrollPos(SB_VERT, 1000), 10) << "answers the previous position";
    EXPECT_EQ(w.GetScrollPos(SB_VERT), 16) << "kept within the limit";
    int min = -1, max = -1;
    w.GetScrollRange(SB_VERT, &min, &max);
    EXPECT_EQ(std::pair(min, max), std::pair(10, 20));
    w.ShowScrollBar(SB_BOTH, TRUE);
    EXPECT_EQ(w.GetStyle() & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
    w.ShowScrollBar(SB_BOTH, FALSE);
    EXPECT_EQ(w.GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u);
}

TEST_F(ScrollBars, APressOnEachPartSendsItsCode)
{
    // The bar is 200 high: arrows of 17 at each end; the track between holds a thumb of a sixth of it.
    const struct
    {
        const char* name;
        // Places the thumb so that the press meets the part named. At 401 the thumb is at the
        // bottom, so a press at height 30 falls on the track above it; at 0 it is at the top, and
        // 150 is below it.
        int from;
        std::function<void()> act;
        std::vector<UINT> codes;
    } cases[] = {
        {"the up arrow", 200, [&] { screen.Click(bar(5).x, bar(5).y); }, {SB_LINEUP, SB_ENDSCROLL}},
        {"the down arrow", 0, [&] { screen.Click(bar(195).x, bar(195).y); }, {SB_LINEDOWN, SB_ENDSCROLL}},
        {"below the thumb", 0, [&] { screen.Click(bar(150).x, bar(150).y); }, {SB_PAGEDOWN, SB_ENDSCROLL}},
        {"above the thumb", 401, [&] { screen.Click(bar(30).x, bar(30).y); }, {SB_PAGEUP, SB_ENDSCROLL}},
        {"the down arrow held",
         0,
         [&] {
             // The press sends one SB_LINEDOWN and holding the button for 450 ms adds two repeats;
             // letting go sends SB_ENDSCROLL.
             screen.MouseDown(bar(195).x, bar(195).y), screen.Advance(450),
                 screen.MouseUp(bar(195).x, bar(195).y);
         },
         {SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        w.SetScrollPos(SB_VERT, k.from);
        codes.clear();
        k.act();
        EXPECT_EQ(codes, k.codes);
        EXPECT_EQ(w.GetScrollPos(SB_VERT), k.from) << "the window moves the position, not the bar";
    }
}

TEST_F(ScrollBars, DraggingTheThumbToTheBottomTracksToTheLimit)
{
    w.SetScrollPos(SB_VERT, 0);
    // The thumb starts just below the up arrow.
    screen.MouseDown(bar(22).x, bar(22).y);
    // The first code logged must already carry a position above 0, so the press alone is expected
    // to send nothing.
    screen.MouseMove(bar(100).x, bar(100).y);
    screen.MouseMove(bar(400).x, bar(400).y); // far below the window: the bar keeps the pointer
    screen.MouseUp(bar(400).x, bar(400).y);
    // Two moves give two tracking codes, and the release adds two more. This also guards the reads
    // from the end of the vectors below.
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes.front(), SB_THUMBTRACK);
    EXPECT_GT(positions.front(), 0);
    EXPECT_LT(positions.front(), 401);
    EXPECT_EQ(positions.front(), trackPositions.front()) << "GetScrollInfo answers the tracked position";
    const size_t n = codes.size();
    EXPECT_EQ(std::vector<UINT>(codes.end() - 3, codes.end()),
              (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    // The last tracking code and the SB_THUMBPOSITION after it both carry the limit, though the
    // pointer went far past the end of the bar.
    EXPECT_EQ(positions[n - 3], 401);
    EXPECT_EQ(positions[n - 2], 401);
    EXPECT_EQ(w.GetScrollPos(SB_VERT), 0);
}

TEST_F(ScrollBars, ScrollWindowMovesTheChildrenAndTheWheelGoesToTheWindowUnderTheMouse)
{
    TestWindow child("child"), other("other");
    ASSERT_TRUE(child.make(&w, CRect(10, 40, 50, 60)));
    ASSERT_TRUE(other.make(root.get(), CRect(200, 10, 300, 110)));
    // Moves the child up by 25, from 40 to 15 in the client area of w.
    w.ScrollWindow(0, -25);
    CRect r;
    child.GetWindowRect(&r);
    EXPECT_EQ(r.TopLeft(), CPoint(kRootX + 10 + 10, kRootY + 10 + 15));

    std::vector<std::string> wheels;
    // Replaces the logging handler of w, so from here on wheel messages are all that is noted.
    for (TestWindow* t : {&w, &other})
        t->answer = [&wheels, t](UINT message, WPARAM, LPARAM, LRESULT&)
        {
            if (message == WM_MOUSEWHEEL) wheels.push_back(t->name);
            return false;
        };
    // The focus is on w while the pointer is over other, which tells the two possible receivers
    // apart.
    w.SetFocus();
    screen.Wheel(sx(250), sy(50), -WHEEL_DELTA);
    EXPECT_EQ(wheels, (std::vector<std::string>{"other"})) << "not the focus";
}
