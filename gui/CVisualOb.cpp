/*
 * Implements the node from which the tree of visual objects is built: links and layer order,
 * coordinates, focus, capture, tabbing, menus and painting. Children are reached through the
 * iterator that CreateChildIterator returns, so a container decides how it stores them. Focus,
 * capture, keyboard grabber, menu target and mouse data belong to the whole tree and live in a
 * TreeState at the root. Questions a node cannot answer climb to its parent, while opening,
 * closing and painting go down. Nodes leave through RemoveChild or DeleteChild, which also clear
 * the shared pointers into the departing subtree.
 */
#include "gui/CVisualOb.h"

#include "document/CUG.h"
#include "document/EnumList.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CWndOb.h"
#include "gui/ContextMenuBuilder.h"
#include "platform/afx/Number.h"
#include "platform/sys/UserGesture.h"
#include "platform/win/CDC.h"
#include "platform/win/CMenu.h"

#include <algorithm>
#include <vector>

using ks::gui::TreeState;

namespace
{
using Iter = std::unique_ptr<it_visual_ob>;

/// True when `node` is `top` or lies below it.
bool isInSubtree(const CVisualOb* node, const CVisualOb* top)
{
    // A null node ends the loop at once and gives false, so callers may pass unset focus or
    // capture pointers.
    for (; node; node = node->GetParent())
        if (node == top) return true;
    return false;
}

/// Calls `f` with each child, front to back.
template <class F> void eachChild(CVisualOb& node, F f)
{
    // The iterator stays live while f runs, so f must not add, remove or reorder children of this
    // node.
    Iter it(node.CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        f(it->CurrentItem());
}

/// v rounded down to a multiple of g (towards minus infinity).
int snapDown(int v, int g)
{
    // Integer division truncates towards zero, so negative values are shifted first: with g = 8,
    // -1 becomes -8 and divides to -1, giving -8, while 13 gives 8. g must be at least 1.
    if (v < 0) v += 1 - g;
    return (v / g) * g;
}
} // namespace

CVisualOb::CVisualOb(CUG* docObject) : docObject_(docObject) {}

CVisualOb::~CVisualOb()
{
    if (parent_) parent_->RemoveChild(this);
    // A parent that could not unlink us (it is being destroyed itself) still leads to the tree.
    forgetSubtree(this);
    ks::gui::forgetMenuEntriesOf(this);
}

// ---- Tree state --------------------------------------------------------------------------------

CVisualOb* CVisualOb::GetRoot()
{
    CVisualOb* node = this;
    while (node->parent_)
        node = node->parent_;
    return node;
}

TreeState* CVisualOb::findTree()
{
    // Gives null when no state was ever needed, unlike tree(), which creates it.
    return GetRoot()->tree_.get();
}

TreeState& CVisualOb::tree()
{
    CVisualOb* root = GetRoot();
    // The reference returned is good as long as this root stays the root: AddChild drops the state
    // of a node that gets a parent.
    if (!root->tree_) root->tree_ = std::make_unique<TreeState>();
    return *root->tree_;
}

CVisualOb* CVisualOb::GetFocusObject()
{
    return tree().focus;
}

CVisualOb* CVisualOb::GetCaptureObject()
{
    return tree().capture;
}

CVisualOb* CVisualOb::GetKeyboardGrabber()
{
    return tree().keyboardGrabber;
}

void CVisualOb::SetKeyboardGrabber(CVisualOb* grabber)
{
    tree().keyboardGrabber = grabber;
}

CVisualOb* CVisualOb::GetMenuTarget()
{
    return tree().menuTarget;
}

void CVisualOb::SetMenuTarget(CVisualOb* target)
{
    tree().menuTarget = target;
}

CPoint CVisualOb::GetMousePoint()
{
    return tree().mousePoint;
}

void CVisualOb::SetMousePoint(CPoint point)
{
    tree().mousePoint = point;
}

// ---- Notifications -----------------------------------------------------------------------------

void CVisualOb::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    switch (code)
    {
    case Notifier::kDestroying:
    {
        notifier->Detach(this);
        if (docObject_ && notifier == static_cast<Notifier*>(docObject_))
        {
            // Cleared before the deletion, so that nothing run by DeleteChild reaches the dying
            // object through this node. A node without a parent lives on with no document object.
            docObject_ = nullptr;
            // Deletes this node: nothing may touch it afterwards.
            if (parent_) parent_->DeleteChild(this);
        }
        return;
    }
    case 9:
        // SetSelected informs the document object in turn; its early return on an unchanged state
        // stops the same notification from going round again.
        SetSelected(data != 0);
        return;
    case 51:
    case 55:
    {
        // Collected back to front first, so that moving them keeps their order among themselves.
        const auto* shown = reinterpret_cast<const CDocOb*>(data);
        std::vector<CVisualOb*> matching;
        Iter it(CreateChildIterator());
        for (it->Last(); !it->IsDone(); it->Prev())
        {
            CVisualOb* child = it->CurrentItem();
            // Closed children stay where they are. Both sides are compared as CDocOb pointers
            // because the data was read as one.
            if (child->TestFlags(kOpen) && child->GetDocObject() &&
                static_cast<const CDocOb*>(child->GetDocObject()) == shown)
                matching.push_back(child);
        }
        for (CVisualOb* child : matching)
            code == 51 ? child->BringToFront() : child->SendToBack();
        return;
    }
    default:
        return;
    }
}

