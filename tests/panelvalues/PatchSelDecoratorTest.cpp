// The patch automator's panel object on a real patch manager: program choice both ways, the step
// buttons at the ends of the program range, the file menu and the copy button as patch commands.
#include "GuiSideKit.h"
#include "gui/NativeControlKit.h"
#include "panel/CPatchSelDecorator.h"
#include "panel/GuiPatchAutomator.h"
#include "panel/GuiPinModules.h"
#include "panel/PanelBuilder.h"
#include "patchmem/PatchMemFixture.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/InterfaceObject.h"
#include "engine/Helpers.h"
#include "gui/CKestruneViewBase.h"
#include "gui/NativeComboBoxes.h"
#include "gui/VisualIterators.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr int32_t kSetProgram = ks::fourCharId("setp");

class PatchSelView : public CKestruneViewBase
{
public:
    // Releases the children while the view is still whole, before the base destructor runs.
    ~PatchSelView() override { ReleaseChildren(); }
};

/// A manager with the automator's host parameters, its panel object bound through a GuiPatchAutomator,
/// and a panel control on each of the object's outputs under test.
struct PatchSelRig
{
    // Declared first and so destroyed last: the automator, the view and the pins below all go
    // before the manager they work on.
    pmtest::Rig rig;
    PatchParameter_base* program = nullptr;
    PatchParameter_base* commands = nullptr;
    std::unique_ptr<GuiPatchAutomator> automator;
    // The view owns the selector only after AddOwnedChild, which most tests never call; until then
    // the rig's destructor has to delete it.
    CPatchSelDecorator* selector = new CPatchSelDecorator(); // owned by `view`
    PatchSelView view;
    GuiPinIn<int> programControl;
    GuiPinOut<bool> incrementButton, decrementButton;
    GuiPinIn<int> fileMenu;
    GuiPinIn<bool> copyButton;

    PatchSelRig()
    {
        // The parameters are requested here with `true`; the binding loop below looks the same
        // names up with `false`, so it must come after.
        program = rig.manager.GetHostControlParameter(u"Program", true);
        rig.manager.GetHostControlParameter(u"ProgramName", true);
        rig.manager.GetHostControlParameter(u"ProgramNamesList", true);
        commands = rig.manager.GetHostControlParameter(u"PatchCommands", true);
        automator = std::make_unique<GuiPatchAutomator>(&rig.manager);
        // Just the pins facing the manager are bound. Pins 2, 4, 5, 11 and 12 face the panel and
        // get controls attached further down. "PatchCommands" appears twice because pins 13 and 14
        // take different fields of the one parameter.
        const struct
        {
            int pin;
            const char16_t* parameter;
            int field;
        } bindings[] = {{0, u"Program", kFieldValue},
                        {1, u"ProgramName", kFieldValue},
                        {6, u"ProgramNamesList", kFieldValue},
                        {13, u"PatchCommands", 7},
                        {14, u"PatchCommands", kFieldValue}};
        for (const auto& b : bindings)
        {
            PatchParameter_base* p = rig.manager.GetHostControlParameter(b.parameter, false);
            // Google Test's ASSERT macros cannot be used in a constructor, so a failed binding is
            // reported and setup goes on.
            EXPECT_TRUE(
                automator->ConnectControlPin(p->GetHandle(), b.field, selector->GetPin(b.pin), false));
        }
        programControl.Attach(feature(2));
        // The direction is reversed here: the selector's pin attaches to the button's output and
        // listens to it, while the other controls attach themselves to the selector's features.
        dynamic_cast<generic_control*>(selector->GetPin(4))->Attach(&incrementButton);
        dynamic_cast<generic_control*>(selector->GetPin(5))->Attach(&decrementButton);
        fileMenu.Attach(feature(12));
        copyButton.Attach(feature(11));
        // Drops what the bindings themselves caused, so each test sees just the effects of its own
        // actions.
        rig.Clear();
    }
    ~PatchSelRig()
    {
        // A selector with a parent is deleted by the view, so deleting it here as well would free
        // it twice.
        if (!selector->GetParent()) delete selector;
    }
    generic_feature* feature(int pin) { return dynamic_cast<generic_feature*>(selector->GetPin(pin)); }
    // A press is two changes, down and up, which leaves the button ready to be pressed again.
    void press(GuiPinOut<bool>& button)
    {
        button.SetFrom(true, nullptr);
        button.SetFrom(false, nullptr);
    }
    /// Whether a "setp" went to the DSP side since the last call.
    bool setProgramQueued()
    {
        bool queued = false;
        // Drain empties the queue, so a second call reports nothing that the first already saw.
        for (const pmtest::Message& m : rig.dsp.Drain())
            queued = queued || m.id == kSetProgram;
        return queued;
    }
    static void write(GuiPinIn<int>& control, int value) { control.SetRawValue(&value, 4, 0); }
    std::vector<int32_t> commandsRun()
    {
        // Collects every value the command parameter took since the last Clear, in order. Calling
        // this does not empty the listener's list.
        std::vector<int32_t> out;
        for (const pmtest::Update& u : rig.listener.updates)
            if (u.handle == commands->GetHandle() && u.field == kFieldValue)
                out.push_back(pmtest::asInt(u.data));
        return out;
    }
};

