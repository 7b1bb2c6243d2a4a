// DSP patch parameter twins: values from the GUI side reach module pins, changes go back as one
// coalesced "ppc", program switches change the pin value.

#include "patch/DspPatchParameter.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/QueInterThread.h"
#include "patch/DspPatchManager.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using ks::test::ProbeModule;
using ks::test::TestEngine;

float pinValue(const KestruneEvent* e)
{
    float v = 0;
    std::memcpy(&v, e->Data(), sizeof v);
    return v;
}

/// A float parameter driving one probe's input through a stand-in setter output plug.
struct Rig
{
    TestEngine engine;
    ProbeModule* setter = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    ProbeModule* target = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    dsp_patch_manager manager{engine.root};
    dsp_patch_parameter_float* parameter = nullptr;

    Rig()
    {
        auto p = std::make_unique<dsp_patch_parameter_float>();
        parameter = p.get();
        manager.AddParameter(std::move(p));
        parameter->handle = 77;
        parameter->AllocateStorage(128, 1);
        for (int32_t patch = 0; patch < 128; ++patch)
        {
            const float v = float(patch);
            parameter->StorePatchValue(&v, 4, patch, 0);
        }
        engine.connect(setter, 0, target, 0);
        parameter->plugs.push_back(setter->plugs[0]);
        EXPECT_TRUE(engine.start());
    }
    /// Values sent after the start (which queues the pin's initial value at sample 0).
    std::vector<float> targetValues() const
    {
        std::vector<float> values;
        for (const KestruneEvent* e = target->FirstEvent(); e; e = e->next)
        {
            if (e->timeStamp > 0 && e->eventType == UET_EVENT_SETPIN) values.push_back(pinValue(e));
        }
        return values;
    }
};

/// A "ppc" of the editor's side: the change made after every one before it (its stamp).
std::vector<uint8_t> ppcBody(Rig& rig, uint8_t flag, int32_t patch, float value)
{
    ks::MemoryOutputStream out;
    out.WriteByte(flag);
    out.WriteInt32(patch);
    out.WriteUInt64(rig.manager.Order().Take());
    out.WriteFloat(value);
    return out.bytes();
}

TEST(DspPatchParameter, GuiValueReachesThePinAtTheModulesSample)
{
    Rig rig;
    rig.setter->sampleClock = 40;
    const auto body = ppcBody(rig, 0, 0, 2.5f);
    ks::MemoryInputStream in(body.data(), int32_t(body.size()));
    rig.parameter->OnQueueMessage(ks::msgid::ppc, &in);
    ASSERT_NE(rig.target->FirstEvent(), nullptr);
    EXPECT_EQ(rig.target->FirstEvent()->next ? rig.target->FirstEvent()->next->timeStamp : 0, 40u);
    EXPECT_EQ(rig.targetValues(), std::vector<float>{2.5f}); // one plug, sent once
    EXPECT_EQ(rig.parameter->Value(), 2.5f);

    // A value for another patch is only stored.
    const auto other = ppcBody(rig, 0, 3, 9.0f);
    ks::MemoryInputStream in2(other.data(), int32_t(other.size()));
    rig.parameter->OnQueueMessage(ks::msgid::ppc, &in2);
    EXPECT_EQ(rig.targetValues().size(), 1u);
}

TEST(DspPatchParameter, ProgramSwitchChangesThePinValue)
{
    Rig rig;
    rig.setter->sampleClock = 10;
    ks::MemoryOutputStream program;
    program.WriteInt32(5);
    program.WriteUInt64(rig.manager.Order().Take());
    ks::MemoryInputStream in(program.bytes().data(), int32_t(program.bytes().size()));
    rig.manager.OnGuiMessage(ks::msgid::setp, &in);
    EXPECT_EQ(rig.targetValues(), std::vector<float>{5.0f});
    rig.setter->sampleClock = 20;
    rig.manager.SetProgramFromDsp(20, 6);
    EXPECT_EQ(rig.targetValues(), (std::vector<float>{5.0f, 6.0f}));
}

