/*
 * Shows the text of the list item that matches the choice value, and puts a combo box in its place
 * for editing. The combo box is attached to the entry's own pin variables, so a pick reaches the
 * choice without being copied back.
 */
#include "document/EnumList.h"
#include "gui/EditableLabels.h"
#include "gui/NativeComboBoxes.h"
#include "panel/GuiPinModules.h"

ui_list_entry3::ui_list_entry3()
{
    choice.Init(this, 0, redrawing());
    itemList.Init(this, 1, redrawing());
    initSharedPins(2);
}

void ui_list_entry3::DoLButtonDown(UINT flags, int x, int y)
{
    // Raised just for the base call, so that OpenEditor, if reached from it, drops the list at
    // once.
    clicked_ = true;
    GuiPinEntry::DoLButtonDown(flags, x, y);
    clicked_ = false;
}

CString ui_list_entry3::shownText()
{
    // A choice that matches no item of the list shows as empty text.
    it_enum_list it(itemList.GetValue());
    return it.FindValue(choice.GetValue()) ? it.CurrentItem()->text : CString();
}

UINT ui_list_entry3::drawFormat()
{
    return DT_SINGLELINE;
}

void ui_list_entry3::OpenEditor()
{
    CRect place;
    CVisualOb* panel = ks::gui::inPlaceEditorPanel(*this, place);
    if (!panel) return;
    auto* editor = new CMyComboBox3(place);
    editor->closeOnFocusLoss = true;
    editor->value.Attach(choice.GetVariable());
    editor->styleName.Attach(style.GetVariable());
    editor->listOfValues.Attach(itemList.GetVariable());
    panel->AddOwnedChild(editor);
    editor->Open();
    editor->RequestFocus();
    if (clicked_ && editor->GetSafeHwnd()) editor->ShowDropDown(TRUE);
}

CVisualOb* ks::panel::makeListEntry3(Module_Info*)
{
    return new ui_list_entry3();
}