// ---- Simple answers ----------------------------------------------------------------------------

CPoint CVisualOb::GetScrollOffset()
{
    return CPoint();
}

CString CVisualOb::GetHint()
{
    // Climbs as long as each node met has the flag; the first without it answers with the empty
    // string here.
    return TestFlags(kHintFromParent) && parent_ ? parent_->GetHint() : CString();
}

int CVisualOb::GetGridSize()
{
    return 1;
}

SkinInfo* CVisualOb::GetSkin()
{
    return parent_ ? parent_->GetSkin() : nullptr;
}

it_visual_ob* CVisualOb::CreateChildIterator()
{
    // Containers override this to show their children to the walks in this class. The caller owns
    // the returned iterator; here it has nothing to visit.
    return new it_visual_ob_list_empty();
}

CWnd* CVisualOb::GetHostWnd()
{
    return parent_ ? parent_->GetHostWnd() : nullptr;
}

bool CVisualOb::CanTakeFocus()
{
    return TestFlags(kCanTakeFocus);
}

bool CVisualOb::IsInteractive()
{
    return false;
}

int CVisualOb::GetViewMode()
{
    return parent_ ? parent_->GetViewMode() : 0;
}

CUG* CVisualOb::GetDocObject()
{
    return docObject_;
}

void CVisualOb::SetDocObject(CUG* docObject)
{
    // Stores the pointer and does not attach this node as a listener; whoever wants notifications
    // has to attach it separately.
    docObject_ = docObject;
}

bool CVisualOb::IsSelected()
{
    return TestFlags(kSelected);
}

CRect CVisualOb::GetRect()
{
    return rect_;
}

int CVisualOb::GetLayer()
{
    return kDefaultLayer;
}

bool CVisualOb::HitTest(CPoint point)
{
    return GetClientRect().PtInRect(point);
}

void CVisualOb::InvalidateRect(CRect) {}

CSize CVisualOb::GetPreferredSize()
{
    return CSize(10, 10);
}

CSize CVisualOb::GetMeasuredSize()
{
    return measured_;
}

void CVisualOb::SetFlags(uint32_t bits, bool on)
{
    flags_ = on ? (flags_ | bits) : (flags_ & ~bits);
}

CKestruneDocBase* CVisualOb::GetDocument()
{
    // The nearest node with a document object decides, starting with this one; nodes further up
    // are not asked even if that object yields null.
    for (CVisualOb* node = this; node; node = node->parent_)
        if (node->docObject_) return node->docObject_->GetDocument();
    return nullptr;
}

