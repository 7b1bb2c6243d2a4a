#pragma once
// Groups: drawn containers that arrange other visual objects.
//
// control_group is the panel of a nested container module shown on its parent's panel (owned by its
// parent; focusing it focuses its first child in tab order). control_group_auto_size is the one a
// container places on its parent panel: it sizes itself to its children (less the 8-pixel margin of
// their frames), shows or hides its controls by its GUI pins and the view mode, and holds its place
// on the panel (its anchor) when its content grows or shrinks. Hidden, it is neither painted nor hit,
// and the windows inside it are moved 10000 pixels away.
//
// CGroup lays its children out in a grid of rows and columns with gaps (a row gap after every row, a
// column gap after every column, the last included), one stretch row and one stretch column that
// take what is left over, and optional grid lines in the middle of the gaps. CGroupStack puts every
// child added in a new row of column 0 (every panel control builds its widgets in one). GroupLoose
// keeps free-placed children and sizes itself to their extent. CGraphicObject is a plain window node
// that older designs carry.
//
// Children flagged owned are deleted with their group; the others are let go. GUI side only.

#include "gui/CKestruneViewBase.h"
#include "gui/CMyView.h"
#include "gui/CWndOb.h"
#include "gui/GuiPin.h"
#include "platform/afx/CObject.h"

#include <vector>

class Module_Info;

/// The panel of a nested container: owned by its parent.
class control_group : public CMyView_base
{
public:
    explicit control_group(CContainer* container);

    /// Its first child in tab order (the last with Shift held) takes the focus, else the group.
    void SetFocus() override;
    /// The largest right and bottom of the children at their preferred sizes; 0 x 0 without any.
    CSize GetPreferredSize() override;
};

/// The group a container shows on its parent panel. GUI pins: 0 "Controls on Parent" (output, the
/// container's panel flag), 1 "Controls on Module", 2 "Controls on Parent", 3 "Ignore Program Change"
/// (inputs).
class control_group_auto_size : public control_group, public HasGuiPins
{
public:
    static constexpr int kNoAnchor = -99999;
    static constexpr int kMargin = 8;
    static constexpr int kHiddenOffset = 10000;

    /// Flags kSizeToChild and kTransparentToMouse; visible until the rule says otherwise. `anchor`
    /// is the group's place on the panel (x = kNoAnchor: taken when it first fits its children). The
    /// panel flag starts as the container's.
    control_group_auto_size(CContainer* container, CPoint anchor);

    CSize Measure(int maxWidth, int maxHeight) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void RemoveChild(CVisualOb* child) override;
    /// The panel's opening, then the visibility rule; hidden, the windows inside move away.
    void Open() override;
    /// While visible: the children, shifted by the content origin; the group draws nothing itself.
    void Paint(CDC& dc) override;
    CVisualOb* HitTestDeep(int x, int y, bool& hit) override;
    CPoint GetScrollOffset() override { return contentOrigin_; }
    void InvalidateRect(CRect r) override;
    int GetViewMode() override { return CKestruneViewBase::kPanelViewMode; }
    void KeepChildInside(CVisualOb*) override {}

    /// The group takes its children's union less the margin, keeping its top-left corner, and moves
    /// its panel-level ancestor so that it stays at its anchor. Only while open.
    void FitToChildren();
    /// Visible by the pins and the parent's view mode: on a panel (128) by "Controls on Parent" (the
    /// panel flag when that output is connected), on a structure view (256) by "Controls on Module",
    /// never elsewhere.
    bool UpdateVisibility();
    bool IsVisible() const { return visible_; }
    CPoint GetAnchor() const { return anchor_; }
    CPoint GetContentOrigin() const { return contentOrigin_; }

private:
    void onPanelFlagChanged();
    void onPinChanged();
    /// The union of the children's rectangles less the margin (empty without children).
    CRect contentRect(bool measure);

    GuiPinOut<bool> panelFlag_;
    GuiPinIn<bool> controlsOnModule_;
    GuiPinIn<bool> controlsOnParent_;
    GuiPinIn<bool> ignoreProgramChange_;
    CPoint contentOrigin_;
    CPoint anchor_;
    bool visible_ = true;
};

