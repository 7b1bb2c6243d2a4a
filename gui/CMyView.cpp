/*
 * Keeps a panel's child visuals in step with a document container and paints the panel's
 * background. The constructor attaches the view to the container, whose notifications then create,
 * replace or delete children in OnNotify; a child is found again by the document object it shows.
 * Opening loads the background, lays out the children and then opens the base. The container is
 * not owned: container_ becomes null when it is destroyed, so each use checks it first.
 */
#include "gui/CMyView.h"

#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "gui/CAnimBitmap.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CWndOb.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinInfo.h"
#include "gui/SkinManager.h"
#include "platform/win/CDC.h"

#include <memory>
#include <vector>

namespace
{
using Iter = std::unique_ptr<it_visual_ob>;

/// The rectangle `r` of a child after measuring it (the layout rule of LayoutChildren).
CRect laidOutRect(CVisualOb& child, CRect r)
{
    if (r.IsRectEmpty())
    {
        const CSize m = child.Measure(ks::gui::kUnlimited, ks::gui::kUnlimited);
        return CRect(r.TopLeft(), m);
    }
    const CSize m = child.Measure(r.Width(), r.Height());
    // A width of 100 with a measured 60 stays 100 only under kKeepWidth and otherwise becomes 60;
    // a measured 120 widens it in both cases. The height follows the same rule.
    if (r.Width() < m.cx || !child.TestFlags(CVisualOb::kKeepWidth)) r.right = r.left + m.cx;
    if (r.Height() < m.cy || !child.TestFlags(CVisualOb::kKeepHeight)) r.bottom = r.top + m.cy;
    return r;
}

/// The largest multiple of `step` not above `v`.
int alignDown(int v, int step)
{
    // The remainder takes the sign of v, so negative values need one step more: -5 with step 8 has
    // rest -5 and gives -8, while 13 gives 8.
    const int rest = v % step;
    return rest < 0 ? v - rest - step : v - rest;
}

const CDocOb* shownBy(CVisualOb* child)
{
    CUG* object = child->GetDocObject();
    // The cast to CDocOb can change the address, and findChildShowing compares bare addresses with
    // the CDocOb pointer that a notification carries.
    return object ? static_cast<const CDocOb*>(object) : nullptr;
}
} // namespace

CMyView_base* CVisualOb::FindEnclosingPanel()
{
    for (CVisualOb* node = this; node; node = node->GetParent())
        if (auto* panel = dynamic_cast<CMyView_base*>(node)) return panel;
    return nullptr;
}

// ---- CMyView_base --------------------------------------------------------------------------------

CMyView_base::CMyView_base(CContainer* container) : container_(container)
{
    if (container_) container_->Attach(this);
}

CMyView_base::~CMyView_base()
{
    // Detached before the children go, so that the container's notifications do not reach a view
    // that is being taken apart.
    if (container_) container_->Detach(this);
    ReleaseChildren();
}

int CMyView_base::GetGridSize()
{
    return ks::documentSnapsToGrid(container_ ? container_->GetDocument() : GetDocument()) ? 8 : 1;
}

void CMyView_base::RequestFocusFor(CVisualOb* child, bool on)
{
    if (!on) return;
    if (child && child->CanTakeFocus())
        child->SetFocus();
    else
        SetFocus();
}

void CMyView_base::Open()
{
    LayoutChildren();
    CPaintObject::Open();
}

void CMyView_base::LayoutChildren()
{
    Iter it(CreateChildIterator());
    for (it->Last(); !it->IsDone(); it->Prev())
    {
        CVisualOb* child = it->CurrentItem();
        child->SetRect(laidOutRect(*child, child->GetRect()));
    }
}

CVisualOb* CMyView_base::findChildShowing(const void* docObject)
{
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (shownBy(it->CurrentItem()) == docObject) return it->CurrentItem();
    return nullptr;
}

