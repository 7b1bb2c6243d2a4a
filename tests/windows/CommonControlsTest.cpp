// Track bars and up-down controls: positions, the Win32 scroll codes they send, keys, and the
// buddy an up-down control steps.

#include "ControlKit.h"

using namespace ks::test;

namespace
{
// A vertical bar of 30 by 120 pixels with the range 0 to 100. The middle of the thumb travels from
// y 8 at position 0 to y 112 at position 100, 104 pixels in all; the pixel positions in the tests
// rest on these numbers.
class TrackBar : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_TRUE(
            bar.Create(WS_CHILD | WS_VISIBLE | TBS_VERT | TBS_AUTOTICKS, CRect(20, 20, 50, 140), &panel, 33));
        bar.SetRange(0, 100);
        bar.SetTicFreq(10);
        screen.Pump();
    }
    /// The middle of the channel at `y` of the track bar.
    COLORREF channelAt(int y) { return at(onScreen(bar, CPoint(11, y))); }
    Reflecting<CSliderCtrl> bar;
};
} // namespace

TEST_F(TrackBar, TheTopIsTheMinimumAndADragToTheBottomGivesTheMaximum)
{
    ASSERT_EQ(bar.GetPos(), 0);
    const COLORREF thumb = GetSysColor(COLOR_BTNFACE), channel = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(channelAt(8), thumb) << "the thumb at the top";
    EXPECT_EQ(channelAt(112), channel);
    // One tick for every 10 positions with both ends included: 100 / 10 + 1 = 11.
    EXPECT_EQ(bar.GetNumTics(), 11u);

    const CPoint grip = onScreen(bar, CPoint(11, 8));
    screen.MouseDown(grip.x, grip.y);
    EXPECT_EQ(channelAt(8), GetSysColor(COLOR_BTNSHADOW)) << "held";
    // 52 of the 104 pixels of travel give position 50. The next move goes far past the end of the
    // bar and must be held at 100.
    screen.MouseMove(grip.x, grip.y + 52);
    screen.MouseMove(grip.x, grip.y + 300);
    screen.MouseUp(grip.x, grip.y + 300);
    // An assertion, as the lines below index the list. Two moves give two track codes, and the
    // release adds the final position and the end code, which carries 0 instead of the position.
    // Pressing on the thumb sends nothing by itself.
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].message, WM_VSCROLL);
    EXPECT_EQ(notices[0].code, TB_THUMBTRACK);
    EXPECT_EQ(notices[0].position, 50) << "half way down the travel";
    EXPECT_EQ(notices[1], (Notice{WM_VSCROLL, 0, TB_THUMBTRACK, 100}));
    EXPECT_EQ(notices[2], (Notice{WM_VSCROLL, 0, TB_THUMBPOSITION, 100}));
    EXPECT_EQ(notices[3], (Notice{WM_VSCROLL, 0, TB_ENDTRACK, 0}));
    EXPECT_EQ(bar.reflected,
              (std::vector<UINT>{TB_THUMBTRACK, TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_EQ(bar.GetPos(), 100);
    EXPECT_EQ(channelAt(8), channel);
    EXPECT_EQ(channelAt(112), thumb) << "the thumb at the bottom";
    EXPECT_EQ(GetFocus(), &bar);
}

// A line is 1 position and a page is 20, a fifth of the range. In the held row the press at y 60
// corresponds to position 50: at 40 the thumb's middle is at about y 50, still above it, and at 60
// it is at about y 70, past it. Paging therefore ends after three steps although the button stays
// down for 2000 ms.
TEST_F(TrackBar, KeysAndPressesBesideTheThumbMoveByLinesAndPages)
{
    const CPoint below = onScreen(bar, CPoint(11, 100)), middle = onScreen(bar, CPoint(11, 60));
    const struct
    {
        const char* name;
        int from;
        std::function<void()> act;
        int to;
        // A key that cannot move the thumb still sends its codes, as the row "up at the top"
        // shows.
        std::vector<UINT> codes;
    } cases[] = {
        {"down", 0, [&] { screen.PressKey(VK_DOWN); }, 1, {TB_LINEDOWN, TB_ENDTRACK}},
        {"right", 0, [&] { screen.PressKey(VK_RIGHT); }, 1, {TB_LINEDOWN, TB_ENDTRACK}},
        {"up", 5, [&] { screen.PressKey(VK_UP); }, 4, {TB_LINEUP, TB_ENDTRACK}},
        {"up at the top", 0, [&] { screen.PressKey(VK_UP); }, 0, {TB_LINEUP, TB_ENDTRACK}},
        {"page down", 0, [&] { screen.PressKey(VK_NEXT); }, 20, {TB_PAGEDOWN, TB_ENDTRACK}},
        {"page up", 50, [&] { screen.PressKey(VK_PRIOR); }, 30, {TB_PAGEUP, TB_ENDTRACK}},
        {"home", 50, [&] { screen.PressKey(VK_HOME); }, 0, {TB_TOP, TB_ENDTRACK}},
        {"end", 50, [&] { screen.PressKey(VK_END); }, 100, {TB_BOTTOM, TB_ENDTRACK}},
        {"a press below the thumb",
         0,
         [&] { screen.Click(below.x, below.y); },
         20,
         {TB_PAGEDOWN, TB_ENDTRACK}},
        {"held below the thumb, it pages on to the press",
         0,
         [&]
         { screen.MouseDown(middle.x, middle.y), screen.Advance(2000), screen.MouseUp(middle.x, middle.y); },
         60,
         {TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_ENDTRACK}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        bar.SetPos(k.from);
        // The key rows need the focus on the bar. The notices are cleared only after the position
        // and the focus are set, so that just the action's own codes are compared.
        bar.SetFocus();
        notices.clear();
        k.act();
        EXPECT_EQ(bar.GetPos(), k.to);
        std::vector<UINT> codes;
        for (const Notice& n : notices)
            codes.push_back(n.code);
        EXPECT_EQ(codes, k.codes);
    }
}

namespace
{
// An edit control with id 1 and an up-down control with id 1023 attached to it. The edit must be
// created first, because UDS_AUTOBUDDY takes the window made just before. The up-down's own
// rectangle supplies only its width of 18, as its place and height come from the buddy.
class UpDown : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_TRUE(buddy.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(20, 20, 100, 42),
                                 &panel, 1));
        ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS |
                                    UDS_AUTOBUDDY,
                                CRect(0, 0, 18, 22), &panel, 1023));
        spin.SetRange32(1, 128);
        spin.SetPos32(1);
        screen.Pump();
    }
    CString shown() const
    {
        CString text;
        buddy.GetWindowText(text);
        return text;
    }
    // Clicks 3 pixels inside the top edge for a positive direction, otherwise 3 pixels inside the
    // bottom edge, so the point falls on one arrow and not near the line between them.
    void press(int direction)
    {
        CRect r;
        spin.GetWindowRect(&r);
        const CPoint p(r.CenterPoint().x, direction > 0 ? r.top + 3 : r.bottom - 3);
        screen.Click(p.x, p.y);
    }
    CEdit buddy;
    CSpinButtonCtrl spin;
};
} // namespace

