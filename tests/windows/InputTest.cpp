// Input: mouse messages and where they go, the context-menu message, keys with their repeat flags,
// characters as UTF-16 units, GetKeyState, disabled windows, the mouse capture and cursors.

#include "WindowKit.h"
#include "platform/win/CMenu.h"

using namespace ks::test;

namespace
{
// Feeds simulated mouse, key and character input to two nested windows and compares the messages
// they log. The fixture gives w the focus and a class that reports double clicks, while its child
// c has a class that does not. Acts take screen coordinates; the log shows client coordinates for
// moves and buttons, and screen coordinates for the wheel and the context menu. Where a test is a
// table, its cases run in order on the same windows, so state left by one case has to be reset or
// is used on purpose by the next.
class Input : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // w at (20, 20) of the root (screen (120, 70)), its child c at (50, 50) of w.
        const LPCTSTR doubleClicks = AfxRegisterWndClass(CS_DBLCLKS);
        ASSERT_TRUE(w.make(root.get(), CRect(20, 20, 120, 120), WS_CHILD | WS_VISIBLE, 0, doubleClicks));
        ASSERT_TRUE(c.make(&w, CRect(50, 50, 90, 90)));
        w.SetFocus();
        // Cleared last, because taking the focus logs a message that would otherwise precede the
        // lines a test expects.
        log.clear();
    }

    /// A left press at a screen point, timed by the back end at `time` (its own clock).
    void pressAt(int x, int y, uint32_t time)
    {
        // The event is built by hand because the press has to carry its own time, which
        // screen.MouseDown does not take.
        ks::win::PointerEvent press;
        press.kind = ks::win::PointerEvent::Press;
        // The back end speaks in root coordinates, so the root's screen origin is taken off:
        // screen (130, 90) becomes (30, 40).
        press.point = CPoint(x - kRootX, y - kRootY);
        // The time is a 32-bit count that may wrap between two presses. From 0xFFFFFFF0 to 0x40
        // the unsigned difference is 0x50, or 80 ms, which still has to make a double click.
        press.time = time;
        ks::win::deliverPointer(root.get(), press);
        screen.Pump();
    }

    // Declared before the windows because they hold its address: members are destroyed in reverse
    // order, so the log is still there for what the windows report while they go.
    Log log;
    TestWindow w{"w", &log}, c{"c", &log};
};
} // namespace

