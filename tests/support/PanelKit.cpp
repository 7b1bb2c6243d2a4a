#include "support/PanelKit.h"

#include "platform/win/WindowDC.h"

namespace ks::test
{
// ---- TestPanelView -----------------------------------------------------------------------------

TestPanelView::TestPanelView(CWnd* host) : host_(host)
{
    SetViewMode(kPanelViewMode);
    SetFlags(kNoScrollWindow, true);
}

TestPanelView::~TestPanelView()
{
    CKestruneViewBase::Close();
    ReleaseChildren();
    DestroyWindow();
}

std::unique_ptr<TestPanelView> TestPanelView::Make(CWnd* host, int width, int height, CVisualOb* rootChild)
{
    auto view = std::make_unique<TestPanelView>(host);
    view->SetRect(CRect(0, 0, width, height));
    if (rootChild) view->AddOwnedChild(rootChild);
    view->Open();
    return view;
}

void TestPanelView::Open()
{
    const CRect r = GetRect();
    const LPCTSTR windowClass = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), nullptr);
    if (!GetSafeHwnd() && !Create(windowClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                  CRect(0, 0, r.Width(), r.Height()), host_, 0))
        return;
    EnableToolTips(TRUE);
    if (CVisualOb* child = GetRootChild())
    {
        child->Measure(r.Width(), r.Height());
        child->SetRect(r);
    }
    CVisualOb::Open();
    ShowWindow(SW_SHOWNORMAL);
}

void TestPanelView::SetRect(const CRect& r)
{
    if (CVisualOb* child = GetRootChild()) child->SetRect(r);
    CWndOb::SetRect(r);
}

INT_PTR TestPanelView::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    return const_cast<TestPanelView*>(this)->HitTestToolTip(point.x, point.y, info);
}

LRESULT TestPanelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    RelayToolTipMessage(message, wParam, lParam);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT repeat = LOWORD(uint64_t(lParam)), keyFlags = HIWORD(uint64_t(lParam));
    switch (message)
    {
    case WM_PAINT:
    {
        CPaintDC dc(this);
        ViewPaint(dc);
        return 0;
    }
    case WM_CONTEXTMENU:
        ViewContextMenu(CPoint(x, y));
        return 0;
    case WM_COMMAND:
        if (!IsViewCommand(LOWORD(wParam))) break;
        ViewCommand(LOWORD(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        RouteLButtonDown(UINT(wParam), x, y);
        return 0;
    case WM_LBUTTONUP:
        RouteLButtonUp(UINT(wParam), x, y);
        break;
    case WM_MOUSEMOVE:
        RouteMouseMove(UINT(wParam), x, y);
        return 0;
    case WM_KEYDOWN:
        ViewKeyDown(UINT(wParam), repeat, keyFlags);
        break;
    case WM_KEYUP:
        ViewKeyUp(UINT(wParam), repeat, keyFlags);
        break;
    case WM_CHAR:
        ViewChar(UINT(wParam), repeat, keyFlags);
        break;
    case WM_NOTIFY:
        if (auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam); info && info->hdr.code == TTN_NEEDTEXT)
            if (ViewToolTipText(info)) return 0;
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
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
    if (log)
        log->push_back(name + " command " + std::to_string(id) + " at " + std::to_string(x) + "," +
                       std::to_string(y));
    CPaintObject::OnContextMenuCommand(id, x, y);
}
} // namespace ks::test
