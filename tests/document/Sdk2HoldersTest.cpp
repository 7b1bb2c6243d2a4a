// The value and control holders of SDK2 plugs: made by datatype when a plug is created (or taken
// from the module), read for the plug's value text, given the plug's value, and joined along wires.
#include "DocumentTestKit.h"
#include "document/CContainer.h"
#include "document/CPlug4.h"
#include "document/PlugDecorators.h"
#include "engine/UPlug.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

#include <gtest/gtest.h>

using ks::test::makeInfo;
using ks::test::pinRecord;

namespace
{
constexpr uint32_t kSdk2Gui = PinFlags::GuiPin | PinFlags::Sdk2Pin;

// The position in the list is the pin id that the tests use. The default texts matter too: "0.05"
// lies in the range shown with four decimals, and "wav" ends up as the file extension in the text
// holder's metadata.
std::unique_ptr<Module_Info> sdk2Info()
{
    return makeInfo(
        "Sdk2Kit", 0x100,
        {
            pinRecord(u"Float Out", DR_OUT, DT_FLOAT, kSdk2Gui, u"0.05"),                                // 0
            pinRecord(u"Audio Out", DR_OUT, DT_FSAMPLE, kSdk2Gui, u"1"),                                 // 1
            pinRecord(u"Blob Out", DR_OUT, DT_BLOB, kSdk2Gui),                                           // 2
            pinRecord(u"Float In", DR_IN, DT_FLOAT, kSdk2Gui),                                           // 3
            pinRecord(u"Enum Out", DR_OUT, DT_ENUM, kSdk2Gui, u"1", u"a=0,b=1"),                         // 4
            pinRecord(u"Text Out", DR_OUT, DT_TEXT, kSdk2Gui | PinFlags::Filename, u"take.wav", u"wav"), // 5
        });
}

/// A module that notes what its holders report, and may name its own holder for pin 0.
class Sdk2Module : public CUG
{
public:
    // The feature passed in is only borrowed and may be null. It has to outlive the module,
    // because pin 0 uses it directly as its value holder.
    explicit Sdk2Module(Module_Info* info, generic_feature* own = nullptr) : CUG(info), own_(own) {}
    // Leaving the record untouched is the way to decline: the plug then gets a holder made for its
    // datatype. Only pin 0 can be answered with the module's own feature.
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override
    {
        if (pinId == 0 && own_) record.variable = own_;
    }
    // The three overrides only note the pointer, so the tests can check both which holder reported
    // and how often.
    void OnControlValueChanged(generic_control* control) override { controlChanges.push_back(control); }
    void OnVariableChanged(generic_feature* feature) override { variableChanges.push_back(feature); }
    void OnControlMetadataChanged(generic_control* control) override { metadataChanges.push_back(control); }

    std::vector<generic_control*> controlChanges;
    std::vector<generic_control*> metadataChanges;
    std::vector<generic_feature*> variableChanges;

private:
    generic_feature* own_;
};

// Reads the holder itself and not the plug's text, so it shows whether a value really arrived
// there. The marker keeps a holder that gives no text apart from one whose text is empty.
CString holderText(IPlug* plug)
{
    CString text;
    return Plug_decorator_sdk2::HolderText(plug->GetValueHolder(), text) ? text : CString(u"(none)");
}
} // namespace