TEST_F(Input, MouseMessagesReachTheWindowUnderThePointerInItsClientCoordinates)
{
    // The whole log is compared, so a case fixes the order of the messages and also rules out
    // extra ones. The double-click case presses three times: the second press gives
    // WM_LBUTTONDBLCLK, and the third is a plain WM_LBUTTONDOWN again although it follows at once,
    // since a double click does not start another.
    struct Case
    {
        const char* name;
        std::function<void()> act;
        Log expected;
    };
    // Root point (30, 40) is w's (10, 20) and the screen's (130, 90).
    const Case cases[] = {
        {"move", [&] { screen.MouseMove(130, 90); }, {"w WM_MOUSEMOVE 10,20"}},
        {"left click",
         [&] { screen.MouseDown(130, 90), screen.MouseUp(130, 90); },
         {"w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20"}},
        {"right click gives the context menu in screen coordinates",
         [&] { screen.Click(130, 90, 1); },
         {"w WM_MOUSEMOVE 10,20", "w WM_RBUTTONDOWN 10,20", "w WM_RBUTTONUP 10,20",
          "w WM_CONTEXTMENU 130,90"}},
        {"a child passes the context menu to its parent",
         [&] { screen.MouseUp(175, 125, 1); },
         {"c WM_RBUTTONUP 5,5", "c WM_CONTEXTMENU 175,125", "w WM_CONTEXTMENU 175,125"}},
        {"wheel away from the user",
         [&] { screen.Wheel(130, 90, WHEEL_DELTA); },
         {"w WM_MOUSEWHEEL 120 130,90"}},
        {"wheel towards the user",
         [&] { screen.Wheel(130, 90, -WHEEL_DELTA); },
         {"w WM_MOUSEWHEEL -120 130,90"}},
        {"the sideways wheel goes to the child under the pointer, then its parent",
         [&] { screen.Wheel(175, 125, WHEEL_DELTA, true); },
         {"c WM_MOUSEHWHEEL 120 175,125", "w WM_MOUSEHWHEEL 120 175,125"}},
        {"a second press soon after is a double click",
         [&] { screen.Click(130, 90), screen.Advance(300), screen.Click(130, 90), screen.Click(130, 90); },
         {"w WM_MOUSEMOVE 10,20", "w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20", "w WM_MOUSEMOVE 10,20",
          "w WM_LBUTTONDBLCLK 10,20", "w WM_LBUTTONUP 10,20", "w WM_MOUSEMOVE 10,20",
          "w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20"}},
        {"presses 500 ms apart are single",
         [&] {
             // A gap of 500 ms already makes the second press single, while the 300 ms of the case
             // above still make a double click.
             screen.MouseDown(130, 90), screen.MouseUp(130, 90), screen.Advance(500),
                 screen.MouseDown(130, 90);
         },
         {"w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20", "w WM_LBUTTONDOWN 10,20"}},
        {"presses the back end timed 100 ms apart are a double click, however late they come",
         [&]
         { pressAt(130, 90, 5000), screen.MouseUp(130, 90), screen.Advance(800), pressAt(130, 90, 5100); },
         {"w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20", "w WM_LBUTTONDBLCLK 10,20"}},
        {"presses the back end timed 500 ms apart are single, however soon they come",
         [&] { pressAt(130, 90, 5000), screen.MouseUp(130, 90), pressAt(130, 90, 5500); },
         {"w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20", "w WM_LBUTTONDOWN 10,20"}},
        {"the back end's clock wraps between the presses",
         [&] { pressAt(130, 90, 0xFFFFFFF0u), screen.MouseUp(130, 90), pressAt(130, 90, 0x40); },
         {"w WM_LBUTTONDOWN 10,20", "w WM_LBUTTONUP 10,20", "w WM_LBUTTONDBLCLK 10,20"}},
        {"a child's class without CS_DBLCLKS gets two presses",
         [&] { screen.MouseDown(175, 125), screen.MouseUp(175, 125), screen.MouseDown(175, 125); },
         {"c WM_LBUTTONDOWN 5,5", "c WM_LBUTTONUP 5,5", "c WM_LBUTTONDOWN 5,5"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Moves the screen's clock past the double-click time, so that the first press of this
        // case does not pair with the last press of the case before.
        screen.Advance(1000);
        screen.MouseUp(130, 90); // no button left down from the case before
        // Cleared after the release above, which can log a WM_LBUTTONUP of its own.
        log.clear();
        k.act();
        EXPECT_EQ(log, k.expected);
    }
}

TEST_F(Input, TheCaptureGetsEveryMouseMessageAndHearsWhenItEnds)
{
    w.SetCapture();
    // Both points lie outside w, which covers screen x 120 to 220 and y 70 to 170. The coordinates
    // stay relative to w and may exceed its size or be negative: 300 - 120 = 180, and 110 - 120 =
    // -10.
    screen.MouseMove(300, 250);
    screen.MouseUp(110, 60);
    EXPECT_EQ(log, (Log{"w WM_MOUSEMOVE 180,180", "w WM_LBUTTONUP -10,-10"}));
    log.clear();
    // Taking the capture from w tells w that another window has it; the release then tells c that
    // no window has it. After that the move goes by position again and reaches w.
    c.SetCapture();
    ReleaseCapture();
    screen.MouseMove(130, 90);
    EXPECT_EQ(log, (Log{"w WM_CAPTURECHANGED other", "c WM_CAPTURECHANGED none", "w WM_MOUSEMOVE 10,20"}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, KeysGoToTheFocusWithRepeatCountAndFlags)
{
    LPARAM last = 0;
    // The log line leaves out the lParam of a key message, so it is kept here. Returning false
    // lets the message go on as if the hook were not there.
    w.answer = [&](UINT message, WPARAM, LPARAM lParam, LRESULT&)
    {
        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) last = lParam;
        return false;
    };
    struct Case
    {
        const char* name;
        std::function<void()> act;
        const char* message;
        LPARAM lParam;
    };
    // The order matters: "auto-repeat" and "release" rely on the A still held from "first press".
    // The low word is the repeat count, here 1. Bit 30 says that the key was down before and bit
    // 31 that it is being released, so a repeat gives 0x40000001 and a release 0xC0000001.
    const Case cases[] = {
        {"first press", [&] { screen.KeyDown('A'); }, "w WM_KEYDOWN 65", 0x00000001},
        {"auto-repeat", [&] { screen.KeyDown('A', true); }, "w WM_KEYDOWN 65", 0x40000001},
        {"release", [&] { screen.KeyUp('A'); }, "w WM_KEYUP 65", LPARAM(0xC0000001)},
        {"a key that types nothing", [&] { screen.KeyDown(VK_DELETE); }, "w WM_KEYDOWN 46", 0x00000001},
        {"a character", [&] { screen.Type(u"a"); }, "w WM_CHAR 97", 0x00000001},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        log.clear();
        k.act();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.front(), k.message);
        EXPECT_EQ(last, k.lParam);
    }
    log.clear();
    // U+20AC fits in one unit, 8364. U+1F600 lies above U+FFFF and is split into the surrogates
    // 0xD83D and 0xDE00, which are 55357 and 56832.
    screen.Type(u"\u20AC\U0001F600");
    EXPECT_EQ(log, (Log{"w WM_CHAR 8364", "w WM_CHAR 55357", "w WM_CHAR 56832"}))
        << "UTF-16 units, one by one";
}

TEST_F(Input, AKeyThatTypesGivesItsCharacterAfterItsKeyDown)
{
    // Control turns a letter into its control character: 'C' is 67, and 67 - 64 = 3. With Alt
    // held, or with no modifier, PressKey gives a letter no WM_CHAR.
    const struct
    {
        const char* name;
        UINT modifier;
        UINT key;
        Log expected;
    } cases[] = {
        {"enter", 0, VK_RETURN, {"w WM_KEYDOWN 13", "w WM_CHAR 13", "w WM_KEYUP 13"}},
        {"tab", 0, VK_TAB, {"w WM_KEYDOWN 9", "w WM_CHAR 9", "w WM_KEYUP 9"}},
        {"escape", 0, VK_ESCAPE, {"w WM_KEYDOWN 27", "w WM_CHAR 27", "w WM_KEYUP 27"}},
        {"backspace", 0, VK_BACK, {"w WM_KEYDOWN 8", "w WM_CHAR 8", "w WM_KEYUP 8"}},
        {"space", 0, VK_SPACE, {"w WM_KEYDOWN 32", "w WM_CHAR 32", "w WM_KEYUP 32"}},
        {"control and a letter", VK_CONTROL, 'C', {"w WM_KEYDOWN 67", "w WM_CHAR 3", "w WM_KEYUP 67"}},
        {"a letter alone types through Type only", 0, 'C', {"w WM_KEYDOWN 67", "w WM_KEYUP 67"}},
        {"alt and a letter", VK_MENU, 'C', {"w WM_KEYDOWN 67", "w WM_KEYUP 67"}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The modifier goes down before the log is cleared and comes up after the comparison,
        // which keeps its own key messages out of the expected lines.
        if (k.modifier) screen.KeyDown(k.modifier);
        log.clear();
        screen.PressKey(k.key);
        EXPECT_EQ(log, k.expected);
        if (k.modifier) screen.KeyUp(k.modifier);
    }
    // A key an open menu uses types nothing once the menu has closed.
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, u"One");
    ASSERT_TRUE(menu.TrackPopupMenu(0, 200, 200, &w));
    log.clear();
    // The open menu takes the key-down and closes on it. The release comes when no menu is open
    // and reaches w, but no WM_CHAR 27 may follow from a press that w did not see.
    screen.PressKey(VK_ESCAPE);
    EXPECT_TRUE(ks::win::openMenu().empty());
    EXPECT_EQ(log, Log{"w WM_KEYUP 27"});
}

TEST_F(Input, GetKeyStateAnswersForTheMessageInHand)
{
    UINT mouseFlags = 0;
    w.answer = [&](UINT message, WPARAM wParam, LPARAM, LRESULT&)
    {
        if (message == WM_LBUTTONDOWN) mouseFlags = UINT(wParam);
        return false;
    };
    screen.KeyDown(VK_SHIFT);
    screen.KeyDown('A');
    // The window notes three states while it handles a key message: shift, control and the key of
    // the message, in that order. Later key messages overwrite them.
    ASSERT_EQ(w.keyStates.size(), 3u);
    // GetKeyState sets the top bit while a key is down, which makes the value negative. The low
    // bit is a toggle that may be set on a key that is up, so "up" is tested as not negative and
    // not as zero.
    EXPECT_LT(w.keyStates[0], 0) << "shift down";
    EXPECT_GE(w.keyStates[1], 0) << "control up";
    EXPECT_LT(w.keyStates[2], 0) << "the key itself down";
    screen.MouseDown(130, 90);
    EXPECT_EQ(mouseFlags, MK_LBUTTON | MK_SHIFT);
    screen.MouseUp(130, 90);
    screen.KeyUp('A');
    EXPECT_GE(w.keyStates[2], 0) << "the key released";
    EXPECT_LT(w.keyStates[0], 0) << "shift still down";
    screen.KeyUp(VK_SHIFT);
    screen.KeyDown(VK_CONTROL);
    screen.KeyDown('B');
    EXPECT_GE(w.keyStates[0], 0);
    EXPECT_LT(w.keyStates[1], 0);
    screen.KeyUp(VK_CONTROL);
    // Asked outside a handler this time, after control has been released.
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(Input, ADisabledWindowAndItsChildrenGetNoInput)
{
    struct Case
    {
        const char* name;
        TestWindow* disabled;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"press and release", &w, [&] { screen.Click(130, 90); }},
        {"right click", &w, [&] { screen.Click(130, 90, 1); }},
        {"wheel", &w, [&] { screen.Wheel(130, 90, WHEEL_DELTA); }},
        {"a child of a disabled window", &w, [&] { screen.Click(175, 125); }},
        {"the disabled child itself", &c, [&] { screen.Click(175, 125); }},
        {"keys and characters", &w, [&] { screen.PressKey('A'), screen.Type(u"a"); }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The case before left one of the two disabled, and a disabled window refuses the focus,
        // so both are enabled before the focus is set.
        w.EnableWindow(TRUE), c.EnableWindow(TRUE);
        // The window about to be disabled gets the focus first; otherwise the check that disabling
        // takes it away would prove nothing.
        k.disabled == &c ? c.SetFocus() : w.SetFocus();
        k.disabled->EnableWindow(FALSE);
        EXPECT_EQ(GetFocus(), nullptr) << "disabling took the focus away";
        EXPECT_EQ(k.disabled->SetFocus(), nullptr);
        EXPECT_EQ(GetFocus(), nullptr) << "a disabled window cannot take the focus";
        log.clear();
        k.act();
        // A line begins with the window's name and a space, and rfind from position 0 matches only
        // at the start. Lines of other windows may appear and are not compared.
        for (const std::string& line : log)
            EXPECT_NE(line.rfind(k.disabled->name + " ", 0), 0u) << line;
    }
}

TEST_F(Input, TheClassCursorShowsOverEachWindow)
{
    TestWindow hand("hand"), text("text"), none("none");
    ASSERT_TRUE(hand.make(root.get(), CRect(200, 20, 240, 60), WS_CHILD | WS_VISIBLE, 0,
                          AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_HAND))));
    ASSERT_TRUE(text.make(root.get(), CRect(250, 20, 290, 60), WS_CHILD | WS_VISIBLE, 0,
                          AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_IBEAM))));
    ASSERT_TRUE(none.make(&text, CRect(0, 0, 10, 10)));
    // "none" lies inside "text" at its top-left: a class without a cursor leaves the one shown before.
    const struct
    {
        POINT at;
        UINT cursor;
    } cases[] = {{{310, 80}, IDC_HAND},  {{450, 300}, IDC_ARROW}, {{355, 75}, IDC_ARROW},
                 {{365, 85}, IDC_IBEAM}, {{355, 75}, IDC_IBEAM},  {{310, 80}, IDC_HAND}};
    // The order of the points matters. (355, 75) lies in "none" and is visited twice: after the
    // root it keeps the arrow, and after "text" it keeps the I-beam. A cursor worked out from the
    // position alone would give the same answer both times.
    for (const auto& k : cases)
    {
        screen.MouseMove(k.at.x, k.at.y);
        EXPECT_EQ(GetCursorId(screen.Cursor()), k.cursor) << k.at.x << "," << k.at.y;
    }
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(CPoint(p), CPoint(310, 80));
}
