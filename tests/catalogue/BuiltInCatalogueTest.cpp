// The built-in catalogue: every module id a design may name is in the process registry after load,
// with the flags and string ids the registrations give, and the ids with two registrations complete
// one record.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/Sequencer.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_patch_automator.h"
#include "tests/design/DesignKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>

namespace
{
// Lets a row say by name that its module may be unregistered, where a bare true among the numbers
// would be hard to read.
constexpr bool kOptional = true;

// One row of the catalogue. The trailing members have defaults, so a row that gives only four
// values is required and leaves both pin counts unchecked; a row that wants to give a pin count
// must spell out the optional flag first.
struct Expected
{
    const char16_t* id;
    // Compared for equality, not as a mask, so a row has to include bits the registration path
    // adds by itself: "Audio In" is given as 0x1000 | 0x108 and must read back as 0x1108.
    int32_t flags; // as the registry holds them
    int32_t nameStringId;
    int32_t groupStringId;
    // Ids other engineers are building in their own module files: checked when registered.
    bool optional = false;
    // Zero is a real expectation, distinct from -1: "KS FileDialog" must have exactly 0 DSP pins
    // and 4 GUI pins.
    int32_t pins = -1;    // DSP pin count, -1: not checked (built-in pins come from the DSP class)
    int32_t guiPins = -1; // GUI pin count, -1: not checked
};

// clang-format off
const Expected kCatalogue[] = {
    // Built-in modules; the built-in constructor adds 0x1000.
    {u"1 KHz Tone", 0x1000 | 0x100, 480, 32829},
    {u"1 Pole HP", 0x1000 | 0x100, 501, 301},
    {u"1 Pole LP", 0x1000 | 0x100, 458, 301},
    {u"8 Stage Env", 0x1000 | 0x100, 450, 32829},
    {u"ADSR", 0x1000 | 0x100, 402, 144},
    {u"All Pass", 0x1000 | 0x100, 467, 301},
    {u"AND Gate", 0x1000 | 0x100, 452, 325},
    {u"Audio In", 0x1000 | 0x108, 429, 323},
    {u"Audio Out", 0x1000 | 0x108, 401, 323},
    {u"Binary Counter", 0x1000 | 0x100, 482, 325},
    {u"Button", 0x1000 | 0x108, 0, 32829},
    {u"Ceil", 0x1000 | 0x100, 512, 312},
    {u"Clipper", 0x1000 | 0x100, 419, 317},
    {u"Comparator", 0x1000 | 0x100, 498, 303, false, 5},
    {u"Control Plugs", 0x1000 | 0x100, 521, 32829},
    {u"Controllers", 0x1000 | 0x100, 431, 292},
    {u"Decade Counter", 0x1000 | 0x100, 483, 32829},
    {u"Delay", 0x1000 | 0x100, 417, 32829},
    {u"Delay2", 0x1000 | 0x100, 517, 317},
    {u"Denormal Cleaner", 0x1000 | 0x100, 504, 324},
    {u"Denormal Detector", 0x1000 | 0x100, 505, 324},
    {u"Divide", 0x1000 | 0x100, 507, 312},
    {u"Drum Sequencer", 0x1000 | 0x180, 446, 32829},
    {u"Drum Trigger", 0x1000 | 0x160, 414, 292},
    {u"Feedback Delay", 0x1000 | 0x100, 524, 324},
    {u"Fixed Values", 0x1000 | 0x100, 462, 32828},
    {u"Float Adder2", 0x1000 | 0x8, 474, 32829},
    {u"Floor", 0x1000 | 0x100, 511, 312},
    {u"Freq Analyser", 0x1000 | 0x180, 468, 32828},
    {u"Inverter", 0x1000 | 0x100, 426, 144},
    {u"IO Mod", 0x1000 | 0x106, 404, 0},
    {u"KeyBoard", 0x1000 | 0x180, 464, 32828},
    {u"KS Patch Parameter Setter", 0x1000 | 0x100, 146, 32829},
    {u"KS Patch Parameter Watcher", 0x1000 | 0x100, 153, 32829, kOptional},
    {u"LED Indicator", 0x1000 | 0x180, 449, 32828, false, 8},
    {u"Level Adj", 0x1000 | 0x100, 411, 303},
    {u"List Entry", 0x1000 | 0x180, 407, 32828, false, 11},
    {u"MIDI Adder2", 0x1000 | 0x8, 474, 32829},
    {u"MIDI Automator", 0x1000 | 0x140, 490, 32829, kOptional},
    {u"MIDI Automator Output", 0x1000 | 0x8, 491, 32829},
    {u"MIDI Filter", 0x1000 | 0x100, 492, 292},
    {u"MIDI In", 0x1000 | 0x100, 416, 292},
    {u"MIDI Monitor", 0x1000 | 0x180, 477, 292},
    {u"MIDI Out", 0x1000 | 0x100, 430, 292},
    {u"MIDI Player", 0x1000 | 0x100, 408, 292},
    {u"MIDI Recorder", 0x1000 | 0x100, 481, 32829},
    {u"Midi to CV", 0x1000 | 0x160, 409, 292},
    {u"Midi to CV mono", 0x1000 | 0x100, 156, 32829},
    {u"Monitor", 0x1000 | 0x180, 420, 324},
    {u"Monostable", 0x1000 | 0x100, 489, 325},
    {u"Moog Filter", 0x1000 | 0x100, 448, 301},
    {u"Multiply", 0x1000 | 0x100, 506, 312},
    {u"Multistage Env", 0x1000 | 0x180, 496, 32829},
    {u"NAND Gate", 0x1000 | 0x100, 455, 325},
    {u"NOR Gate", 0x1000 | 0x100, 357, 325},
    {u"NOT Gate", 0x1000 | 0x100, 456, 325},
    {u"OR Gate", 0x1000 | 0x100, 453, 325},
    {u"OS Command", 0x1000 | 0x100, 510, 324},
    {u"Oscillator", 0x1000 | 0x100, 32819, 32820},
    {u"Pan", 0x1000 | 0x100, 437, 303},
    {u"Parametric EQ", 0x1000 | 0x100, 509, 32829},
    {u"Peak Follower", 0x1000 | 0x100, 441, 303},
    {u"Peak Meter", 0x1000 | 0x180, 460, 32828, false, 8},
    {u"Phase Dist Osc", 0x1000 | 0x100, 32822, 32820},
    {u"Plugin", 0x1000 | 0x100, 513, 32829},
    {u"Quantiser", 0x1000 | 0x100, 503, 303},
    {u"random", 0x1000 | 0x100, 148, 324},
    {u"Rectifier", 0x1000 | 0x100, 451, 303},
    {u"Ring Modulator", 0x1000 | 0x100, 461, 317},
    {u"Sample and Hold", 0x1000 | 0x100, 465, 303},
    {u"Shift Register", 0x1000 | 0x100, 485, 325},
    {u"Slider", 0x1000 | 0x180, 405, 32828, false, 14},
    {u"Sound In", 0x1000 | 0x100, 516, 323},
    {u"Sound Out", 0x1000 | 0x100, 515, 323},
    {u"Soundfont Oscillator", 0x1000 | 0x180, 514, 144},
    {u"Soundfont Player", 0x1000 | 0x1e0, 486, 144},
    {u"Step Counter", 0x1000 | 0x100, 493, 32829},
    {u"Step Counter2", 0x1000 | 0x100, 525, 325},
    {u"Step Sequencer", 0x1000 | 0x180, 444, 32829},
    {u"Subtract", 0x1000 | 0x100, 508, 312},
    {u"SV Filter", 0x1000 | 0x100, 412, 301},
    {u"Switch (1->Many)", 0x1000 | 0x100, 438, 239},
    {u"Switch (Many->1)", 0x1000 | 0x100, 439, 239},
    {u"Switch2_obs", 0x1000 | 0x108, 0, 32829},
    {u"Switch_obs", 0x1000 | 0x108, 0, 32829},
    {u"Text Entry", 0x1000 | 0x180, 406, 32828, false, 10},
    {u"Thrasher", 0x1000 | 0x100, 422, 32829},
    {u"Trigger to MIDI", 0x1000 | 0x100, 484, 292},
    {u"VCA", 0x1000 | 0x100, 413, 303},
    {u"Voice Combiner", 0x1000 | 0x100, 518, 324, kOptional},
    {u"VoiceMonitor", 0x1000 | 0x8, 0, 32829, kOptional},
    // The project's own stand-in, which a module library's "KS Voice Mute" replaces.
    {u"KS Voice Mute", 0x1000, 0, 32829, false, 4},
    {u"Volt Meter", 0x1000 | 0x180, 500, 32828, false, 7},
    {u"Voltage To List", 0x1000 | 0x100, 499, 299, false, 2},
    {u"VST Input", 0x1000 | 0x8, 494, 32829, kOptional},
    {u"VST Output", 0x1000 | 0x8, 495, 32829, kOptional},
    {u"VST Plugin", 0x1000 | 0x188, 440, 32829, false, 9},
    {u"Wave Player", 0x1000 | 0x100, 522, 323},
    {u"Wave Recorder", 0x1000 | 0x100, 523, 323},
    {u"WaveShaper", 0x1000 | 0x180, 447, 303},
    {u"WaveShaper2", 0x1000 | 0x180, 476, 303},
    {u"X-Mix", 0x1000 | 0x100, 442, 303},
    {u"XOR Gate", 0x1000 | 0x100, 454, 325},
    // Static module descriptors; "Container" is completed by its GUI side.
    {u"Container", 0x183, 403, 0, false, 4, 4},
    {u"FloatToVolts", 0x100, 141, 299, kOptional, 3},
    {u"VoltsToFloat", 0x100, 142, 299, false, 4},
    // The DSP descriptor of the patch automator completes its GUI side.
    {u"KS Patch Automator", 0x21C0, 415, 292, false, 5, 16},
    // GUI sides of the GUI framework's objects.
    {u"Image2", 0x180, 0, 0, false, -1, 9},
    {u"ImageJoystick", 0x180, 0, 0, false, -1, 11},
    {u"ImageTinted", 0x180, 0, 0, false, -1, 15},
    {u"Panel Group2", 0x80, 0, 0, false, -1, 1},
    // GUI-side modules by static descriptor.
    {u"UiAnimationScaleDb", 0x100, 147, 131, false, 2, 0},
    {u"Bool Splitter", 0x100, 137, 131, false, 2, 0},
    {u"Bools to List", 0x100, 133, 131, false, 2, 0},
    {u"Sdk2 Enum To IntText", 0x100, 201, 131, false, 3, 0},
    {u"Sdk2 IntText to Enum", 0x100, 154, 131, false, 3, 0},
    {u"List To Bools", 0x100, 130, 131, false, 2, 0},
    {u"UiFloatScaler", 0x100, 145, 131, false, 4, 0},
    {u"Increment", 0x100, 32837, 32829, false, 4, 0},
    {u"Increment2", 0x100, 191, 144, false, 4, 0},
    {u"PatchMemListIn_B", 0x100, 196, 131, false, 3, 0},
    {u"Spring", 0x100, 32835, 131, false, 3, 0},
    {u"System Command2", 0x100, 134, 131, false, 3, 0},
    {u"Text To Float", 0x100, 32841, 144, false, 3, 0},
    // GUI-side modules by three callbacks.
    {u"KS FileDialog", 0x2180, 0, 0, false, 0, 4},
    {u"ListEntry3", 0x180, 0, 0, false, 0, 8},
    {u"TextEntry3", 0x180, 0, 0, false, 0, 9},
};
// clang-format on

// The process registry as the plug-in sees it once its document side has registered.
ModuleRegistry& loadedRegistry()
{
    // Runs on each call, and the tests call this many times over, so the registration has to
    // tolerate being repeated and must leave records already handed out in place.
    ks::registerDocumentSide();
    return ModuleRegistry::Instance();
}

// Gives null for an id without a record, so callers test the result before using it unless an
// earlier check has already covered that id. The record belongs to the registry; the tests only
// borrow it and never delete it.
Module_Info* find(const char16_t* id)
{
    return loadedRegistry().FindById(CString(id));
}

TEST(BuiltInCatalogue, EveryIdWithItsFlagsAndStringIds)
{
    // Checks one direction only, from the table to the registry. A registered module that has no
    // row goes unnoticed here and is caught by the exact comparison in the next test.
    for (const Expected& e : kCatalogue)
    {
        // Names the module in a failure message, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(CString(e.id).ToUtf8());
        Module_Info* info = find(e.id);
        if (!info && e.optional) continue; // not built yet; checked once its module registers
        // A missing required id ends the whole test at this row, because the lines below
        // dereference the record. The plain expectations after it let the loop go on, so one run
        // can report several wrong rows.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetFlags(), e.flags);
        EXPECT_EQ(info->GetNameStringId(), e.nameStringId);
        EXPECT_EQ(info->GetGroupStringId(), e.groupStringId);
        EXPECT_TRUE(info->IsRegistered());
        // One filled side is enough: a record filled only through GUI callbacks has its GUI pins
        // marked as filled but not its DSP pins.
        EXPECT_TRUE(info->ArePinsFilled() || info->AreGuiPinsFilled());
        // A negative count means the row makes no claim, so the harvested pins of most built-in
        // modules are not counted here.
        if (e.pins >= 0)
        {
            EXPECT_EQ(int32_t(info->GetDspPins().size()), e.pins);
        }
        if (e.guiPins >= 0)
        {
            EXPECT_EQ(int32_t(info->GetGuiPins().size()), e.guiPins);
        }
    }
}

TEST(BuiltInCatalogue, HoldsExactlyTheCatalogueIds)
{
    // Both sides are gathered as UTF-8 strings in sets, so registration order does not matter and
    // a mismatch prints readable ids. An optional row joins the expected set only when its module
    // is registered, which keeps the comparison exact whether or not that module is there.
    std::set<std::string> expected;
    for (const Expected& e : kCatalogue)
        if (!e.optional || find(e.id)) expected.insert(CString(e.id).ToUtf8());

    std::set<std::string> held;
    // rfind with position 0 can match only at the start, so this is a prefix test. Other tests of
    // the same program may add records under that prefix to the process registry, and counting
    // them would make the result depend on which tests ran earlier.
    for (const auto& [key, info] : loadedRegistry().GetModules())
        if (key.rfind("Catalogue Test", 0) != 0) held.insert(key); // this program's own test records
    // Set equality alone would still hold if a row and its registration vanished together, so the
    // number of rows is pinned below as well: 102 + 3 + 5 + 16 + 1 = 127. Optional rows count
    // whether or not they are registered, so adding or removing a row means changing that sum.
    EXPECT_EQ(held, expected);
    // 102 built-in, 3 descriptors, the GUI sides (Container and KS Patch Automator once each), and the
    // built-in voice mute.
    EXPECT_EQ(std::size(kCatalogue), 102u + 3u + 5u + 16u + 1u);
}

TEST(BuiltInCatalogue, PanelControlAndMeterModulesHaveTheirDspSides)
{
    // The panel modules make their panel controls' document classes, the others a plain CUG.
    struct Case
    {
        const char16_t* id;
        // True when the document class name has to start with "Ctl_"; false demands that it does
        // not.
        bool panel;
    } cases[] = {
        {u"Comparator", false}, {u"LED Indicator", true},    {u"List Entry", true},
        {u"Peak Meter", true},  {u"Slider", true},           {u"Text Entry", true},
        {u"Volt Meter", true},  {u"Voltage To List", false}, {u"VoltsToFloat", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.id).ToUtf8());
        Module_Info* info = find(c.id);
        ASSERT_NE(info, nullptr);
        // The caller owns what the record creates, here and for the document object below, so each
        // is held in a unique_ptr and freed at the end of the row.
        std::unique_ptr<ug_base> dsp(info->CreateDspObject());
        EXPECT_NE(dsp, nullptr);
        // Checked before creation, so that a document class without a factory is reported as such
        // and not merely as a null object.
        ASSERT_NE(info->GetDocumentFactory(), nullptr);
        std::unique_ptr<CDocOb> made(info->CreateDocumentObject());
        ASSERT_NE(made, nullptr);
        // rfind at position 0 tells whether the name starts with the prefix, and comparing that
        // with the flag tests both directions: "Slider" must have it, and "Comparator" must not.
        EXPECT_EQ(std::string(made->GetRuntimeClass()->m_lpszClassName).rfind("Ctl_", 0) == 0, c.panel);
    }
}