// Each row tells which of the two holders a plug has. Outputs get a value holder and inputs a
// control, except that audio and blob outputs get neither and show the text of the wrapped
// description.
TEST(Sdk2Holders, MadeByDatatypeWhenThePlugIsCreated)
{
    auto info = sdk2Info();
    Sdk2Module m(info.get());
    // The tests read the holders only after this call. The module has to be fully constructed
    // first, since a virtual call made from the CUG constructor would not reach the overrides in
    // Sdk2Module.
    m.OnCreate(false);
    const struct
    {
        int32_t pin;
        bool value;
        bool control;
        const char16_t* text; // the plug's value text
    } rows[] = {
        {0, true, false, u"0.0500"},   // a float by magnitude: below 0.1, four decimals
        {1, false, false, nullptr},    // audio: none, the wrapped text
        {2, false, false, nullptr},    // blob: none
        {3, false, true, nullptr},     // an input: a control
        {4, true, false, u"1"},        // an enumeration
        {5, true, false, u"take.wav"}, // a text
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pin);
        IPlug* plug = m.GetPlugById(row.pin);
        ASSERT_NE(plug, nullptr);
        EXPECT_EQ(plug->GetValueHolder() != nullptr, row.value);
        EXPECT_EQ(plug->GetControlHolder() != nullptr, row.control);
        // The description is asked directly, which gives the expected text for the rows without a
        // holder.
        const CString wrapped = info->FindDspPin(row.pin)->GetCurrentValueText(plug);
        EXPECT_EQ(plug->GetCurrentValueText(), row.text ? CString(row.text) : wrapped);
    }
    auto* enumOut = dynamic_cast<CPlug4*>(m.GetPlugById(4));
    ASSERT_NE(enumOut, nullptr);
    EXPECT_EQ(enumOut->GetMetadata(enumOut), u"a=0,b=1") << "the holder's list";
    // The cast checks the metadata type as well as the value type: the Filename flag gives this
    // text holder MetaData_filename, which carries the extension.
    auto* text = dynamic_cast<variable_base<CString, MetaData_filename>*>(m.GetPlugById(5)->GetValueHolder());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetMetaData().GetFileExtension(), u"wav");

    // Float texts by magnitude.
    IPlug* out = m.GetPlugById(0);
    // Zero is a case of its own with one decimal. Otherwise the size without its sign decides:
    // -0.02 is below 0.1 and gets four decimals, 5 gets two, and 123.456 gets one and is rounded
    // to 123.5.
    const std::pair<const char16_t*, const char16_t*> magnitudes[] = {
        {u"0", u"0.0"}, {u"5", u"5.00"}, {u"123.456", u"123.5"}, {u"-0.02", u"-0.0200"}};
    for (const auto& [value, shown] : magnitudes)
    {
        ASSERT_TRUE(Plug_decorator_sdk2::SetHolderFromText(out->GetValueHolder(), DT_FLOAT, value));
        EXPECT_EQ(out->GetCurrentValueText(), shown) << CString(value).ToUtf8();
    }
    // The holder is the same float one that took the values above; the datatype argument alone
    // brings the refusal.
    EXPECT_FALSE(Plug_decorator_sdk2::SetHolderFromText(out->GetValueHolder(), DT_BLOB, u"1"));
}

TEST(Sdk2Holders, TheModulesOwnFeatureIsUsed)
{
    auto info = sdk2Info();
    // Declared outside the inner block so that it is still there when the module and its plugs
    // have been destroyed, which the last check relies on.
    variable_addin<float, MetaData_ranged<float>> own;
    own.Store(2.5f);
    {
        Sdk2Module m(info.get(), &own);
        m.OnCreate(false);
        EXPECT_EQ(m.GetPlugById(0)->GetValueHolder(), &own);
        // The pin's default would read "0.0500", so "2.50" can only come from the module's
        // feature, and creating the plug did not overwrite the stored 2.5.
        EXPECT_EQ(m.GetPlugById(0)->GetCurrentValueText(), u"2.50");
    }
    // The module's own feature outlives its plugs: the decorator did not own it.
    EXPECT_EQ(own.Get(), 2.5f);
}

TEST(Sdk2Holders, APlugsValueIsPushedIntoItsHolder)
{
    auto info = sdk2Info();
    Sdk2Module m(info.get());
    m.OnCreate(false);
    IPlug* out = m.GetPlugById(0);
    out->SetValue(u"0.5");
    EXPECT_EQ(holderText(out), u"0.50");
    // The list is not cleared after OnCreate, so a size of one also means that giving the holder
    // its default reported nothing to the module.
    ASSERT_EQ(m.variableChanges.size(), 1u) << "the holder's change reaches the module";
    EXPECT_EQ(m.variableChanges[0], out->GetValueHolder());
}

// The output and the input lie in different containers, so the search for a partner has to pass
// through the twin pair on the box's boundary.
TEST(Sdk2Holders, PartnersAreJoinedThroughAContainerIoPlug)
{
    auto info = sdk2Info();
    auto containerInfo =
        makeInfo("Box", 0x101,
                 {pinRecord(u"Spare", DR_IN, DT_FSAMPLE,
                            PinFlags::ContainerIo | PinFlags::AutoDuplicate | PinFlags::AutoRename)});
    auto ioInfo =
        makeInfo("Io", ModuleFlags::IoModule,
                 {pinRecord(u"Spare", DR_IN, DT_FSAMPLE,
                            PinFlags::ContainerIo | PinFlags::AutoDuplicate | PinFlags::AutoRename)});
    CContainer outer;
    auto* box = new CContainer(containerInfo.get());
    auto* io = new CUG(ioInfo.get());
    auto* inner = new Sdk2Module(info.get());
    auto* outside = new Sdk2Module(info.get());
    outer.AddChild(box);
    outer.AddChild(outside);
    box->AddChild(io);
    box->AddChild(inner);
    inner->OnCreate(false);
    outside->OnCreate(false);

    CPlugIO4* innerSide = io->FindLastSpareIoPlug();
    ASSERT_NE(innerSide, nullptr);
    box->AddLine(innerSide, inner->GetPlugById(3));
    ASSERT_NE(innerSide->GetTwin(), nullptr);
    outer.AddLine(outside->GetPlugById(0), innerSide->GetTwin());

    IPlug* source = outside->GetPlugById(0);
    generic_control* control = inner->GetPlugById(3)->GetControlHolder();
    ASSERT_NE(control, nullptr);
    // Drawing the lines does not bind the control yet. That happens when the source plug is told
    // that its connections changed.
    EXPECT_FALSE(control->IsAttached());
    source->NotifyConnectionsChanged();
    ASSERT_TRUE(control->IsAttached());
    // The control refers to the very holder of the output and not to a copy, which is why a later
    // change reaches it without another notification.
    EXPECT_EQ(control->GetVariable(), source->GetValueHolder());

    // A change of the output's holder reaches the control's module.
    inner->controlChanges.clear();
    // Changes the holder directly, not through the plug's SetValue, so the report tested here
    // comes from the holder alone.
    Plug_decorator_sdk2::SetHolderFromText(source->GetValueHolder(), DT_FLOAT, u"0.75");
    ASSERT_EQ(inner->controlChanges.size(), 1u);
    EXPECT_EQ(inner->controlChanges[0], control);
    auto* typed = dynamic_cast<control_std<float, MetaData_ranged<float>>*>(control);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetValue(), 0.75f);
}

