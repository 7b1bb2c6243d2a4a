// Context menus: what a right click collects and shows, and where the chosen command goes, also when
// nodes go away while the menu is open.

#include "GuiKit.h"

using namespace ks::test;
using ks::win::MenuLevelView;

namespace
{
/// "text=id" per entry ("*" when checked, ">" for a submenu, "|" for a separator).
std::string render(const MenuLevelView& level)
{
    // Entries are joined by single spaces in menu order. An entry with a popup is written without
    // its id or check mark, so neither can be tested through this text.
    std::string out;
    for (const auto& e : level.entries)
    {
        std::string item = e.separator ? "|" : e.text.ToUtf8();
        if (e.popup)
            item += ">";
        else if (!e.separator)
            item += "=" + std::to_string(e.id) + (e.checked ? "*" : "");
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}

// The menu is still open when rightClick returns, so a test can read it, delete nodes, and then
// choose an entry or dismiss it.
class ContextMenus : public PanelTest
{
protected:
    void TearDown() override
    {
        // A test may end with its menu open, so it is closed while the view it was opened from
        // still exists; PanelTest::TearDown resets that view.
        ks::win::dismissMenu();
        PanelTest::TearDown();
    }
    /// A right click at the view point.
    void rightClick(int x, int y) { screen.Click(sx(x), sy(y), 1); }
    /// The log's menu requests and commands.
    std::vector<std::string> menuLog()
    {
        std::vector<std::string> out;
        // The spaces on both sides match the word that follows a node's name, as in "node menu
        // 10,15", so mouse lines logged by the same click are left out.
        for (const std::string& line : log)
            if (line.find(" menu ") != std::string::npos || line.find(" command ") != std::string::npos)
                out.push_back(line);
        return out;
    }
    std::string topLevel()
    {
        // One element per open level, the top level first; an empty list means that no menu is
        // open.
        const auto levels = ks::win::openMenu();
        return levels.empty() ? "(none)" : render(levels[0]);
    }
};
} // namespace

TEST_F(ContextMenus, EntriesAreSortedByGroupSeparatedAndNumberedInThatOrder)
{
    using B = IContextMenuBuilder;
    struct Case
    {
        const char* name;
        std::function<void(IContextMenuBuilder&, CVisualOb*)> add;
        const char* top;
        const char* submenu; // the first entry's submenu, opened with the keys
    };
    const Case cases[] = {
        {"groups 200, 100, 200, 100 shown as 100, 100, 200, 200",
         [](B& b, CVisualOb* n)
         {
             // Groups are sorted, and within a group the order of adding is kept. Numbers are
             // given after the sort: B1, added second, is shown first and gets 41301, while the
             // commands 1 to 4 passed here do not appear as ids.
             b.AddItem(n, 1, u"A1", 200), b.AddItem(n, 2, u"B1", 100), b.AddItem(n, 3, u"A2", 200),
                 b.AddItem(n, 4, u"B2", 100);
         },
         "B1=41301 B2=41302 | A1=41303 A2=41304", nullptr},
        {"an entry with its own id keeps it; every entry takes a number",
         [](B& b, CVisualOb* n)
         { b.AddItemWithId(nullptr, 34923, u"About...", 200), b.AddItem(n, 1, u"X", 100); },
         "X=41301 | About...=34923", nullptr},
        {"a checked entry", [](B& b, CVisualOb* n) { b.AddItem(n, 1, u"On", 100, B::kChecked); }, "On=41301*",
         nullptr},
        {"a submenu of two entries, then the top level again",
         [](B& b, CVisualOb* n)
         {
             // The submenu markers use up numbers too: Sub takes 41301, S1 and S2 take 41302 and
             // 41303, the end marker takes 41304, and After gets 41305.
             b.AddItem(n, 0, u"Sub", 100, B::kBeginSubmenu), b.AddItem(n, 1, u"S1", 100),
                 b.AddItem(n, 2, u"S2", 100);
             b.AddItem(n, 0, u"", 100, B::kEndSubmenu), b.AddItem(n, 5, u"After", 100);
         },
         "Sub> After=41305", "S1=41302 S2=41303"},
        {"a ready-made popup",
         [](B& b, CVisualOb*)
         {
             // Entries of a ready-made popup are not renumbered: P1 keeps its 900.
             const HMENU popup = CreatePopupMenu();
             AppendMenu(popup, MF_STRING, 900, u"P1");
             b.AddPopup(popup, u"Pop", 100);
         },
         "Pop>", "P1=900"},
        {"no separator before the first entry", [](B& b, CVisualOb* n) { b.AddItem(n, 1, u"Only", 300); },
         "Only=41301", nullptr},
    };
    TestNode* node = child("node", CRect(50, 40, 150, 140));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node->menuItems = [&](IContextMenuBuilder& b, int, int) { c.add(b, node); };
        rightClick(60, 50);
        EXPECT_EQ(topLevel(), c.top);
        if (c.submenu)
        {
            // Down selects the first entry and Right opens its submenu, which then shows up as the
            // second open level.
            screen.PressKey(VK_DOWN);
            screen.PressKey(VK_RIGHT);
            const auto levels = ks::win::openMenu();
            ASSERT_EQ(levels.size(), 2u);
            EXPECT_EQ(render(levels[1]), c.submenu);
        }
        ks::win::dismissMenu();
    }
}