TEST(BuiltInCatalogue, ModulesThatShareAClassOrAStringId)
{
    // One DSP class behind two ids: same factory state, and objects of one class when built.
    for (auto [a, b] :
         {std::pair{u"Ring Modulator", u"Level Adj"}, std::pair{u"Step Sequencer", u"Drum Sequencer"}})
    {
        SCOPED_TRACE(CString(a).ToUtf8());
        Module_Info* first = find(a);
        Module_Info* second = find(b);
        ASSERT_TRUE(first && second);
        // Sharing a class must not mean sharing a record: each id keeps its own entry with its own
        // flags and string ids.
        EXPECT_NE(first, second);
        std::unique_ptr<ug_base> x(first->CreateDspObject());
        std::unique_ptr<ug_base> y(second->CreateDspObject());
        // Either both ids can build their DSP object or neither can. One null beside one object
        // would mean the two registrations use different factories.
        ASSERT_EQ(x == nullptr, y == nullptr);
        // typeid of a dereferenced null pointer throws, so the classes are compared only when the
        // objects exist; the check above has already made x stand for both.
        if (x)
        {
            EXPECT_EQ(typeid(*x), typeid(*y));
        }
    }

    // The sequencers differ in their document class.
    std::unique_ptr<CDocOb> steps(find(u"Step Sequencer")->CreateDocumentObject());
    // A dynamic_cast of a null pointer yields null, so a missing document object fails here
    // instead of crashing.
    EXPECT_NE(dynamic_cast<CStepSeq2*>(steps.get()), nullptr);
    std::unique_ptr<CDocOb> drums(find(u"Drum Sequencer")->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CDrumSeq*>(drums.get()), nullptr);
    // The step sequencer's document must not be a drum sequencer's. Null would satisfy this line
    // too; the CStepSeq2 check above is what proves that steps holds an object.
    EXPECT_EQ(dynamic_cast<CDrumSeq*>(steps.get()), nullptr);

    // One document class behind "MIDI Monitor" and "Monitor".
    std::unique_ptr<CDocOb> midiConsole(find(u"MIDI Monitor")->CreateDocumentObject());
    std::unique_ptr<CDocOb> console(find(u"Monitor")->CreateDocumentObject());
    // Both pointers have to be non-null before the typeid comparison dereferences them.
    ASSERT_NE(midiConsole, nullptr);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(typeid(*midiConsole), typeid(*console));

    // The two summing modules share their name string.
    EXPECT_EQ(find(u"Float Adder2")->GetNameStringId(), 474);
    EXPECT_EQ(find(u"MIDI Adder2")->GetNameStringId(), 474);
}

