/*
 * Arranges child visual objects in drawn containers and passes size, focus and repaint requests
 * between them and their parents. In the grid and loose groups layout takes two steps: Measure
 * stores the children's sizes, then SetRect places the children from those stored sizes, so it
 * relies on an earlier Measure. A child's new rectangle travels the other way, through
 * OnChildRectChanged, and refits the group. The group of a nested container shifts its children by
 * a content origin when it paints and invalidates, and its pins decide whether it shows. The last
 * part loads a plain window node from an archive.
 */
#include "gui/Groups.h"

#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "document/DocumentVersion.h"
#include "platform/win/CDC.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace
{
using Iter = std::unique_ptr<it_visual_ob>;

/// The child with the smallest tab index (0 or more), the largest while Shift is held; null when none
/// is in the tab order.
CVisualOb* firstInTabOrder(CVisualOb& group)
{
    // GetKeyState sets the high bit while a key is down, which makes its signed result negative.
    const bool backwards = GetKeyState(VK_SHIFT) < 0;
    CVisualOb* best = nullptr;
    Iter it(group.CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        CVisualOb* c = it->CurrentItem();
        const int t = c->GetTabIndex();
        if (t < 0) continue;
        // Both comparisons are strict, so of two children with the same tab index the one met
        // first is kept, in either direction.
        if (!best || (backwards ? t > best->GetTabIndex() : t < best->GetTabIndex())) best = c;
    }
    return best;
}

/// The largest right and bottom of the children, each at its preferred (else measured) size.
CSize extentOf(CVisualOb& group, bool preferred)
{
    // Starts at 0 x 0, so children wholly left of or above the origin never make the extent
    // negative. A child at left 10, 30 wide, gives a width of 40.
    CSize size;
    Iter it(group.CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        CVisualOb* c = it->CurrentItem();
        const CRect r = c->GetRect();
        const CSize s = preferred ? c->GetPreferredSize() : c->GetMeasuredSize();
        size.cx = std::max<LONG>(size.cx, r.left + s.cx);
        size.cy = std::max<LONG>(size.cy, r.top + s.cy);
    }
    return size;
}

/// Gives the focus to the group's first child in tab order; false when it has none.
bool focusFirstChild(CVisualOb& group)
{
    CVisualOb* child = firstInTabOrder(group);
    if (!child) return false;
    // The call is virtual: a child that is itself a group passes the focus on to its own first
    // child.
    child->SetFocus();
    return true;
}

/// Sum of (size + gap) over the entries.
int spanOf(const std::vector<int>& sizes, int gap)
{
    // The gap after the last entry counts too: sizes 20 and 30 with gap 4 give 58.
    return std::accumulate(sizes.begin(), sizes.end(), 0, [gap](int sum, int v) { return sum + v + gap; });
}

/// Sum of (size + gap) over the entries before `index`.
int offsetOf(const std::vector<int>& sizes, int gap, int index)
{
    // With sizes 20 and 30 and gap 4, index 1 starts at 24. An index past the end yields the full
    // span.
    int sum = 0;
    for (int i = 0; i < index && i < int(sizes.size()); ++i)
        sum += sizes[size_t(i)] + gap;
    return sum;
}

/// Makes `v[i]` exist (entries start at 0).
int& entry(std::vector<int>& v, int i)
{
    // The index must be 0 or more. Growing may move the storage, so a reference returned earlier
    // for the same vector must not be used after a call that adds entries.
    if (i >= int(v.size())) v.resize(size_t(i) + 1, 0);
    return v[size_t(i)];
}
} // namespace

// ---- control_group -------------------------------------------------------------------------------

control_group::control_group(CContainer* container) : CMyView_base(container)
{
    SetFlags(kOwned, true);
}

void control_group::SetFocus()
{
    if (!focusFirstChild(*this)) CMyView_base::SetFocus();
}

// Nested groups answer with their own preferred size, so the extent is worked out recursively and
// needs no Measure of this group first.
CSize control_group::GetPreferredSize()
{
    return extentOf(*this, true);
}

// ---- control_group_auto_size ---------------------------------------------------------------------

control_group_auto_size::control_group_auto_size(CContainer* container, CPoint anchor)
    : control_group(container), anchor_(anchor)
{
    SetFlags(kSizeToChild | kTransparentToMouse, true);
    // Set while the pin has no delegate yet: taking over the container's flag must not run
    // onPanelFlagChanged, which would write it straight back.
    if (container) panelFlag_.Set(container->GetPanelFlag() != 0);
    panelFlag_.Init(this, 0, new GuiPinUpdateDelegate_A(this, &control_group_auto_size::onPanelFlagChanged));
    controlsOnModule_.Init(this, 1, new GuiPinUpdateDelegate_A(this, &control_group_auto_size::onPinChanged));
    controlsOnParent_.Init(this, 2, new GuiPinUpdateDelegate_A(this, &control_group_auto_size::onPinChanged));
    ignoreProgramChange_.Init(this, 3, nullptr);
}

