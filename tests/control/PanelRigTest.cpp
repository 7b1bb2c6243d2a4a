// Panel-control and meter modules in a loaded design: values reach them from their patch parameters
// (at load, and from the GUI side as "ppc") and meters publish into theirs.

#include "support/PanelRig.h"

#include "document/CUG.h"
#include "document/IPlug.h"
#include "modules/control/ug_text_entry.h"
#include "patch/AutomationCode.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/MetaData.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
TEST(PanelRig, ListEntryChoiceSelectsTheSwitchInput)
{
    PanelRig rig;
    CatalogueModule list = rig.add("List Entry", u"Waveform", {{u"Appearance", u"5"}});
    CatalogueModule sw = rig.add("Switch (Many->1)", u"Switch");
    rig.wire(list.plug(u"Choice"), sw.plug(u"Choice"));
    const float levels[] = {0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 3; ++i)
    {
        CatalogueModule src = rig.add(ScriptedSource::kModuleId, CString(u"in ") + CString(std::to_string(i)),
                                      {{u"Script", ScriptedSource::Format({{0, levels[i]}})}});
        rig.wire(src.plug(u"Out"),
                 i == 0 ? sw.plug(u"Spare Input") : sw.addCopy(rig.builder(), u"Spare Input"));
    }
    rig.record(sw.plug(u"Output"), u"Probe");
    rig.bind(list, 0, valueBytes(int32_t(1)), u"Sine,Saw,Square");
    ASSERT_TRUE(rig.start()) << rig.error;
    rig.run(256);
    EXPECT_FLOAT_EQ(rig.recorder(u"Probe")->samples.back(), 0.2f) << "the stored choice at load";
    rig.set(u"Waveform", valueBytes(int32_t(2)));
    rig.run(256);
    EXPECT_FLOAT_EQ(rig.recorder(u"Probe")->samples.back(), 0.3f) << "a change on the GUI side";
}
TEST(PanelRig, SliderStartsAtItsStoredValueAndGlidesToAChange)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        PanelRig rig(rate);
        CatalogueModule slider = rig.add("Slider", u"Level");
        rig.record(slider.plug(u"Signal Out"), u"Probe");
        rig.bind(slider, 6, valueBytes(7.5f));
        ASSERT_TRUE(rig.start()) << rig.error;
        rig.run(512);
        const std::vector<float>& out = rig.recorder(u"Probe")->samples;
        EXPECT_FLOAT_EQ(out[0], 0.75f) << "no glide from the loaded value";
        const auto at = size_t(rig.clock());
        rig.set(u"Level", valueBytes(2.5f));
        rig.run(2048);
        const size_t ramp = rate == 44100.0f ? 1378 : 1500;
        EXPECT_FLOAT_EQ(out[at - 1], 0.75f);
        EXPECT_GT(out[at + ramp - 2], 0.25f);
        EXPECT_FLOAT_EQ(out[at + ramp - 1], 0.25f) << "the change arrives with the block at " << at;
    }
}

TEST(PanelRig, TextEntryForwardsTheStoredAndTheChangedText)
{
    PanelRig rig;
    CatalogueModule text = rig.add("Text Entry", u"Name");
    rig.bind(text, 1, valueBytes(CString(u"first")));
    ASSERT_TRUE(rig.start()) << rig.error;
    rig.run(64);
    auto* dsp = dynamic_cast<ug_text_entry*>(rig.dsp(u"Name"));
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->TextOut(), CString(u"first"));
    rig.set(u"Name", valueBytes(CString()));
    rig.run(64);
    EXPECT_EQ(dsp->TextOut(), CString());
}

