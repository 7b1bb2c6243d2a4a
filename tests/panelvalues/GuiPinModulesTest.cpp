// The GUI-pin modules of the catalogue: the file dialog opened by a button's release.
#include "panel/GuiPinModules.h"
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ApplicationServices.h"

#include <gtest/gtest.h>

#include <memory>

// Drives the file dialog module as a panel would: the registry creates it, local pins feed its
// inputs, and a lambda answers in place of the real dialog. Two clicks follow, one confirmed in
// open mode and one cancelled in save mode.
TEST(GuiPinModules, FileDialogOpensOnReleaseAndTakesOnlyAConfirmedPath)
{
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(u"KS FileDialog"));
    ASSERT_NE(info, nullptr);
    std::unique_ptr<CVisualOb> made(info->CreateGuiObject());
    auto* dialog = dynamic_cast<ui_file_dialog*>(made.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetFlags() & ui_file_dialog::kFlags, ui_file_dialog::kFlags);
    EXPECT_EQ(dialog->GetPreferredSize(), CSize(0, 0));

    GuiPinOut<CString> fileName, extension;
    GuiPinOut<bool> saveMode;
    GuiPinIn<bool> button;
    fileName.Set(u"old.wav");
    extension.Set(u"wav");
    dialog->fileName.Attach(&fileName);
    dialog->fileExtension.Attach(&extension);
    dialog->saveMode.Attach(&saveMode);
    // The trigger is the output side here, so a raw write on the button travels up to the module's
    // own pin.
    button.Attach(&dialog->trigger);

    int dialogs = 0, answer = 1;
    bool askedOpen = false;
    CString asked;
    ks::ApplicationServices services;
    // Captures by reference, so setting answer to 0 later turns the second click into a cancel.
    services.openSaveFileDialog = [&](bool open, const CString& ext, CString& file)
    {
        ++dialogs;
        askedOpen = open;
        asked = ext + u"|" + file;
        if (answer == 1) file = u"/samples/new.wav";
        return answer;
    };
    ks::ScopedApplicationServices scoped(services);
    auto press = [&](bool down)
    {
        const uint8_t b = down ? 1 : 0;
        button.SetRawValue(&b, 1, 0);
    };

    // The press has to come first: a pin ignores a value it already holds, so a lone false would
    // not count as a release.
    press(true);
    EXPECT_EQ(dialogs, 0) << "nothing on the press";
    press(false);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(askedOpen);
    EXPECT_EQ(asked, CString(u"wav|old.wav"));
    EXPECT_EQ(fileName.Get(), CString(u"/samples/new.wav"));

    answer = 0;
    saveMode.Set(true);
    press(true);
    press(false);
    // The count runs on from the first click.
    EXPECT_EQ(dialogs, 2);
    EXPECT_FALSE(askedOpen) << "save mode asks for a save dialog";
    EXPECT_EQ(fileName.Get(), CString(u"/samples/new.wav")) << "a cancel leaves the name";
}
