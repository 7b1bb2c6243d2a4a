// The GUI-side modules guiSideRegistered by three callbacks (document class CUG2): "KS FileDialog",
// "ListEntry3" and "TextEntry3". Their GUI objects live in panel/GuiPinModules.h.
//
// The thirteen GUI-side value modules guiSideRegistered by static descriptor ("UiAnimationScaleDb" to
// "Text To Float") register beside their document classes in panel/ (panel/GuiSideModules.h).
//
// Registered at load time, before the plug-in's entry point; no lock, no library, no thread.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/UPlug.h"

#include <iterator>

namespace ks::panel
{
/// The GUI objects of "KS FileDialog", "ListEntry3" and "TextEntry3" (panel/GuiPinModules.h).
CVisualOb* makeFileDialog(Module_Info* info);
CVisualOb* makeListEntry3(Module_Info* info);
CVisualOb* makeTextEntry3(Module_Info* info);
} // namespace ks::panel

namespace
{
using Pin = PinDescriptorRecord;

// Three-callback modules: the pin callbacks answer the records below (the registration adds 0x400).
const Pin kFileDialogPins[] = {
    {u"File Name", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"File Extension", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Save Mode", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
};
const Pin kListEntry3Pins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Style", DR_IN, DT_TEXT, u"normal", nullptr, 0, nullptr},
    {u"Writeable", DR_IN, DT_BOOL, u"1", nullptr, 0, nullptr},
    {u"Greyed", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Hint", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
};
const Pin kTextEntry3Pins[] = {
    {u"Text", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Style", DR_IN, DT_TEXT, u"normal", nullptr, 0, nullptr},
    {u"Multiline", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Writeable", DR_IN, DT_BOOL, u"1", nullptr, 0, nullptr},
    {u"Greyed", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Hint", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", DR_OUT, DT_BOOL, nullptr, nullptr, 0, nullptr},
};

template <const Pin* Pins, size_t N> bool pinsOf(int32_t index, PinDescriptorRecord* record)
{
    if (index < 0 || size_t(index) >= N) return false;
    *record = Pins[index];
    return true;
}

void fileDialogProperties(ModuleProperties* p)
{
    p->id = "KS FileDialog";
    p->path = u"Sub-Controls/File Dialog";
    p->flags = 0x2180; // no visible graphics
}
void listEntry3Properties(ModuleProperties* p)
{
    p->id = "ListEntry3";
    p->path = u"Sub-Controls/List Entry3";
    p->flags = 0x180;
}
void textEntry3Properties(ModuleProperties* p)
{
    p->id = "TextEntry3";
    p->path = u"Sub-Controls/Text Entry3";
    p->flags = 0x180;
}

bool registerGuiSide(ModuleRegistry& registry)
{
    bool all = true;
    all = registry.RegisterFromCallbacks(&fileDialogProperties,
                                         &pinsOf<kFileDialogPins, std::size(kFileDialogPins)>,
                                         &ks::panel::makeFileDialog) &&
          all;
    all = registry.RegisterFromCallbacks(&listEntry3Properties,
                                         &pinsOf<kListEntry3Pins, std::size(kListEntry3Pins)>,
                                         &ks::panel::makeListEntry3) &&
          all;
    all = registry.RegisterFromCallbacks(&textEntry3Properties,
                                         &pinsOf<kTextEntry3Pins, std::size(kTextEntry3Pins)>,
                                         &ks::panel::makeTextEntry3) &&
          all;
    return all;
}

[[maybe_unused]] const bool guiSideRegistered = registerGuiSide(ModuleRegistry::Instance());
} // namespace
