#include "gui/CWndOb.h"

#include "gui/ContextMenuBuilder.h"
#include "gui/OwnerDrawn.h"
#include "gui/VisualIterators.h"
#include "platform/sys/UserGesture.h"
#include "platform/win/CDC.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr int kToolTipWidth = 128;
// The text of the last tool-tip answer.
CString gToolTipText;

// The shared tile and the number of window-backed nodes that hold it.
int gTileUsers = 0;
CBitmap* gTile = nullptr;

void acquireTile()
{
    if (gTileUsers++ > 0) return;
    auto* tile = new CBitmap();
    // A tile that cannot be made leaves painting without a target: nothing visible is drawn.
    tile->CreateBitmap(ks::gui::kTileSize, ks::gui::kTileSize, 1, 32);
    gTile = tile;
}

void releaseTile()
{
    if (--gTileUsers > 0) return;
    delete gTile;
    gTile = nullptr;
}
} // namespace

const CBitmap* ks::gui::tileBitmap()
{
    return gTile && !gTile->IsNull() ? gTile : nullptr;
}

BitmapPixels ks::gui::GetTilePixels()
{
    const CBitmap* tile = tileBitmap();
    return tile ? tile->GetPixels() : BitmapPixels();
}

CWndOb::CWndOb()
{
    acquireTile();
}

CWndOb::~CWndOb()
{
    releaseTile();
}

CWnd* CWndOb::GetWnd()
{
    return dynamic_cast<CWnd*>(this);
}

CWnd* CWndOb::window()
{
    CWnd* w = GetWnd();
    return w && w->GetSafeHwnd() ? w : nullptr;
}

CPoint CWndOb::GetScrollOffset()
{
    return CPoint();
}

CPoint CWndOb::GetScrollPosition()
{
    return CPoint();
}

CPoint CWndOb::LocalToScreen(int x, int y)
{
    CWnd* w = window();
    if (!w) return CPoint(x, y);
    // The client corner: routed points are client points, and a framed window's corner is not its
    // client's.
    CPoint corner;
    w->ClientToScreen(&corner);
    const CPoint scroll = GetScrollOffset();
    return CPoint(x + corner.x - scroll.x, y + corner.y - scroll.y);
}

void CWndOb::SetCapture()
{
    if (CWnd* w = window()) w->SetCapture();
    tree().capture = this;
}

void CWndOb::Invalidate(bool erase)
{
    if (CWnd* w = window()) w->Invalidate(erase);
}