int32_t CVisualOb::GetDocObjectHandle()
{
    return docObject_ ? docObject_->GetHandle() : -1;
}

CWndOb* CVisualOb::GetParentWndOb()
{
    // Starts at the parent, so a CWndOb asking for its window gets the enclosing one, not itself.
    for (CVisualOb* node = parent_; node; node = node->parent_)
        if (auto* window = dynamic_cast<CWndOb*>(node)) return window;
    return nullptr;
}

CKestruneViewBase* CVisualOb::GetView()
{
    return dynamic_cast<CKestruneViewBase*>(GetRoot());
}

// ---- Keys --------------------------------------------------------------------------------------

void CVisualOb::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    CVisualOb* grabber = tree().keyboardGrabber;
    // The test against this is what ends the forwarding: a grabber that runs this same handler
    // would otherwise call itself forever.
    if (grabber && grabber != this) grabber->OnKeyDown(key, repeat, flags);
}

void CVisualOb::OnKeyUp(UINT key, UINT repeat, UINT flags)
{
    CVisualOb* grabber = tree().keyboardGrabber;
    if (grabber && grabber != this) grabber->OnKeyUp(key, repeat, flags);
}

void CVisualOb::OnChar(UINT, UINT, UINT) {}

// ---- Coordinates -------------------------------------------------------------------------------

CPoint CVisualOb::LocalToScreen(int x, int y)
{
    const CPoint scroll = GetScrollOffset();
    // Converts from this node's scrolled content to the parent's content, then climbs. With the
    // node at (10, 20) and scrolled by (0, 5), the point (3, 4) becomes (13, 19).
    const CPoint p(x + rect_.left - scroll.x, y + rect_.top - scroll.y);
    return parent_ ? parent_->LocalToScreen(p.x, p.y) : p;
}

CPoint CVisualOb::MapPointTo(CVisualOb* other, CPoint point)
{
    // Both origins are brought to common coordinates and their difference is added, so the two
    // nodes need to share a tree. Origins (110, 40) and (100, 30) turn (5, 5) into (15, 15). other
    // must not be null.
    const CPoint from = LocalToScreen(0, 0), to = other->LocalToScreen(0, 0);
    return CPoint(point.x + from.x - to.x, point.y + from.y - to.y);
}

CRect CVisualOb::GetRectInHostWindow()
{
    CRect r = rect_;
    CWndOb* host = GetParentWndOb();
    if (!host || !parent_) return r;
    // rect_ is in the parent's coordinates, so it is the parent's origin that is mapped to the
    // host; the host's scrolling is then taken off. Without a host the rectangle stays relative to
    // the parent.
    r += parent_->MapPointTo(host, CPoint());
    r -= host->GetScrollOffset();
    return r;
}

// ---- Capture and focus -------------------------------------------------------------------------

void CVisualOb::SetCapture()
{
    // Ancestors go first because each one writes itself as the capture on the way; the last write
    // then belongs to the node that asked.
    if (parent_) parent_->SetCapture();
    tree().capture = this;
}

void CVisualOb::ReleaseCapture()
{
    // Cleared before the window lets go, since Windows sends WM_CAPTURECHANGED during the release
    // and its handler should find no capture left.
    tree().capture = nullptr;
    releaseWindowCapture();
}

void CVisualOb::releaseWindowCapture()
{
    // The window capture is process-wide: only a window of this tree may be let go of.
    auto* rootWindow = dynamic_cast<CWndOb*>(GetRoot());
    CWnd* window = rootWindow ? rootWindow->GetWnd() : nullptr;
    CWnd* held = ::GetCapture();
    if (window && held && (held == window || window->IsChild(held))) ::ReleaseCapture();
}

void CVisualOb::OnKillFocus()
{
    tree().focus = nullptr;
}

void CVisualOb::SetFocus()
{
    if (tree().focus == this) return;
    // The old node goes first: its OnKillFocus sets the tree's focus to null, which would wipe out
    // the new focus if the order were reversed.
    if (CVisualOb* old = tree().focus) old->OnKillFocus();
    tree().focus = this;
}

