/*
 * Builds the window-backed view that GUI tests draw on and gives the test node its recording
 * behaviour. The input, focus and menu overrides write their log line first and then call the
 * CPaintObject version, so the log shows the order in which nodes were reached while default
 * handling still runs. Painting is not logged, and invalidated rectangles collect in a list of
 * their own.
 */
#include "support/PanelKit.h"

#include "platform/win/WindowDC.h"

namespace ks::test
{
// ---- TestPanelView -----------------------------------------------------------------------------

std::unique_ptr<TestPanelView> TestPanelView::Make(CWnd* host, int width, int height, CVisualOb* rootChild)
{
    // The rectangle and the child are set before Open, so the view opens with its size and tree
    // already in place.
    auto view = std::make_unique<TestPanelView>(host);
    view->SetRect(CRect(0, 0, width, height));
    if (rootChild) view->AddOwnedChild(rootChild);
    view->Open();
    return view;
}

// ---- TestNode ----------------------------------------------------------------------------------

TestNode::TestNode(std::string name, EventLog* log, COLORREF colour, int layer, CUG* docObject)
    : CPaintObject(docObject), name(std::move(name)), log(log), colour(colour), layer(layer)
{
}

std::vector<CVisualOb*> TestNode::children()
{
    std::vector<CVisualOb*> out;
    for (CVisualOb* child : list_)
        out.push_back(child);
    return out;
}

void TestNode::note(const std::string& event, int a, int b)
{
    // A node "knob" pressed at 3,4 logs "knob down 3,4"; without a log nothing is recorded, yet
    // hooks and default handling still run.
    if (log) log->push_back(name + " " + event + " " + std::to_string(a) + "," + std::to_string(b));
}

void TestNode::OnPaint(CDC& dc)
{
    if (colour == CLR_INVALID) return;
    const CRect all = GetClientRect();
    const CBrush brush(colour);
    dc.FillRect(&all, &brush);
}

void TestNode::InvalidateRect(CRect r)
{
    invalidated.push_back(r);
    CPaintObject::InvalidateRect(r);
}

void TestNode::DoLButtonDown(UINT flags, int x, int y)
{
    note("down", x, y);
    if (onPress) onPress(x, y);
    CPaintObject::DoLButtonDown(flags, x, y);
}

void TestNode::DoLButtonUp(UINT flags, int x, int y)
{
    note("up", x, y);
    CPaintObject::DoLButtonUp(flags, x, y);
}

void TestNode::DoMouseMove(UINT flags, int x, int y)
{
    note("move", x, y);
    CPaintObject::DoMouseMove(flags, x, y);
}

void TestNode::DoLButtonDblClk(UINT flags, int x, int y)
{
    note("dblclk", x, y);
    CPaintObject::DoLButtonDblClk(flags, x, y);
}

void TestNode::DoKeyDown(UINT key, UINT repeat, UINT flags)
{
    // Key events put the key code and repeat count where mouse events have x and y: key 65 pressed
    // once gives "node keydown 65,1".
    note("keydown", int(key), int(repeat));
    CPaintObject::DoKeyDown(key, repeat, flags);
}

void TestNode::DoKeyUp(UINT key, UINT repeat, UINT flags)
{
    note("keyup", int(key), int(repeat));
    CPaintObject::DoKeyUp(key, repeat, flags);
}

void TestNode::DoChar(UINT character, UINT repeat, UINT flags)
{
    note("char", int(character), int(repeat));
    CPaintObject::DoChar(character, repeat, flags);
}

void TestNode::OnKillFocus()
{
    note("killfocus", 0, 0);
    CPaintObject::OnKillFocus();
}

void TestNode::AddContextMenuItems(IContextMenuBuilder& builder, int x, int y)
{
    note("menu", x, y);
    if (menuItems) menuItems(builder, x, y);
    CPaintObject::AddContextMenuItems(builder, x, y);
}

void TestNode::OnContextMenuCommand(int id, int x, int y)
{
    // Three numbers do not fit note(), so the line is built here, as in "knob command 2 at 5,6".
    if (log)
        log->push_back(name + " command " + std::to_string(id) + " at " + std::to_string(x) + "," +
                       std::to_string(y));
    CPaintObject::OnContextMenuCommand(id, x, y);
}
} // namespace ks::test
