// Edit boxes: typing, the selection by keys and mouse, read-only boxes, the clipboard, several
// lines, change notifications, and texts far longer than 255 characters.

#include "ControlKit.h"

using namespace ks::test;

namespace
{
// Types, clicks and selects in a single-line edit box and checks its text, its selection and what
// it tells its parent. The box is a child of the recording panel, with id 5, and has the focus
// before each test starts, so keys sent through the screen go straight to it. Changes made by a
// program notify just as typed ones do, so a test that counts notices clears them after its
// preparations. Tests that need a second box make it below the first, with id 6, and the helpers
// take the box to read as an argument.
class Edit : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                                CRect(20, 20, 160, 42), &panel, 5));
        edit.SetFocus();
        screen.Pump();
    }
    CString text(const CEdit& e) const
    {
        CString t;
        e.GetWindowText(t);
        return t;
    }
    // Start and end are equal when there is only a caret. Positions count UTF-16 units, so a
    // character outside the basic plane takes two.
    std::pair<int, int> selection(const CEdit& e) const
    {
        int start = 0, end = 0;
        e.GetSel(start, end);
        return {start, end};
    }
    // The key goes down and up while Control is held, and Control is released at the end, so that
    // later typing is plain again.
    void withControl(UINT key)
    {
        screen.KeyDown(VK_CONTROL);
        screen.PressKey(key);
        screen.KeyUp(VK_CONTROL);
    }
    // Shift stays down across all the presses, so they extend one selection from one anchor: from
    // position 0, two presses of Right select {0, 2}.
    void withShift(UINT key, int times = 1)
    {
        screen.KeyDown(VK_SHIFT);
        for (int i = 0; i < times; ++i)
            screen.PressKey(key);
        screen.KeyUp(VK_SHIFT);
    }
    CEdit edit;
};
} // namespace

TEST_F(Edit, TypingAndTheSelectionByKeysAndMouse)
{
    // Its right edge serves the mouse cases: the last column of the box lies well past the short
    // text, so a press there means the position after the last character.
    CRect client;
    edit.GetClientRect(&client);
    // In the second case Home puts the caret at 0, two shifted Rights select "he", and J replaces
    // it, which leaves "Jllo" with the caret at 1. In the last case the text is 1 + 2 units long,
    // and a single Shift+Left goes from 3 to 1 without stopping inside the pair.
    const struct
    {
        const char* name;
        std::function<void()> act;
        const char16_t* text;
        std::pair<int, int> selection;
    } cases[] = {
        {"typing", [&] { screen.Type(u"hello"); }, u"hello", {5, 5}},
        {"shift and arrows, then typing over it",
         [&] { screen.Type(u"hello"), screen.PressKey(VK_HOME), withShift(VK_RIGHT, 2), screen.Type(u"J"); },
         u"Jllo",
         {1, 1}},
        {"shift and home", [&] { screen.Type(u"abc"), withShift(VK_HOME); }, u"abc", {0, 3}},
        {"backspace over a selection",
         [&] { screen.Type(u"abc"), withShift(VK_HOME), screen.PressKey(VK_BACK); },
         u"",
         {0, 0}},
        {"delete takes the next character",
         [&] { screen.Type(u"abc"), screen.PressKey(VK_HOME), screen.PressKey(VK_DELETE); },
         u"bc",
         {0, 0}},
        {"left ends a selection at its start",
         [&] { screen.Type(u"abcd"), withShift(VK_LEFT, 2), screen.PressKey(VK_LEFT); },
         u"abcd",
         {2, 2}},
        {"control and A selects all", [&] { screen.Type(u"abcd"), withControl('A'); }, u"abcd", {0, 4}},
        {"a press and a drag across the box",
         [&]
         {
             screen.Type(u"abcd");
             // The press at column 0 sets the anchor before the first letter, and the release past
             // the text ends the selection at 4.
             const CPoint from = onScreen(edit, CPoint(0, 5)),
                          to = onScreen(edit, CPoint(client.right - 1, 5));
             screen.MouseDown(from.x, from.y), screen.MouseMove(to.x, to.y), screen.MouseUp(to.x, to.y);
         },
         u"abcd",
         {0, 4}},
        {"shift and a press extend",
         [&]
         {
             // Home and Right put the caret at 1, which becomes the anchor that the shifted click
             // extends from.
             screen.Type(u"abcd"), screen.PressKey(VK_HOME), screen.PressKey(VK_RIGHT);
             const CPoint end = onScreen(edit, CPoint(client.right - 1, 5));
             screen.KeyDown(VK_SHIFT), screen.Click(end.x, end.y), screen.KeyUp(VK_SHIFT);
         },
         u"abcd",
         {1, 4}},
        {"a double click selects a word",
         [&]
         {
             screen.Type(u"ab cd"), screen.PressKey(VK_HOME);
             const CPoint start = onScreen(edit, CPoint(3, 5));
             // Two clicks on one point with no time passing between them count as a double click;
             // the word selected ends before the space.
             screen.Click(start.x, start.y), screen.Click(start.x, start.y);
         },
         u"ab cd",
         {0, 2}},
        {"enter types nothing in one line",
         [&] { screen.Type(u"a"), screen.PressKey(VK_RETURN); },
         u"a",
         {1, 1}},
        {"a character outside the basic plane is one step",
         [&] { screen.Type(u"a\U0001F600"), withShift(VK_LEFT); },
         u"a\U0001F600",
         {1, 3}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        edit.SetWindowText(u"");
        // Moves the clock on, so that the first click of a case is not paired with the last click
        // of the case before it as a double click.
        screen.Advance(1000);
        notices.clear();
        k.act();
        EXPECT_EQ(text(edit), CString(k.text));
        EXPECT_EQ(selection(edit), k.selection);
    }
}

TEST_F(Edit, ADoubleClickAfterTheFocusMovedOnTakesItBackReadyForTyping)
{
    // A press, the focus moved on (Enter or Tab in a panel), then the second press of a double click:
    // it takes the focus back and selects the word under it, which what is typed then replaces.
    CEdit other;
    ASSERT_TRUE(
        other.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, CRect(20, 60, 160, 82), &panel, 6));
    edit.SetWindowText(u"3.00");
    const CPoint at = centreOf(edit);
    // Makes the click that follows a first click, whatever came before it.
    screen.Advance(1000);
    screen.Click(at.x, at.y);
    other.SetFocus();
    // Time has not moved on, so this is the second press of a double click although the focus was
    // elsewhere in between.
    screen.Click(at.x, at.y);
    EXPECT_EQ(GetFocus(), &edit);
    // The whole of "3.00" is selected, so the point does not split the word, and typing 6 replaces
    // all four characters.
    EXPECT_EQ(selection(edit), (std::pair<int, int>{0, 4}));
    screen.Type(u"6");
    EXPECT_EQ(text(edit), CString(u"6"));
    EXPECT_EQ(text(other), CString());
}