void CVisualOb::RequestFocusFor(CVisualOb* child, bool on)
{
    // Once a child has taken the focus, on turns false, but the call still climbs so that each
    // ancestor hears of it. For a label that cannot take focus inside a panel that can, the
    // panel's parent is the one that focuses the panel.
    if (on && child && child->CanTakeFocus())
    {
        child->SetFocus();
        on = false;
    }
    if (parent_)
        parent_->RequestFocusFor(this, on);
    else if (on)
        SetFocus();
}

void CVisualOb::RequestFocus()
{
    if (parent_) parent_->RequestFocusFor(this, true);
}

void CVisualOb::TabToNext(bool forward)
{
    // Searches among the siblings of one level at a time and moves up when the level has no
    // further stop. A node without a parent does nothing.
    CVisualOb* level = this;
    while (CVisualOb* parent = level->parent_)
    {
        CVisualOb* candidate = nullptr;
        CVisualOb* wrap = nullptr;
        const int from = level->tabIndex_;
        Iter it(parent->CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
        {
            CVisualOb* c = it->CurrentItem();
            const int t = c->tabIndex_;
            if (t < 0) continue;
            // Strict comparisons: among equal indices the front-most child met first wins.
            if (forward)
            {
                // The smallest index above the current one is next, and the smallest of all is
                // kept for wrapping. With indices 0, 2 and 5, going forward from 2 finds 5; from 5
                // there is no candidate and wrap is 0.
                if (t > from && (!candidate || t < candidate->tabIndex_)) candidate = c;
                if (!wrap || t < wrap->tabIndex_) wrap = c;
            }
            else
            {
                if (t < from && (!candidate || t > candidate->tabIndex_)) candidate = c;
                if (!wrap || t > wrap->tabIndex_) wrap = c;
            }
        }
        if (candidate)
        {
            candidate->SetFocus();
            return;
        }
        // A parent that is a tab stop itself hands the search to its own siblings instead of
        // wrapping inside. If this reaches the root, the loop ends and the focus stays where it
        // was.
        if (parent->tabIndex_ >= 0)
        {
            level = parent;
            continue;
        }
        CWndOb* window = level->GetParentWndOb();
        if (wrap)
        {
            // The wrap target may already have the tree's focus while the window lost its own.
            if (wrap == tree().focus && window) window->SetFocus();
            wrap->SetFocus();
        }
        else if (window)
            window->SetFocus();
        return;
    }
}

UINT CVisualOb::HandleTabKeys(UINT character)
{
    // GetKeyState is negative while the key is down, so Shift turns the direction round. A result
    // of 0 tells the caller that the character was used up.
    if (character == VK_TAB)
        TabToNext(GetKeyState(VK_SHIFT) >= 0);
    else if (character == VK_RETURN)
        TabToNext(true);
    else
        return character;
    return 0;
}

// ---- Mouse -------------------------------------------------------------------------------------

CVisualOb* CVisualOb::HitTestDeep(int x, int y, bool& hit)
{
    // Children lie in scrolled content coordinates: x = 5 with a scroll of 100 is content 105, and
    // a child whose left is 90 receives 15.
    const CPoint scroll = GetScrollOffset();
    const CPoint content(x + scroll.x, y + scroll.y);
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        CVisualOb* child = it->CurrentItem();
        const CRect r = child->GetRect();
        // Front children are asked first. One that contains the point but declines it leaves the
        // search to the siblings behind it, and finally to this node.
        if (!r.PtInRect(content)) continue;
        if (CVisualOb* found = child->HitTestDeep(content.x - r.left, content.y - r.top, hit)) return found;
    }
    // The flag hides the node itself but not its children, which were already tried above.
    if (!HitTest(CPoint(x, y)) || TestFlags(kTransparentToMouse)) return nullptr;
    hit = true;
    return this;
}