TEST_F(ContextMenus, TheChosenCommandReachesTheNodeThatAddedItsEntry)
{
    TestNode* node = child("node", CRect(50, 40, 150, 140));
    node->menuItems = [node](IContextMenuBuilder& b, int, int) { b.AddItem(node, 7, u"Seven"); };
    panel->menuItems = [this](IContextMenuBuilder& b, int, int)
    {
        b.AddItem(panel, 9, u"Nine", 200);
        // The entry names no node, so its command goes to the menu target, the node that was
        // clicked, although the panel added it.
        b.AddItemWithId(nullptr, 34923, u"About...", 300);
    };
    struct Case
    {
        const char* choice;
        std::vector<std::string> log;
    };
    // Numbered entries get the point of the request in the menu target's coordinates, whoever added them.
    const Case cases[] = {
        {"Seven", {"node command 7 at 10,15", "panel command 7 at 60,55"}},
        {"Nine", {"panel command 9 at 10,15"}},
        {"About...", {"node command 34923 at 10,15", "panel command 34923 at 60,55"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.choice);
        rightClick(60, 55);
        // The click at 60,55 is 10,15 inside the node at 50,40. The request reaches the panel with
        // that point unchanged, whereas a command passed up from the node is converted, which
        // gives the panel 60,55 again.
        EXPECT_EQ(menuLog(), (std::vector<std::string>{"node menu 10,15", "panel menu 10,15"}));
        log.clear();
        ASSERT_TRUE(ks::win::chooseMenuItem(c.choice));
        screen.Pump();
        EXPECT_EQ(menuLog(), c.log);
        // Once the command is delivered the view must not keep a pointer to the node, which may be
        // deleted at any time.
        EXPECT_EQ(view->GetMenuTarget(), nullptr);
        log.clear();
    }
}

TEST_F(ContextMenus, ANodeThatLeavesItsMenuToItsParentGetsNoneOfItsOwn)
{
    TestNode* parent = child("parent", CRect(50, 50, 250, 250));
    // On the panel this node covers 70,70 to 110,110, so the click at 80,80 lands on it, yet the
    // request starts at the parent with the parent's own point, 30,30.
    child("inner", CRect(20, 20, 60, 60), parent, CVisualOb::kMenuFromParent);
    parent->menuItems = [parent](IContextMenuBuilder& b, int, int) { b.AddItem(parent, 7, u"Seven"); };
    rightClick(80, 80);
    EXPECT_EQ(menuLog(), (std::vector<std::string>{"parent menu 30,30", "panel menu 30,30"}))
        << "the point goes up as it is";
    log.clear();
    ASSERT_TRUE(ks::win::chooseMenuItem(u"Seven"));
    screen.Pump();
    EXPECT_EQ(menuLog(), (std::vector<std::string>{"parent command 7 at 30,30", "panel command 7 at 80,80"}));
}

TEST_F(ContextMenus, NoMenuWhileANodeHoldsTheCapture)
{
    TestNode* node = child("node", CRect(50, 40, 150, 140));
    node->menuItems = [node](IContextMenuBuilder& b, int, int) { b.AddItem(node, 7, u"Seven"); };
    // The same click is made with and without the capture, so the missing menu can only be due to
    // the capture.
    node->SetCapture();
    rightClick(60, 55);
    EXPECT_EQ(topLevel(), "(none)");
    node->ReleaseCapture();
    rightClick(60, 55);
    EXPECT_EQ(topLevel(), "Seven=41301");
}

TEST_F(ContextMenus, ACommandForANodeDeletedWhileTheMenuWasOpenIsDropped)
{
    struct Case
    {
        const char* name;
        bool ownId;
        bool deleteOther, deleteMenuTarget;
        std::vector<std::string> log;
    };
    // The point 10,15 is relative to the clicked node at 50,40 and reaches the other node
    // unconverted. Passing it up then adds that node's corner, 200,40, which gives the panel
    // 210,55.
    const Case cases[] = {
        {"nothing deleted: the entry's node gets it",
         false,
         false,
         false,
         {"other command 35000 at 10,15", "panel command 35000 at 210,55"}},
        {"numbered entry of a deleted node", false, true, false, {}},
        {"own-id entry of a deleted node (not passed to the menu target)", true, true, false, {}},
        {"the menu target deleted, the entry's node alive", false, false, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestNode* node = child("node", CRect(50, 40, 150, 140));
        TestNode* other = child("other", CRect(200, 40, 250, 90));
        // The entry belongs to the other node, not to the clicked one, so the cases can delete the
        // entry's node and the menu target separately.
        node->menuItems = [&](IContextMenuBuilder& b, int, int)
        { c.ownId ? b.AddItemWithId(other, 35000, u"Entry") : b.AddItem(other, 35000, u"Entry"); };
        rightClick(60, 55);
        log.clear();
        if (c.deleteOther) panel->DeleteChild(other);
        if (c.deleteMenuTarget) panel->DeleteChild(node);
        ASSERT_TRUE(ks::win::chooseMenuItem(u"Entry"));
        screen.Pump();
        EXPECT_EQ(menuLog(), c.log);
        // Removes whichever nodes the case left alive, so the next one starts with an empty panel.
        panel->DeleteOwnedChildren();
    }
}

TEST_F(ContextMenus, AListMenuNumbersItsEntriesAndAnswersTheNodeThatOpenedIt)
{
    TestNode* node = child("node", CRect(50, 40, 150, 140));
    // The ids count up from 34928 by position: mid is second and gets 34929, and the 5 given in
    // the list does not affect it. The shown text gets the position as a prefix, so the entry is
    // chosen as "2:mid".
    node->ShowEnumPopupMenu(CPoint(sx(60), sy(60)), u"low,mid=5,high");
    EXPECT_EQ(topLevel(), "1:low=34928 2:mid=34929 3:high=34930");
    ASSERT_TRUE(ks::win::chooseMenuItem(u"2:mid"));
    screen.Pump();
    ASSERT_FALSE(log.empty());
    // Only the start of the line is compared, which leaves the reported point open.
    EXPECT_EQ(log[0].rfind("node command 34929 at", 0), 0u) << log[0];
}