// The container is given the new flag before the visibility is worked out again. A group made
// without a container only does the second step.
void control_group_auto_size::onPanelFlagChanged()
{
    if (container_) container_->SetPanelFlag(panelFlag_.Get() ? 1 : 0);
    onPinChanged();
}

void control_group_auto_size::onPinChanged()
{
    // Open makes the first decision and the first shift itself. Shifting here before that as well
    // would leave hidden windows 20000 pixels away, and one later shift back would not return
    // them.
    if (!TestFlags(kOpen)) return;
    // Kept before UpdateVisibility overwrites visible_. Windows move only when the state flips, so
    // the shifts of +10000 and -10000 alternate and cancel out.
    const bool was = visible_;
    if (UpdateVisibility() == was) return;
    const int away = visible_ ? -kHiddenOffset : kHiddenOffset;
    OnParentMoved(CPoint(away, away));
    Invalidate();
}

bool control_group_auto_size::UpdateVisibility()
{
    bool onParent = controlsOnParent_.GetValue();
    // Once the output pin has controls, its own value replaces the "Controls on Parent" input.
    if (panelFlag_.HasControls()) onParent = panelFlag_.Get();
    // The parent's mode counts, not this group's. Since this class reports kPanelViewMode itself,
    // a group nested directly in another one follows the panel rule. Without a parent the mode is
    // 0 and the group is hidden.
    switch (GetParent() ? GetParent()->GetViewMode() : 0)
    {
    case CKestruneViewBase::kPanelViewMode:
        visible_ = onParent;
        break;
    case CKestruneViewBase::kStructureViewMode:
        visible_ = controlsOnModule_.GetValue();
        break;
    default:
        visible_ = false;
    }
    return visible_;
}

void control_group_auto_size::Open()
{
    control_group::Open();
    // A visible group needs no shift, as none has been applied yet; a hidden one gets the single
    // shift that onPinChanged later takes back.
    if (UpdateVisibility()) return;
    OnParentMoved(CPoint(kHiddenOffset, kHiddenOffset));
    Invalidate();
}

void control_group_auto_size::Paint(CDC& dc)
{
    if (!visible_) return;
    // Children keep their own coordinates; moving the viewport by the negative content origin puts
    // the point (108, 58) at the group's corner when that is the origin. The previous viewport is
    // restored afterwards so that whatever is painted next is not shifted.
    const CPoint old = dc.OffsetViewportOrg(-contentOrigin_.x, -contentOrigin_.y);
    PaintChildren(dc);
    dc.SetViewportOrg(old.x, old.y);
}

CVisualOb* control_group_auto_size::HitTestDeep(int x, int y, bool& hit)
{
    return visible_ ? control_group::HitTestDeep(x, y, hit) : nullptr;
}

// The rectangle arrives in the children's coordinates and needs the same shift as in Paint;
// otherwise the wrong area would be redrawn.
void control_group_auto_size::InvalidateRect(CRect r)
{
    control_group::InvalidateRect(r - contentOrigin_);
}

// Returns the plain union; both callers take the margin off. With `measure` each child counts with
// its corner and a freshly measured size, else with its present rectangle. Empty children are left
// out.
CRect control_group_auto_size::contentRect(bool measure)
{
    CRect all;
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        CVisualOb* c = it->CurrentItem();
        CRect r = c->GetRect();
        if (measure) r = CRect(r.TopLeft(), c->Measure(ks::gui::kUnlimited, ks::gui::kUnlimited));
        if (r.IsRectEmpty()) continue;
        // The first rectangle replaces the empty start value, so the union begins at a child and
        // not at (0, 0).
        if (all.IsRectEmpty())
            all = r;
        else
            all |= r;
    }
    return all;
}

// The maxima are ignored: the content alone sets the size. Besides the size this also sets the
// content origin. A single child at (100, 50), 66 x 36, gives the origin (108, 58) and the size 50
// x 20; without children both are zero.
CSize control_group_auto_size::Measure(int, int)
{
    CRect u = contentRect(true);
    contentOrigin_ = u.TopLeft();
    if (!u.IsRectEmpty())
    {
        u.DeflateRect(kMargin, kMargin);
        contentOrigin_ = u.TopLeft();
    }
    measured_ = u.Size();
    return measured_;
}

