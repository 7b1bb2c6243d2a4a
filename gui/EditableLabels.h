#pragma once
// Drawn texts bound to value features that are edited in place: CMyTextLabel2 (and CMyTextLabel3,
// which sizes itself to its style) shows the feature "Text" in the style of the feature "Style" and,
// clicked or given Enter, opens an edit box over itself bound to the same values; CMyListEntry shows
// the current entry of the feature "List" and opens a drop list over itself instead.
//
// The in-place editor is an owned child of the enclosing panel that removes itself once it has lost
// the focus (the edit box after committing its text). GUI side only.

#include "gui/CPaintObject.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

namespace ks::gui
{
/// Where an in-place editor over `node` goes: the panel showing it (else its parent; null without
/// one), with `place` set to the node's rectangle there.
CVisualOb* inPlaceEditorPanel(CVisualOb& node, CRect& place);
} // namespace ks::gui

class CMyTextLabel2 : public CPaintObject, public has_features
{
public:
    enum Mode : short
    {
        kNormal = 0,
        kReadOnly = 1,
    };
    /// Flag 0x40: editable whatever the mode.
    static constexpr uint32_t kAlwaysEditable = 0x40;

    explicit CMyTextLabel2(const CRect& rect = CRect());
    ~CMyTextLabel2() override;

    bool IsInteractive() override { return true; }
    /// With flag 0x40, or in the normal mode.
    virtual bool CanEdit();
    /// Opens the in-place editor over the label.
    virtual void OpenEditor();

    void DoChar(UINT character, UINT repeat, UINT flags) override;
    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    /// 0 "Text", 1 "Style", 2 "Mode", 3 "Multiline".
    bool GetFeatureInfo(int index, feature_descriptor& out) override;
    void OnControlValueChanged(generic_control* control) override;
    /// 4 x 4 on the plug-in's panel (its rectangle decides); else "8888.8" in the style's font.
    CSize GetPreferredSize() override;
    /// The preferred size; with flag 0x2 or 0x20 each side within its maximum and at least 10.
    CSize Measure(int maxWidth, int maxHeight) override;
    void OnPaint(CDC& dc) override;

    control_addin<CString, MetaData_none> text{this};
    control_addin<short, MetaData_enum> style{this};
    control_addin<short, MetaData_enum> mode{this};
    control_addin<bool, MetaData_none> multiLine{this};

protected:
    /// The text drawn.
    virtual CString shownText() { return text.GetValue(); }
    /// The extent of "8888.8" in the style's font.
    CSize sampleExtent();
    /// The panel the in-place editor goes on, and the label's rectangle there.
    CVisualOb* editorPanel(CRect& place);
};

/// A CMyTextLabel2 without flag 0x800 that always prefers its sample extent plus 6 pixels.
class CMyTextLabel3 : public CMyTextLabel2
{
public:
    explicit CMyTextLabel3(const CRect& rect = CRect());
    CSize GetPreferredSize() override;
};

/// The current entry of a list value, edited with a drop list.
class CMyListEntry : public CMyTextLabel2
{
public:
    explicit CMyListEntry(const CRect& rect = CRect());

    bool CanEdit() override { return true; }
    /// A drop list bound to the same list and style, opened down at once.
    void OpenEditor() override;
    /// 0 "List", 1 "Style".
    bool GetFeatureInfo(int index, feature_descriptor& out) override;
    void OnControlValueChanged(generic_control* control) override;

    control_addin<short, MetaData_enum> list{this};

protected:
    /// The entry at the value's position in the list.
    CString shownText() override;
};
