/*
 * Asks for a file name when the trigger pin falls from true to false. The dialog starts from the
 * current name, and the name pin is written back only when the call returns 1, so another result
 * changes nothing.
 */
#include "panel/GuiPinModules.h"

#include "document/ApplicationServices.h"

ui_file_dialog::ui_file_dialog()
{
    fileName.Init(this, 0, nullptr);
    fileExtension.Init(this, 1, nullptr);
    trigger.Init(this, 2, new GuiPinUpdateDelegate_A(this, &ui_file_dialog::onTrigger));
    saveMode.Init(this, 3, nullptr);
    SetFlags(kFlags, true);
}

void ui_file_dialog::onTrigger()
{
    const bool now = trigger.Get();
    if (!now && previousTrigger_ == 1)
    {
        CString path = fileName.GetValue();
        if (ks::showOpenSaveFileDialog(!saveMode.GetValue(), fileExtension.GetValue(), path) == 1)
            fileName.SetValue(path);
    }
    // Read afresh, so a change of the pin during the dialog call is what the next comparison sees.
    previousTrigger_ = trigger.Get() ? 1 : 0;
}

CVisualOb* ks::panel::makeFileDialog(Module_Info*)
{
    return new ui_file_dialog();
}