void control_group_auto_size::OnChildRectChanged(CVisualOb*)
{
    FitToChildren();
}

void control_group_auto_size::RemoveChild(CVisualOb* child)
{
    // The child must be gone before the fit, or its rectangle would still count in the union.
    control_group::RemoveChild(child);
    FitToChildren();
}

void control_group_auto_size::FitToChildren()
{
    if (!TestFlags(kOpen)) return;
    // The old rectangle and origin are kept to decide at the end whether, and over which area, the
    // parent must repaint.
    const CRect oldRect = rect_;
    const CPoint oldOrigin = contentOrigin_;
    CRect u = contentRect(false);
    if (!u.IsRectEmpty()) u.DeflateRect(kMargin, kMargin);
    contentOrigin_ = u.TopLeft();
    if (u.Size() != rect_.Size())
    {
        measured_ = u.Size();
        // The qualified call goes straight to the base version and runs no override of SetRect.
        // The top-left corner stays; only the size changes.
        CPaintObject::SetRect(CRect(rect_.TopLeft(), u.Size()));
    }
    CVisualOb* parent = GetParent();
    CMyView_base* panel = parent ? parent->FindEnclosingPanel() : nullptr;
    if (panel)
    {
        // Worked out after the resize, in the panel's coordinates, because the anchor is stored in
        // those.
        const CPoint p = parent->MapPointTo(panel, rect_.TopLeft());
        if (anchor_.x == kNoAnchor)
            anchor_ = p;
        else if (const CPoint d(anchor_.x - p.x, anchor_.y - p.y); d.x != 0 || d.y != 0)
        {
            // The correction moves the ancestor lying directly on the panel, which is the group
            // itself when the panel is its parent. With the anchor at (40, 60) and the group now
            // at (40, 72), d is (0, -12) and that ancestor moves up by 12.
            CVisualOb* onPanel = this;
            while (onPanel->GetParent() && onPanel->GetParent() != panel)
                onPanel = onPanel->GetParent();
            onPanel->OffsetBy(d);
            OnParentMoved(CPoint(-d.x, -d.y));
        }
    }
    // The union covers the area given up as well as the one taken. A changed origin alone also
    // counts, since it shifts every child inside an unchanged rectangle.
    if ((oldRect.Size() != rect_.Size() || oldOrigin != contentOrigin_) && parent)
        parent->InvalidateRect(oldRect | rect_);
}

// ---- CGroup --------------------------------------------------------------------------------------

CGroup::CGroup()
{
    SetFlags(kSizeToChild | kMenuFromParent, true);
}

void CGroup::AddItem(CVisualOb* child, int row, int column)
{
    if (!child) return;
    // Must name the base class: CGroupStack overrides AddChild to call AddItem, so a virtual call
    // would recurse without end.
    CVisualOb::AddChild(child);
    items_.push_back({child, row, column});
    // Never lowered when children leave, so CGroupStack does not reuse rows: after rows 0 to 2 the
    // next child gets row 3, even if one was removed.
    highestRow_ = std::max(highestRow_, row);
}

void CGroup::SetSpacing(int columnGap, int rowGap)
{
    columnGap_ = columnGap;
    rowGap_ = rowGap;
}

void CGroup::SetLines(bool rows, bool columns)
{
    rowLines_ = rows;
    columnLines_ = columns;
}

void CGroup::RemoveChild(CVisualOb* child)
{
    CPaintObject::RemoveChild(child);
    // A child that leaves must not stay in the grid: its item would point at a deleted node.
    std::erase_if(items_, [child](const group_item& item) { return item.child == child; });
}

// Drops the items of a child that is destroyed without going through RemoveChild. The pointer is
// only compared, and the base class gets the notice afterwards.
void CGroup::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    if (code == Notifier::kDestroying)
        if (auto* gone = dynamic_cast<CVisualOb*>(notifier))
            std::erase_if(items_, [gone](const group_item& item) { return item.child == gone; });
    CPaintObject::OnNotify(notifier, code, data);
}

// Each row is as high as its tallest child and each column as wide as its widest: heights 20 and
// 26 in one row give 26. Rows or columns without items stay 0 but still take a gap. When several
// children carry a stretch flag, the last one in the list decides; -1 means none.
void CGroup::buildGrid(bool measure, int maxWidth, int maxHeight, int& stretchRow, int& stretchColumn)
{
    rowHeights_.clear();
    columnWidths_.clear();
    stretchRow = stretchColumn = -1;
    for (const group_item& item : items_)
    {
        if (item.child->TestFlags(kFillColumn)) stretchColumn = item.column;
        if (item.child->TestFlags(kFillRow)) stretchRow = item.row;
        const CSize m = measure ? item.child->Measure(maxWidth, maxHeight) : item.child->GetMeasuredSize();
        int& h = entry(rowHeights_, item.row);
        int& w = entry(columnWidths_, item.column);
        h = std::max<int>(h, m.cy);
        w = std::max<int>(w, m.cx);
    }
}

