/*
 * Gives two kinds of self-drawing module their owner-drawn panel window, frames modules in a
 * structure view and puts a group on a sequencer's panel. Rectangles are kept in the modules: a
 * frame or group writes its own under its view kind, and the frame also takes changes back through
 * notifications. Both visuals attach to their module to hear from it and detach in their
 * destructors. Redraw requests travel the same way, as a notifier code.
 */
#include "panel/SelfDrawing.h"

#include "document/DocumentVersion.h"
#include "document/Sequencer.h"
#include "platform/afx/CArchive.h"
#include "platform/win/CDC.h"

IMPLEMENT_SERIAL(Ctl_SelfDrawing, CControl, 1)
IMPLEMENT_SERIAL(Ctl_SelfDrawing2, CUG, 1)

// ---- Ctl_SelfDrawing ------------------------------------------------------------------------------

Ctl_SelfDrawing::Ctl_SelfDrawing() : hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

Ctl_SelfDrawing::Ctl_SelfDrawing(Module_Info* info)
    : CControl(info), hasOwnerDrawn(static_cast<CDocOb*>(this), true)
{
}

void Ctl_SelfDrawing::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    // Older documents hold no rectangle at this point; reading one anyway would consume the bytes
    // of whatever follows.
    if (ar.IsLoading() && GetDocumentVersion() >= kRectVersion) ar >> panelRect_;
}

void Ctl_SelfDrawing::CreatePanelControls(void* parent, void* pinMap)
{
    hasOwnerDrawn::CreateVisual(static_cast<CVisualOb*>(parent), pinMap);
}

bool Ctl_SelfDrawing::OnMenuCommand(CVisualOb* host, int id)
{
    // The int first argument picks the (view mode, id) overload, so this does not call itself;
    // without a host the mode is 0.
    OnMenuCommand(host ? host->GetViewMode() : 0, id);
    return true;
}

void Ctl_SelfDrawing::Refresh()
{
    CDocOb::Notify(kCodeRedraw);
}

// ---- Ctl_SelfDrawing2 -----------------------------------------------------------------------------

Ctl_SelfDrawing2::Ctl_SelfDrawing2() : hasOwnerDrawn(this, true) {}

Ctl_SelfDrawing2::Ctl_SelfDrawing2(Module_Info* info) : CUG(info), hasOwnerDrawn(this, true) {}

void Ctl_SelfDrawing2::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    if (ar.IsLoading()) ar >> panelRect_;
}

void Ctl_SelfDrawing2::CreatePanelControls(void* parent, void* pinMap)
{
    hasOwnerDrawn::CreateVisual(static_cast<CVisualOb*>(parent), pinMap);
}

bool Ctl_SelfDrawing2::OnMenuCommand(CVisualOb* host, int id)
{
    OnMenuCommand(host ? host->GetViewMode() : 0, id);
    return true;
}

void Ctl_SelfDrawing2::Refresh()
{
    Notify(Ctl_SelfDrawing::kCodeRedraw);
}

// ---- Ctl_Wnd --------------------------------------------------------------------------------------

Ctl_Wnd::Ctl_Wnd(CUG* module, const CRect& rect) : CBorder(module), module_(module)
{
    SetFlags(kFrameFlags, true);
    // The base call places the frame without writing `rect` into the module, which the override
    // would do.
    CBorder::SetRect(rect);
    if (module_)
    {
        module_->Attach(this);
        SetFlags(kSelected, module_->IsSelected());
    }
}

Ctl_Wnd::~Ctl_Wnd()
{
    if (module_) module_->Detach(this);
}

void Ctl_Wnd::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    switch (code)
    {
    case CDocOb::kTitleChanged:
        return;
    case CDocOb::kRectChanged:
        // A change made for another view kind leaves this frame alone. The base SetRect is used
        // because the override would write to the module again and could set off a further
        // notification.
        if (module_ && notifier == module_ && data == GetViewMode())
            CBorder::SetRect(module_->GetRect(GetViewMode()));
        return;
    case Notifier::kDestroying:
        // Cleared before the base handles the code, so that the destructor does not detach from a
        // module that is going away.
        if (notifier == module_) module_ = nullptr;
        break;
    default:
        break;
    }
    CBorder::OnNotify(notifier, code, data);
}

void Ctl_Wnd::SetRect(const CRect& rect)
{
    if (module_) module_->SetRect(GetViewMode(), rect);
    CBorder::SetRect(rect);
}

CRect Ctl_Wnd::GetRect()
{
    return module_ ? module_->GetRect(GetViewMode()) : CBorder::GetRect();
}

void Ctl_Wnd::OnPaint(CDC& dc)
{
    const CRect client = GetClientRect();
    const CBrush face(GetSysColor(COLOR_BTNFACE));
    dc.FillRect(&client, &face);
    CBorder::OnPaint(dc);
}

void Ctl_Wnd::DoLButtonDblClk(UINT, int, int)
{
    if (module_) module_->OpenStructureView();
}

// ---- ctl_step_seq ---------------------------------------------------------------------------------

ctl_step_seq::ctl_step_seq(CPattSeq* sequencer, int32_t kind) : sequencer_(sequencer), kind_(kind) {}

ctl_step_seq::~ctl_step_seq()
{
    if (sequencer_) static_cast<CDocOb*>(sequencer_)->Detach(this);
}

CUG* ctl_step_seq::GetDocObject()
{
    return sequencer_;
}

void ctl_step_seq::Open()
{
    if (!sequencer_) return;
    CDocOb* notifier = sequencer_;
    // A second Open must not attach the group twice.
    if (!notifier->IsAttached(this)) notifier->Attach(this);
}

void ctl_step_seq::SetRect(const CRect& rect)
{
    CGroup::SetRect(rect);
    if (sequencer_) sequencer_->SetRect(GetViewMode(), rect);
}

namespace
{
// The sequencers' panels get their group through the document's factory seam.
void makeSequencerVisual(CPattSeq& sequencer, void* view, int32_t panelKind)
{
    auto* parent = static_cast<CVisualOb*>(view);
    // Views of another kind get no group from here.
    if (parent->GetViewMode() != ks::kViewPanel) return;
    parent->AddOwnedChild(new ctl_step_seq(&sequencer, panelKind));
}

// Runs during static initialisation, so the factory is installed without a call from elsewhere.
const bool kSequencerVisualInstalled = []
{
    ks::setSequencerVisualFactory(&makeSequencerVisual);
    return true;
}();
} // namespace
