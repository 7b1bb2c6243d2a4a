// "MIDI Automator": consumes MIDI and sends nothing; the patch automator takes the channel its
// container gives it; the registrations of this folder's modules.

#include "catalogue/ModuleRegistry.h"
#include "document/SmallModules.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/ug_container.h"
#include "modules/audio/ug_float_to_volts.h"
#include "modules/midi/ug_midi_automator.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_patch_automator.h"
#include "patch/AutomationCode.h"
#include "support/ExampleDesign.h"
#include "support/PinCheck.h"
#include "support/SliderPluginDesign.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ks::test;

// Checks the MIDI and patch automators and the registry records of a group of modules. The pin
// list and the records are read without running audio, while the other tests run an engine and
// look at the events reaching a probe, at a module's members or at the output audio. In those,
// modules are added, given their pins and connected before the start, and MIDI or pin changes
// follow. The last test plays a whole design and judges channel filtering by where a knob comes to
// rest.
TEST(MidiAutomator, PinsInListOrder)
{
    const ExpectedPin expected[] = {
        {u"Channel", DR_IN, DT_ENUM, u"-1", 3},
        {u"MIDI In", DR_IN, DT_MIDI, u"0", 0},
        {u"MIDI Out", DR_OUT, DT_MIDI, u"", 0},
        {u"Hidden Output", DR_OUT, DT_MIDI, u"0", 0x100},
        {u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", 0x40000},
    };
    ug_midi_automator m;
    InterfaceObjectArray list;
    m.ListInterface(list);
    // Stops the test on a length mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectPin(*list[i], expected[i]);
    }
    EXPECT_EQ(list[0]->GetMetadata(), CString(u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
    // Frees the listed pin objects, so it has to follow the last read through the list.
    PinDescriptionList::DeleteAll(list);
    EXPECT_TRUE(m.flags & UGF_SORT_EARLY);
}

TEST(MidiAutomator, ConsumesMidiAndSendsNothing)
{
    TestEngine e;
    auto* in = e.add<ug_midi_in>();
    auto* automator = e.add<ug_midi_automator>();
    e.connect(in, 0, automator, 1);
    ProbeModule* out = e.probe({{u"From MIDI Out", DR_IN, DT_MIDI}});
    ProbeModule* hidden = e.probe({{u"From Hidden Output", DR_IN, DT_MIDI}});
    e.connect(automator, 2, out, 0);
    e.connect(automator, 3, hidden, 0);
    ASSERT_TRUE(e.start());
    // Note on, controller, program change and pitch bend, so several kinds of channel message are
    // tried. A program change has one data byte; its third byte is padding to keep the rows the
    // same size.
    const uint8_t messages[][3] = {{0x90, 60, 100}, {0xB0, 7, 127}, {0xC0, 3, 0}, {0xE0, 0, 64}};
    for (const auto& m : messages)
        in->PushMidi(e.master->Clock(), m, 3);
    e.run(256);
    for (ProbeModule* p : {out, hidden})
    {
        // Only MIDI events are ruled out; events of other types may still reach the probes without
        // failing the test.
        for (const ProbeModule::Handled& h : p->handled)
            EXPECT_NE(h.type, UET_EVENT_MIDI);
    }
}

TEST(PatchAutomator, SendAllOnPatchChangePinSetsItsFlag)
{
    // Pins 2 to 4 come from the module's description and are bound by the module, as the graph
    // builder makes them.
    TestEngine e;
    auto* automator = e.add<ug_patch_automator>();
    const struct
    {
        int32_t pinId, direction, datatype;
    } described[] = {{2, DR_OUT, DT_MIDI}, {3, DR_OUT, DT_MIDI}, {4, DR_IN, DT_BOOL}};
    // The ids run on from the two pins the module already has, so adding them in this order makes
    // id and index agree. The checks below depend on that: pin 4 is set by number and plugs[2] is
    // expected to be the plug with id 2.
    for (const auto& d : described)
    {
        auto* plug = new UPlug(automator, d.direction, d.datatype);
        plug->pinId = d.pinId;
        automator->AddPlug(plug);
        automator->BindDynamicPlug(d.pinId, plug);
    }
    // Comes after the loop so that the added pins are already in place when buffers are created,
    // and before the engine starts.
    automator->CreateAudioBuffers();
    ASSERT_TRUE(e.start());
    TestEngine::setPin(automator, 4, 1);
    e.run(128);
    EXPECT_TRUE(automator->sendAllOnPatchChange);
    EXPECT_EQ(automator->midiOut.plug, automator->plugs[2]);
}

TEST(ModuleRegistrations, IdsOfTheseModules)
{
    struct Case
    {
        const char16_t* id;
        int32_t flags; // as the record holds them (built-in registrations add 0x1000)
        int32_t nameId;
        int32_t groupId;
        int32_t dspPins;
    };
    const Case cases[] = {
        {u"FloatToVolts", 0x100, 141, 299, 3},
        {u"VoltsToFloat", 0x100, 142, 299, 4},
        {u"Voice Combiner", 0x1100, 518, 324, 2},
        {u"VoiceMonitor", 0x1008, 0, 32829, 2},
        {u"KS Patch Parameter Watcher", 0x1100, 153, 32829, 3},
        {u"MIDI Automator", 0x1140, 490, 32829, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.id).ToUtf8());
        Module_Info* info = ModuleRegistry::Instance().FindById(CString(c.id));
        ASSERT_NE(info, nullptr);
        // Compared as a whole value, so an extra flag fails as surely as a missing one.
        EXPECT_EQ(info->GetFlags(), c.flags);
        EXPECT_EQ(info->GetNameStringId(), c.nameId);
        EXPECT_EQ(info->GetGroupStringId(), c.groupId);
        EXPECT_EQ(int32_t(info->GetDspPins().size()), c.dspPins);
        // The created object belongs to the caller, and the unique_ptr deletes it at the end of
        // each round.
        std::unique_ptr<ug_base> dsp(info->CreateDspObject());
        EXPECT_NE(dsp, nullptr);
        EXPECT_NE(info->GetDocumentFactory(), nullptr);
    }
}

TEST(ModuleRegistrations, DescriptorPinsAndDocumentClasses)
{
    Module_Info* f2v = ModuleRegistry::Instance().FindById(CString(u"FloatToVolts"));
    ASSERT_NE(f2v, nullptr);
    EXPECT_EQ(f2v->GetDocumentFactory(), &ks::makeDefaultDocumentObject) << "the plain document module";
    const InterfaceObject* smoothing = f2v->FindDspPin(0);
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetName(), CString(u"Smoothing"));
    // The default is an enumeration value, not a position counted from one: with None as 0 and
    // Fast as 1, "2" selects "Smooth (30ms)".
    EXPECT_EQ(smoothing->GetDefault(), CString(u"2"));
    EXPECT_EQ(smoothing->GetMetadata(), CString(u"None,Fast (4 samp),Smooth (30ms)"));
    EXPECT_EQ(f2v->FindDspPin(2)->GetName(), CString(u"Volts Out"));
    EXPECT_EQ(ModuleRegistry::Instance().FindById(CString(u"VoltsToFloat"))->FindDspPin(3)->GetName(),
              CString(u"Float Out"));

    std::unique_ptr<CDocOb> document(ModuleRegistry::Instance().CreateDocumentObject(CString(u"MIDI Automator")));
    // The cast gives null both when no object was created and when it is of another class, so this
    // one check covers both.
    EXPECT_NE(dynamic_cast<CMidiAutomator*>(document.get()), nullptr);
}