/// A window panel for the widgets a design wires to the automator's outputs.
class PatchSelPanel : public ks::test::NativePanelTest
{
};

} // namespace

TEST_F(PatchSelPanel, ALoadedDesignsListEntryOnTheAutomatorChoosesAndShowsThePrograms)
{
    // A design with named programs, its patch automator, and a list entry on the automator's
    // "Program" and "Program Names List", loaded as every design is.
    gsk::GuiSideDesign d;
    // Six programs are named so that item 4, clicked below, is "Sound 4" and the list index equals
    // the program number.
    for (int32_t p = 0; p < 6; ++p)
        d.programNames[p] = CString(u"Sound ") + IntToText(p);
    auto automator = d.guiObject("KS Patch Automator", u"Patch Automator", CRect(0, 0, 10, 10));
    auto entry = d.guiObject("ListEntry3", u"Programs", CRect(20, 20, 160, 44));
    d.wire(automator.plugs.at(2), entry.plug(u"Choice"));
    d.wire(automator.plugs.at(7), entry.plug(u"Item List"));
    d.load();
    CPatchManager* manager = d.design.root->GetPatchManager();
    ASSERT_NE(manager, nullptr);
    pmtest::DspSide dsp;
    pmtest::FakeHost host;
    // The queue and the host are connected after the load, so neither receives anything from it.
    manager->SetDspQueue(&dsp.queue, 77);
    manager->SetHost(&host);

    d.design.root->PopulateView(panel);
    // PopulateView adds the built panel as the last child of the test's panel.
    CVisualOb* built = panel->children().back();
    // Measuring and placing come before Open, and the pump lets pending window work finish, so the
    // entry has its place when it is clicked.
    built->Measure(kWidth, kHeight);
    built->SetRect(CRect(0, 0, kWidth, kHeight));
    built->Open();
    screen.Pump();
    auto* list = ks::test::findVisual<ui_list_entry3>(built);
    ASSERT_NE(list, nullptr);
    // Opening the panel may have sent messages of its own; both records are emptied so that what
    // follows comes from the click.
    dsp.Drain();
    host.calls.clear();

    clickNode(*list);
    auto* combo = ks::test::findVisual<CMyComboBox3>(built);
    ASSERT_NE(combo, nullptr);
    CListBox* dropped = combo->GetDroppedList();
    ASSERT_NE(dropped, nullptr);
    // Clicking index 4 needs at least five items.
    ASSERT_GE(dropped->GetCount(), 5);
    clickDroppedItem(*dropped, 4);
    EXPECT_EQ(manager->GetProgram(), 4);
    bool queued = false;
    for (const pmtest::Message& m : dsp.Drain())
        queued = queued || m.id == kSetProgram;
    EXPECT_TRUE(queued) << "\"setp\" queued for the DSP side";
    EXPECT_FALSE(host.calls.empty()) << "the host told";
    view->CWndOb::SetFocus();

    // A program change from the host shows in the entry.
    d.design.root->SetProgram(2);
    // Program 2 differs from the 4 chosen by the click, so a stale entry would fail here.
    EXPECT_EQ(list->choice.GetValue(), 2);
    panel->DeleteChild(built);
}