CSize CGroup::Measure(int maxWidth, int maxHeight)
{
    int stretchRow, stretchColumn;
    buildGrid(true, maxWidth, maxHeight, stretchRow, stretchColumn);
    int height = spanOf(rowHeights_, rowGap_), width = spanOf(columnWidths_, columnGap_);
    // Only a stretch row can give way; without one the result may exceed the maximum.
    if (height > maxHeight && stretchRow >= 0)
    {
        int& row = entry(rowHeights_, stretchRow);
        // What the other rows and the gaps leave over. Rows of 20 and 300 with gap 4 make 328; for
        // a maximum of 200 the second row is allowed 200 - 28 = 172. If a child of it still
        // answers 180, the row becomes 180 and the group 208.
        const int allowed = maxHeight - (height - row);
        int largest = allowed;
        for (const group_item& item : items_)
            if (item.row == stretchRow)
                largest = std::max<int>(largest,
                                        item.child->Measure(entry(columnWidths_, item.column), allowed).cy);
        height += largest - row;
        row = largest;
    }
    // Runs after the rows, so the children of the stretch column are measured against row heights
    // that may already have shrunk.
    if (width > maxWidth && stretchColumn >= 0)
    {
        int& column = entry(columnWidths_, stretchColumn);
        const int allowed = maxWidth - (width - column);
        int largest = allowed;
        for (const group_item& item : items_)
            if (item.column == stretchColumn)
                largest =
                    std::max<int>(largest, item.child->Measure(allowed, entry(rowHeights_, item.row)).cx);
        width += largest - column;
        column = largest;
    }
    measured_ = CSize(width, height);
    return measured_;
}

void CGroup::SetRect(const CRect& r)
{
    // Children are placed relative to the group, so a pure move leaves the grid alone.
    if (r.Size() == rect_.Size())
    {
        CPaintObject::SetRect(r);
        return;
    }
    int stretchRow, stretchColumn;
    buildGrid(false, 0, 0, stretchRow, stretchColumn);
    // May be negative, in which case the stretch column shrinks. Columns of 50 and 80 with gap 2
    // span 134; in a width of 200 the stretch column of 80 grows by 66 to 146. Without a stretch
    // column the difference stays unused.
    const int extraWidth = r.Width() - spanOf(columnWidths_, columnGap_);
    const int extraHeight = r.Height() - spanOf(rowHeights_, rowGap_);
    if (extraWidth != 0 && stretchColumn >= 0) entry(columnWidths_, stretchColumn) += extraWidth;
    if (extraHeight != 0 && stretchRow >= 0) entry(rowHeights_, stretchRow) += extraHeight;
    // Placing a child can report back through OnChildRectChanged; the flag keeps that from
    // starting another layout inside this one.
    layingOut_ = true;
    for (const group_item& item : items_)
    {
        CVisualOb* c = item.child;
        const CSize m = c->GetMeasuredSize();
        const int columnWidth = columnWidths_[size_t(item.column)], rowHeight = rowHeights_[size_t(item.row)];
        int w = m.cx, dx = 0;
        if (c->TestFlags(kFillColumn))
            w = columnWidth;
        else if (c->TestFlags(kCentreInColumn))
            dx = (columnWidth - w) / 2;
        int h = m.cy, dy = 0;
        if (c->TestFlags(kFillRow))
            h = rowHeight;
        else
            dy = (rowHeight - h) / 2;
        const int x = offsetOf(columnWidths_, columnGap_, item.column) + dx;
        const int y = offsetOf(rowHeights_, rowGap_, item.row) + dy;
        c->SetRect(CRect(x, y, x + w, y + h));
    }
    layingOut_ = false;
    CPaintObject::SetRect(r);
}

void CGroup::OnChildRectChanged(CVisualOb*)
{
    if (!TestFlags(kSizeToChild) || layingOut_) return;
    // Unlimited maxima let the stretch row and column keep their natural size.
    const CSize m = Measure(ks::gui::kUnlimited, ks::gui::kUnlimited);
    SetRect(CRect(rect_.TopLeft(), m));
}

