/*
 * Shows a text pin and opens an edit control over it. The control is attached to the entry's own
 * text, style and multiline variables, so what is typed needs no copying back. The mouse pin
 * follows the left button.
 */
#include "gui/EditableLabels.h"
#include "gui/NativeEdits.h"
#include "panel/GuiPinModules.h"

ui_text_entry3::ui_text_entry3()
{
    text.Init(this, 0, redrawing());
    multiline.Init(this, 2, redrawing());
    initSharedPins(1);
    mouseDown.Init(this, 8, nullptr);
}

void ui_text_entry3::DoLButtonDown(UINT flags, int x, int y)
{
    GuiPinEntry::DoLButtonDown(flags, x, y);
    // Set after the base class has dealt with the press, so whatever hangs on this pin reacts
    // last.
    mouseDown.Set(true);
}

void ui_text_entry3::DoLButtonUp(UINT flags, int x, int y)
{
    GuiPinEntry::DoLButtonUp(flags, x, y);
    mouseDown.Set(false);
}

UINT ui_text_entry3::drawFormat()
{
    // With multiline off, the single-line flag is added to word breaking, which keeps the text on
    // one line.
    return multiline.GetValue() ? DT_WORDBREAK : DT_WORDBREAK | DT_SINGLELINE;
}

void ui_text_entry3::OpenEditor()
{
    CRect place;
    CVisualOb* panel = ks::gui::inPlaceEditorPanel(*this, place);
    if (!panel) return;
    auto* editor = new CMyEdit3(place);
    editor->closeOnFocusLoss = true;
    editor->text.Attach(text.GetVariable());
    editor->style.Attach(style.GetVariable());
    editor->multiLine.Attach(multiline.GetVariable());
    panel->AddOwnedChild(editor);
    editor->Open();
    editor->RequestFocus();
}

CVisualOb* ks::panel::makeTextEntry3(Module_Info*)
{
    return new ui_text_entry3();
}