TEST_F(UpDown, ItStepsItsBuddyWithinTheRange)
{
    EXPECT_EQ(spin.GetBuddy(), &buddy) << "the window made before it";
    CRect b, s;
    buddy.GetWindowRect(&b);
    spin.GetWindowRect(&s);
    EXPECT_EQ(b.Width(), 80 - 18) << "the buddy makes room";
    EXPECT_EQ(s.left, b.right);
    EXPECT_EQ(s.Height(), b.Height());
    EXPECT_EQ(shown(), CString(u"1"));

    // The rows build on each other: each starts from the text that the one before left, so their
    // order matters. A step first asks the parent with UDN_DELTAPOS, then changes the buddy's
    // text, then reports the new position and the end. At a limit the text and position notices
    // drop out, but the question and the end remain.
    const struct
    {
        const char* name;
        std::function<void()> act;
        const char16_t* text;
        std::vector<Notice> notices;
    } cases[] = {
        {"the up arrow",
         [&] { press(1); },
         u"2",
         {{WM_NOTIFY, 1023, UDN_DELTAPOS, 0},
          {WM_COMMAND, 1, EN_CHANGE, 0},
          {WM_VSCROLL, 0, SB_THUMBPOSITION, 2},
          {WM_VSCROLL, 0, SB_ENDSCROLL, 2}}},
        {"the down arrow",
         [&] { press(-1); },
         u"1",
         {{WM_NOTIFY, 1023, UDN_DELTAPOS, 0},
          {WM_COMMAND, 1, EN_CHANGE, 0},
          {WM_VSCROLL, 0, SB_THUMBPOSITION, 1},
          {WM_VSCROLL, 0, SB_ENDSCROLL, 1}}},
        {"down at the bottom stays",
         [&] { press(-1); },
         u"1",
         {{WM_NOTIFY, 1023, UDN_DELTAPOS, 0}, {WM_VSCROLL, 0, SB_ENDSCROLL, 1}}},
        {"the buddy's text is read first",
         [&] { buddy.SetWindowText(u"127"), press(1), press(1); },
         u"128",
         {{WM_COMMAND, 1, EN_CHANGE, 0},
          {WM_NOTIFY, 1023, UDN_DELTAPOS, 0},
          {WM_COMMAND, 1, EN_CHANGE, 0},
          {WM_VSCROLL, 0, SB_THUMBPOSITION, 128},
          {WM_VSCROLL, 0, SB_ENDSCROLL, 128},
          {WM_NOTIFY, 1023, UDN_DELTAPOS, 0},
          {WM_VSCROLL, 0, SB_ENDSCROLL, 128}}},
        {"up and down keys in the buddy",
         [&]
         {
             // From 128 two down keys lead to 126. Clearing the notices at that point leaves only
             // those of the up key, which steps to 127.
             buddy.SetFocus(), screen.PressKey(VK_DOWN), screen.PressKey(VK_DOWN), notices.clear(),
                 screen.PressKey(VK_UP);
         },
         u"127",
         {{WM_NOTIFY, 1023, UDN_DELTAPOS, 0},
          {WM_COMMAND, 1, EN_CHANGE, 0},
          {WM_VSCROLL, 0, SB_THUMBPOSITION, 127},
          {WM_VSCROLL, 0, SB_ENDSCROLL, 127}}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        notices.clear();
        k.act();
        EXPECT_EQ(shown(), CString(k.text));
        // Drops other WM_COMMAND codes of the edit, such as focus changes, which are no part of a
        // step.
        std::vector<Notice> stepping;
        for (const Notice& n : notices)
            if (n.message != WM_COMMAND || n.code == EN_CHANGE) stepping.push_back(n);
        EXPECT_EQ(stepping, k.notices);
    }
}

TEST_F(UpDown, TheParentMayRefuseAStepAndAHeldArrowRepeats)
{
    // Makes the parent refuse UDN_DELTAPOS. The step is then dropped, and both the text and the
    // position stay at 1.
    refuseNotify = true;
    press(1);
    EXPECT_EQ(shown(), CString(u"1"));
    EXPECT_EQ(spin.GetPos32(), 1);
    refuseNotify = false;

    CRect r;
    spin.GetWindowRect(&r);
    screen.MouseDown(r.CenterPoint().x, r.top + 3);
    // The press steps at once from 1 to 2. Repeats start after 400 ms and follow every 50 ms, here
    // at 400, 450, 500, 550 and 600, which leads to 7.
    screen.Advance(400 + 50 * 4);
    screen.MouseUp(r.CenterPoint().x, r.top + 3);
    EXPECT_EQ(shown(), CString(u"7")) << "one step, then five repeats";

    // Wrapping round, and thousands shown with separators.
    spin.ModifyStyle(0, UDS_WRAP);
    // One step above the maximum of 128 continues at the minimum of 1 when wrapping is on.
    spin.SetPos32(128);
    press(1);
    EXPECT_EQ(shown(), CString(u"1"));
    spin.ModifyStyle(UDS_WRAP, 0);
    spin.SetRange32(0, 5000);
    spin.SetPos32(1234);
    EXPECT_EQ(shown(), CString(u"1,234"));
    BOOL error = FALSE;
    buddy.SetWindowText(u"no number");
    // When the buddy's text is not a number, the last valid position is returned and the error
    // flag is set.
    EXPECT_EQ(spin.GetPos32(&error), 1234);
    EXPECT_TRUE(error);
}
