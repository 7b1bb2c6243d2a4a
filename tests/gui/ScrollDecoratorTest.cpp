// The scroll decorator: which bars show for the content, their ranges and pages, line, page, thumb
// and wheel steps, the size modes, and the offset applied to what reaches the content.

#include "GuiKit.h"

#include "panel/ScrollDecorator.h"
#include "platform/sys/UserGesture.h"

#include <memory>

using namespace ks::test;

namespace
{
/// A logging node that measures as its preferred size and takes mouse input when `interactive`.
class ScrolledNode : public TestNode
{
public:
    using TestNode::TestNode;
    bool IsInteractive() override { return interactive; }
    bool interactive = false;
    /// Takes the wheel (as a knob does, the notch its run's), logging "name wheel DELTA x,y".
    bool OnWheel(UINT, int delta, int x, int y) override
    {
        if (!takesWheel) return false;
        TakeRun();
        log->push_back(name + " wheel " + std::to_string(delta) + " " + std::to_string(x) + "," +
                       std::to_string(y));
        return true;
    }
    bool takesWheel = false;
    CSize Measure(int maxWidth, int maxHeight) override
    {
        return StoreMeasuredSize(preferred.cx, preferred.cy, maxWidth, maxHeight, 0, 0);
    }
};

class ScrollDecorators : public PanelTest
{
protected:
    /// A 200 x 100 decorator at (10, 10) on the panel whose content holds one node at `inner`.
    ScrollDecorator* decorate(const CRect& inner, int sizeMode = 2)
    {
        auto* decorator = new ScrollDecorator();
        decorator->SetSizeMode(sizeMode);
        content = new ScrolledNode("content", &log);
        content->preferred = CSize(inner.right, inner.bottom);
        innerNode = content->add(new ScrolledNode("inner", &log), inner);
        innerNode->interactive = true;
        content->Measure(20000, 20000);
        decorator->AddOwnedChild(content);
        panel->AddOwnedChild(decorator);
        decorator->SetRect(CRect(10, 10, 210, 110));
        decorator->Open();
        screen.Pump();
        log.clear();
        return decorator;
    }
    static int barWidth() { return GetSystemMetrics(SM_CXVSCROLL); }
    static int barHeight() { return GetSystemMetrics(SM_CYHSCROLL); }
    static void scroll(ScrollDecorator* d, UINT message, UINT code, int thumb = 0)
    {
        d->SendMessage(message, MAKEWPARAM(int(code), thumb), 0);
    }
    static int offsetY(ScrollDecorator* d) { return d->GetScrollOffset().y; }

    TestNode* content = nullptr;
    ScrolledNode* innerNode = nullptr;
};
} // namespace

TEST_F(ScrollDecorators, AnOverflowOfFourHundredScrollsByLinesPagesThumbAndWheel)
{
    ScrollDecorator* d = decorate(CRect(0, 0, 200 - barWidth(), 500));
    EXPECT_TRUE(d->IsBarShown(SB_VERT));
    EXPECT_FALSE(d->IsBarShown(SB_HORZ));
    EXPECT_EQ(d->GetVisibleArea(), CRect(0, 0, 200 - barWidth(), 100));
    int low = -1, high = -1;
    d->GetScrollRange(SB_VERT, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 500);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    d->GetScrollInfo(SB_VERT, &info, SIF_PAGE);
    EXPECT_EQ(info.nPage, 100u);

    const struct
    {
        const char* name;
        UINT message;
        int code;
        int thumbOrDelta;
        int offset;
    } steps[] = {
        {"line down", WM_VSCROLL, SB_LINEDOWN, 0, 10},
        {"line up", WM_VSCROLL, SB_LINEUP, 0, 0},
        {"line up at the top stays", WM_VSCROLL, SB_LINEUP, 0, 0},
        {"page down", WM_VSCROLL, SB_PAGEDOWN, 0, 99},
        {"page up", WM_VSCROLL, SB_PAGEUP, 0, 0},
        {"thumb past the end stops at the limit", WM_VSCROLL, SB_THUMBTRACK, 1000, 401},
        {"thumb released changes nothing", WM_VSCROLL, SB_THUMBPOSITION, 3, 401},
        {"a wheel notch away from the user", WM_MOUSEWHEEL, 0, 120, 281},
        {"a wheel notch toward the user", WM_MOUSEWHEEL, 0, -120, 400},
        {"the wheel stops one short of the limit", WM_MOUSEWHEEL, 0, -120, 400},
        {"the horizontal bar is not shown", WM_HSCROLL, SB_LINEDOWN, 0, 400},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.message == WM_MOUSEWHEEL)
            d->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, step.thumbOrDelta), 0);
        else
            scroll(d, step.message, UINT(step.code), step.thumbOrDelta);
        EXPECT_EQ(offsetY(d), step.offset);
        EXPECT_EQ(d->GetScrollPos(SB_VERT), step.offset);
        EXPECT_EQ(d->GetScrollOffset().x, 0);
    }

    // A press reaches the node that takes mouse input at the point plus the offset.
    d->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 7));
    d->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 7));
    EXPECT_EQ(log, (EventLog{"inner down 5,407", "inner up 5,407"}));
    log.clear();
    innerNode->interactive = false;
    d->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 7));
    EXPECT_EQ(log, EventLog{}) << "no node under the press takes mouse input";
}