TEST(BuiltInCatalogue, DisplayNamesFromTheStringTable)
{
    // A display-name row. The optional flag defaults to false, so the rows that leave it out must
    // find their module.
    struct Case
    {
        const char16_t* id;
        const char16_t* name;
        const char16_t* group;
        bool optional = false;
    } cases[] = {
        {u"VST Input", u"VST Input", u"", kOptional},
        {u"VST Output", u"VST Output", u"", kOptional},
        {u"Oscillator", u"Oscillator", u"Waveform"},
        {u"Phase Dist Osc", u"Phase Dist Osc", u"Waveform"},
        // String ids absent from the table read as empty texts.
        {u"Delay", u"", u""},
        {u"Spring", u"", u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.id).ToUtf8());
        Module_Info* info = find(c.id);
        if (!info && c.optional) continue; // its module registers beside its class
        ASSERT_NE(info, nullptr);
        // The display name goes through the string table by id, unlike GetNameText, which reads
        // the stored text. "Oscillator" has name id 32819 and group id 32820, so it must show
        // "Oscillator" in the group "Waveform".
        EXPECT_EQ(info->GetName(), CString(c.name));
        EXPECT_EQ(info->GetGroupName(), CString(c.group));
    }
}

// Both ids are registered from two sides, and each must end as one record that answers for both:
// document object, DSP object, DSP pins, flags and stored texts are read from the same pointer.
TEST(BuiltInCatalogue, ContainerAndPatchAutomatorCompleteOneRecordEach)
{
    Module_Info* container = find(u"Container");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetFlags(), 0x183);
    std::unique_ptr<CDocOb> document(container->CreateDocumentObject());
    // The cast checks the exact kind of document, because a plain module document would also be
    // non-null and could not hold child modules.
    EXPECT_NE(dynamic_cast<CContainer*>(document.get()), nullptr);
    std::unique_ptr<ug_base> dsp(container->CreateDspObject());
    EXPECT_NE(dynamic_cast<ug_container*>(dsp.get()), nullptr);
    // Ids run from 0 in list order, so 3 is the last of the container's four DSP pins. Checking
    // the first and the last name catches a pin inserted or dropped between them.
    ASSERT_NE(container->FindDspPin(3), nullptr);
    EXPECT_EQ(container->FindDspPin(0)->GetName(), CString(u"Spare"));
    EXPECT_EQ(container->FindDspPin(3)->GetName(), CString(u"Show Controls"));
    // This is the stored text, independent of string id 403, which the display name would look up.
    EXPECT_EQ(container->GetNameText(), CString(u"Container"));

    Module_Info* automator = find(u"KS Patch Automator");
    ASSERT_NE(automator, nullptr);
    // The flags of both sides are merged, so the full value 0x21C0 can be right only when the two
    // registrations have reached the same record. It includes the 0x100 that a DSP descriptor
    // forces.
    EXPECT_EQ(automator->GetFlags(), 0x21C0);
    EXPECT_TRUE(automator->IsNonVisible());
    // A DSP descriptor on its own gives a record the default document factory. Where a GUI side
    // exists as well, the record must end up with the GUI-side factory, or designs would get the
    // wrong document class.
    EXPECT_EQ(automator->GetDocumentFactory(), &ks::makeGuiSideDocumentObject);
    std::unique_ptr<ug_base> automatorDsp(automator->CreateDspObject());
    EXPECT_NE(dynamic_cast<ug_patch_automator*>(automatorDsp.get()), nullptr);
    // Id 4 is the last of the five DSP pins, so this also shows that the DSP descriptor's whole
    // list arrived.
    ASSERT_NE(automator->FindDspPin(4), nullptr);
    EXPECT_EQ(automator->FindDspPin(4)->GetName(), CString(u"Send All On Patch Change"));
    EXPECT_EQ(automator->GetGroupText(), CString(u"MIDI"));
}

