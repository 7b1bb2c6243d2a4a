/*
 * Ties a child window to the tree of visuals drawn in it. CreatePanelWindow makes the window in
 * the host window, which must be set before, lays out the root child and opens the tree; from then
 * on WindowProc turns messages into calls on the tree, until ClosePanel closes it and releases its
 * children. In WindowProc a return ends a message here, while a break also hands it to
 * CWnd::WindowProc.
 */
#include "shell/CKestruneViewVST.h"

#include "platform/win/WindowDC.h"

CKestruneViewVST::CKestruneViewVST()
{
    SetViewMode(kPanelViewMode);
    SetFlags(kNoScrollWindow, true);
}

CKestruneViewVST::~CKestruneViewVST()
{
    ClosePanel();
    DestroyWindow();
}

void CKestruneViewVST::ClosePanel()
{
    CKestruneViewBase::Close();
    ReleaseChildren();
}

bool CKestruneViewVST::CreatePanelWindow()
{
    const CRect r = GetRect();
    const LPCTSTR windowClass = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), nullptr);
    // An existing window is kept, so a second call only lays out, opens and shows again. A new one
    // starts at 0, 0 of the host window and takes just the size of the view's rectangle.
    if (!GetSafeHwnd() && !Create(windowClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                  CRect(0, 0, r.Width(), r.Height()), host_, 0))
        return false;
    EnableToolTips(TRUE);
    if (CVisualOb* child = GetRootChild())
    {
        // Measured first, so the child knows the space on offer before it is placed.
        child->Measure(r.Width(), r.Height());
        child->SetRect(r);
    }
    CVisualOb::Open();
    ShowWindow(SW_SHOWNORMAL);
    return true;
}

void CKestruneViewVST::SetRect(const CRect& r)
{
    if (CVisualOb* child = GetRootChild()) child->SetRect(r);
    CWndOb::SetRect(r);
}

CSize CKestruneViewVST::GetPreferredSize()
{
    CVisualOb* child = GetRootChild();
    return child ? child->GetPreferredSize() : CKestruneViewBase::GetPreferredSize();
}

INT_PTR CKestruneViewVST::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    // The override has to be const while the hit test is not, hence the cast.
    return const_cast<CKestruneViewVST*>(this)->HitTestToolTip(point.x, point.y, info);
}

LRESULT CKestruneViewVST::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    RelayToolTipMessage(message, wParam, lParam);
    // Taken as signed words, so a drag past the left or top edge gives negative positions: 0xFFFB
    // is -5, not 65531.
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
        RouteContextMenuRequest(CPoint(x, y));
        return 0;
    case WM_COMMAND:
        // Commands that are not the view's own leave the switch and reach the base class.
        if (!IsViewCommand(LOWORD(wParam))) break;
        ViewCommand(LOWORD(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        RouteLButtonDown(UINT(wParam), x, y);
        return 0;
    case WM_LBUTTONUP:
        RouteLButtonUp(UINT(wParam), x, y);
        // Unlike the press, the release also goes on to the base class.
        break;
    case WM_MOUSEMOVE:
        RouteMouseMove(UINT(wParam), x, y);
        return 0;
    case WM_CAPTURECHANGED:
        // The mouse went from this window without a release here: the drag it held ends.
        RouteCaptureLost();
        break;
    case WM_MOUSEWHEEL:
    {
        // At a screen point. A knob under it turns; else the wheel goes on to the windows around.
        CPoint client(x, y);
        ScreenToClient(&client);
        if (RouteWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), client.x, client.y))
            return 0;
        break;
    }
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
            if (AnswerToolTipText(info)) return 0;
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