TEST(DspPatchParameter, TheChangesOfOneBlockTakeEffectInTheOrderTheyWereMade)
{
    // The parameter given CC 74 moves to 3.0 at sample 30 of a sub-block whose modules stand at 10;
    // then program 6 (value 6.0) becomes current: by MIDI at 40, or on the editor's side, whose message
    // is still on its way when a controller at 40 finds it. What the module plays last is the program's
    // value, or, where that controller is CC 74 itself, its move of the program's value.
    const int32_t cc74 = ks::automationCode(ks::AutomationKind::CC, 74);
    const int32_t cc1 = ks::automationCode(ks::AutomationKind::CC, 1);
    enum class Then
    {
        midiProgramChange,
        editorProgramThenAnotherController,
        editorProgramThenTheKnobsController,
    };
    const struct
    {
        const char* name;
        Then then;
        std::vector<float> played; // what the module is given, in time order
    } rows[] = {
        {"a MIDI program change", Then::midiProgramChange, {3.0f, 6.0f}},
        {"the editor's program, found by another controller",
         Then::editorProgramThenAnotherController,
         {3.0f, 6.0f}},
        {"the editor's program, found by the knob's controller",
         Then::editorProgramThenTheKnobsController,
         {3.0f, 9.0f}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rig rig;
        ks::ChangeOrder editor;
        rig.manager.order = &editor;
        rig.parameter->SetAutomationCode(cc74);
        rig.setter->sampleClock = 10;
        rig.manager.OnMidiController(30, cc74, 0.3f);
        if (row.then == Then::midiProgramChange)
        {
            rig.manager.SetProgramFromDsp(40, 6);
        }
        else
        {
            editor.TakeProgram(6);
            rig.manager.OnMidiController(
                40, row.then == Then::editorProgramThenTheKnobsController ? cc74 : cc1, 0.9f);
        }
        EXPECT_EQ(rig.manager.Program(), 6);
        EXPECT_EQ(rig.targetValues(), row.played);
    }
}

/// Reads the "ppc" messages the DSP twins send the editor's side: the last one's body.
struct PpcReader : interThreadQueUser
{
    int messages = 0;
    std::vector<uint8_t> body;
    int32_t handle = 0;
    void OnQueueMessage(int32_t h, int32_t id, my_input_stream* stream) override
    {
        ++messages;
        handle = h;
        EXPECT_EQ(id, ks::msgid::ppc);
        body.resize(size_t(stream->BytesLeft()));
        stream->Read(body.data(), int32_t(body.size()));
    }
};

TEST(DspPatchParameter, ControllerBurstIsReportedAsOneCoalescedPpc)
{
    Rig rig;
    rig.parameter->metadata = {0.0f, 10.0f};
    interThreadQue queue(ks::kDspToGuiQueueBytes, ks::QueLimits::AudioThreadWriter());
    rig.parameter->guiQueue = &queue;
    rig.parameter->SetAutomationCode(ks::automationCode(ks::AutomationKind::CC, 7));
    for (int i = 1; i <= 20; ++i)
        rig.manager.OnMidiController(0, ks::automationCode(ks::AutomationKind::CC, 7), float(i) / 40.0f);
    queue.Pump();

    PpcReader reader;
    queue.ReadMessages(&reader);
    EXPECT_EQ(reader.messages, 1);
    EXPECT_EQ(reader.handle, 77);
    ks::MemoryInputStream in(reader.body.data(), int32_t(reader.body.size()));
    EXPECT_EQ(in.ReadByte(), 0);                              // a change the host has not seen
    EXPECT_EQ(in.ReadUInt64(), 0u);                           // no change of the host's taken
    EXPECT_EQ(in.ReadInt32(), 0);                             // voice
    EXPECT_EQ(in.ReadInt32(), 0);                             // patch
    EXPECT_EQ(in.ReadUInt64(), rig.manager.Order().Latest()); // the stamp of the last of the burst
    EXPECT_FLOAT_EQ(in.ReadFloat(), 5.0f);                    // the last of the burst: 20/40 of 0..10
    EXPECT_EQ(in.ReadInt32(), -1);
    EXPECT_EQ(in.BytesLeft(), 0);
    EXPECT_FALSE(rig.parameter->queued);
}
} // namespace

namespace
{
TEST(DspPatchParameter, EveryDirtyProgramIsReportedHighestFirstThenNoMore)
{
    // Programs changed on the audio thread go to the editor's side in one "ppc", the highest first,
    // each once: the next message holds only what changed since.
    Rig rig;
    interThreadQue queue(ks::kDspToGuiQueueBytes, ks::QueLimits::AudioThreadWriter());
    rig.parameter->guiQueue = &queue;
    const auto reported = [&](std::initializer_list<int32_t> patches)
    {
        for (const int32_t patch : patches)
            rig.parameter->QueueGuiUpdate(false, 0, patch);
        queue.Pump();
        PpcReader reader;
        queue.ReadMessages(&reader);
        EXPECT_EQ(reader.messages, 1);
        ks::MemoryInputStream in(reader.body.data(), int32_t(reader.body.size()));
        in.ReadByte();
        in.ReadUInt64();
        std::vector<int32_t> out;
        while (in.BytesLeft() > 4)
        {
            EXPECT_EQ(in.ReadInt32(), 0); // voice
            out.push_back(in.ReadInt32());
            in.ReadUInt64();
            EXPECT_EQ(in.ReadFloat(), float(out.back())) << "the program's own value";
        }
        EXPECT_EQ(in.ReadInt32(), -1);
        return out;
    };
    EXPECT_EQ(reported({9, 1, 127, 5}), (std::vector<int32_t>{127, 9, 5, 1}));
    EXPECT_EQ(reported({0}), (std::vector<int32_t>{0}));
    EXPECT_EQ(reported({3, 2}), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(rig.parameter->storage[0]->DirtyCount(), 0);
}

TEST(DspPatchParameter, TwoPlugsEachSendOnce)
{
    Rig rig;
    ProbeModule* secondSetter = rig.engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    ProbeModule* secondTarget = rig.engine.probe({{u"In", DR_IN, DT_FLOAT}});
    rig.engine.connect(secondSetter, 0, secondTarget, 0);
    rig.parameter->plugs.push_back(secondSetter->plugs[0]);
    rig.setter->sampleClock = 30;
    secondSetter->sampleClock = 30;
    const auto body = ppcBody(rig, 0, 0, 4.0f);
    ks::MemoryInputStream in(body.data(), int32_t(body.size()));
    rig.parameter->OnQueueMessage(ks::msgid::ppc, &in);
    EXPECT_EQ(rig.targetValues(), std::vector<float>{4.0f});
    int second = 0;
    for (const KestruneEvent* e = secondTarget->FirstEvent(); e; e = e->next)
        second += e->timeStamp > 0 && e->eventType == UET_EVENT_SETPIN ? 1 : 0;
    EXPECT_EQ(second, 1);
}
} // namespace
