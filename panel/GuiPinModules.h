#pragma once
// GUI-pin modules: catalogue modules that are GUI objects with GUI pins rather than document
// modules, registered through three callbacks (properties, pins, factory).
//
// NonVisualOb occupies no space and draws nothing; GuiObjectNonVisibleBase adds a pin table and is
// the base of the invisible ones. ui_file_dialog ("KS FileDialog") opens the application's open or
// save file dialog when a button wired to "Trigger" is released, and writes a confirmed path into
// "File Name". GUI side only.

#include "gui/CVisualOb.h"
#include "panel/GuiPin.h"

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

namespace ks::panel
{
/// The catalogue's GUI factory of "KS FileDialog".
CVisualOb* makeFileDialog(Module_Info* info);
} // namespace ks::panel