TEST_F(ScrollDecorators, TheWheelTurnsAControlUnderItAndScrollsOverNone)
{
    // The content, 150 pixels too tall, holds a node that takes the wheel at 200..250, shown at 50..100
    // with the offset at 150; another such node lies on the panel beside the decorator. The wheel from
    // the screen over each goes to it alone, in its own coordinates, and nothing scrolls; over the
    // content where no control is, or over a node that takes no wheel, the content scrolls as before.
    ScrollDecorator* d = decorate(CRect(0, 200, 50, 250));
    ASSERT_TRUE(d->IsBarShown(SB_VERT));
    d->SetScrollOffset(0, 150);
    innerNode->takesWheel = true;
    auto* beside = new ScrolledNode("beside", &log);
    panel->add(beside, CRect(300, 10, 340, 50));
    beside->takesWheel = true;
    beside->Open();
    screen.Pump();
    log.clear();
    auto wheelAt = [&](CWnd* window, int x, int y, int delta)
    {
        CPoint p(x, y);
        window->ClientToScreen(&p);
        screen.Wheel(p.x, p.y, delta);
        screen.Pump();
    };
    wheelAt(d, 5, 60, 120);
    EXPECT_EQ(log, (EventLog{"inner wheel 120 5,10"}));
    EXPECT_EQ(offsetY(d), 150) << "a control under the wheel: nothing scrolls";
    log.clear();
    wheelAt(view.get(), 310, 20, -120);
    EXPECT_EQ(log, (EventLog{"beside wheel -120 10,10"}));
    log.clear();
    wheelAt(d, 60, 20, 120);
    EXPECT_EQ(log, EventLog{});
    EXPECT_EQ(offsetY(d), 30) << "over no control the content scrolls";
    innerNode->takesWheel = false;
    wheelAt(d, 5, 60, -120);
    EXPECT_EQ(log, EventLog{});
    EXPECT_EQ(offsetY(d), 150) << "over a node that takes no wheel the content scrolls";
}

TEST_F(ScrollDecorators, AWheelRunKeepsToWhatItBeganOnUntilTheHandRests)
{
    // The content, 150 pixels too tall, holds a control that takes the wheel at 200..250. The user's
    // notches come from the screen to a root that follows the user's gestures. A run of notches that
    // begins over no control scrolls the content, and scrolls on though the control comes under the
    // pointer; once the hand has rested (half a second without a notch), a notch over the control turns
    // it, and the run that begins there turns it on where the pointer slips off it onto the content, and
    // nothing scrolls; rested again, a notch there scrolls.
    root->SetUserGesture(std::make_shared<ks::UserGesture>());
    ScrollDecorator* d = decorate(CRect(0, 200, 50, 250));
    ASSERT_TRUE(d->IsBarShown(SB_VERT));
    innerNode->takesWheel = true;
    auto wheelAt = [&](int x, int y, int delta)
    {
        CPoint p(x, y);
        d->ClientToScreen(&p);
        screen.Wheel(p.x, p.y, delta);
    };
    const int rest = ks::UserGesture::kRestMilliseconds;
    wheelAt(5, 20, -120);
    EXPECT_EQ(offsetY(d), 120) << "over no control the content scrolls";
    screen.Advance(rest / 2);
    wheelAt(5, 90, -120);
    EXPECT_EQ(log, EventLog{}) << "the run scrolls on over the control (at 80..130 now)";
    EXPECT_EQ(offsetY(d), 150);
    screen.Advance(rest);
    wheelAt(5, 60, 120);
    EXPECT_EQ(log, (EventLog{"inner wheel 120 5,10"})) << "rested: a new run turns the control";
    EXPECT_EQ(offsetY(d), 150);
    log.clear();
    screen.Advance(rest / 2);
    wheelAt(60, 20, 120);
    EXPECT_EQ(log, (EventLog{"inner wheel 120 60,-30"})) << "the run turns on the control it began on";
    EXPECT_EQ(offsetY(d), 150) << "and nothing scrolls";
    log.clear();
    screen.Advance(rest);
    wheelAt(60, 20, 120);
    EXPECT_EQ(log, EventLog{});
    EXPECT_EQ(offsetY(d), 30) << "rested: a new run over no control scrolls";
}

