/*
 * Prepares the process for reading and building design documents, by filling the runtime-class
 * registry and the module registry. A fixed table of class names drives the first part: each name
 * with no registered class gets a placeholder record that has no create function, is linked to its
 * base and is then registered. The second part hands the module registry small callbacks that fill
 * in a module's properties, answer its pins by index and make its GUI object, plus one static
 * descriptor for the container. A single entry point runs both parts once, classes first.
 */
#include "document/ClassRegistrations.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "engine/UPlug.h"
#include "engine/ug_container.h"
#include "platform/afx/CObject.h"

#include <deque>
#include <string_view>

namespace ks
{
namespace gui
{
/// The GUI object of "Container" (the auto-sizing panel group, gui/Groups.h).
CVisualOb* makeContainerGroup(Module_Info* info);
/// The GUI objects of "Image2", "ImageJoystick" and "ImageTinted" (gui/CMyBmpCtrl3.h) and of
/// "Panel Group2" (gui/CPanelBoxWnd.h).
CVisualOb* makeImage2(Module_Info* info);
CVisualOb* makeImageJoystick(Module_Info* info);
CVisualOb* makeImageTinted(Module_Info* info);
CVisualOb* makePanelGroup(Module_Info* info);
} // namespace gui

namespace panel
{
/// The panel object of "KS Patch Automator" and its pins (panel/CPatchSelDecorator.h).
bool GetPatchAutomatorPinInfo(int32_t index, PinDescriptorRecord* record);
CVisualOb* makePatchSelDecorator(Module_Info* info);
} // namespace panel

namespace
{
// Flag bit that is OR-ed onto a schema number, so kVersionable | 95 still carries 95 in its low
// bits.
constexpr uint32_t kVersionable = VERSIONABLE_SCHEMA;

// Names are string literals, so a record may keep the pointer for the life of the process. Rows
// need not follow inheritance order: CPattSeq names CControl, which comes much further down.
constexpr DesignClassEntry kClasses[] = {
    {"CDocOb", "CObject", 1},
    {"CUG", "CDocOb", 1},
    {"CUG_with_patches", "CUG", 1},
    {"CContainer", "CUG", kVersionable | 95},
    {"CLine2", "CDocOb", 1},
    {"CControlPlugs", "CUG", 1},
    {"CFeedbackDelay", "CUG", 1},
    {"CMidiAutomator", "CUG", 1},
    {"CSwitch", "CUG", 1},
    {"CPlugin", "CUG", 1},
    {"CUG2", "CUG", 1},
    {"control_ob_base", "CDocOb", 1},
    {"control_ob", "control_ob_base", 1},
    {"CPattSeq", "CControl", 1},
    {"CStepSeq", "CUG", 1},
    {"CStepSeq2", "CPattSeq", 1},
    {"imbedded_file", "CObject", 1},
    {"InterfaceObject", "CObject", 1},
    {"PlugDescriptionDecorator", "CObject", 1},
    {"Plug_decorator_autoduplicate", "PlugDescriptionDecorator", 1},
    {"Plug_decorator_default", "PlugDescriptionDecorator", 1},
    {"Plug_decorator_namable", "PlugDescriptionDecorator", 1},
    {"Plug_decorator_sdk2", "PlugDescriptionDecorator", 1},
    {"PlugDescriptionSelfContained", "CObject", 1},
    {"CPlug4", "PlugDescriptionDecorator", 1},
    {"CPlug2", "CObject", kVersionable | 2},
    {"CPlugIO4", "CPlug4", 1},
    {"CPlugSdk2Dynamic", "CPlug4", 1},
    {"CPlugin2", "CPlugin", 1},
    {"Module_Info", "CObject", 1},
    {"Module_Info3", "Module_Info", 1},
    {"CPatchManager", "CObject", 1},
    {"CControl", "CUG", 1},
    {"Ctl_SelfDrawing", "CControl", 1},
    {"Ctl_SelfDrawing2", "CUG", 1},
    {"Ctl_Soundfont_base", "Ctl_SelfDrawing", 1},
    {"Cosc_sf", "Ctl_Soundfont_base", 1},
    {"Ctl_SamplePlay2", "Ctl_Soundfont_base", 1},
    {"Ctl_Combo", "CControl", 1},
    {"Ctl_Env_Edit", "Ctl_SelfDrawing", 1},
    {"Ctl_FreqAn", "Ctl_SelfDrawing", 1},
    {"Ctl_Keyboard", "CControl", 1},
    {"Ctl_Keyboard2", "CUG", 1},
    {"Ctl_LED", "CControl", 1},
    {"Ctl_PeakMeter", "CControl", 1},
    {"Ctl_PushButton", "CControl", 1},
    {"Ctl_Slider", "CControl", 1},
    {"Ctl_Text", "CControl", 1},
    {"Ctl_tty", "Ctl_SelfDrawing", 1},
    {"Ctl_VoltMeter", "CControl", 1},
    {"Ctl_WaveShape", "Ctl_SelfDrawing2", 1},
    {"Ctl_WaveShape2", "Ctl_WaveShape", 1},
    {"CDrumSeq", "CPattSeq", 1},
    {"ui_animation_scaler_db", "CUG", 1},
    {"ui_bool_splitter", "CUG", 1},
    {"ui_bools_to_enum", "CUG", 1},
    {"ui_control2", "CControl", 1},
    {"ui_conv_enum_int_text", "CUG", 1},
    {"ui_conv_int_text_enum", "CUG", 1},
    {"ui_enum_to_bools", "CUG", 1},
    {"ui_float_scaler", "CUG", 1},
    {"ui_incrementor", "CUG", 1},
    {"ui_incrementor2", "CUG", 1},
    {"ui_param_enum_in_B", "CUG", 1},
    {"ui_spring", "CUG", 1},
    {"ui_system_command", "CUG", 1},
    {"ui_text_to_float", "CUG", 1},
    {"Ctl_VST_Plugin", "CUG_with_patches", 1},
    {"CGraphicObject", "CWnd", 1},
    {"CSkinBitmap", "CObject", 1},
    {"CAnimBitmap", "CSkinBitmap", 1},
    {"SkinInfo", "CObject", 1},
    {"SkinFontInfo", "CObject", 1},
};
// Adding or dropping a row stops the build here until the count is changed, which is the cue to
// update the number stated in the header too.
static_assert(std::size(kClasses) == 73);

// The class library's window class: a base that is never stored.
constinit const CRuntimeClass kWndClass{"CWnd", 0, NOT_SERIALIZABLE_SCHEMA, nullptr, &CObject::classCObject};

// Refusing records live for the process (the registry keeps pointers to them).
std::deque<CRuntimeClass>& refusingRecords()
{
    // A deque, because push_back leaves existing elements where they are; a vector could move them
    // and leave registered pointers dangling. Being a local static, it is built on first use,
    // whatever the order of static initialisation.
    static std::deque<CRuntimeClass> records;
    return records;
}

// Finds a base by name, or returns null when nothing carries it. Registered classes are preferred
// to records still waiting in the deque.
const CRuntimeClass* baseRecord(std::string_view name)
{
    // These two have no row in kClasses, so they are answered directly.
    if (name == "CObject") return &CObject::classCObject;
    if (name == "CWnd") return &kWndClass;
    if (const CRuntimeClass* c = findClass(name)) return c;
    // Needed while registerDesignClasses is still linking: if both CPattSeq and CControl are
    // placeholders, CPattSeq is linked before CControl is registered, and only this search finds
    // it.
    for (const CRuntimeClass& c : refusingRecords())
        if (name == c.m_lpszClassName) return &c;
    return nullptr;
}

// GUI pins of the three-callback registrations.
using Pin = PinDescriptorRecord;
constexpr uint32_t kBool = DT_BOOL;

// The array position is the pin's index, so reordering rows renumbers pins. Two rows share a name
// and differ in direction, so a name alone does not identify a pin.
bool containerPins(int32_t i, Pin* p)
{
    static const Pin pins[] = {
        {u"Controls on Parent", DR_OUT, kBool, u"", u"", 0x41000, nullptr},
        {u"Controls on Module", DR_IN, kBool, u"", u"", 0x2000, nullptr},
        {u"Controls on Parent", DR_IN, kBool, u"", u"", 0x1000, nullptr},
        {u"Ignore Program Change", DR_IN, kBool, u"", u"", 0x2000, nullptr},
    };
    // Out of range in either direction gives false and leaves *p untouched.
    if (i < 0 || i >= int32_t(std::size(pins))) return false;
    *p = pins[i];
    return true;
}

// "Image2" pins; `knob` is pin 1's default.
bool imagePin(int32_t i, Pin* p, const char16_t* knob)
{
    // Not static, because pin 1 depends on the caller: a static array would keep the first
    // caller's knob for every later one.
    const Pin pins[] = {
        {u"Animation Position", DR_IN, DT_FLOAT, u"", u"", 0, nullptr},
        {u"Filename", DR_IN, DT_TEXT, knob, u"bmp", 0x10, nullptr},
        {u"Hint", DR_IN, DT_TEXT, u"", u"", 0, nullptr},
        {u"Menu Items", DR_IN, DT_TEXT, u"", u"", 0, nullptr},
        {u"Menu Selection", DR_IN, DT_INT, u"", u"", 0, nullptr},
        {u"Mouse Down", DR_OUT, DT_BOOL, u"", u"", 0x100, nullptr},
        {u"Mouse Down", DR_IN, DT_BOOL, u"", u"", 0, nullptr},
        {u"Frame Count", DR_IN, DT_INT, u"", u"", 0x100, nullptr},
        {u"Frame Count", DR_OUT, DT_INT, u"", u"", 0, nullptr},
    };
    // Accepts 0 to 8. joystickPins and tintedPins number their own pins from 9, so a row added
    // above means changing the 9 in both.
    if (i < 0 || i >= int32_t(std::size(pins))) return false;
    *p = pins[i];
    return true;
}

bool image2Pins(int32_t i, Pin* p)
{
    return imagePin(i, p, u"knob_sm");
}

// The shared image pins come first, then two more: index 9 gives extra[0], 10 gives extra[1], and
// 11 is refused.
bool joystickPins(int32_t i, Pin* p)
{
    if (imagePin(i, p, u"joystick_knob")) return true;
    static const Pin extra[] = {
        {u"Position X", DR_IN, DT_FLOAT, u"", u"", 0, nullptr},
        {u"Position Y", DR_IN, DT_FLOAT, u"", u"", 0, nullptr},
    };
    // Negative indexes also get this far, since imagePin refuses them; the lower bound keeps them
    // from reaching extra[i - 9].
    if (i < 9 || i >= 9 + int32_t(std::size(extra))) return false;
    *p = extra[i - 9];
    return true;
}

// Six pins follow the shared nine: 9 to 11 are the outputs and 12 to 14 the inputs of the same
// names, so 12 gives extra[3], the Hue input.
bool tintedPins(int32_t i, Pin* p)
{
    if (imagePin(i, p, u"knob_sm")) return true;
    static const Pin extra[] = {
        {u"Hue", DR_OUT, DT_FLOAT, u"", u"", 0x100, nullptr},
        {u"Saturation", DR_OUT, DT_FLOAT, u"", u"", 0x100, nullptr},
        {u"Brightness", DR_OUT, DT_FLOAT, u"", u"", 0x100, nullptr},
        {u"Hue", DR_IN, DT_FLOAT, u"", u"", 0, nullptr},
        {u"Saturation", DR_IN, DT_FLOAT, u"1", u"", 0, nullptr},
        {u"Brightness", DR_IN, DT_FLOAT, u"1", u"", 0, nullptr},
    };
    if (i < 9 || i >= 9 + int32_t(std::size(extra))) return false;
    *p = extra[i - 9];
    return true;
}

bool panelGroupPins(int32_t i, Pin* p)
{
    if (i != 0) return false;
    *p = {u"Text", DR_IN, DT_TEXT, u"Group", u"", 0, nullptr};
    return true;
}

void containerProperties(ModuleProperties* p)
{
    // Must stay equal to the id of the static descriptor in registerDocumentModules, or the GUI
    // side and the document side would be entered under different ids.
    p->id = "Container";
    p->path = u"Container";
    p->flags = 0x180;
}
void image2Properties(ModuleProperties* p)
{
    p->id = "Image2";
    p->path = u"Sub-Controls/Image2";
    p->flags = 0x180;
}
void joystickProperties(ModuleProperties* p)
{
    p->id = "ImageJoystick";
    p->path = u"Sub-Controls/Joystick Image2";
    p->flags = 0x180;
}
void tintedProperties(ModuleProperties* p)
{
    p->id = "ImageTinted";
    p->path = u"Sub-Controls/Tinted Image2";
    p->flags = 0x180;
}
void panelGroupProperties(ModuleProperties* p)
{
    p->id = "Panel Group2";
    p->path = u"Controls/Panel Group2";
    p->flags = 0x80;
}
void automatorProperties(ModuleProperties* p)
{
    p->id = "KS Patch Automator";
    p->path = u"MIDI/Patch Automator";
    p->flags = 0x2180;
}
} // namespace

std::span<const DesignClassEntry> designClassTable()
{
    return kClasses;
}

// A repeated call adds nothing: the names are found by then, no record is pushed and the linking
// loop has no range to cover.
void registerDesignClasses()
{
    // First every missing record is made, then bases are linked by name (a base may come later in
    // the table), then each is registered.
    std::deque<CRuntimeClass>& records = refusingRecords();
    // Records from an earlier call are already linked and registered, so the second loop starts
    // after them.
    const size_t firstNew = records.size();
    for (const DesignClassEntry& e : kClasses)
    {
        if (findClass(e.name)) continue;
        // findClass cannot see records pushed in this pass, as they are registered only later; the
        // deque itself is searched so that one name never gets two records.
        bool made = false;
        for (const CRuntimeClass& c : records)
            made = made || std::string_view(c.m_lpszClassName) == e.name;
        if (made) continue;
        // The null create function is what isRefusingClass looks for. The base stays null for now
        // because its record may not exist yet.
        records.push_back(CRuntimeClass{e.name, 0, e.schema, nullptr, nullptr});
    }
    for (size_t i = firstNew; i < records.size(); ++i)
    {
        // The row is looked up by name because positions differ: names that already have a class
        // were skipped, so records[0] need not belong to the first row.
        for (const DesignClassEntry& e : kClasses)
            if (std::string_view(e.name) == records[i].m_lpszClassName)
                records[i].m_pBaseClass = baseRecord(e.base);
        // Registered only once its base is set, so the registry is never handed a half-linked
        // record.
        registerClass(&records[i]);
    }
}

// An unknown name gives false as well, so false does not prove that the class exists.
bool isRefusingClass(const char* name)
{
    const CRuntimeClass* c = findClass(name);
    return c && !c->m_pfnCreateObject;
}

void registerDocumentModules(ModuleRegistry& registry)
{
    registry.RegisterFromCallbacks(&containerProperties, &containerPins, &gui::makeContainerGroup);
    registry.RegisterFromCallbacks(&image2Properties, &image2Pins, &gui::makeImage2);
    registry.RegisterFromCallbacks(&joystickProperties, &joystickPins, &gui::makeImageJoystick);
    registry.RegisterFromCallbacks(&tintedProperties, &tintedPins, &gui::makeImageTinted);
    registry.RegisterFromCallbacks(&panelGroupProperties, &panelGroupPins, &gui::makePanelGroup);
    // Unlike the others, this pin callback comes from the panel side, next to the object that uses
    // the pins.
    registry.RegisterFromCallbacks(&automatorProperties, &panel::GetPatchAutomatorPinInfo,
                                   &panel::makePatchSelDecorator);
    // The whole-module side of "Container" names its document class.
    static const Pin containerDspPins[] = {
        {u"Spare", DR_IN, DT_FSAMPLE, u"0", nullptr, 0x8004C, u"Connection to a module inside"},
        {u"Polyphony", DR_IN, DT_ENUM, u"6", u"range 1,128", 0x40100, nullptr},
        {u"MIDI Automation", DR_IN, kBool, nullptr, nullptr, 0x40100, nullptr},
        {u"Show Controls", DR_IN, DT_ENUM, u"0", u"Off,On Panel,On Module", 0x40100, nullptr},
    };
    ModuleDescriptorRecord container;
    container.id = "Container";
    container.nameStringId = 403;
    container.groupStringId = 0;
    container.documentFactory = &makeContainer;
    container.dspFactory = &dspFactory<ug_container>;
    container.flags =
        ModuleFlags::Container | ModuleFlags::IgnoredByVoiceMonitor | ModuleFlags::StructureView;
    // The descriptor holds just a pointer and a count, so the pin array is static and outlives
    // this call, while the descriptor itself is a local.
    container.pins = containerDspPins;
    container.pinCount = int32_t(std::size(containerDspPins));
    registry.RegisterStatic(container);
}

void registerDocumentSide()
{
    // The language runs a local static's initialiser once, so loadDesign can call this before
    // every load at little cost. If the initialiser throws, the next call tries again.
    static const bool done = []
    {
        registerDesignClasses();
        registerDocumentModules(ModuleRegistry::Instance());
        return true;
    }();
    (void)done;
}
} // namespace ks
