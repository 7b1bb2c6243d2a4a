/*
 * Connects an owner that draws itself to the visuals standing for it, which are either child
 * windows or windowless objects. CreateVisual builds a host, hands it to the parent and attaches
 * it to the owner's notifier; from then on the host passes paint, mouse, key and menu events to
 * the owner, in most cases before its own base class acts. Owner and hosts point at each other
 * through hosts_ and owner_, and whichever side goes first clears the other's pointer. Each
 * callback therefore checks for a null owner.
 */
#include "gui/OwnerDrawn.h"

#include "platform/win/WindowDC.h"

#include <algorithm>

// ---- hasOwnerDrawn -------------------------------------------------------------------------------

hasOwnerDrawn::~hasOwnerDrawn()
{
    // ForgetOwner only clears the host's pointer. LeaveOwner would erase from hosts_ while this
    // loop is walking it.
    for (OwnerDrawnLink* host : hosts_)
        host->ForgetOwner();
}

std::vector<CVisualOb*> hasOwnerDrawn::Hosts() const
{
    // The result is a copy, so a host that goes away while the caller loops does not disturb the
    // loop. The cast is dynamic because OwnerDrawnLink is not itself a CVisualOb; the two meet
    // only in the concrete host.
    std::vector<CVisualOb*> hosts;
    for (OwnerDrawnLink* host : hosts_)
        if (auto* visual = dynamic_cast<CVisualOb*>(host)) hosts.push_back(visual);
    return hosts;
}

const void* hasOwnerDrawn::ReservedEntry()
{
    // Only the address matters: it is the same for every owner and at every call.
    static const char tag = 0;
    return &tag;
}

CVisualOb* hasOwnerDrawn::CreateVisual(CVisualOb* parent, void*)
{
    if (!parent) return nullptr;
    CVisualOb* host = nullptr;
    if (useWindow_)
        host = new CMyOwnerDrawn(this);
    else
        host = new CMyOwnerDrawn2(this);
    host->SetFlags(CMyOwnerDrawn::kHostFlags, true);
    if (parent->TestFlags(CVisualOb::kKeepWidth | CVisualOb::kKeepHeight))
        host->SetFlags(CVisualOb::kKeepWidth | CVisualOb::kKeepHeight, true);
    parent->AddOwnedChild(host);
    host->SetFlags(CVisualOb::kRepaintAfterMove, true);
    // A host without a notifier gets neither the redraw code nor the destroying code from its
    // owner; the owner's destructor still cuts the link.
    if (notifier_) notifier_->Attach(host);
    // Comes last, so that the owner sees a host that already has its parent, flags and notifier.
    OnVisualCreated(host);
    return host;
}

// ---- OwnerDrawnLink ------------------------------------------------------------------------------

OwnerDrawnLink::OwnerDrawnLink(hasOwnerDrawn* owner) : owner_(owner)
{
    if (owner_) owner_->hosts_.push_back(this);
}

OwnerDrawnLink::~OwnerDrawnLink()
{
    // For CMyOwnerDrawn2 the link is cut here, before the CPaintObject base is destroyed, since
    // bases go in reverse order. For CMyOwnerDrawn its own destructor has already done it and this
    // call changes nothing.
    LeaveOwner();
}

void OwnerDrawnLink::LeaveOwner()
{
    if (owner_) std::erase(owner_->hosts_, this);
    owner_ = nullptr;
}

CSize OwnerDrawnLink::ownerSize(int maxWidth, int maxHeight) const
{
    // With a preferred size of 100 x 100, limits of 80 x 0 give 80 x 1. A host whose owner has
    // gone measures at most 1 x 1.
    const CSize preferred = owner_ ? owner_->GetPreferredSize() : CSize(1, 1);
    return CSize(std::max<LONG>(1, std::min<LONG>(maxWidth, preferred.cx)),
                 std::max<LONG>(1, std::min<LONG>(maxHeight, preferred.cy)));
}