void CVisualOb::OnLButtonDown(UINT flags, int x, int y)
{
    TreeState& t = tree();
    const DWORD now = timeGetTime();
    // An unsigned difference: no double click before a first press, none across the clock's wrap.
    if (t.hasLastPress && DWORD(now - t.lastPressTime) < ks::gui::kDoubleClickTime)
    {
        OnLButtonDblClk(flags, x, y);
        return;
    }
    // Reached by single presses alone, so a double click does not restart the interval. The time
    // is kept for the tree, not for each node.
    t.hasLastPress = true;
    t.lastPressTime = now;
    if (parent_) parent_->RequestFocusFor(this, true);
}

void CVisualOb::OnLButtonUp(UINT, int, int)
{
    // Released before the parents are told, so they see the drag as ended. OnChildMouseUp then
    // climbs, each ancestor receiving its direct child and not the node that was clicked.
    if (tree().capture == this) ReleaseCapture();
    if (parent_) parent_->OnChildMouseUp(this);
}

void CVisualOb::OnChildMouseUp(CVisualOb*)
{
    if (parent_) parent_->OnChildMouseUp(this);
}

void CVisualOb::OnMouseMove(UINT, int x, int y)
{
    const TreeState& t = tree();
    // Dragging needs the capture. The distance from the tree's stored mouse point goes to the
    // parent, which moves its selected movable children together; the stored point is not advanced
    // here.
    if (t.capture != this) return;
    const CPoint delta(x - t.mousePoint.x, y - t.mousePoint.y);
    if ((delta.x == 0 && delta.y == 0) || !parent_) return;
    parent_->MoveSelectedBy(delta);
}

void CVisualOb::OnLButtonDblClk(UINT, int, int) {}

bool CVisualOb::OnWheel(UINT, int, int, int)
{
    return false;
}

void CVisualOb::TakeRun()
{
    ks::UserGesture::runOn(this);
}

bool CVisualOb::HoldsRun() const
{
    return ks::UserGesture::runsOn(this);
}

// ---- Selection and drag ------------------------------------------------------------------------

void CVisualOb::SetSelected(bool on)
{
    if (IsSelected() == on) return;
    // The flag changes before the document object is told, so a selection notification coming back
    // finds nothing to do.
    SetFlags(kSelected, on);
    if (docObject_) docObject_->SetSelected(on, false);
}

void CVisualOb::MoveSnapped(CPoint delta)
{
    // The grid comes from the parent, and max keeps it at 1 or more because snapDown divides by
    // it.
    const int g = std::max(1, parent_ ? parent_->GetGridSize() : 1);
    const int c = (rect_.left + rect_.right) / 2, t = rect_.top;
    // The horizontal centre and the top edge are snapped, not the left corner. With grid 8, left
    // 6, right 26 and top 8, a delta of (9, 3) takes the centre from 16 to 24 and leaves the top
    // at 8, so the node moves by (8, 0).
    const int dx = snapDown(c + delta.x, g) - c, dy = snapDown(t + delta.y, g) - t;
    if (dx == 0 && dy == 0) return;
    SetRect(rect_ + CPoint(dx, dy));
}

void CVisualOb::MoveSelectedBy(CPoint delta)
{
    eachChild(*this,
              [&](CVisualOb* child)
              {
                  if (child->IsSelected() && child->TestFlags(kMovable)) child->MoveSnapped(delta);
              });
    // The document would be marked modified here; the run-time's document keeps no such mark.
}

void CVisualOb::KeepChildInside(CVisualOb* child)
{
    const CRect c = GetClientRect(), r = child->GetRect();
    // Keeps a strip of 8 units reachable on each side instead of the whole child. In a client area
    // from 0 to 100, a child whose left is 97 gives 97 - 100 + 8 = 5 and moves left by 5, to 92.
    const int dx = std::max(0, c.left - r.right + 8) - std::max(0, r.left - c.right + 8);
    const int dy = std::max(0, c.top - r.bottom + 8) - std::max(0, r.top - c.bottom + 8);
    if (dx != 0 || dy != 0) child->SetRect(r + CPoint(dx, dy));
}