void CMyView_base::createVisualsOf(CUG* module)
{
    if (!module) return;
    ks::gui::GuiPinMap pins;
    module->CreateVisual(static_cast<CVisualOb*>(this), &pins);
    if (CKestruneViewBase* view = GetView()) view->GetGuiPinMap().insert(pins.begin(), pins.end());
    // A closed view stops here; its own Open lays out the new children later.
    if (!TestFlags(kOpen)) return;
    // Collected first: opening a child may change the list.
    std::vector<CVisualOb*> fresh;
    Iter it(CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (!it->CurrentItem()->TestFlags(kOpen)) fresh.push_back(it->CurrentItem());
    for (CVisualOb* child : fresh)
    {
        const CRect old = child->GetRect();
        const CRect r(old.TopLeft(), child->Measure(ks::gui::kUnlimited, ks::gui::kUnlimited));
        // An object that had no area yet gets the measured one stored for this view mode, so that
        // document and screen agree.
        if (old.IsRectEmpty())
            if (CUG* object = child->GetDocObject()) object->SetRect(GetViewMode(), r);
        child->SetRect(r);
        child->Open();
    }
}

void CMyView_base::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    const auto* object = reinterpret_cast<CDocOb*>(data);
    switch (code)
    {
    case Notifier::kDestroying:
        // Forgotten now, or the destructor would call Detach on a container that no longer exists.
        if (container_ && notifier == static_cast<Notifier*>(container_)) container_ = nullptr;
        CPaintObject::OnNotify(notifier, code, data);
        return;
    case kChildChanged:
    {
        // Replaces the child by a new one at the same place in the list: delete, create through
        // kChildAdded, then move behind the former neighbour. Without a neighbour before it, the
        // new one stays where it was created.
        CVisualOb* old = findChildShowing(object);
        if (!old) return;
        CVisualOb* before = nullptr;
        {
            // In a block of its own so that the iterator is gone before DeleteChild changes the
            // list.
            Iter it(CreateChildIterator());
            it->Find(old);
            it->Prev();
            before = it->CurrentItem();
        }
        DeleteChild(old);
        OnNotify(notifier, kChildAdded, data);
        if (!before) return;
        CVisualOb* made = findChildShowing(object);
        if (!made || made == before) return;
        Iter it(CreateChildIterator());
        it->Find(made);
        it->RemoveCurrent();
        it->Find(before);
        it->InsertAfter(made);
        return;
    }
    case kChildAdded:
        // Additions reported by any other notifier are ignored, and so are objects that are no
        // CUG: the cast yields null, on which createVisualsOf returns.
        if (container_ && notifier == static_cast<Notifier*>(container_))
            createVisualsOf(dynamic_cast<CUG*>(const_cast<CDocOb*>(object)));
        return;
    case kChildRemoved:
        if (CVisualOb* child = findChildShowing(object)) DeleteChild(child);
        return;
    case kSkinChanged:
    {
        // Collected first, as Close and Open may change the list; children that are closed stay
        // closed.
        std::vector<CVisualOb*> open;
        Iter it(CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (it->CurrentItem()->TestFlags(kOpen)) open.push_back(it->CurrentItem());
        for (CVisualOb* child : open)
        {
            child->Close();
            child->Open();
        }
        Invalidate();
        return;
    }
    default:
        CPaintObject::OnNotify(notifier, code, data);
    }
}

// ---- CMyView -------------------------------------------------------------------------------------

CMyView::CMyView(CContainer* container) : CMyView_base(container)
{
    SetFlags(kViewFlags, true);
}

CMyView::~CMyView()
{
    // Clearing container_ afterwards keeps the base destructor from detaching a second time.
    if (container_) container_->Detach(this);
    container_ = nullptr;
}

void CMyView::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    // Here `data` points to a POINT, which the container keeps as the view origin for this view
    // mode.
    if (code == 13)
    {
        const auto* origin = reinterpret_cast<const POINT*>(data);
        if (container_ && origin) container_->SetViewOrigin(GetViewMode(), origin->x, origin->y);
        return;
    }
    // Done before the base reopens the children and invalidates, so that the repaint finds the new
    // background.
    if (code == kSkinChanged) LoadBackground();
    CMyView_base::OnNotify(notifier, code, data);
}