/// A grid of children; see the header.
class CGroup : public CPaintObject
{
public:
    struct group_item
    {
        CVisualOb* child = nullptr;
        int32_t row = 0;
        int32_t column = 0;
    };
    /// Grid flags read from the children.
    static constexpr uint32_t kFillColumn = 0x10;
    static constexpr uint32_t kCentreInColumn = 0x4;
    static constexpr uint32_t kFillRow = 0x800;

    /// Flags kSizeToChild and kMenuFromParent; gaps 4 (rows) and 2 (columns), no lines.
    CGroup();
    ~CGroup() override { ReleaseChildren(); }

    /// AddChild, then the child's place in the grid.
    void AddItem(CVisualOb* child, int row, int column);
    void SetSpacing(int columnGap, int rowGap);
    void SetLines(bool rows, bool columns);
    /// The child leaves the grid too.
    void RemoveChild(CVisualOb* child) override;

    CSize Measure(int maxWidth, int maxHeight) override;
    /// A new size places every child in the grid (stretch row and column taking the difference); a
    /// move only moves.
    void SetRect(const CRect& r) override;
    /// With kSizeToChild, outside its own layout: the group measures itself again and takes that size.
    void OnChildRectChanged(CVisualOb* child) override;
    /// The grid lines, grey, in the middle of the gaps.
    void OnPaint(CDC& dc) override;
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
    void SetFocus() override;

    const std::vector<group_item>& GetItems() const { return items_; }
    const std::vector<int>& GetRowHeights() const { return rowHeights_; }
    const std::vector<int>& GetColumnWidths() const { return columnWidths_; }

protected:
    int highestRow_ = -1;

private:
    /// Row heights and column widths from the items; the stretch row and column. With `measure`
    /// each child is measured within the maxima, else its stored measured size is used.
    void buildGrid(bool measure, int maxWidth, int maxHeight, int& stretchRow, int& stretchColumn);

    CList<CVisualOb*, CVisualOb*> children_{10};
    std::vector<group_item> items_;
    int rowGap_ = 4;
    int columnGap_ = 2;
    bool rowLines_ = false;
    bool columnLines_ = false;
    std::vector<int> rowHeights_;
    std::vector<int> columnWidths_;
    bool layingOut_ = false;
};

/// A CGroup with one row per child.
class CGroupStack : public CGroup
{
public:
    /// Into a new row of column 0.
    void AddChild(CVisualOb* child) override { AddItem(child, RowCount(), 0); }
    int RowCount() const { return highestRow_ + 1; }
};

/// Free-placed children; sized to their extent.
class GroupLoose : public CPaintObject
{
public:
    GroupLoose() = default;
    ~GroupLoose() override { ReleaseChildren(); }

    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
    /// Every child within the same maxima; the group's size is GetPreferredSize.
    CSize Measure(int maxWidth, int maxHeight) override;
    /// The largest right and bottom of the children at their measured sizes.
    CSize GetPreferredSize() override;
    /// Moves, then every child keeps its corner and takes its measured size.
    void SetRect(const CRect& r) override;
    void SetFocus() override;
    /// Moves the children up and left by their smallest left and top, each at most 999.
    void MoveChildrenToOrigin();

private:
    CList<CVisualOb*, CVisualOb*> children_{10};
};

/// A window node of older designs: a value (unused by the run-time) and its rectangle.
class CGraphicObject : public CObject, public CWnd, public CWndOb
{
    DECLARE_SERIAL(CGraphicObject)

public:
    CGraphicObject() = default;
    /// Load only: from version 8 an int32 (else -1); a container reference (dropped); the rectangle
    /// (left, top, right, bottom).
    void Serialize(CArchive& ar) override;
    int32_t GetValue() const { return value_; }
    CRect GetStoredRect() const { return stored_; }

private:
    int32_t value_ = -1;
    CRect stored_;
};

namespace ks::gui
{
/// The "Container" module's GUI object: a group without container, anchored at (0, 0).
CVisualOb* makeContainerGroup(Module_Info* info);
} // namespace ks::gui