TEST_F(PatchSelPanel, AListEntryOnProgramAndItsNamesChoosesTheFifthProgram)
{
    PatchSelRig r;
    // The same choice as in the test above, but with the entry attached by hand to the selector's
    // pins instead of being wired in a design.
    for (int p = 0; p < 6; ++p)
        r.rig.manager.SetProgramName(p, CString(u"Sound ") + IntToText(p));
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(u"ListEntry3"));
    ASSERT_NE(info, nullptr);
    auto* entry = place(dynamic_cast<ui_list_entry3*>(info->CreateGuiObject()));
    ASSERT_NE(entry, nullptr);
    entry->SetRect(CRect(20, 20, 160, 44));
    entry->choice.Attach(r.feature(2));   // "Program"
    entry->itemList.Attach(r.feature(7)); // "Program Names List"
    entry->writeable.SetValueFromText(u"1");
    r.rig.Clear();

    clickNode(*entry);
    auto lists = childrenOf<CMyComboBox3>();
    ASSERT_EQ(lists.size(), 1u);
    CListBox* dropped = lists.front()->GetDroppedList();
    ASSERT_NE(dropped, nullptr);
    ASSERT_GE(dropped->GetCount(), 5);
    clickDroppedItem(*dropped, 4);
    EXPECT_EQ(r.rig.manager.GetProgram(), 4);
    EXPECT_TRUE(r.setProgramQueued()) << "\"setp\" queued for the DSP side";
    EXPECT_FALSE(r.rig.host.calls.empty()) << "the host told";
    view->CWndOb::SetFocus();
    // The fixture's panel outlives `r`, so the entry is deleted while the pins it is attached to
    // still exist.
    panel->DeleteChild(entry);
}

TEST(PatchSelDecorator, ProgramChoiceReachesTheManagerAndHostChangesReachThePanel)
{
    PatchSelRig r;
    PatchSelRig::write(r.programControl, 4);
    EXPECT_EQ(r.rig.manager.GetProgram(), 4);
    EXPECT_TRUE(r.setProgramQueued()) << "\"setp\" queued for the DSP side";
    EXPECT_FALSE(r.rig.host.calls.empty()) << "the host told";

    // Setting the parameter's field directly plays the host's side. 7 differs from the 4 written
    // above, so the control must really have been updated.
    r.program->SetField(kFieldValue, 0, pmtest::le32(7).data(), 4);
    EXPECT_EQ(r.programControl.GetValue(), 7);
}