void CGroup::OnPaint(CDC& dc)
{
    if (!rowLines_ && !columnLines_) return;
    const CPen pen(PS_SOLID, 1, RGB(200, 200, 200));
    const CPen old = dc.SelectObject(pen);
    const CRect all = GetClientRect();
    if (rowLines_)
    {
        // Starting half a gap early puts each line in the middle of the gap after its row: with
        // gap 4 and a first row of 20, y goes from -2 to 22, within the gap from 20 to 24.
        int y = -(rowGap_ / 2);
        for (int h : rowHeights_)
        {
            y += rowGap_ + h;
            dc.MoveTo(0, y);
            dc.LineTo(all.Width(), y);
        }
    }
    if (columnLines_)
    {
        int x = -(columnGap_ / 2);
        for (int w : columnWidths_)
        {
            x += columnGap_ + w;
            dc.MoveTo(x, 0);
            dc.LineTo(x, all.Height());
        }
    }
    // The former pen goes back in before `pen` ends with this function, so the device context is
    // not left holding it.
    dc.SelectObject(old);
}

void CGroup::SetFocus()
{
    if (!focusFirstChild(*this)) CPaintObject::SetFocus();
}

// ---- GroupLoose ----------------------------------------------------------------------------------

CSize GroupLoose::Measure(int maxWidth, int maxHeight)
{
    // Children come first because GetPreferredSize reads the measured sizes they store here.
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        it->CurrentItem()->Measure(maxWidth, maxHeight);
    measured_ = GetPreferredSize();
    return measured_;
}

CSize GroupLoose::GetPreferredSize()
{
    return extentOf(*this, false);
}

void GroupLoose::SetRect(const CRect& r)
{
    CPaintObject::SetRect(r);
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        CVisualOb* c = it->CurrentItem();
        // Uses the size stored by the last Measure, whatever size the group itself is given.
        c->SetRect(CRect(c->GetRect().TopLeft(), c->GetMeasuredSize()));
    }
}

void GroupLoose::SetFocus()
{
    if (!focusFirstChild(*this)) CPaintObject::SetFocus();
}

// Two passes, since the smallest left and top must be known before anything moves. Children at
// left 40 and 15 move to 25 and 0; a smallest left of -10 moves all of them right by 10. With a
// smallest left of 1200 the shift is 999 and 201 remains.
void GroupLoose::MoveChildrenToOrigin()
{
    int left = 999, top = 999;
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        const CRect r = it->CurrentItem()->GetRect();
        left = std::min<int>(left, r.left);
        top = std::min<int>(top, r.top);
    }
    for (it->First(); !it->IsDone(); it->Next())
        it->CurrentItem()->OffsetBy(CPoint(-left, -top));
}

// ---- CGraphicObject ------------------------------------------------------------------------------

namespace
{
// The class library's window class, named as the base the design's records give: it is never stored.
constinit const CRuntimeClass kWndClassRecord{"CWnd", 0, NOT_SERIALIZABLE_SCHEMA, nullptr,
                                              &CObject::classCObject};
} // namespace

// IMPLEMENT_SERIAL with the window class as base.
CObject* CGraphicObject::CreateObject()
{
    return ks::createObjectOf<CGraphicObject>();
}
// constinit fills the record before any code runs, so the static registration object below finds
// it complete during start-up.
constinit const CRuntimeClass CGraphicObject::classCGraphicObject{
    "CGraphicObject", int32_t(sizeof(CGraphicObject)), 1, &CGraphicObject::CreateObject, &kWndClassRecord};
const CRuntimeClass* CGraphicObject::GetRuntimeClass() const
{
    return RUNTIME_CLASS(CGraphicObject);
}
static const ks::ClassRegistration ksClassRegistration_CGraphicObject(RUNTIME_CLASS(CGraphicObject));
CArchive& operator>>(CArchive& ar, CGraphicObject*& pOb)
{
    pOb = ks::readObjectAs<CGraphicObject>(ar, RUNTIME_CLASS(CGraphicObject));
    return ar;
}

void CGraphicObject::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    value_ = -1;
    // Designs before version 8 do not hold this number; reading it anyway would shift every field
    // after it.
    if (GetDocumentVersion() >= 8) ar >> value_;
    // The reference has to be read although it is not used, to bring the archive to the rectangle.
    CContainer* container = nullptr;
    ar >> container; // the archive keeps and frees it
    (void)container;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ar >> left >> top >> right >> bottom;
    stored_ = CRect(left, top, right, bottom);
    CVisualOb::SetRect(stored_);
}

// Without a container no panel flag is read or written. The anchor (0, 0) differs from kNoAnchor,
// so the first fit on a panel moves the group there instead of adopting its current place.
CVisualOb* ks::gui::makeContainerGroup(Module_Info*)
{
    return new control_group_auto_size(nullptr, CPoint(0, 0));
}
