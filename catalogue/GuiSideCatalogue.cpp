// The GUI-side modules: modules with a document object working on GUI pins and no DSP object.
//
// Thirteen are whole modules by static descriptor (their pins land in the DSP pin map, each marked as
// an SDK2 GUI pin by the registration), three are GUI sides by three callbacks (document class CUG2).
// Their document classes (ui_...) and GUI objects are not built yet: the descriptors carry no
// document factory and the callbacks no GUI factory. When a class is built, its factory goes into its
// row here; the ids, flags, string ids and pins are fixed.
//
// Registered at load time, before the plug-in's entry point; no lock, no library, no thread.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/UPlug.h"

#include <iterator>

namespace
{
using Pin = PinDescriptorRecord;

constexpr uint32_t kGui = 0x400;
constexpr uint32_t kGuiParameter = 0x10400; // a GUI pin bound to a patch parameter

// Static-descriptor modules: pins, then the descriptors.
const Pin kAnimationScaleDbPins[] = {
    {u"Animation Position", DR_OUT, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
    {u"Db", DR_IN, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
};
const Pin kBoolSplitterPins[] = {
    {u"In", DR_OUT, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, 0x40C, nullptr},
};
const Pin kBoolsToListPins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, kGui, nullptr},
    {u"Spare", DR_OUT, DT_BOOL, nullptr, nullptr, 0x404, nullptr},
};
const Pin kEnumToIntTextPins[] = {
    {u"Value (List)", DR_IN, DT_ENUM, nullptr, nullptr, kGui, nullptr},
    {u"Choice", DR_OUT, DT_INT, nullptr, nullptr, kGui, nullptr},
    {u"Item List", DR_OUT, DT_TEXT, nullptr, nullptr, kGui, nullptr},
};
const Pin kIntTextToEnumPins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, kGui, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, kGui, nullptr},
    {u"Value (List)", DR_OUT, DT_ENUM, nullptr, nullptr, kGui, nullptr},
};
const Pin kListToBoolsPins[] = {
    {u"Value", DR_OUT, DT_ENUM, nullptr, u"{AUTO}", 0xC00, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, 0x40C, nullptr},
};
const Pin kFloatScalerPins[] = {
    {u"Value Out", DR_OUT, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
    {u"Multiply by", DR_OUT, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
    {u"Add", DR_OUT, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
    {u"Value In", DR_IN, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
};
const Pin kIncrementPins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, kGui, nullptr},
    {u"Increment", DR_IN, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Decrement", DR_IN, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, kGui, nullptr},
};
const Pin kIncrement2Pins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, kGui, nullptr},
    {u"Increment", DR_OUT, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Decrement", DR_OUT, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, kGui, nullptr},
};
const Pin kPatchMemListInPins[] = {
    {u"Name", DR_OUT, DT_TEXT, nullptr, nullptr, kGuiParameter, u"{FT_SHORT_NAME}"},
    {u"Value", DR_OUT, DT_ENUM, nullptr, nullptr, kGuiParameter, nullptr},
    {u"List Out", DR_IN, DT_ENUM, nullptr, nullptr, kGui, nullptr},
};
const Pin kSpringPins[] = {
    {u"Normalised Value", DR_IN, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
    {u"Mouse Down", DR_IN, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Reset Value", DR_OUT, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
};
const Pin kSystemCommandPins[] = {
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, kGui, nullptr},
    {u"Command", DR_OUT, DT_ENUM, nullptr, u",edit,explore,find,open,print,properties", kGui, nullptr},
    {u"Filename", DR_OUT, DT_TEXT, nullptr, nullptr, kGui, nullptr},
};
const Pin kTextToFloatPins[] = {
    {u"Value", DR_IN, DT_FLOAT, nullptr, nullptr, kGui, nullptr},
    {u"Text", DR_OUT, DT_TEXT, nullptr, nullptr, kGui, nullptr},
    {u"Decimal Places", DR_OUT, DT_ENUM, nullptr, nullptr, kGui, nullptr},
};

template <size_t N> constexpr int32_t countOf(const Pin (&)[N])
{
    return int32_t(N);
}

// reserved, id, name id, group id, document factory (document class), DSP factory, flags, pins
// clang-format off
const ModuleDescriptorRecord kDescriptors[] = {
    {0, "UiAnimationScaleDb",   147,   131,   nullptr /* ui_animation_scaler_db */, nullptr, 0x100, kAnimationScaleDbPins, countOf(kAnimationScaleDbPins)},
    {0, "Bool Splitter",        137,   131,   nullptr /* ui_bool_splitter */,       nullptr, 0x100, kBoolSplitterPins,     countOf(kBoolSplitterPins)},
    {0, "Bools to List",        133,   131,   nullptr /* ui_bools_to_enum */,       nullptr, 0x100, kBoolsToListPins,      countOf(kBoolsToListPins)},
    {0, "Sdk2 Enum To IntText", 201,   131,   nullptr /* ui_conv_enum_int_text */,  nullptr, 0x100, kEnumToIntTextPins,    countOf(kEnumToIntTextPins)},
    {0, "Sdk2 IntText to Enum", 154,   131,   nullptr /* ui_conv_int_text_enum */,  nullptr, 0x100, kIntTextToEnumPins,    countOf(kIntTextToEnumPins)},
    {0, "List To Bools",        130,   131,   nullptr /* ui_enum_to_bools */,       nullptr, 0x100, kListToBoolsPins,      countOf(kListToBoolsPins)},
    {0, "UiFloatScaler",        145,   131,   nullptr /* ui_float_scaler */,        nullptr, 0x100, kFloatScalerPins,      countOf(kFloatScalerPins)},
    {0, "Increment",            32837, 32829, nullptr /* ui_incrementor */,         nullptr, 0x100, kIncrementPins,        countOf(kIncrementPins)},
    {0, "Increment2",           191,   144,   nullptr /* ui_incrementor2 */,        nullptr, 0x100, kIncrement2Pins,       countOf(kIncrement2Pins)},
    {0, "PatchMemListIn_B",     196,   131,   nullptr /* ui_param_enum_in_B */,     nullptr, 0x100, kPatchMemListInPins,   countOf(kPatchMemListInPins)},
    {0, "Spring",               32835, 131,   nullptr /* ui_spring */,              nullptr, 0x100, kSpringPins,           countOf(kSpringPins)},
    {0, "System Command2",      134,   131,   nullptr /* ui_system_command */,      nullptr, 0x100, kSystemCommandPins,    countOf(kSystemCommandPins)},
    {0, "Text To Float",        32841, 144,   nullptr /* ui_text_to_float */,       nullptr, 0x100, kTextToFloatPins,      countOf(kTextToFloatPins)},
};
// clang-format on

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
    for (const ModuleDescriptorRecord& record : kDescriptors)
        all = registry.RegisterStatic(record) && all;
    // GUI factories: ui_file_dialog, ui_list_entry3, ui_text_entry3 once they are built.
    all = registry.RegisterFromCallbacks(&fileDialogProperties,
                                         &pinsOf<kFileDialogPins, std::size(kFileDialogPins)>, nullptr) &&
          all;
    all = registry.RegisterFromCallbacks(&listEntry3Properties,
                                         &pinsOf<kListEntry3Pins, std::size(kListEntry3Pins)>, nullptr) &&
          all;
    all = registry.RegisterFromCallbacks(&textEntry3Properties,
                                         &pinsOf<kTextEntry3Pins, std::size(kTextEntry3Pins)>, nullptr) &&
          all;
    return all;
}

[[maybe_unused]] const bool registered = registerGuiSide(ModuleRegistry::Instance());
} // namespace