TEST_F(ScrollDecorators, BarsShowOnlyWhenTheContentOverflowsOrTheOffsetIsSet)
{
    const struct
    {
        const char* name;
        CRect inner;
        int sizeMode;
        bool horizontal, vertical;
    } rows[] = {
        {"content as large as the decorator", CRect(0, 0, 200, 100), 2, false, false},
        {"wider by less than a bar", CRect(0, 0, 200 + barWidth(), 150), 2, false, true},
        {"larger both ways", CRect(0, 0, 400, 400), 2, true, true},
        {"size mode 1 never scrolls", CRect(0, 0, 400, 400), 1, false, false},
        {"measured size (negative mode)", CRect(0, 0, 400, 400), -1, true, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScrollDecorator* d = decorate(row.inner, row.sizeMode);
        EXPECT_EQ(d->IsBarShown(SB_HORZ), row.horizontal);
        EXPECT_EQ(d->IsBarShown(SB_VERT), row.vertical);
        const CRect expected(0, 0, 200 - (row.vertical ? barWidth() : 0),
                             100 - (row.horizontal ? barHeight() : 0));
        EXPECT_EQ(d->GetVisibleArea(), expected);
        if (!row.vertical)
        {
            scroll(d, WM_VSCROLL, SB_LINEDOWN);
            d->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
            EXPECT_EQ(d->GetScrollOffset(), CPoint(0, 0)) << "scroll messages are ignored";
        }
        panel->DeleteChild(d);
    }

    // In size mode 1 an offset keeps its bar shown.
    ScrollDecorator* d = decorate(CRect(0, 0, 400, 400), 1);
    d->SetScrollOffset(0, 5);
    d->UpdateScrollBars();
    EXPECT_TRUE(d->IsBarShown(SB_VERT));
    EXPECT_FALSE(d->IsBarShown(SB_HORZ));
}

TEST_F(ScrollDecorators, SizeModeThreeMeasuresTheContentUpToTheDefaultSizePlusItsBars)
{
    const int bw = barWidth(), bh = barHeight();
    const struct
    {
        const char* name;
        int sizeMode;
        CSize child;
        CSize measured;
    } rows[] = {
        {"small content: its size", 3, CSize(300, 200), CSize(300, 200)},
        {"wider: a horizontal bar's height added", 3, CSize(1500, 800), CSize(1000, 800 + bh)},
        {"taller: a vertical bar's width added", 3, CSize(800, 1500), CSize(800 + bw, 1000)},
        {"larger both ways: both", 3, CSize(1500, 1500), CSize(1000 + bw, 1000 + bh)},
        {"wider, and taller than the limit by less than the bar", 3, CSize(1500, 1000 + bh / 2),
         CSize(1000, 1000 + bh)},
        {"another mode: the bars alone", 2, CSize(1500, 1500), CSize(bw, bh)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScrollDecorator d;
        auto* child = new ScrolledNode("child");
        child->preferred = row.child;
        d.AddOwnedChild(child);
        d.SetSizeMode(row.sizeMode);
        EXPECT_EQ(d.Measure(50, 50), row.measured);
        EXPECT_EQ(d.GetMeasuredSize(), row.measured);
    }
}