TEST(BuiltInCatalogue, ModulesNotBuiltYetHaveNoObjectsTheyCannotMake)
{
    // A DSP class not built: no DSP object, pins filled and empty; a document class not built: no
    // document factory (a plain CUG would stand where a panel control is meant).
    Module_Info* shaper = find(u"WaveShaper2");
    ASSERT_NE(shaper, nullptr);
    EXPECT_TRUE(shaper->ArePinsFilled());
    // The empty pin list is expected only while the DSP class has no factory. Once it gets one,
    // its pins are harvested and this check drops out, so the test holds in both states.
    if (!shaper->GetDspFactory())
    {
        EXPECT_TRUE(shaper->GetDspPins().empty());
    }
    // 0x180 from the registration plus the 0x1000 of the built-in constructor. The flags do not
    // depend on whether the module's classes exist.
    EXPECT_EQ(find(u"Slider")->GetFlags(), 0x1180);
    // Modules of a plain CUG document still make one.
    std::unique_ptr<CDocOb> delay(find(u"Delay")->CreateDocumentObject());
    EXPECT_NE(delay, nullptr);
    // GUI-side modules never make a DSP object.
    for (const char16_t* id : {u"Spring", u"KS FileDialog", u"TextEntry3"})
    {
        SCOPED_TRACE(CString(id).ToUtf8());
        // Asking for a DSP object must be harmless on a module that has no DSP factory: the answer
        // is null, not a failure.
        std::unique_ptr<ug_base> none(find(id)->CreateDspObject());
        EXPECT_EQ(none, nullptr);
    }
}

