// Popup menus: built, tracked without blocking, answered by text, keys and mouse; a command reaches
// the owner afterwards, none when dismissed; a tall menu scrolls; menus stay on the screen; a menu
// whose owner goes closes.

#include "WindowKit.h"

#include "platform/win/CMenu.h"

#include <algorithm>

using namespace ks::test;
using ks::win::openMenu;

namespace
{
// Opens popup menus for an owner window and answers them by text, id, key and mouse.
// TrackPopupMenu returns while the menu is still open, so the tests look at it through openMenu,
// which gives one level for each popup on the screen. A choice closes the menu first, and its
// command reaches the owner's log later, when messages are pumped. Between the two the owner may
// go, and then the command must be dropped.
class Menus : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(owner.make(root.get(), CRect(10, 10, 200, 200)));
        log.clear();
    }
    void TearDown() override
    {
        // Closes a menu that a failed test left open before the base class takes its windows down.
        ks::win::dismissMenu();
        WindowTest::TearDown();
    }

    /// First, Checked (checked), a separator, More > (Inner A, Inner B), Greyed; opened at (300, 200).
    void openTestMenu()
    {
        CMenu menu, sub;
        ASSERT_TRUE(menu.CreatePopupMenu());
        ASSERT_TRUE(sub.CreatePopupMenu());
        menu.AppendMenu(MF_STRING, 101, u"First");
        menu.AppendMenu(MF_STRING, 102, u"Checked");
        // CheckMenuItem returns the state from before the call, which is unchecked for a new
        // entry.
        EXPECT_EQ(menu.CheckMenuItem(102, MF_CHECKED), MF_UNCHECKED);
        menu.AppendMenu(MF_SEPARATOR);
        sub.AppendMenu(MF_STRING, 201, u"Inner A");
        sub.AppendMenu(MF_STRING, 202, u"Inner &B");
        // Detach hands the submenu over to the menu. If sub kept it, both objects would destroy
        // the same handle.
        ASSERT_TRUE(menu.AppendMenu(MF_POPUP, UINT_PTR(sub.Detach()), u"More"));
        menu.AppendMenu(MF_STRING | MF_GRAYED, 103, u"Greyed");
        ASSERT_TRUE(menu.TrackPopupMenu(TPM_RIGHTBUTTON, 300, 200, &owner));
        // The menus go out of scope here: the open menu keeps its own copy.
    }

    /// The commands the owner got.
    Log commands() const
    {
        Log out;
        // Keys and mouse messages may share the log, so only the command lines are picked out.
        for (const std::string& line : log)
            if (line.find("WM_COMMAND") != std::string::npos) out.push_back(line);
        return out;
    }

    Log log;
    TestWindow owner{"owner", &log};
};
} // namespace

TEST_F(Menus, AnOpenMenuShowsItsEntriesOnTheScreen)
{
    openTestMenu();
    const auto levels = openMenu();
    ASSERT_EQ(levels.size(), 1u);
    const auto& top = levels.front();
    EXPECT_EQ(top.screenRect.TopLeft(), CPoint(300, 200));
    ASSERT_EQ(top.entries.size(), 5u);
    EXPECT_EQ(top.entries[0].text, CString(u"First"));
    EXPECT_EQ(top.entries[0].id, 101u);
    EXPECT_TRUE(top.entries[1].checked);
    EXPECT_TRUE(top.entries[2].separator);
    EXPECT_TRUE(top.entries[3].popup);
    EXPECT_FALSE(top.entries[4].enabled);
    EXPECT_FALSE(top.scrolls);

    // Hovering the submenu's entry opens it beside the menu, and it shows over the root.
    const CPoint more = top.entries[3].screenRect.CenterPoint();
    screen.MouseMove(more.x, more.y);
    // The levels are a copy taken at one moment, so they are fetched again after the mouse has
    // opened the submenu.
    const auto both = openMenu();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both[0].entries[3].highlighted);
    // The submenu may overlap its parent by up to 3 pixels.
    EXPECT_GE(both[1].screenRect.left, both[0].screenRect.right - 3);
    // A point of the entry right of its text, on the root's snapshot.
    const CRect inner = both[1].entries[0].screenRect;
    const CPoint blank(inner.right - 6, inner.CenterPoint().y);
    // The snapshot ends at the root's right edge; a point beyond it could not be read.
    ASSERT_LT(blank.x, kRootX + kWidth);
    // Opening the submenu by hovering highlights none of its entries yet; the colour changes once
    // the mouse moves onto this one.
    EXPECT_EQ(pixel(blank.x - kRootX, blank.y - kRootY), GetSysColor(COLOR_MENU));
    screen.MouseMove(blank.x, blank.y);
    EXPECT_EQ(pixel(blank.x - kRootX, blank.y - kRootY), GetSysColor(COLOR_HIGHLIGHT))
        << "the entry under the mouse";
}

