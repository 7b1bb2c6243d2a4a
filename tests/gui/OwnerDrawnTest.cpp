// Owner-drawn hosts: a module that draws itself gets a host on the panel that forwards painting,
// mouse and keys to it.

#include "LayoutKit.h"

#include "gui/CMyView.h"
#include "gui/OwnerDrawn.h"

#include <map>

using namespace ks::test;

namespace
{
/// An owner that logs its callbacks ("owner event x,y") and counts paints per host.
class LoggingOwner : public hasOwnerDrawn
{
public:
    // With window true the host made by CreateVisual is a CMyOwnerDrawn, with false a
    // CMyOwnerDrawn2. The log may be null, and events are then dropped.
    LoggingOwner(Notifier* notifier, bool window, EventLog* log) : hasOwnerDrawn(notifier, window), log(log)
    {
    }

    void OnLButtonDown(CVisualOb*, UINT, int x, int y) override { note("down", x, y); }
    void OnLButtonUp(CVisualOb*, UINT, int x, int y) override { note("up", x, y); }
    void OnMouseMove(CVisualOb*, UINT, int x, int y) override { note("move", x, y); }
    // Logs the key code first and a constant 0 second, so 'A' reads "owner keydown 65,0".
    void OnKeyDown(CVisualOb*, UINT key, UINT, UINT) override { note("keydown", int(key), 0); }
    void OnKeyUp(CVisualOb*, UINT key, UINT, UINT) override { note("keyup", int(key), 0); }
    void OnPaint(CVisualOb* host, CDC&) override { ++paints[host]; }
    void OnOpen(CVisualOb*) override { note("open", 0, 0); }
    void OnClose(CVisualOb*) override { note("close", 0, 0); }
    // The size the hosts start from when they are measured, before it is limited to the room
    // offered.
    CSize GetPreferredSize() override { return CSize(100, 80); }

    EventLog* log;
    // Keyed by host. Reading with [] adds a zero entry for a host that has not painted, so a
    // missing paint shows as 0.
    std::map<CVisualOb*, int> paints;

private:
    void note(const char* event, int a, int b)
    {
        if (log)
            log->push_back(std::string("owner ") + event + " " + std::to_string(a) + "," + std::to_string(b));
    }
};

class OwnerDrawnHosts : public PanelTest
{
protected:
    /// The window's rectangle in the root's client coordinates.
    CRect placeOf(CVisualOb* host)
    {
        CRect r;
        // Works for window hosts only: for any other host the cast gives null. GetWindowRect
        // answers in screen coordinates, hence the root's position is taken off.
        dynamic_cast<CMyOwnerDrawn*>(host)->GetWindowRect(&r);
        return r - CPoint(kRootX, kRootY);
    }
    int countOf(const std::string& line) { return int(std::count(log.begin(), log.end(), line)); }

    // A fixture member, so it outlives the owners, which are locals of the tests.
    Notifier notifier;
};
} // namespace

TEST_F(OwnerDrawnHosts, AWindowHostSitsInItsHostWindowAndMovesWithThePanel)
{
    TestNode* sub = child("sub", CRect(30, 40, 230, 240));
    LoggingOwner owner(&notifier, true, &log);
    CVisualOb* host = owner.CreateVisual(sub, nullptr);
    ASSERT_NE(dynamic_cast<CMyOwnerDrawn*>(host), nullptr);
    // Every bit of the mask must be set; other flags are left open.
    EXPECT_EQ(host->GetFlags() & 0x42910u, 0x42910u);
    host->SetRect(CRect(10, 10, 60, 60));
    host->Open();
    // The parent's corner (30, 40) is added to the host's rectangle: 10 + 30 = 40 and 10 + 40 =
    // 50.
    EXPECT_EQ(placeOf(host), CRect(40, 50, 90, 100));
    EXPECT_EQ(countOf("owner open 0,0"), 1);
    sub->OffsetBy(CPoint(5, 7));
    // Only the parent was moved, yet the host's real window has to follow by the same (5, 7).
    EXPECT_EQ(placeOf(host), CRect(45, 57, 95, 107));

    log.clear();
    // The host now starts at (45, 57), so a click at (55, 67) reaches the owner as (10, 10), in
    // the host's coordinates.
    screen.Click(sx(55), sy(67));
    EXPECT_EQ(countOf("owner down 10,10"), 1);
    EXPECT_EQ(countOf("owner up 10,10"), 1);

    // Deleting an open host still reports the close to its owner, and just once.
    sub->DeleteChild(host);
    EXPECT_EQ(countOf("owner close 0,0"), 1);
}

TEST_F(OwnerDrawnHosts, Code28RepaintsEveryHostOnce)
{
    TestNode* sub = child("sub", CRect(30, 40, 230, 240));
    // Two owners share one notifier, so a single notification has to reach both kinds of host.
    LoggingOwner windowOwner(&notifier, true, &log), drawnOwner(&notifier, false, &log);
    CVisualOb* window = windowOwner.CreateVisual(sub, nullptr);
    CVisualOb* drawn = drawnOwner.CreateVisual(sub, nullptr);
    // Both inside one tile of the view's painting, which paints a drawn node once per tile it meets.
    window->SetRect(CRect(100, 10, 130, 40));
    drawn->SetRect(CRect(140, 10, 180, 50));
    window->Open();
    drawn->Open();
    screen.Pump();
    // Opening may paint more than once, so only a minimum is asked here. The counts are cleared
    // before the exact check.
    EXPECT_GE(windowOwner.paints[window], 1);
    EXPECT_GE(drawnOwner.paints[drawn], 1);
    windowOwner.paints.clear();
    drawnOwner.paints.clear();
    notifier.Notify(hasOwnerDrawn::kRedrawHosts);
    screen.Pump();
    EXPECT_EQ(windowOwner.paints[window], 1);
    EXPECT_EQ(drawnOwner.paints[drawn], 1);
}

