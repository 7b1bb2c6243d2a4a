#pragma once
// The bases of the panel controls that draw themselves, the drawn frame of a module in a structure
// view, and the sequencers' panel group.
//
// Ctl_SelfDrawing is a panel control (CControl) and Ctl_SelfDrawing2 a plain module (CUG) with its own
// panel rectangle; both mix in hasOwnerDrawn, so that their panel gets one owner-drawn child window
// whose painting, mouse and keys come back to the module. Refresh redraws every such window (code 28
// of the module's notifier).
//
// Ctl_Wnd stands for a module in the structure view: a bordered frame that keeps its rectangle in the
// module (the module is the one place of the rectangle; the frame writes it on every move and takes
// it back on code 35 for its own view kind) and follows the module's selection.
//
// ctl_step_seq is the group a sequencer puts on its panel: no children, nothing drawn, its rectangle
// kept in the sequencer. GUI side only.

#include "document/CControl.h"
#include "gui/Frames.h"
#include "gui/Groups.h"
#include "gui/OwnerDrawn.h"

class CPattSeq;

class Ctl_SelfDrawing : public CControl, public hasOwnerDrawn
{
    DECLARE_SERIAL(Ctl_SelfDrawing)

public:
    /// Code of the module's notifier that redraws the owner-drawn windows.
    static constexpr int32_t kCodeRedraw = 28;
    /// The first document version that stores the panel rectangle.
    static constexpr int32_t kRectVersion = 111000;

    Ctl_SelfDrawing();
    explicit Ctl_SelfDrawing(Module_Info* info);

    // The document's menu commands and the drawn window's offer of them share one name.
    using CControl::OnMenuCommand;
    /// An entry the module added to its window's menu: the module's own command (view mode, id).
    bool OnMenuCommand(CVisualOb* host, int id) override;

    /// The module record, then (from version 111000) the panel rectangle; a short read raises end
    /// of file.
    void Serialize(CArchive& ar) override;
    /// One owner-drawn window under `parent`.
    void CreatePanelControls(void* parent, void* pinMap) override;
    /// Code 28: the windows redraw.
    void Refresh() override;
};

class Ctl_SelfDrawing2 : public CUG, public hasOwnerDrawn
{
    DECLARE_SERIAL(Ctl_SelfDrawing2)

public:
    Ctl_SelfDrawing2();
    explicit Ctl_SelfDrawing2(Module_Info* info);

    /// The module record, then the panel rectangle (every version).
    void Serialize(CArchive& ar) override;
    void CreatePanelControls(void* parent, void* pinMap) override;
    using CUG::OnMenuCommand;
    /// An entry the module added to its window's menu: the module's own command (view mode, id).
    bool OnMenuCommand(CVisualOb* host, int id) override;
    /// Kind 128: the panel rectangle; other kinds as a module.
    CRect GetRect(int32_t kind) override { return RectWithPanel(panelRect_, kind); }
    /// Kind 128: a changed rectangle is stored, then code 35 with 128; other kinds as a module.
    void SetRect(int32_t kind, const RECT& rect) override { SetRectWithPanel(panelRect_, kind, rect); }
    void Refresh() override;

protected:
    CRect panelRect_;
};

/// The frame of a module on a structure view.
class Ctl_Wnd : public CBorder
{
public:
    /// Owned, movable, redrawn on selection, with a tool tip, sized to its child.
    static constexpr uint32_t kFrameFlags = 0x204700;

    /// Placed at `rect`, listening to `module`, selected as the module is.
    Ctl_Wnd(CUG* module, const CRect& rect);
    ~Ctl_Wnd() override;

    /// 10: ignored; 35 from the own module with the frame's view kind as data: the module's rectangle
    /// is taken; others (selection 9, going away 8): the base.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// The rectangle goes into the module first, then the frame lays out its child.
    void SetRect(const CRect& rect) override;
    /// The module's rectangle of the frame's view kind.
    CRect GetRect() override;
    /// Button face, then the border.
    void OnPaint(CDC& dc) override;
    /// The module's structure view (containers).
    void DoLButtonDblClk(UINT flags, int x, int y) override;

private:
    CUG* module_; // not owned; outlives the frame (its code 8 deletes the frame)
};

/// The panel group of a sequencer: empty, keeping its rectangle in the sequencer.
class ctl_step_seq : public CGroup
{
public:
    ctl_step_seq(CPattSeq* sequencer, int32_t kind);
    ~ctl_step_seq() override;

    CUG* GetDocObject() override;
    /// Listens to the sequencer (no opening of the group itself).
    void Open() override;
    /// The group's layout, then the sequencer keeps the rectangle for the view kind.
    void SetRect(const CRect& rect) override;
    int32_t GetKind() const { return kind_; }

private:
    CPattSeq* sequencer_; // not owned
    int32_t kind_;
};