TEST(Sdk2Holders, AnAutomaticListFollowsTheWiredInputsIntoTheBoundControl)
{
    // A chooser lists its wired inputs on an older-interface GUI output; a module bound to that
    // output reads the list through its control.
    auto chooserInfo =
        makeInfo("Sdk2Chooser", 0x100,
                 {
                     pinRecord(u"Input", DR_IN, DT_FSAMPLE,
                               PinFlags::AutoDuplicate | PinFlags::AutoRename),               // 0
                     pinRecord(u"Choice", DR_OUT, DT_ENUM, kSdk2Gui | PinFlags::AutoEnumGui), // 1
                 });
    auto sourcesInfo =
        makeInfo("Sdk2Sources", 0x100,
                 {pinRecord(u"Sine", DR_OUT, DT_FSAMPLE), pinRecord(u"Saw", DR_OUT, DT_FSAMPLE)});
    auto listenerInfo = makeInfo("Sdk2Listener", 0x100, {pinRecord(u"List In", DR_IN, DT_ENUM, kSdk2Gui)});
    CContainer box;
    auto* chooser = new Sdk2Module(chooserInfo.get());
    auto* sources = new CUG(sourcesInfo.get());
    auto* listener = new Sdk2Module(listenerInfo.get());
    // Each module joins the box before its holders are made, and the lines follow only when all
    // three are ready.
    for (CUG* m : {static_cast<CUG*>(chooser), sources, static_cast<CUG*>(listener)})
    {
        box.AddChild(m);
        m->OnCreate(false);
    }
    IPlug* choice = chooser->GetPlugByName(u"Choice");
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(choice->IsAutoEnumList());
    box.AddLine(choice, listener->GetPlugById(0));
    // Binds the listener's control to the holder of the choice output. From here on, the test
    // reads the list only from the listener's side.
    choice->NotifyConnectionsChanged();
    auto* control =
        dynamic_cast<control_std<int16_t, MetaData_enum>*>(listener->GetPlugById(0)->GetControlHolder());
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->GetVariable(), choice->GetValueHolder());
    // Evaluated anew on each call and read through the control's variable, so it gives the list as
    // the bound module sees it at that moment.
    auto list = [&] { return control->GetTypedVariable()->GetMetaData().GetEnumListText(); };
    EXPECT_EQ(list(), u"<none>") << "nothing wired yet";

    // The first line uses up the plug called Input, which takes the name Sine. The same lookup on
    // the next line then finds the fresh spare, so Saw gets a plug of its own.
    CLine2* sine = box.AddLine(sources->GetPlugByName(u"Sine"), chooser->GetPlugByName(u"Input"));
    box.AddLine(sources->GetPlugByName(u"Saw"), chooser->GetPlugByName(u"Input"));
    ASSERT_NE(chooser->GetPlugByName(u"Saw"), nullptr) << "the inputs take their sources' names";
    chooser->RefreshAutoEnumPlugs();
    EXPECT_EQ(list(), u"Sine,Saw");
    // A wire taken away removes its input, and the list follows without being asked.
    listener->metadataChanges.clear();
    // The input renamed to Sine goes with its line, which is why the lookup by that name gives
    // null and the list shrinks to one entry.
    delete sine;
    EXPECT_EQ(chooser->GetPlugByName(u"Sine"), nullptr);
    EXPECT_EQ(list(), u"Saw");
    EXPECT_EQ(listener->metadataChanges.size(), 1u) << "the bound module hears of the new list";
}