TEST_F(OwnerDrawnHosts, AKeyReachesTheOwnerOnceThenTheKeyboardGrabber)
{
    TestNode* sub = child("sub", CRect(30, 40, 230, 240));
    TestNode* grabber = child("grabber", CRect(300, 0, 310, 10));
    LoggingOwner drawnOwner(&notifier, false, &log), windowOwner(&notifier, true, &log);
    CVisualOb* drawn = drawnOwner.CreateVisual(sub, nullptr);
    drawn->SetRect(CRect(100, 10, 140, 50));
    drawn->Open();
    drawn->SetFocus();
    panel->SetKeyboardGrabber(grabber);
    log.clear();
    // The key is handed straight to the view, which passes it to the focused drawn host and then
    // to the grabber.
    view->RouteKeyDown('A', 1, 0);
    view->RouteKeyUp('A', 1, 0);
    // The whole log is compared, which fixes the order, owner before grabber, and rules out a
    // second delivery.
    EXPECT_EQ(log, (EventLog{"owner keydown 65,0", "grabber keydown 65,1", "owner keyup 65,0",
                             "grabber keyup 65,1"}));

    // A window host hears its own window's keys the same way.
    CVisualOb* window = windowOwner.CreateVisual(sub, nullptr);
    window->SetRect(CRect(10, 10, 60, 60));
    window->Open();
    window->SetFocus();
    log.clear();
    // This key goes through the screen to the focused window rather than through a direct call on
    // the view.
    screen.KeyDown('B');
    EXPECT_EQ(countOf("owner keydown 66,0"), 1);
    EXPECT_EQ(countOf("grabber keydown 66,1"), 1);
    screen.KeyUp('B');
}

TEST_F(OwnerDrawnHosts, AHostUnderAWideParentKeepsItsWidth)
{
    struct Case
    {
        const char* name;
        uint32_t parentFlags;
        CRect laidOut;
    };
    // The owner prefers 100 by 80 and the host is given 300 by 50. The plain parent's host is cut
    // to the preferred width of 100, while its height stays 50 because no more is offered. Either
    // keep flag on the parent preserves the 300.
    const Case cases[] = {
        {"parent with 0x2", CVisualOb::kKeepWidth, {0, 0, 300, 50}},
        {"parent with 0x20", CVisualOb::kKeepHeight, {0, 0, 300, 50}},
        {"plain parent", 0, {0, 0, 100, 50}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMyView_base parent(nullptr);
        // Has to come before CreateVisual: the host already carries its keep flags when that call
        // returns, before any layout.
        parent.SetFlags(c.parentFlags, true);
        LoggingOwner owner(nullptr, false, nullptr);
        CVisualOb* host = owner.CreateVisual(&parent, nullptr);
        EXPECT_EQ(host->TestFlags(CVisualOb::kKeepWidth | CVisualOb::kKeepHeight), c.parentFlags != 0);
        host->SetRect(CRect(0, 0, 300, 50));
        parent.LayoutChildren();
        EXPECT_EQ(host->GetRect(), c.laidOut);
    }
    LoggingOwner owner(nullptr, false, nullptr);
    CMyOwnerDrawn2 host(&owner);
    // Each dimension is the smaller of the preferred and the offered one: 100 against 50 gives 50,
    // 80 against 500 gives 80. Zero or negative room gives 1, not an empty size.
    EXPECT_EQ(host.Measure(50, 500), CSize(50, 80));
    EXPECT_EQ(host.Measure(0, -5), CSize(1, 1));
}

TEST_F(OwnerDrawnHosts, HostsOutliveNoOwner)
{
    CMyView_base parent(nullptr);
    auto moduleNotifier = std::make_unique<Notifier>();
    LoggingOwner owner(moduleNotifier.get(), false, &log);
    owner.CreateVisual(&parent, nullptr);
    owner.CreateVisual(&parent, nullptr);
    // The hosts add nothing to the list of names, so they are counted with an iterator instead.
    EXPECT_EQ(names(parent), "");
    std::unique_ptr<it_visual_ob> it(parent.CreateChildIterator());
    int count = 0;
    for (it->First(); !it->IsDone(); it->Next())
        ++count;
    EXPECT_EQ(count, 2);
    moduleNotifier.reset();
    // Starts over, because the children the iterator walked were deleted together with the
    // notifier.
    it->First();
    EXPECT_TRUE(it->IsDone()) << "the owner's notifier going away deletes its hosts";

    // An owner that goes first leaves hosts that call nobody.
    auto early = std::make_unique<LoggingOwner>(nullptr, false, &log);
    // Without a notifier nothing deletes this host along with its owner, so it stays in the
    // parent.
    CVisualOb* host = early->CreateVisual(&parent, nullptr);
    early.reset();
    EXPECT_EQ(dynamic_cast<CMyOwnerDrawn2*>(host)->GetDrawingOwner(), nullptr);
    // Opening, closing and painting must all cope with the null owner; the test passes by getting
    // through them.
    host->Open();
    host->Close();
    PixelCanvas canvas(10, 10, 0);
    host->Paint(canvas.dc);
}