TEST_F(Edit, EveryChangeOfTheTextNotifiesAndTheFocusIsTold)
{
    // The cases build on one another, as the text is not reset: "abc" becomes "xyz", which becomes
    // "q". Replacing three characters with one counts as a single change, not as a deletion and an
    // insertion.
    const struct
    {
        const char* name;
        std::function<void()> act;
        size_t changes;
    } cases[] = {
        {"three characters", [&] { screen.Type(u"abc"); }, 3},
        {"a program setting the text", [&] { edit.SetWindowText(u"xyz"); }, 1},
        {"replacing the selection", [&] { edit.SetSel(0, -1), edit.ReplaceSel(u"q"); }, 1},
        {"moving the caret", [&] { screen.PressKey(VK_LEFT), screen.PressKey(VK_END); }, 0},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        notices.clear();
        k.act();
        EXPECT_EQ(count(WM_COMMAND, EN_CHANGE), k.changes);
    }
    notices.clear();
    panel.SetFocus();
    edit.SetFocus();
    // The whole list is compared, so the order counts and any further notification would fail the
    // test.
    EXPECT_EQ(notices,
              (std::vector<Notice>{{WM_COMMAND, 5, EN_KILLFOCUS, 0}, {WM_COMMAND, 5, EN_SETFOCUS, 0}}));
}

TEST_F(Edit, AReadOnlyBoxRefusesChangesButItsTextCanBeSelectedAndCopied)
{
    edit.SetWindowText(u"fixed");
    edit.SetReadOnly(TRUE);
    EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
    screen.KeyDown(VK_CONTROL), screen.Type(u"\x16"), screen.KeyUp(VK_CONTROL); // a paste of nothing yet
    // Setting the text above has already sent a change notice, which must not count against the
    // refusals below.
    notices.clear();
    const struct
    {
        const char* name;
        std::function<void()> act;
    } refusals[] = {
        {"typing", [&] { screen.Type(u"x"); }},
        {"backspace", [&] { screen.PressKey(VK_END), screen.PressKey(VK_BACK); }},
        {"delete", [&] { screen.PressKey(VK_HOME), screen.PressKey(VK_DELETE); }},
        {"cut", [&] { withControl('A'), withControl('X'); }},
        {"paste", [&] { withControl('V'); }},
    };
    for (const auto& k : refusals)
    {
        SCOPED_TRACE(k.name);
        k.act();
        EXPECT_EQ(text(edit), CString(u"fixed"));
    }
    // Counted once over all the refusals: an attempt that is refused must not announce a change
    // either.
    EXPECT_EQ(count(WM_COMMAND, EN_CHANGE), 0u);
    // Read-only shows in the background.
    EXPECT_EQ(at(onScreen(edit, CPoint(0, 0))), GetSysColor(COLOR_BTNFACE));
    withControl('A');
    withControl('C');
    // The box must accept changes again before the paste, and it is emptied first so that "fixed"
    // can only have come from the clipboard.
    edit.SetReadOnly(FALSE);
    edit.SetWindowText(u"");
    withControl('V');
    EXPECT_EQ(text(edit), CString(u"fixed")) << "what was copied";
}

