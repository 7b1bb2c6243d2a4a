#pragma once
// The panel's drop lists, each over an enumeration list (entries "text=value" separated by commas,
// each item keeping its value): CMyCombobox on a watched parameter, CMyComboBox2 on the features
// "List" and "Style" (the in-place list of list entries), CMyComboBox3 on GUI pins "Value", "List of
// Values" and "Style".
//
// The selected item is the first whose value equals the bound value, else item 0; a choice sets the
// value from the item's value. The window is made 100 pixels taller than the node, room for the open
// list. GUI side only.

#include "gui/NativeControl.h"
#include "gui/ParamWatcher.h"
#include "gui/GuiPin.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"
#include "platform/win/StandardControls.h"

namespace ks::gui
{
/// What the three drop lists share: the window, its moves, measuring, items and selection.
class DropList : public NativeControl<CComboBox>
{
public:
    /// Room below the closed box for the open list.
    static constexpr int kListRoom = 100;

    void SetWidthInChars(int characters) { widthInChars_ = characters; }
    /// The node's rectangle; the window follows with its bottom 100 pixels lower.
    void SetRect(const CRect& r) override;
    /// widthInChars x average character; height + 4 x edge height (the style's font).
    CSize GetPreferredSize() override;
    /// The items of the list, each with its value; the item of `value` selected.
    void SetItems(const CString& list, int value);
    /// The first item holding the value, else item 0.
    void SelectValue(int value);

protected:
    explicit DropList(const CRect& rect);
    void openDropList(const SkinFontInfo& style, const CString& list, int value);
    virtual const SkinFontInfo& textStyle() = 0;
    /// The user chose an item holding `value`.
    virtual void onChoice(int value) = 0;
    /// Order of the tree's steps around the control's press, characters and focus loss.
    virtual bool pressTakesFocusFirst() { return true; }
    /// The in-place lists: their focus loss may delete them; a choice holds that off and takes the
    /// focus back.
    virtual bool isInPlaceList() { return true; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int widthInChars_ = 3;
};
} // namespace ks::gui

/// A drop list on a watched parameter: its enumeration list, its value.
class CMyCombobox : public ks::gui::DropList, public ParamWatcher
{
public:
    explicit CMyCombobox(const CRect& rect = CRect());
    ~CMyCombobox() override;

    void Open() override;
    /// Adds the width of a scroll bar.
    CSize GetPreferredSize() override;
    void OnWatchedValueChanged() override;
    void OnWatchedListChanged() override;

protected:
    const SkinFontInfo& textStyle() override;
    void onChoice(int value) override;
    bool pressTakesFocusFirst() override { return false; }
    bool isInPlaceList() override { return false; }
};

/// A drop list on the features "List" (its value and enumeration list) and "Style" (style index).
class CMyComboBox2 : public ks::gui::DropList, public has_features
{
public:
    explicit CMyComboBox2(const CRect& rect = CRect());
    ~CMyComboBox2() override;

    void Open() override;
    bool GetFeatureInfo(int index, feature_descriptor& out) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnControlMetadataChanged(generic_control* control) override;

    control_addin<short, MetaData_enum> list{this};
    control_addin<short, MetaData_enum> style{this};

protected:
    const SkinFontInfo& textStyle() override;
    void onChoice(int value) override;

private:
    CString listText();
};

/// A drop list on GUI pins: 0 "Value" (int), 1 "List of Values" (text), 2 "Style" (a style name).
class CMyComboBox3 : public ks::gui::DropList, public HasGuiPins
{
public:
    enum Pin
    {
        kValue = 0,
        kListOfValues = 1,
        kStyle = 2,
    };

    explicit CMyComboBox3(const CRect& rect = CRect());
    ~CMyComboBox3() override;

    void Open() override;
    void OnPinUpdated(int pinIndex, int voice) override;

    GuiPinIn<int> value;
    GuiPinIn<CString> listOfValues;
    GuiPinIn<CString> styleName;
    /// Set by the creator: a choice acts like a menu command; item 0 stays shown and "Value" goes
    /// back to the first entry's value.
    bool menuMode = false;

protected:
    const SkinFontInfo& textStyle() override;
    void onChoice(int value) override;
};