bool OwnerDrawnLink::handleOwnerNotify(CVisualOb& host, Notifier* notifier, int32_t code,
                                       void (*redraw)(CVisualOb&))
{
    // The redraw code is honoured from whichever notifier sends it; the destroying code below
    // counts only when it comes from the owner's own.
    if (code == hasOwnerDrawn::kRedrawHosts)
    {
        redraw(host);
        return true;
    }
    if (code != Notifier::kDestroying || !owner_ || notifier != owner_->GetOwnerNotifier()) return false;
    // The owner is forgotten before the host is deleted, so that neither Close nor the destructor
    // can call it. The host is also detached first, so the notifier keeps no pointer to it.
    // Without a parent the host lives on, ownerless.
    std::erase(owner_->hosts_, this);
    owner_ = nullptr;
    notifier->Detach(&host);
    // Deletes the host: nothing may touch it afterwards.
    if (CVisualOb* parent = host.GetParent()) parent->DeleteChild(&host);
    return true;
}

// ---- CMyOwnerDrawn -------------------------------------------------------------------------------

CMyOwnerDrawn::CMyOwnerDrawn(hasOwnerDrawn* owner) : OwnerDrawnLink(owner) {}

CMyOwnerDrawn::~CMyOwnerDrawn()
{
    // The window's handlers call the owner: it goes while this object is still whole (and the owner
    // forgets this host, which may be one of several).
    LeaveOwner();
    DestroyWindow();
}

void CMyOwnerDrawn::Open()
{
    // An existing window is kept when the node opens again. With no window-backed ancestor the
    // node still opens, only without a window.
    if (!GetSafeHwnd())
        if (CWndOb* host = GetParentWndOb(); host && host->GetWnd())
        {
            const LPCTSTR windowClass =
                AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), GetStockObject(BLACK_BRUSH));
            Create(windowClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, GetRectInHostWindow(),
                   host->GetWnd(), kControlId);
        }
    CVisualOb::Open();
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnOpen(this);
}

void CMyOwnerDrawn::Close()
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnClose(this);
    CWndOb::Close();
}

void CMyOwnerDrawn::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    auto repaint = [](CVisualOb& host)
    {
        auto& self = static_cast<CMyOwnerDrawn&>(host);
        // Qualified because the visual side has an Invalidate of its own; this one marks the whole
        // client area for repainting and has the background erased.
        if (self.GetSafeHwnd()) self.CWnd::Invalidate(TRUE);
    };
    // A true answer may mean that this object has been deleted, so nothing here may use a member
    // after the call.
    if (!handleOwnerNotify(*this, notifier, code, repaint)) CWndOb::OnNotify(notifier, code, data);
}

CSize CMyOwnerDrawn::Measure(int maxWidth, int maxHeight)
{
    measured_ = ownerSize(maxWidth, maxHeight);
    return measured_;
}

void CMyOwnerDrawn::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnKeyDown(this, key, repeat, flags);
    CVisualOb::OnKeyDown(key, repeat, flags);
}

void CMyOwnerDrawn::OnKeyUp(UINT key, UINT repeat, UINT flags)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnKeyUp(this, key, repeat, flags);
    CVisualOb::OnKeyUp(key, repeat, flags);
}

void CMyOwnerDrawn::OnContextMenuCommand(int id, int x, int y)
{
    hasOwnerDrawn* owner = GetDrawingOwner();
    if (!owner || !owner->OnMenuCommand(this, id)) CWndOb::OnContextMenuCommand(id, x, y);
}