// Programs run from 0 to 127, and a step past either end leaves the program where it is instead of
// wrapping round.
TEST(PatchSelDecorator, StepButtonsStopAtTheEndsOfTheRange)
{
    const struct
    {
        const char* name;
        int start;
        bool up;
        int expected;
    } rows[] = {
        {"increment inside", 5, true, 6},
        {"increment at 127", 127, true, 127},
        {"decrement inside", 5, false, 4},
        {"decrement at 0", 0, false, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps the program reached in one row from being the start of the
        // next.
        PatchSelRig r;
        r.program->SetField(kFieldValue, 0, pmtest::le32(row.start).data(), 4);
        r.press(row.up ? r.incrementButton : r.decrementButton);
        EXPECT_EQ(r.rig.manager.GetProgram(), row.expected);
    }
}

TEST(PatchSelDecorator, FileMenuAndCopyButtonRunPatchCommands)
{
    // Indexed by menu item: items 1 to 4 map to commands 4, 5, 2 and 3, item 0 to 0, and item 5,
    // which has no command, to -1.
    const int32_t commandOfItem[] = {0, 4, 5, 2, 3, -1};
    for (int item = 0; item <= 5; ++item)
        EXPECT_EQ(CPatchSelDecorator::FileCommandOf(item), commandOfItem[item]);
    {
        PatchSelRig r;
        PatchSelRig::write(r.fileMenu, 4); // "Save Inst"
        // Item 4 runs command 3, then the parameter returns to 0.
        EXPECT_EQ(r.commandsRun(), (std::vector<int32_t>{3, 0}));
    }
    {
        PatchSelRig r;
        int off = 0, on = 1;
        // One byte is passed, the size of a bool; on a little-endian machine it is the low byte of
        // the int.
        r.copyButton.SetRawValue(&on, 1, 0);
        r.copyButton.SetRawValue(&off, 1, 0);
        EXPECT_TRUE(r.commandsRun().empty()) << "outside a view the copy button does nothing";
        // The same two writes are repeated after this line, so having a parent view is the one
        // difference. The view now owns the selector.
        r.view.AddOwnedChild(r.selector);
        r.copyButton.SetRawValue(&on, 1, 0);
        r.copyButton.SetRawValue(&off, 1, 0);
        EXPECT_EQ(r.commandsRun(), (std::vector<int32_t>{1, 0}));
    }
}

TEST(PatchSelDecorator, PinTableAndChannelList)
{
    PinDescriptorRecord record;
    ASSERT_TRUE(ks::panel::GetPatchAutomatorPinInfo(13, &record));
    EXPECT_EQ(std::u16string(record.name), u"PatchCommands");
    EXPECT_EQ(record.flags, 0x200100u);
    EXPECT_FALSE(ks::panel::GetPatchAutomatorPinInfo(16, &record));
    CPatchSelDecorator selector;
    void* data = nullptr;
    int size = 0;
    selector.GetPin(9)->GetRawValue(&data, &size, 0);
    // The size is in bytes, hence the division by two for 16-bit characters. The buffer belongs to
    // the caller and is released with free().
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data), size / 2), CPatchSelDecorator::kChannelList);
    free(data);
}

TEST(PatchSelDecorator, ADeletedPanelLetsGoOfTheManager)
{
    pmtest::Rig rig;
    PatchParameter_base* program = rig.manager.GetHostControlParameter(u"Program", true);
    auto* panel = new PatchAutomationDecorator_ui(&rig.manager);
    auto* selector = new CPatchSelDecorator();
    panel->AddOwnedChild(selector);
    // The automator is found from the selector through the panel that holds it, so AddOwnedChild
    // has to come first.
    ASSERT_EQ(FindPatchAutomator(selector), panel->GetPatchAutomator());
    ASSERT_TRUE(panel->GetPatchAutomator()->ConnectControlPin(program->GetHandle(), kFieldValue,
                                                              selector->GetPin(0), false));
    GuiPinIn<int> control;
    control.Attach(dynamic_cast<generic_feature*>(selector->GetPin(2)));
    program->SetField(kFieldValue, 0, pmtest::le32(3).data(), 4);
    EXPECT_EQ(control.GetValue(), 3);

    // The panel owns the selector, so both are gone after this line and `selector` must not be
    // used again. The control outlives its source and has to find itself detached.
    delete panel;
    EXPECT_FALSE(control.IsAttached()) << "the panel's pins are gone";
    program->SetField(kFieldValue, 0, pmtest::le32(5).data(), 4); // reaches no deleted automator
    EXPECT_EQ(rig.manager.GetProgram(), 5);

    // Without a manager no automator is made, and the lookup gives null as well.
    PatchAutomationDecorator_ui withoutManager(nullptr);
    EXPECT_EQ(withoutManager.GetPatchAutomator(), nullptr);
    EXPECT_EQ(FindPatchAutomator(&withoutManager), nullptr);
}