void CVisualOb::KeepSelectedInside()
{
    eachChild(*this,
              [this](CVisualOb* child)
              {
                  if (child->IsSelected()) KeepChildInside(child);
              });
}

void CVisualOb::OnSelectionDropped(CVisualOb*) {}

void CVisualOb::DropSelectionAt(int x, int y)
{
    KeepSelectedInside();
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        CVisualOb* child = it->CurrentItem();
        const CRect r = child->GetRect();
        // Selected children are skipped because they are what is being dropped. The first
        // unselected one under the point, from the front, receives the drop and the search ends.
        if (!child->IsSelected() && child->HitTest(CPoint(x - r.left, y - r.top)))
        {
            child->OnSelectionDropped(this);
            return;
        }
    }
}

// ---- Order -------------------------------------------------------------------------------------

void CVisualOb::BringToFront()
{
    // The parent reorders first, then the subtree is told; a node without a parent still sends the
    // message down.
    if (parent_) parent_->MoveInLayerToFront(this);
    OnBroughtToFront();
}

void CVisualOb::SendToBack()
{
    if (parent_) parent_->MoveInLayerToBack(this);
    OnSentToBack();
}

void CVisualOb::OnBroughtToFront()
{
    eachChild(*this, [](CVisualOb* child) { child->OnBroughtToFront(); });
}

void CVisualOb::OnSentToBack()
{
    eachChild(*this, [](CVisualOb* child) { child->OnSentToBack(); });
}

void CVisualOb::AddChild(CVisualOb* child)
{
    if (!child) return;
    // Children are kept front to back by falling layer, and a new one goes behind those of its own
    // layer. Adding layer 3 to 5, 3, 1 puts it just before the 1. The child must not still be
    // linked to another parent, since that link is not undone here.
    const int layer = child->GetLayer();
    Iter it(CreateChildIterator());
    if (it->IsSingleSlot())
    {
        // A decorator holds one child: the one it held leaves first as RemoveChild has it leave (and
        // goes when it was owned here), so that no node is left pointing at a parent that no longer
        // holds it, out of reach of the deletions and notifications that walk the tree.
        it->First();
        if (CVisualOb* held = it->IsDone() ? nullptr : it->CurrentItem(); held && held != child)
        {
            if (held->TestFlags(kOwned))
                DeleteChild(held);
            else
                RemoveChild(held);
        }
        // The removal above changed the children, so a fresh iterator is taken before adding.
        it.reset(CreateChildIterator());
        it->AddTail(child);
        child->parent_ = this;
        child->tree_.reset();
        return;
    }
    for (it->First(); !it->IsDone(); it->Next())
        if (it->CurrentItem()->GetLayer() < layer) break;
    if (it->IsDone())
        it->AddTail(child);
    else
        it->InsertBefore(child);
    child->parent_ = this;
    // State the child kept while it was a root is dropped; from now on its subtree uses the state
    // of this tree's root.
    child->tree_.reset();
}

void CVisualOb::RemoveChild(CVisualOb* child)
{
    Iter it(CreateChildIterator());
    // A node that is not a child here is left untouched, parent pointer included. Removal does not
    // delete, not even an owned child, and does not clear its owned flag.
    if (!child || !it->Find(child)) return;
    it->RemoveCurrent();
    forgetSubtree(child);
    child->parent_ = nullptr;
}

void CVisualOb::forgetSubtree(const CVisualOb* top)
{
    // Uses findTree so that no state is created just to be cleared.
    TreeState* t = findTree();
    if (!t) return;
    // Noted before the loop below sets the capture pointer to null.
    const bool heldCapture = isInSubtree(t->capture, top);
    for (CVisualOb** p : {&t->focus, &t->capture, &t->keyboardGrabber, &t->menuTarget})
        if (isInSubtree(*p, top)) *p = nullptr;
    // Nobody is left to end that capture: the window lets go of the mouse now.
    if (heldCapture) releaseWindowCapture();
}