TEST_F(Menus, TheChoiceReachesTheOwnerAsACommandAndADismissalSendsNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> answer;
        Log expected;
    };
    // Looks the entry up when it is called, so the menu must be open by then.
    auto entryCentre = [](size_t level, size_t entry)
    { return openMenu()[level].entries[entry].screenRect.CenterPoint(); };
    const Case cases[] = {
        {"by text, in the submenu", [] { ks::win::chooseMenuItem(u"Inner &B"); }, {"owner WM_COMMAND 202"}},
        {"by text, the checked entry", [] { ks::win::chooseMenuItem(u"Checked"); }, {"owner WM_COMMAND 102"}},
        {"by id", [] { ks::win::chooseMenuId(201); }, {"owner WM_COMMAND 201"}},
        {"Escape", [&] { screen.PressKey(VK_ESCAPE); }, {}},
        {"Down, Down, Enter",
         [&] { screen.PressKey(VK_DOWN), screen.PressKey(VK_DOWN), screen.PressKey(VK_RETURN); },
         {"owner WM_COMMAND 102"}},
        {"Up wraps to the last, Up skips nothing selectable, Right opens, Down, Enter",
         [&]
         {
             // The first Up goes from no highlight to the last entry, "Greyed", which can be
             // highlighted although it cannot be chosen. The second reaches "More", Right opens
             // its submenu on "Inner A", Down moves to "Inner B" and Enter chooses 202.
             for (UINT key : {VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN})
                 screen.PressKey(key);
         },
         {"owner WM_COMMAND 202"}},
        {"Enter on a greyed entry does nothing; Escape closes the submenu, then the menu",
         [&]
         {
             // End highlights "Greyed", where Enter has no effect. Up and Right open the submenu
             // of "More", and the first Escape closes that level alone.
             for (UINT key : {VK_END, VK_RETURN, VK_UP, VK_RIGHT, VK_ESCAPE})
                 screen.PressKey(key);
             EXPECT_EQ(openMenu().size(), 1u);
             screen.PressKey(VK_ESCAPE);
         },
         {}},
        {"a click on an entry",
         [&]
         {
             const CPoint p = entryCentre(0, 0);
             screen.Click(p.x, p.y);
         },
         {"owner WM_COMMAND 101"}},
        {"a click on the separator, then outside: the click is the menu's",
         [&]
         {
             const CPoint p = entryCentre(0, 2);
             screen.Click(p.x, p.y);
             EXPECT_EQ(openMenu().size(), 1u);
             // A click outside closes the menu and is used up by it: the log must hold neither a
             // press nor a release.
             screen.Click(sx(50), sy(50));
             EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                     [](const std::string& line)
                                     { return line.find("BUTTON") != std::string::npos; }),
                       0);
         },
         {}},
        {"an unknown text leaves the menu open",
         [&]
         {
             // A text that matches nothing and one that belongs to a greyed entry both give false
             // and leave the menu open.
             EXPECT_FALSE(ks::win::chooseMenuItem(u"Nothing"));
             EXPECT_FALSE(ks::win::chooseMenuItem(u"Greyed"));
             EXPECT_EQ(openMenu().size(), 1u);
             // Closed by hand, because the loop expects no open menu after each case.
             ks::win::dismissMenu();
         },
         {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        openTestMenu();
        log.clear();
        k.answer();
        EXPECT_TRUE(openMenu().empty());
        // The menu is already closed here, but the command may still be queued; without the pump
        // the log could miss it.
        screen.Pump();
        EXPECT_EQ(commands(), k.expected);
    }
}