TEST(BuiltInCatalogue, GuiSideModulesKeepTheirPinsAndParameters)
{
    Module_Info* spring = find(u"Spring");
    ASSERT_NE(spring, nullptr);
    // The pins below sit in the DSP map although no DSP factory exists: a static descriptor always
    // fills that map, even for a module that works only on the GUI side.
    EXPECT_EQ(spring->GetDspFactory(), nullptr);
    ASSERT_EQ(spring->GetDspPins().size(), 3u);
    for (const auto& [id, pin] : spring->GetDspPins())
    {
        // Comparing with the whole mask demands both bits. A pin with only 0x400 would give 0x400
        // and fail, while a plain non-zero test would let it pass.
        EXPECT_EQ(pin->GetFlags() & 0x100400u, 0x100400u) << id; // GUI pin, marked SDK2 by the registration
    }
    EXPECT_EQ(spring->FindDspPin(2)->GetName(), CString(u"Reset Value"));

    // "Name" binds the short-name field of parameter 0; only "Value" makes its record.
    Module_Info* listIn = find(u"PatchMemListIn_B");
    ASSERT_NE(listIn, nullptr);
    // Both pins of the module that bind parameter 0 lead to this single record, so a count of 2
    // would mean the field was ignored.
    ASSERT_EQ(listIn->GetParameters().size(), 1u);
    ASSERT_NE(listIn->FindParameter(0), nullptr);
    EXPECT_EQ(listIn->FindParameter(0)->name, CString(u"Value"));

    Module_Info* fileDialog = find(u"KS FileDialog");
    ASSERT_NE(fileDialog, nullptr);
    EXPECT_TRUE(fileDialog->IsNonVisible());
    // Group and name are the two halves of one registered path, split at its first slash.
    EXPECT_EQ(fileDialog->GetGroupText(), CString(u"Sub-Controls"));
    EXPECT_EQ(fileDialog->GetNameText(), CString(u"File Dialog"));
    EXPECT_EQ(fileDialog->GetDocumentFactory(), &ks::makeGuiSideDocumentObject);
    // Id 3 is the last of the four GUI pins the catalogue table expects, so the callback must have
    // been followed to its end.
    ASSERT_NE(fileDialog->FindGuiPin(3), nullptr);
    EXPECT_EQ(fileDialog->FindGuiPin(3)->GetName(), CString(u"Save Mode"));
    EXPECT_TRUE(fileDialog->FindGuiPin(3)->IsGuiPin());

    Module_Info* textEntry = find(u"TextEntry3");
    ASSERT_NE(textEntry, nullptr);
    ASSERT_NE(textEntry->FindGuiPin(1), nullptr);
    // "normal" is the default text as registered. It has to survive in the record, since that is
    // where later users of the pin read it.
    EXPECT_EQ(textEntry->FindGuiPin(1)->GetDefault(), CString(u"normal"));
    EXPECT_EQ(textEntry->FindGuiPin(8)->GetName(), CString(u"Mouse Down"));
}

