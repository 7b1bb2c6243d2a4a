#pragma once
// GUI-pin modules: catalogue modules that are GUI objects with GUI pins rather than document
// modules, registered through three callbacks (properties, pins, factory).
//
// NonVisualOb occupies no space and draws nothing; GuiObjectNonVisibleBase adds a pin table and is
// the base of the invisible ones. ui_file_dialog ("KS FileDialog") opens the application's open or
// save file dialog when a button wired to "Trigger" is released, and writes a confirmed path into
// "File Name". ui_list_entry3 ("ListEntry3") and ui_text_entry3 ("TextEntry3") draw a value of their
// pins, open a drop list or an edit box over themselves on the same values when they take the focus,
// and add the entries of "Menu Items" to their context menu. GUI side only.

#include "gui/CPaintObject.h"
#include "gui/CVisualOb.h"
#include "gui/GuiPin.h"

#include <cstdint>

class Module_Info;

class NonVisualOb : public CVisualOb
{
public:
    NonVisualOb() : CVisualOb(nullptr) {}
    void Invalidate(bool) override {}
    void Paint(CDC&) override {}
    void SetRect(const CRect&) override {}
    CSize GetPreferredSize() override { return CSize(0, 0); }
    CRect GetClientRect() override { return CRect(); }
};

class GuiObjectNonVisibleBase : public NonVisualOb, public HasGuiPins
{
};

class ui_file_dialog : public GuiObjectNonVisibleBase
{
public:
    static constexpr uint32_t kFlags = 0x149B2;

    ui_file_dialog();

    GuiPinIn<CString> fileName;      // 0
    GuiPinOut<bool> trigger;         // 2
    GuiPinIn<bool> saveMode;         // 3
    GuiPinIn<CString> fileExtension; // 1

private:
    /// On the release of the button (true, then false): the dialog, and a confirmed path into
    /// "File Name"; the state is remembered in every case.
    void onTrigger();

    int previousTrigger_ = 0;
};

/// What the list entry and the text entry share: pins 3 to 7, the hint, the menu, measuring, drawing
/// and opening the editor on the focus.
class GuiPinEntry : public CPaintObject, public HasGuiPins
{
public:
    static constexpr uint32_t kFlags = 0x149B2;
    /// Menu entries are numbered from this command id up to kLastMenuCommand.
    static constexpr int kFirstMenuCommand = 41301;
    static constexpr int kLastMenuCommand = 41799;

    GuiPinEntry();

    CString GetHint() override { return hint.GetValue(); }
    bool IsInteractive() override { return true; }
    /// The base, then the editor when editable.
    void SetFocus() override;
    /// The base items, then one item per entry of "Menu Items" (41301 + its value, group 101).
    void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y) override;
    /// 41301..41799: "Menu Selection" gets the entry value, then 0; other ids go to the base.
    void OnContextMenuCommand(int id, int x, int y) override;
    /// "8888.8" in the style's font, plus 6 each way.
    CSize Measure(int maxWidth, int maxHeight) override;
    CSize GetPreferredSize() override;
    void OnPaint(CDC& dc) override;

    /// "Writeable".
    virtual bool IsEditable() { return writeable.GetValue(); }
    virtual void OpenEditor() = 0;

    GuiPinIn<CString> style;
    GuiPinIn<bool> writeable;
    GuiPinIn<bool> greyed;
    GuiPinIn<CString> hint;
    GuiPinIn<CString> menuItems;
    GuiPinIn<int> menuSelection;

protected:
    /// Registers "Style" at `styleIndex` and pins 3 to 7; "Style", "Writeable" and "Greyed" redraw.
    void initSharedPins(int styleIndex);
    /// A delegate that redraws the widget.
    IGuiPinUpdateDelegate* redrawing();
    void redrawNow() { Invalidate(); }
    virtual CString shownText() = 0;
    /// Text-drawing format bits beyond the alignment.
    virtual UINT drawFormat() = 0;
};

class ui_list_entry3 : public GuiPinEntry
{
public:
    ui_list_entry3();

    void DoLButtonDown(UINT flags, int x, int y) override;
    /// A drop list on "Choice", "Item List" and "Style"; dropped at once when a click gave the focus.
    void OpenEditor() override;

    GuiPinIn<int> choice;       // 0
    GuiPinIn<CString> itemList; // 1

protected:
    CString shownText() override;
    UINT drawFormat() override;

private:
    bool clicked_ = false;
};

class ui_text_entry3 : public GuiPinEntry
{
public:
    ui_text_entry3();

    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    /// An edit box on "Text", "Style" and "Multiline".
    void OpenEditor() override;

    GuiPinIn<CString> text;    // 0
    GuiPinIn<bool> multiline;  // 2
    GuiPinOut<bool> mouseDown; // 8

protected:
    CString shownText() override { return text.GetValue(); }
    UINT drawFormat() override;
};

namespace ks::panel
{
/// The catalogue's GUI factory of "KS FileDialog".
CVisualOb* makeFileDialog(Module_Info* info);
/// The catalogue's GUI factories of "ListEntry3" and "TextEntry3".
CVisualOb* makeListEntry3(Module_Info* info);
CVisualOb* makeTextEntry3(Module_Info* info);
} // namespace ks::panel