void CVisualOb::MoveInLayerToFront(CVisualOb* child)
{
    Iter it(CreateChildIterator());
    if (!child || !it->Find(child)) return;
    // Taken out first, so the search for its new place cannot meet the child itself. It then goes
    // ahead of the first child of the same or a lower layer, thus never in front of a higher one.
    it->RemoveCurrent();
    const int layer = child->GetLayer();
    for (it->First(); !it->IsDone(); it->Next())
        if (it->CurrentItem()->GetLayer() <= layer) break;
    if (it->IsDone())
        it->AddTail(child);
    else
        it->InsertBefore(child);
}

void CVisualOb::MoveInLayerToBack(CVisualOb* child)
{
    Iter it(CreateChildIterator());
    if (!child || !it->Find(child)) return;
    it->RemoveCurrent();
    const int layer = child->GetLayer();
    // Searches from the back for the first child of the same or a higher layer and goes behind it.
    // In 5, 3, 1, a child of layer 3 lands between the 3 and the 1.
    for (it->Last(); !it->IsDone(); it->Prev())
        if (it->CurrentItem()->GetLayer() >= layer) break;
    if (it->IsDone())
        it->AddHead(child);
    else
        it->InsertAfter(child);
}

void CVisualOb::AddOwnedChild(CVisualOb* child)
{
    if (!child) return;
    // Set before the child is linked. The flag makes DeleteOwnedChildren delete the child, and a
    // decorator delete it when another child replaces it.
    child->SetFlags(kOwned, true);
    AddChild(child);
}

void CVisualOb::DeleteChild(CVisualOb* child)
{
    if (!child) return;
    // Closes while the node is still linked, so closing code can reach its parents. Owned
    // descendants go next, then the link and the shared pointers, and last the object. The child
    // must have been made with new.
    child->Close();
    child->DeleteOwnedChildren();
    RemoveChild(child);
    delete child;
}

void CVisualOb::DeleteOwnedChildren()
{
    for (;;)
    {
        // Starts over with a new iterator after each deletion, because deleting one child may
        // change the list the old iterator walks.
        CVisualOb* owned = nullptr;
        Iter it(CreateChildIterator());
        for (it->First(); !it->IsDone() && !owned; it->Next())
            if (it->CurrentItem()->TestFlags(kOwned)) owned = it->CurrentItem();
        if (!owned) return;
        DeleteChild(owned);
    }
}

void CVisualOb::ReleaseChildren()
{
    // Owned children are deleted; the rest are just unlinked and stay alive for whoever holds
    // them.
    DeleteOwnedChildren();
    for (;;)
    {
        Iter it(CreateChildIterator());
        it->First();
        if (it->IsDone()) return;
        CVisualOb* child = it->CurrentItem();
        RemoveChild(child);
        // A container whose RemoveChild does not unlink must not make this loop forever.
        if (child->parent_ == this) return;
    }
}

void CVisualOb::OpenChildren()
{
    eachChild(*this,
              [](CVisualOb* child)
              {
                  if (!child->TestFlags(kOpen)) child->Open();
              });
}

void CVisualOb::CloseChildren()
{
    eachChild(*this, [](CVisualOb* child) { child->Close(); });
}

void CVisualOb::Close()
{
    if (!TestFlags(kOpen)) return;
    // Children close while this node still counts as open, the reverse of Open, which sets its own
    // flag before opening them.
    CloseChildren();
    SetFlags(kOpen, false);
}

void CVisualOb::Open()
{
    SetFlags(kOpen, true);
    OpenChildren();
}

void CVisualOb::OnParentMoved(CPoint delta)
{
    eachChild(*this, [delta](CVisualOb* child) { child->OnParentMoved(delta); });
}

// ---- Rectangles and measuring ------------------------------------------------------------------

void CVisualOb::SetRect(const CRect& r)
{
    // An unchanged rectangle stops here, which also ends the chain of parents resizing to their
    // children.
    if (r == rect_) return;
    rect_ = r;
    if (parent_) parent_->OnChildRectChanged(this);
}

void CVisualOb::OffsetBy(CPoint delta)
{
    SetRect(rect_ + delta);
}