TEST(BuiltInCatalogue, GuiSideValueModulesMakeTheirDocumentClasses)
{
    // Pairs a module id with the runtime class name its document object must report. Names are
    // compared as text, so this file needs no headers for the classes.
    const std::pair<const char16_t*, const char*> rows[] = {
        {u"UiAnimationScaleDb", "ui_animation_scaler_db"},
        {u"Bool Splitter", "ui_bool_splitter"},
        {u"Bools to List", "ui_bools_to_enum"},
        {u"Sdk2 Enum To IntText", "ui_conv_enum_int_text"},
        {u"Sdk2 IntText to Enum", "ui_conv_int_text_enum"},
        {u"List To Bools", "ui_enum_to_bools"},
        {u"UiFloatScaler", "ui_float_scaler"},
        {u"Increment", "ui_incrementor"},
        {u"Increment2", "ui_incrementor2"},
        {u"PatchMemListIn_B", "ui_param_enum_in_B"},
        {u"Spring", "ui_spring"},
        {u"System Command2", "ui_system_command"},
        {u"Text To Float", "ui_text_to_float"},
    };
    for (const auto& [id, documentClass] : rows)
    {
        SCOPED_TRACE(documentClass);
        Module_Info* info = find(id);
        ASSERT_NE(info, nullptr);
        std::unique_ptr<CDocOb> made(info->CreateDocumentObject());
        ASSERT_NE(made, nullptr);
        // The runtime class name is also what a design archive stores, so changing one of these
        // names would stop existing designs from finding the class.
        EXPECT_EQ(std::string(made->GetRuntimeClass()->m_lpszClassName), documentClass);
        // The document must point back to the very record that made it, which shows that the
        // factory was handed this record and kept it.
        EXPECT_EQ(made->GetModuleInfo(), info);
        // Creating the object through the catalogue and reading its class from a design are
        // separate paths, so the second is checked as well.
        EXPECT_FALSE(ks::isRefusingClass(documentClass)) << "a design naming the class reads it";
        EXPECT_EQ(info->GetDspFactory(), nullptr);
    }
    // No row above creates this class, yet a design that names it must not be refused either.
    EXPECT_FALSE(ks::isRefusingClass("ui_control2"));
}