LRESULT CMyOwnerDrawn::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The macros keep the sign, which matters when a captured pointer leaves the window: a low
    // word of 0xFFFB is x = -5, not 65531.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT flags = UINT(wParam);
    hasOwnerDrawn* owner = GetDrawingOwner();
    switch (message)
    {
    case WM_PAINT:
    {
        // Constructed even without an owner, because it validates the update region; otherwise
        // Windows would go on sending WM_PAINT.
        CPaintDC dc(this);
        if (owner) owner->OnPaint(this, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        lastMouse_ = CPoint(x, y);
        if (owner) owner->OnLButtonDown(this, flags, x, y);
        CVisualOb::OnLButtonDown(flags, x, y);
        return 0;
    case WM_LBUTTONUP:
        if (owner) owner->OnLButtonUp(this, flags, x, y);
        CVisualOb::OnLButtonUp(flags, x, y);
        return 0;
    case WM_MOUSEMOVE:
        lastMouse_ = CPoint(x, y);
        if (owner) owner->OnMouseMove(this, flags, x, y);
        return 0;
    case WM_CAPTURECHANGED:
        // The release went elsewhere (the window hidden, another window's grab): no later move drags on.
        if (GetCaptureObject() == this)
        {
            // This message carries no pointer position, so the last one seen is used: a drag last
            // seen at (40, 12) is released there, with no key or button flags.
            if (owner) owner->OnLButtonUp(this, 0, lastMouse_.x, lastMouse_.y);
            CVisualOb::OnLButtonUp(0, lastMouse_.x, lastMouse_.y);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    {
        // The low word is the repeat count and the high word holds the key flags: 0x01480001 gives
        // a repeat of 1 and flags of 0x148.
        const UINT repeat = LOWORD(uint64_t(lParam)), keyFlags = HIWORD(uint64_t(lParam));
        if (message == WM_KEYDOWN)
            OnKeyDown(UINT(wParam), repeat, keyFlags);
        else
            OnKeyUp(UINT(wParam), repeat, keyFlags);
        return DefWindowProc(message, wParam, lParam);
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

// ---- CMyOwnerDrawn2 ------------------------------------------------------------------------------

CMyOwnerDrawn2::CMyOwnerDrawn2(hasOwnerDrawn* owner) : OwnerDrawnLink(owner) {}

void CMyOwnerDrawn2::Open()
{
    CPaintObject::Open();
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnOpen(this);
}

void CMyOwnerDrawn2::Close()
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnClose(this);
    CPaintObject::Close();
}

void CMyOwnerDrawn2::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    // Captures nothing, as it must to convert to the plain function pointer handleOwnerNotify
    // takes.
    auto redraw = [](CVisualOb& host) { host.Invalidate(); };
    if (!handleOwnerNotify(*this, notifier, code, redraw)) CPaintObject::OnNotify(notifier, code, data);
}

CSize CMyOwnerDrawn2::Measure(int maxWidth, int maxHeight)
{
    measured_ = ownerSize(maxWidth, maxHeight);
    return measured_;
}

void CMyOwnerDrawn2::OnPaint(CDC& dc)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnPaint(this, dc);
}

void CMyOwnerDrawn2::DoLButtonDown(UINT flags, int x, int y)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnLButtonDown(this, flags, x, y);
    CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyOwnerDrawn2::DoLButtonUp(UINT flags, int x, int y)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnLButtonUp(this, flags, x, y);
    CPaintObject::DoLButtonUp(flags, x, y);
}

void CMyOwnerDrawn2::DoMouseMove(UINT flags, int x, int y)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnMouseMove(this, flags, x, y);
}

void CMyOwnerDrawn2::DoKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnKeyDown(this, key, repeat, flags);
    CPaintObject::DoKeyDown(key, repeat, flags);
}

void CMyOwnerDrawn2::DoKeyUp(UINT key, UINT repeat, UINT flags)
{
    if (hasOwnerDrawn* owner = GetDrawingOwner()) owner->OnKeyUp(this, key, repeat, flags);
    CPaintObject::DoKeyUp(key, repeat, flags);
}

void CMyOwnerDrawn2::OnContextMenuCommand(int id, int x, int y)
{
    hasOwnerDrawn* owner = GetDrawingOwner();
    // The base class gets the command both when there is no owner and when the owner declines it.
    if (!owner || !owner->OnMenuCommand(this, id)) CPaintObject::OnContextMenuCommand(id, x, y);
}