SkinInfo* CMyView::GetSkin()
{
    if (container_ && GetViewMode() == CKestruneViewBase::kPanelViewMode)
        return GetSkinManager().FindSkin(container_->GetSkinName());
    return CMyView_base::GetSkin();
}

void CMyView::Open()
{
    LoadBackground();
    CMyView_base::Open();
}

CSize CMyView::Measure(int, int)
{
    // The sizes returned are dropped, as the panel's own size is fixed; the calls still matter
    // because a child may load its image while measuring.
    Iter it(CreateChildIterator());
    for (it->Last(); !it->IsDone(); it->Prev())
        it->CurrentItem()->Measure(ks::gui::kUnlimited, ks::gui::kUnlimited);
    measured_ = CSize(ks::gui::kPanelSize, ks::gui::kPanelSize);
    return measured_;
}

void CMyView::AddContextMenuItems(IContextMenuBuilder& builder, int x, int y)
{
    CMyView_base::AddContextMenuItems(builder, x, y);
    if (!ks::documentAboutText(container_ ? container_->GetDocument() : nullptr).IsEmpty())
        // The view is the entry's target: the command comes back here from whatever node was
        // clicked (a control would hand a command id of no meaning to it to its own module).
        builder.AddItemWithId(this, ks::gui::kAboutCommand, u"About...", 200, IContextMenuBuilder::kPlain);
}

void CMyView::OnContextMenuCommand(int id, int x, int y)
{
    if (id != ks::gui::kAboutCommand)
    {
        CMyView_base::OnContextMenuCommand(id, x, y);
        return;
    }
    CWndOb* host = GetParentWndOb();
    ks::showAboutBox(container_ ? container_->GetDocument() : nullptr, host ? host->GetWnd() : nullptr);
}

void CMyView::LoadBackground()
{
    if (GetViewMode() != CKestruneViewBase::kPanelViewMode) return;
    SkinInfo* skin = GetSkin();
    CountedRef<CAnimBitmap> image = skin ? skin->GetBitmap(u"background", 0) : CountedRef<CAnimBitmap>();
    // An empty frame would make the tiling step by nothing: such an image counts as none.
    if (image && (image->GetDescription().frameWidth <= 0 || image->GetDescription().frameHeight <= 0))
        image = CountedRef<CAnimBitmap>();
    // A null image also replaces the old one, and OnPaint then falls back to the window colour and
    // the notice.
    if (image.get() != background_.get()) background_ = image;
    if (background_) background_->CreateGdiBitmap();
}

void CMyView::OnPaint(CDC& dc)
{
    if (!TestFlags(kOpen)) return;
    if (!background_)
    {
        FillTileWithWindowColour(dc);
        dc.ExtTextOut(0, 24, 0, nullptr, ks::gui::kPanelNotice);
        return;
    }
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    memory.SelectObject(background_->GetGdiBitmap());
    const int w = background_->GetDescription().frameWidth, h = background_->GetDescription().frameHeight;
    CRect box;
    dc.GetClipBox(&box);
    if (background_->GetDescription().mode == 0)
    {
        // Starting at a multiple of the tile size keeps the pattern in place whatever part is
        // redrawn: a clip box from 130 with a 64-pixel tile starts at 128.
        for (int y = alignDown(box.top, h); y < box.bottom; y += h)
            for (int x = alignDown(box.left, w); x < box.right; x += w)
                dc.BitBlt(x, y, w, h, &memory, 0, 0, SRCCOPY);
        return;
    }
    dc.BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
    const CBrush window(GetSysColor(COLOR_WINDOW));
    // `below` spans the clip box under the image and `right` only the strip beside it, so the two
    // do not overlap.
    const CRect below(box.left, h, box.right, box.bottom), right(w, 0, box.right, h);
    if (!below.IsRectEmpty()) dc.FillRect(&below, &window);
    if (!right.IsRectEmpty()) dc.FillRect(&right, &window);
}