TEST_F(Menus, AMenuTallerThanTheScreenScrolls)
{
    CMenu menu;
    menu.CreatePopupMenu();
    // The loop includes 128, so there are 129 entries with the ids 34927 to 35055.
    for (int bank = 0; bank <= 128; ++bank)
        menu.AppendMenu(MF_STRING, 34927 + bank, CString("Bank " + std::to_string(bank)));
    ASSERT_TRUE(menu.TrackPopupMenu(TPM_RIGHTBUTTON, 300, 400, &owner));
    auto levels = openMenu();
    ASSERT_EQ(levels.size(), 1u);
    const CRect screenArea = screen.screenArea();
    EXPECT_TRUE(levels[0].scrolls);
    // A rectangle that equals its intersection with the screen lies wholly inside it.
    EXPECT_EQ(levels[0].screenRect & screenArea, levels[0].screenRect) << "wholly on the screen";
    EXPECT_TRUE(levels[0].entries.front().shown);
    EXPECT_FALSE(levels[0].entries.back().shown);

    screen.PressKey(VK_END);
    levels = openMenu();
    EXPECT_TRUE(levels[0].entries.back().highlighted);
    EXPECT_TRUE(levels[0].entries.back().shown) << "scrolled to the highlighted entry";
    EXPECT_FALSE(levels[0].entries.front().shown);
    screen.PressKey(VK_DOWN);
    EXPECT_TRUE(openMenu()[0].entries.front().highlighted && openMenu()[0].entries.front().shown)
        << "wraps to the top";

    // The wheel scrolls without changing the highlight.
    const CPoint middle = levels[0].screenRect.CenterPoint();
    // One notch scrolls by three entries at most here: entry 0 leaves the view while entry 3 is
    // still in it.
    screen.Wheel(middle.x, middle.y, -WHEEL_DELTA);
    levels = openMenu();
    EXPECT_FALSE(levels[0].entries[0].shown);
    EXPECT_TRUE(levels[0].entries[3].shown);
    // The highlight is still on entry 0, now out of view, so Up wraps to the last entry and Enter
    // chooses 34927 + 128 = 35055. Had the wheel moved the highlight, another id would arrive.
    screen.PressKey(VK_UP);
    screen.PressKey(VK_RETURN);
    EXPECT_EQ(commands(), (Log{"owner WM_COMMAND 35055"}));
}

TEST_F(Menus, AMenuOpenedNearTheEdgeStaysOnTheScreen)
{
    const CRect area = screen.screenArea();
    // One point near the right edge, one near the bottom, the last pixel of the corner where both
    // directions run out, and the origin, where the menu already fits.
    const POINT anchors[] = {
        {area.right - 5, 100}, {100, area.bottom - 5}, {area.right - 1, area.bottom - 1}, {0, 0}};
    for (const POINT& at : anchors)
    {
        CMenu menu;
        menu.CreatePopupMenu();
        for (int i = 0; i < 5; ++i)
            menu.AppendMenu(MF_STRING, 100 + i, u"A menu entry");
        ASSERT_TRUE(menu.TrackPopupMenu(0, at.x, at.y, &owner));
        const CRect r = openMenu().front().screenRect;
        EXPECT_EQ(r & area, r) << at.x << "," << at.y;
        // Closed before the next round, so that front() is the menu of this anchor.
        ks::win::dismissMenu();
    }
}

TEST_F(Menus, AMenuWhoseOwnerGoesClosesAndNoCommandReachesIt)
{
    openTestMenu();
    owner.DestroyWindow();
    EXPECT_TRUE(openMenu().empty());
    // With no menu open there is nothing to choose from, and the call says so.
    EXPECT_FALSE(ks::win::chooseMenuItem(u"First"));

    // Chosen, but the owner goes before the command is delivered.
    ASSERT_TRUE(owner.make(root.get(), CRect(10, 10, 200, 200)));
    openTestMenu();
    ASSERT_TRUE(ks::win::chooseMenuItem(u"First"));
    owner.DestroyWindow();
    // Cleared after the owner has gone and before the pump, so what remains is what the pump
    // delivers.
    log.clear();
    screen.Pump();
    EXPECT_EQ(commands(), Log{});

    // An owner that is not a window, an empty menu and a blocking request are refused.
    CMenu empty;
    empty.CreatePopupMenu();
    TestWindow other("other", &log);
    ASSERT_TRUE(other.make(root.get(), CRect(0, 0, 5, 5)));
    EXPECT_FALSE(empty.TrackPopupMenu(0, 10, 10, &other));
    // Gives the menu an entry, so that the next two refusals cannot be due to its being empty: the
    // first has an owner without a window, the second asks with TPM_RETURNCMD for the choice as
    // the return value, which would mean waiting for it.
    empty.AppendMenu(MF_STRING, 1, u"x");
    EXPECT_FALSE(empty.TrackPopupMenu(0, 10, 10, &owner));
    EXPECT_FALSE(empty.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &other));
    EXPECT_TRUE(openMenu().empty());
}