TEST(PatchAutomator, TakesThePatchManagersChannelAsSetcChangesIt)
{
    // The knob design (the output is the knob "Level", which follows CC 11) played in process, its
    // patch manager on "All". "setc" 4 before the first block (the container's message from the
    // editor's side: channel 5), then "setc" -1 (All) while it plays. CC 11 moves the knob only on the
    // channel the last "setc" gave.
    MidiSliderSpec shape;
    // Ties the knob to controller 11, the number that knobAfter sends; the two must stay equal or
    // the knob would never move.
    shape.levelController = ks::automationCode(ks::AutomationKind::CC, 11);
    ExampleEngine engine(writeMidiSliderDesign(shape));
    ASSERT_TRUE(engine.ok()) << engine.error();
    auto* synth = dynamic_cast<ug_container*>(engine.master().FindUgByHandle(2002));
    ASSERT_NE(synth, nullptr);
    auto setc = [&](int32_t channel)
    {
        // The message body is the channel as four bytes, lowest first: 4 becomes 04 00 00 00 and
        // -1 becomes FF FF FF FF.
        const uint8_t body[4] = {uint8_t(channel), uint8_t(channel >> 8), uint8_t(channel >> 16),
                                 uint8_t(channel >> 24)};
        ks::MemoryInputStream in(body, 4);
        synth->OnMessage(ks::msgid::setc, &in);
    };
    // The knob after CC 11 = `value` on `channel` and the glide that follows.
    auto knobAfter = [&](uint8_t channel, uint8_t value)
    {
        // The channel is counted from 0 and fills the low four bits of the status byte, so it must
        // stay within 0 to 15: 4 gives 0xB4, which is channel 5.
        engine.midi(engine.clock(), {uint8_t(0xB0 | channel), 11, value});
        std::vector<float> out;
        engine.run(4096, &out);
        // Only the last of the 4096 samples counts, so the glide has to be finished by then.
        return out.back();
    };
    setc(4);
    // 0.2 is the level the knob had before any controller arrived; had the message been accepted,
    // 127 would have taken it to 1.0.
    EXPECT_FLOAT_EQ(knobAfter(0, 127), 0.2f) << "channel 1 is not the one chosen";
    // From here each value sent differs from the knob's present level (0.2 to 0, 0 to 1, 1 to 0),
    // so an ignored message cannot pass as an accepted one.
    EXPECT_FLOAT_EQ(knobAfter(4, 0), 0.0f);
    setc(-1);
    EXPECT_FLOAT_EQ(knobAfter(15, 127), 1.0f) << "All takes channel 16";
    EXPECT_FLOAT_EQ(knobAfter(0, 0), 0.0f) << "and channel 1";
}