TEST_F(Edit, CopyCutAndPasteGoThroughTheClipboard)
{
    screen.Type(u"abc");
    withControl('A');
    withControl('C');
    // Ends the selection, so that the paste adds to the text instead of replacing it.
    screen.PressKey(VK_END);
    withControl('V');
    EXPECT_EQ(text(edit), CString(u"abcabc"));
    // Cutting the first three of "abcabc" leaves "abc" and puts "abc" on the clipboard for the
    // next paste.
    edit.SetSel(0, 3);
    withControl('X');
    EXPECT_EQ(text(edit), CString(u"abc"));
    screen.PressKey(VK_END);
    screen.KeyDown(VK_SHIFT), screen.PressKey(VK_INSERT), screen.KeyUp(VK_SHIFT);
    EXPECT_EQ(text(edit), CString(u"abcabc")) << "shift and insert paste too";
    // Several lines pasted into one line: the first.
    CEdit lines;
    ASSERT_TRUE(lines.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(20, 60, 160, 120), &panel, 6));
    lines.SetWindowText(u"first\r\nsecond");
    // An end of -1 stands for the end of the text, so this selects everything.
    lines.SetSel(0, -1);
    lines.Copy();
    edit.SetWindowText(u"");
    edit.Paste();
    // The single-line box takes the pasted text only up to the first line break.
    EXPECT_EQ(text(edit), CString(u"first"));
}

TEST_F(Edit, SeveralLinesTakeEnterAndScrollDownToTheCaret)
{
    CEdit lines;
    // ES_WANTRETURN makes Enter insert a line break, stored as the two characters "\r\n".
    ASSERT_TRUE(lines.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                                 ES_AUTOHSCROLL | ES_WANTRETURN,
                             CRect(20, 60, 200, 120), &panel, 6));
    lines.SetFocus();
    screen.Type(u"one");
    screen.PressKey(VK_RETURN);
    screen.Type(u"two");
    EXPECT_EQ(text(lines), CString(u"one\r\ntwo"));
    EXPECT_EQ(lines.GetLineCount(), 2);
    screen.PressKey(VK_UP);
    // The caret was at 8, the third column of the second line, which begins at 5; the same column
    // of the first line is position 3.
    EXPECT_EQ(selection(lines), (std::pair{3, 3})) << "up to the same place of the line above";
    // Back to the end of "two"; otherwise the next Enter would break the text after "one".
    screen.PressKey(VK_DOWN);
    // Ten more lines bring the count to 12, more than the box can show.
    for (int i = 3; i <= 12; ++i)
    {
        screen.PressKey(VK_RETURN);
        screen.Type(CString("line " + std::to_string(i)));
    }
    EXPECT_EQ(lines.GetLineCount(), 12);
    EXPECT_GT(lines.GetFirstVisibleLine(), 0) << "scrolled down to the caret";
    // The scroll bar counts in lines, so its position is the number of the first line shown.
    EXPECT_EQ(lines.GetScrollPos(SB_VERT), lines.GetFirstVisibleLine());
    withControl(VK_HOME);
    EXPECT_EQ(lines.GetFirstVisibleLine(), 0);
    const CPoint middle = centreOf(lines);
    // One notch towards the user scrolls three lines, from 0 to 3.
    screen.Wheel(middle.x, middle.y, -WHEEL_DELTA);
    EXPECT_EQ(lines.GetFirstVisibleLine(), 3);
}

TEST_F(Edit, ALongTextIsReadAndWrittenWhole)
{
    // The repeated alphabet makes a lost or misplaced piece show up as a different text, not only
    // as a different length.
    std::u16string long600;
    for (int i = 0; i < 600; ++i)
        long600 += char16_t(u'a' + i % 26);
    edit.SetWindowText(CString(long600));
    EXPECT_EQ(edit.GetWindowTextLength(), 600);
    EXPECT_EQ(text(edit), CString(long600));
    edit.SetWindowText(u"");
    screen.Type(CString(long600));
    EXPECT_EQ(text(edit), CString(long600)) << "typed, not cut at 255";
    EXPECT_EQ(selection(edit), (std::pair{600, 600}));
    // The box scrolled sideways to keep the caret in view: its left edge shows the text's end part.
    click(edit, CPoint(1, 5));
    // Unscrolled, a click at the left edge would land near position 0.
    EXPECT_GT(selection(edit).first, 500);
    // Filled with a visible character, so that the zero at index 600 must have been written by the
    // call. The count returned leaves that zero out.
    std::vector<char16_t> buffer(1000, u'#');
    EXPECT_EQ(edit.GetWindowText(buffer.data(), 1000), 600);
    EXPECT_EQ(buffer[600], u'\0');
}