// Designs naming modules whose classes are not built: loaded against the process catalogue.
TEST(BuiltInCatalogueDesign, ModuleWithoutItsDspClassLoadsAndIsLeftOutOfTheGraph)
{
    using namespace ks;
    using namespace ks::test;
    // Any built-in module of a plain document whose DSP class is not built yet.
    CString unbuilt;
    // Picks its subject at run time instead of naming a module, so the test keeps working as DSP
    // classes are added and moves on to another module that still lacks one.
    for (const auto& [key, info] : loadedRegistry().GetModules())
    {
        // Both bits are required: 0x1000 marks the built-in constructor and 0x100 comes from the
        // registration. "Delay" with 0x1100 qualifies, while "Float Adder2" with 0x1008 does not.
        // The document factory must be the default one, because the module still has to load as a
        // document.
        if ((info->GetFlags() & 0x1100) == 0x1100 && !info->GetDspFactory() &&
            info->GetDocumentFactory() == &ks::makeDefaultDocumentObject)
        {
            unbuilt = info->GetId();
            break;
        }
    }
    // With no candidate left there is nothing to show, so the test is skipped and does not fail.
    if (unbuilt.IsEmpty()) GTEST_SKIP() << "every built-in module has its DSP class";
    SCOPED_TRACE(unbuilt.ToUtf8());
    DesignBuilder b;
    // The same pin node is used twice below: once in the module's description and once behind the
    // plug of the placed module, so that the two agree in the written design.
    DesignBuilder::Node* signal = b.pin(PinSpec{0, 5, u"Signal", u"0", u"", 0, 0});
    DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
    DesignBuilder::Node* unbuiltInfo = b.moduleInfo(unbuilt, 0x100, {signal});
    DesignBuilder::Node* echo = b.module(unbuiltInfo, u"Echo", {b.plug(signal)});
    // The root lists the module as its child; the title "Echo" is what finds it again after
    // loading.
    DesignBuilder::Node* root = b.container(containerInfo, u"Main", {}, {echo});
    Design design;
    // The design goes through its byte form and is read back against the process registry, so
    // module ids resolve to the registered records as they do for a real design.
    const DesignLoadOutcome outcome =
        loadBytes(b.writeDesign(root, {containerInfo, unbuiltInfo}), design, loadedRegistry());
    ASSERT_EQ(outcome.result, DesignLoadResult::Loaded) << outcome.message.ToUtf8();

    CContainer* main = design.root.get();
    ASSERT_NE(main, nullptr);
    CUG* placed = nullptr;
    // GetNextModule returns the module at pos and moves pos on; pos becomes null after the last
    // module, which ends the loop.
    for (POSITION pos = main->GetFirstModulePosition(); pos;)
    {
        CUG* m = main->GetNextModule(pos);
        if (m->GetTitle() == CString(u"Echo")) placed = m;
    }
    ASSERT_NE(placed, nullptr);
    // The design carries its own description of the module, yet the placed module must refer to
    // the registry's record and not to a private copy.
    EXPECT_EQ(placed->GetModuleInfo(), loadedRegistry().FindById(unbuilt));

    std::unique_ptr<ug_base> graph(main->CreateDspObject());
    auto* engineContainer = dynamic_cast<ug_container*>(graph.get());
    ASSERT_NE(engineContainer, nullptr) << "the catalogue's Container makes the engine container";
    // The document module stays in the design but gets no DSP object, since its record has no
    // factory to make one.
    EXPECT_EQ(placed->GetDspObject(), nullptr);
    // Looks from the engine side as well: no DSP module in the container's first voice may claim
    // the placed module as its document.
    for (ug_base* m : engineContainer->GetVoice(0)->modules)
        EXPECT_NE(m->documentObject, placed);
    // The documents refer to the DSP objects built for them. graph is declared after design and so
    // destroyed before it, which makes it necessary to drop those references first.
    main->ClearDspObject();
}