TEST(PanelRig, MetersPublishIntoTheirParameters)
{
    PanelRig rig;
    CatalogueModule led = rig.add("LED Indicator", u"Clip");
    CatalogueModule peak = rig.add("Peak Meter", u"Peak", {{u"Response", u"1"}});
    CatalogueModule volts = rig.add("Volt Meter", u"Volts");
    CatalogueModule source = rig.add(ScriptedSource::kModuleId, u"Signal",
                                     {{u"Script", ScriptedSource::Format({{0, 0.5f, true}})}});
    for (const CatalogueModule* m : {&led, &peak, &volts})
    {
        rig.wire(source.plug(u"Out"), m->plug(u"Signal in"));
        rig.bind(*m, 6, valueBytes(0.0f));
    }
    ASSERT_TRUE(rig.start()) << rig.error;
    rig.run(44100);
    EXPECT_EQ(rig.floatValue(u"Clip"), 1000.0f) << "0.5 is over the default threshold, 3.333 V";
    EXPECT_EQ(rig.floatValue(u"Peak"), 500.0f) << "linear: 0.5 x 100, x 10";
    EXPECT_NEAR(rig.floatValue(u"Volts"), 5.0f, 0.01f);
    EXPECT_GE(rig.received(u"Volts"), 2);
}
TEST(PanelRig, AListEntryWiredToASwitchTakesTheNamesOfItsInputs)
{
    // The switch's choice lists its wired inputs: when that list changes (code 27 up the wires, as a
    // wire added or taken away sends it), the list entry wired to it gives its parameter that list.
    PanelRig rig;
    CatalogueModule list = rig.add("List Entry", u"Shape");
    CatalogueModule sw = rig.add("Switch (Many->1)", u"Switch");
    rig.wire(list.plug(u"Choice"), sw.plug(u"Choice"));
    for (int i = 0; i < 2; ++i)
    {
        CatalogueModule src = rig.add(ScriptedSource::kModuleId, CString(i == 0 ? u"Sine" : u"Saw"),
                                      {{u"Script", ScriptedSource::Format({{0, 0.1f}})}});
        rig.wire(src.plug(u"Out"),
                 i == 0 ? sw.plug(u"Spare Input") : sw.addCopy(rig.builder(), u"Spare Input"));
    }
    rig.bind(list, 0, valueBytes(int32_t(1)), u"stored");
    ASSERT_TRUE(rig.start()) << rig.error;
    auto* parameter = dynamic_cast<MetaData_enum*>(rig.parameter(u"Shape"));
    ASSERT_NE(parameter, nullptr);
    IPlug* choice = rig.module(u"Switch")->GetPlugByName(CString(u"Choice"));
    ASSERT_NE(choice, nullptr);
    const CString switchList = choice->GetEnumListText();
    EXPECT_NE(switchList, CString(u"stored"));
    choice->PropagateUpstream(choice, CUG::kCodeEnumChanged);
    EXPECT_EQ(parameter->GetEnumListText(), switchList);
    // The running engine's side of the parameter takes the list with the next block ...
    rig.run(32);
    PatchParameter_base* base = rig.parameter(u"Shape");
    auto* twin = dynamic_cast<dsp_patch_parameter_enum*>(rig.master->FindMsgTarget(base->GetHandle()));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(CString(twin->metadata.list), switchList);
    // ... and a MIDI controller assigned to the list entry maps its value with it: its top value is
    // the last of the switch's two inputs (the stored list had a single item).
    const AutomationCode cc = automationCode(AutomationKind::CC, 7);
    base->SetFieldRaw(kFieldAutomation, &cc, 4, 0, -1);
    rig.run(32);
    ASSERT_NE(twin->manager, nullptr);
    twin->manager->OnMidiController(rig.clock(), cc, 1.0f);
    rig.run(64);
    int32_t size = 0;
    const void* value = base->GetStoredData(0, 0, size);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(*static_cast<const int32_t*>(value), 1);
    EXPECT_EQ(base->GetValueText(), CString(u"Spare Input"));
    // A plug that does not configure its parameter (the switch's own output) changes nothing.
    rig.module(u"Shape")->OnPlugEvent(rig.module(u"Shape")->GetPlugByName(CString(u"Appearance")), choice,
                                      CUG::kCodeEnumChanged);
    EXPECT_EQ(parameter->GetEnumListText(), switchList);
}

} // namespace
} // namespace ks::test