void CWndOb::OnBroughtToFront()
{
    if (CWnd* w = window()) w->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CWndOb::OnSentToBack()
{
    if (CWnd* w = window())
        w->SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CWndOb::SetFocus()
{
    CVisualOb::SetFocus();
    if (CWnd* w = window()) w->SetFocus();
}

void CWndOb::OnParentMoved(CPoint delta)
{
    CWnd* w = window();
    if (!w) return;
    CRect r;
    w->GetWindowRect(&r);
    if (CWnd* parent = w->GetParent()) parent->ScreenToClient(&r);
    w->SetWindowPos(nullptr, r.left + delta.x, r.top + delta.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWndOb::Close()
{
    CVisualOb::Close();
    if (CWnd* w = window()) w->DestroyWindow();
}

void CWndOb::SetRect(const CRect& r)
{
    CVisualOb::SetRect(r);
    CWnd* w = window();
    if (!w) return;
    CRect place = r;
    if (CVisualOb* parent = GetParent())
        if (CWndOb* host = GetParentWndOb())
        {
            place -= host->GetScrollOffset();
            place += parent->MapPointTo(host, CPoint());
        }
    w->CalcWindowRect(&place);
    w->SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(),
                    SWP_NOZORDER | SWP_NOACTIVATE);
    if (TestFlags(kRepaintAfterMove)) w->Invalidate(TRUE);
}

CRect CWndOb::GetClientRect()
{
    CRect r(0, 0, rect_.Width(), rect_.Height());
    if (CWnd* w = window()) w->GetClientRect(&r);
    return r;
}

void CWndOb::InvalidateRect(CRect r)
{
    CWnd* w = window();
    if (!TestFlags(kOpen) || !w) return;
    r -= GetScrollOffset();
    w->InvalidateRect(&r, FALSE);
}

// ---- Routing -----------------------------------------------------------------------------------

void CWndOb::RouteLButtonDown(UINT flags, int x, int y)
{
    bool hit = false;
    CVisualOb* target = HitTestDeep(x, y, hit);
    if (!target) return;
    const CPoint p = MapPointTo(target, CPoint(x, y));
    target->OnLButtonDown(flags, p.x, p.y);
}

CVisualOb* CWndOb::captureOrHit(int x, int y)
{
    bool hit = false;
    CVisualOb* capture = GetCaptureObject();
    return capture ? capture : HitTestDeep(x, y, hit);
}

void CWndOb::RouteMouseMove(UINT flags, int x, int y)
{
    CVisualOb* target = captureOrHit(x, y);
    if (!target) return;
    const CPoint scroll = GetScrollOffset();
    const CPoint p = MapPointTo(target, CPoint(x + scroll.x, y + scroll.y));
    target->OnMouseMove(flags, p.x, p.y);
}

void CWndOb::RouteLButtonUp(UINT flags, int x, int y)
{
    CVisualOb* target = captureOrHit(x, y);
    if (!target) return;
    const CPoint p = MapPointTo(target, CPoint(x, y));
    target->OnLButtonUp(flags, p.x, p.y);
}

void CWndOb::RouteCaptureLost()
{
    if (CVisualOb* capture = GetCaptureObject()) capture->OnLButtonUp(0, 0, 0);
}

namespace
{
/// The node of `node`'s tree that is `target`, not looking into the windows of their own below `window`;
/// null when there is none.
CVisualOb* findInWindow(CVisualOb* node, const void* target, const CWndOb* window)
{
    if (node == target) return node;
    if (node != window && dynamic_cast<CWndOb*>(node)) return nullptr;
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (CVisualOb* found = findInWindow(it->CurrentItem(), target, window)) return found;
    return nullptr;
}
} // namespace

bool CWndOb::RouteWheel(UINT flags, int delta, int x, int y)
{
    bool hit = false;
    const CPoint scroll = GetScrollOffset();
    const CPoint content(x + scroll.x, y + scroll.y);
    CVisualOb* under = HitTestDeep(x, y, hit);
    // A node in a window of its own below this one is that window's: it had the wheel first (a scrolling
    // window passes on what it scrolled, and a control scrolled under the pointer must not turn).
    for (CVisualOb* v = under; v && v != this; v = v->GetParent())
        if (dynamic_cast<CWndOb*>(v)) under = nullptr;
    for (CVisualOb* target = under; target && target != this; target = target->GetParent())
    {
        const CPoint p = MapPointTo(target, content);
        if (target->OnWheel(flags, delta, p.x, p.y)) return true;
    }
    // Over no control that takes it, the wheel keeps turning the control of this window it began turning,
    // though the pointer has slipped off it.
    const void* run = ks::UserGesture::runTarget();
    CVisualOb* kept = run && run != this ? findInWindow(this, run, this) : nullptr;
    if (!kept || dynamic_cast<CWndOb*>(kept)) return false;
    const CPoint p = MapPointTo(kept, content);
    return kept->OnWheel(flags, delta, p.x, p.y);
}

void CWndOb::RouteKeyDown(UINT key, UINT repeat, UINT flags)
{
    CVisualOb* focus = GetFocusObject();
    (focus ? focus : this)->OnKeyDown(key, repeat, flags);
}

void CWndOb::RouteKeyUp(UINT key, UINT repeat, UINT flags)
{
    CVisualOb* focus = GetFocusObject();
    (focus ? focus : this)->OnKeyUp(key, repeat, flags);
}

void CWndOb::RouteContextMenu(CWnd*, int screenX, int screenY, int clientX, int clientY)
{
    bool hit = false;
    CVisualOb* target = HitTestDeep(clientX, clientY, hit);
    if (!target) return;
    CVisualOb* const under = target;
    SetMenuTarget(target);
    target->RequestFocus();
    while (target->TestFlags(kMenuFromParent) && target->GetParent())
        target = target->GetParent();
    SetMenuTarget(target);
    ContextMenuBuilder& builder = GetContextMenuBuilder();
    builder.Reset();
    // A self-drawn node leaves the menu to its parent, but its owner's own entries (the envelope's
    // segment commands, a SoundFont panel's unloading) come first, aimed at the node itself.
    if (auto* host = dynamic_cast<OwnerDrawnLink*>(under); host && host->GetDrawingOwner())
    {
        const CPoint own = MapPointTo(under, CPoint(clientX, clientY));
        host->GetDrawingOwner()->AddContextMenuItems(under, builder, own.x, own.y);
    }
    const CPoint p = MapPointTo(target, CPoint(clientX, clientY));
    target->AddContextMenuItems(builder, p.x, p.y);
    builder.BuildAndTrack(screenX, screenY, GetHostWnd());
}

void CWndOb::RouteContextMenuRequest(CPoint screenPoint)
{
    CWnd* w = window();
    if (!w || GetCaptureObject()) return;
    CPoint client = screenPoint;
    w->ScreenToClient(&client);
    SetMousePoint(client);
    RouteContextMenu(w, screenPoint.x, screenPoint.y, client.x, client.y);
}

INT_PTR CWndOb::HitTestToolTip(int x, int y, TOOLINFO* info)
{
    bool hit = false;
    CVisualOb* node = HitTestDeep(x, y, hit);
    if (!node || !node->TestFlags(kHasToolTip)) return -1;
    const CRect place(node->MapPointTo(this, CPoint()), node->GetRect().Size());
    if (!place.PtInRect(CPoint(x, y))) return -1;
    if (info)
    {
        info->uFlags |= TTF_NOTBUTTON | TTF_DI_SETITEM;
        info->uId = UINT_PTR(-2);
        info->lpszText = LPSTR_TEXTCALLBACK;
        auto* windowed = dynamic_cast<CWndOb*>(node);
        if (CWnd* own = windowed ? windowed->window() : nullptr)
        {
            info->hwnd = own;
            info->rect = CRect(CPoint(), node->GetRect().Size());
        }
        else
        {
            info->hwnd = GetWnd();
            info->rect = place;
        }
    }
    return INT_PTR(node);
}

void CWndOb::RelayToolTipMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* w = window();
    if (!w) return;
    MSG msg;
    msg.hwnd = w;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = timeGetTime();
    ::GetCursorPos(&msg.pt);
    w->FilterToolTipMessage(&msg);
}

bool CWndOb::AnswerToolTipText(NMTTDISPINFO* info)
{
    CWnd* w = window();
    if (!w || !info) return false;
    CPoint p;
    ::GetCursorPos(&p);
    w->ScreenToClient(&p);
    CRect client;
    w->GetClientRect(&client);
    if (!client.PtInRect(p)) return false;
    info->lpszText = nullptr;
    info->szText[0] = 0;
    bool hit = false;
    CVisualOb* node = HitTestDeep(p.x, p.y, hit);
    if (!node || !node->TestFlags(kHasToolTip)) return true;
    gToolTipText = node->GetHint();
    // Set on every answer: a tool-tip control made after another was destroyed may sit at its address.
    if (CWnd* tip = info->hdr.hwndFrom) tip->SendMessage(TTM_SETMAXTIPWIDTH, 0, kToolTipWidth);
    info->lpszText = gToolTipText.str().data();
    return true;
}

// ---- Painting through the tile -----------------------------------------------------------------

void CVisualOb::PaintOffscreen(CDC& dc)
{
    // Every surface here is 32-bit: the halftone palette of low-colour displays is never needed.
    CRect box;
    dc.GetClipBox(&box);
    if (box.IsRectEmpty()) return;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    if (const CBitmap* tile = ks::gui::tileBitmap()) memory.SelectObject(*tile);
    constexpr int kTile = ks::gui::kTileSize;
    // A grid aligned to 4 pixels, so that the tiles of repeated paints fall on the same places.
    for (int y = box.top & ~3; y < box.bottom; y += kTile)
        for (int x = box.left & ~3; x < box.right; x += kTile)
        {
            const CPoint old = memory.OffsetViewportOrg(-x, -y);
            const int w = std::min(box.right - x, kTile), h = std::min(box.bottom - y, kTile);
            memory.SelectClipRgn(nullptr);
            memory.IntersectClipRect(std::max(x, int(box.left)), std::max(y, int(box.top)), x + w, y + h);
            PaintChildren(memory);
            dc.BitBlt(x, y, w, h, &memory, x, y, SRCCOPY);
            memory.SetViewportOrg(old.x, old.y);
        }
}

void FillTileWithWindowColour(CDC& dc)
{
    const uint32_t colour = ks::win::colorRefToPixel(GetSysColor(COLOR_WINDOW));
    const DCPixels view = dc.GetPixelView();
    if (!view.pixels) return;
    CRect area = view.clip + view.origin;
    area &= CRect(0, 0, view.width, view.height);
    for (int row = area.top; row < area.bottom; ++row)
        std::fill_n(view.pixels + size_t(row) * size_t(view.stride) + size_t(area.left), size_t(area.Width()),
                    colour);
    dc.PixelsChanged();
}