TEST(BuiltInCatalogueDesign, PanelModuleWithoutItsDocumentClassIsRefused)
{
    using namespace ks;
    using namespace ks::test;
    DesignBuilder b;
    DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
    DesignBuilder::Node* shaperInfo = b.moduleInfo(u"WaveShaper2", 0x180, {});
    DesignBuilder::Node* shaper = b.module(shaperInfo, u"Shape", {});
    // Overrides the class name written for this module, with schema number 1, so that the archive
    // asks for the panel class whatever the builder would normally write.
    b.forceClass(shaper, "Ctl_WaveShape2", 1);
    DesignBuilder::Node* root = b.container(containerInfo, u"Main", {}, {shaper});
    // The refusal can be observed only while the class is a refusing one; once it is built, the
    // same design would load.
    if (!isRefusingClass("Ctl_WaveShape2")) GTEST_SKIP() << "every panel class of the catalogue is built";
    Design design;
    const DesignLoadOutcome outcome =
        loadBytes(b.writeDesign(root, {containerInfo, shaperInfo}), design, loadedRegistry());
    // The refusal ends the whole load. The design is not opened with the panel module left out,
    // unlike a module that only lacks its DSP class.
    EXPECT_EQ(outcome.result, DesignLoadResult::ArchiveError);
    EXPECT_EQ(outcome.message, CString(u"bad class"));
    // The registry record agrees with the refusal: its document factory stays null, so the
    // catalogue cannot make the object either.
    EXPECT_EQ(find(u"WaveShaper2")->GetDocumentFactory(), nullptr);
}
} // namespace