void CVisualOb::OnChildRectChanged(CVisualOb* child)
{
    if (!TestFlags(kSizeToChild) || !child) return;
    // SetRect tells our own parent in turn.
    SetRect(CRect(rect_.TopLeft(), child->GetRect().Size()));
}

CSize CVisualOb::Measure(int maxWidth, int maxHeight)
{
    // The children are measured for their own stored sizes; their results are not used, and this
    // node's size is reset to the default CSize.
    Iter it(CreateChildIterator());
    for (it->Last(); !it->IsDone(); it->Prev())
        it->CurrentItem()->Measure(maxWidth, maxHeight);
    measured_ = CSize();
    return measured_;
}

CSize CVisualOb::StoreMeasuredSize(int width, int height, int maxWidth, int maxHeight, int minWidth,
                                   int minHeight)
{
    // The limits are passed high before low, and the low one should not exceed the high one. With
    // 20 to 100 allowed, 120 gives 100 and 5 gives 20.
    auto clamp = [](int v, int high, int low) { return v > high ? high : (v < low ? low : v); };
    measured_ = CSize(clamp(width, maxWidth, minWidth), clamp(height, maxHeight, minHeight));
    return measured_;
}

CPoint CVisualOb::GetChildrenExtent()
{
    CRect all;
    // Closed children count as well, since no open flag is tested.
    eachChild(*this, [&all](CVisualOb* child) { all |= child->GetRect(); });
    return all.BottomRight();
}

// ---- Menus -------------------------------------------------------------------------------------

void CVisualOb::AddContextMenuItems(IContextMenuBuilder& builder, int x, int y)
{
    if (parent_) parent_->AddContextMenuItems(builder, x, y);
}

void CVisualOb::OnContextMenuCommand(int id, int x, int y)
{
    // Commands in the parent range skip the document object of every node on the way, even at the
    // top. Others stop at the first node that has one.
    const bool passedUp = id >= ks::gui::kFirstParentCommand && id <= ks::gui::kLastParentCommand;
    if (docObject_ && !passedUp)
    {
        docObject_->OnMenuCommand(GetViewMode(), id);
        return;
    }
    if (!parent_) return;
    // The point is converted at each step, so every handler receives it in its own coordinates.
    const CPoint p = MapPointTo(parent_, CPoint(x, y));
    parent_->OnContextMenuCommand(id, p.x, p.y);
}

void CVisualOb::ShowEnumPopupMenu(CPoint screenPoint, const CString& list)
{
    CMenu menu;
    menu.CreatePopupMenu();
    it_enum_list entries(list);
    int k = 0;
    for (entries.First(); !entries.IsDone(); entries.Next())
    {
        ++k;
        // Entries are numbered from 1, and the same k is added to the command id, so the chosen
        // position can be recovered by subtracting kListMenuBase.
        const CString text = CString(ks::formatIntWide(k)) + u":" + entries.CurrentItem()->text;
        menu.AppendMenu(MF_STRING, UINT_PTR(ks::gui::kListMenuBase + k), text);
    }
    // Set before the menu opens because the choice arrives as a command message at the host
    // window, which does not itself say which node asked.
    tree().menuTarget = this;
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y, GetHostWnd());
}

// ---- Painting ----------------------------------------------------------------------------------

void CVisualOb::PaintChildren(CDC& dc)
{
    Iter it(CreateChildIterator());
    // Back to front, so that children nearer the front paint over those behind.
    for (it->Last(); !it->IsDone(); it->Prev())
    {
        CVisualOb* child = it->CurrentItem();
        const CRect r = child->GetRect();
        if (!child->TestFlags(kOpen) || !dc.RectVisible(&r)) continue;
        // Moves the origin so the child paints from its own (0, 0): with the origin at (100, 50),
        // a child at (10, 20) gets (110, 70). The old origin is put back after each child, or the
        // offsets would add up.
        const CPoint old = dc.OffsetViewportOrg(r.left, r.top);
        child->Paint(dc);
        dc.SetViewportOrg(old.x, old.y);
    }
}
