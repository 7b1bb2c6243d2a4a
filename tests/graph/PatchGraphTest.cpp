// A loaded design runs with its parameters: the graph build gives a container that keeps programs its
// automator, automator output and DSP patch manager, every parameter a twin bound to its module pin,
// and from then on values travel both ways between the editor-side parameter and its twin.

#include "tests/graph/PatchGraphKit.h"

#include "engine/MessageStream.h"
#include "engine/UPlug.h"
#include "modules/midi/ug_midi_automator_out.h"
#include "modules/midi/ug_patch_automator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace ks::test
{
namespace
{
constexpr float kTolerance = 1e-6f;

// Expected sample for a pin value: FloatToVolts and the recorder work at a tenth of it, so 3 + 2 =
// 5 becomes 0.5 and 10 + 2 = 12 becomes 1.2.
float volts(float v)
{
    return v * 0.1f;
}

// Reads four bytes, lowest first, on any host: 07 00 00 02 gives 0x02000007. Each byte is widened
// to unsigned before the shift, so a high top byte does not shift into the sign of an int. There
// is no bounds check; the buffer must hold at least at + 4 bytes.
int32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}
float leFloat(const std::vector<uint8_t>& b, size_t at)
{
    const int32_t i = le32(b, at);
    float f;
    // Copies the bit pattern instead of converting the number; a cast from int to float would
    // change it.
    std::memcpy(&f, &i, 4);
    return f;
}

float lastSample(const PatchedSynth& s)
{
    // Needs a started synth that has run at least one block, since back() on an empty vector is
    // undefined.
    return s.Probe()->samples.back();
}
} // namespace

TEST(PatchGraph, LoadedDesignRunsWithItsParameter)
{
    // One synth goes through all the stages below, and each stage starts from the state the
    // previous one left, so their order matters.
    PatchedSynth s;
    ASSERT_TRUE(s.Load());
    ASSERT_NE(s.Manager(), nullptr);
    ASSERT_NE(s.Parameter(), nullptr);
    ASSERT_TRUE(s.Start());
    ASSERT_NE(s.Probe(), nullptr);

    // The hidden modules and the DSP patch manager of the root.
    ug_container* root = s.RootDsp();
    ASSERT_NE(root->automator, nullptr);
    ASSERT_NE(root->automatorOut, nullptr);
    EXPECT_TRUE(holds(root, root->automator));
    EXPECT_TRUE(holds(root, root->automatorOut));
    // The automator's plug 2 stands for the MIDI output of the hidden output module; plug 3,
    // checked below, is the one that feeds the setters.
    EXPECT_EQ(root->automator->GetPlug(2)->proxy, root->automatorOut->FindPlugByName(CString(u"MIDI Out")));
    ASSERT_NE(root->patchManager, nullptr);
    ASSERT_EQ(root->patchManager->Parameters().size(), 1u);
    dsp_patch_parameter_base* twin = root->patchManager->Parameters()[0].get();
    EXPECT_EQ(twin->handle, PatchedSynth::kParameterHandle);
    EXPECT_EQ(twin->ownerModuleHandle, PatchedSynth::kSourceHandle);
    // Messages from the editor side find their target by handle, so the twin has to be registered
    // with the master under the parameter's own handle.
    EXPECT_EQ(s.master->FindMsgTarget(PatchedSynth::kParameterHandle), twin);
    ASSERT_EQ(twin->plugs.size(), 1u) << "the value goes out from a setter output";
    ug_base* setter = twin->plugs[0]->UG();
    ASSERT_NE(setter, nullptr);
    EXPECT_TRUE(setter->flags & UGF_PARAMETER_SETTER);
    UPlug* setterMidi = setter->FindPlugByName(CString(u"MIDI In"));
    ASSERT_TRUE(setterMidi && setterMidi->connectors.size() == 1u);
    EXPECT_EQ(setterMidi->connectors.front()->from, root->automator->GetPlug(3));

    // The stored value of program 0, through FloatToVolts, plus the fixed voltage.
    s.Run(4);
    // Program 0 holds 3, so the expected sample is (3 + 2) * 0.1 = 0.5.
    EXPECT_NEAR(lastSample(s), volts(PatchedSynth::kPatch0 + PatchedSynth::kFixedVolts), kTolerance);

    // A change on the editor side shows from the sample at which the engine reads it.
    const float changed = 5.0f;
    s.Parameter()->SetFieldRaw(kFieldValue, &changed, 4, 0, -1);
    // Read after the change but before the next block, the clock is the index of the first sample
    // still to be recorded. The sample before it must still be 0.5 and the sample at it already
    // 0.7, which rules out both a late change and a ramp.
    const auto at = size_t(s.master->Clock());
    s.Run(2);
    const std::vector<float>& x = s.Probe()->samples;
    ASSERT_GT(x.size(), at);
    EXPECT_NEAR(x[at - 1], volts(PatchedSynth::kPatch0 + PatchedSynth::kFixedVolts), kTolerance);
    EXPECT_NEAR(x[at], volts(changed + PatchedSynth::kFixedVolts), kTolerance);
    EXPECT_TRUE(s.GuiMessages().empty()) << "a change from the editor side is not echoed";

    // A program switch on the editor side brings program 1's value.
    s.Manager()->SetProgram(1);
    s.Run(2);
    EXPECT_EQ(root->patchManager->Program(), 1);
    EXPECT_NEAR(lastSample(s), volts(PatchedSynth::kPatch1 + PatchedSynth::kFixedVolts), kTolerance);

    // A burst of controller values between two pumps comes back as one "ppc" with the last value.
    auto* automator = dynamic_cast<ug_patch_automator*>(root->automator);
    ASSERT_NE(automator, nullptr);
    // Status goes in the low byte, then controller and value: 64 on controller 7 is 0x4007B0. No
    // block runs between the three, so they are pending together, and the last, 127, maps to the
    // full value 10.
    for (int v : {10, 64, 127})
        automator->OnMidiData(s.master->Clock(), 0xB0 | (PatchedSynth::kController << 8) | (v << 16));
    s.Run(1);
    std::vector<QueueMessage> messages = s.GuiMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].handle, PatchedSynth::kParameterHandle);
    EXPECT_EQ(messages[0].id, msgid::ppc);
    const std::vector<uint8_t>& body = messages[0].body;
    // The terms are the fields in order, 33 bytes in all. They put the flag at 0, the host's
    // change at 1, voice at 9, patch at 13, stamp at 17, value at 25 and the closing number at 29,
    // which are the offsets read below.
    ASSERT_EQ(body.size(), 1u + 8 + 4 + 4 + 8 + 4 + 4);
    EXPECT_EQ(body[0], 0) << "a MIDI change is for the host to hear of";
    EXPECT_EQ(le32(body, 1), 0) << "no change of the host's taken";
    EXPECT_EQ(le32(body, 9), 0) << "voice";
    EXPECT_EQ(le32(body, 13), 1) << "patch: the current program";
    // The stamp field is eight bytes wide; only its low half is compared, hence the casts to 32
    // bits on both sides.
    EXPECT_EQ(uint32_t(le32(body, 17)), uint32_t(s.Manager()->Order().Latest())) << "the last change's stamp";
    EXPECT_FLOAT_EQ(leFloat(body, 25), 10.0f);
    EXPECT_EQ(le32(body, 29), -1);
    EXPECT_NEAR(lastSample(s), volts(10.0f + PatchedSynth::kFixedVolts), kTolerance);

    // Delivered to the editor side, the value lands in program 1 without going back.
    MemoryInputStream in(body.data(), int32_t(body.size()));
    s.Parameter()->OnDspMessage(msgid::ppc, &in);
    float gui = 0.0f;
    int32_t size = 0;
    const void* data = s.Parameter()->GetStoredData(0, 1, size);
    ASSERT_EQ(size, 4);
    std::memcpy(&gui, data, 4);
    EXPECT_FLOAT_EQ(gui, 10.0f);
    // Another block runs after delivery to show that the editor side taking the value leaves the
    // sound at 1.2.
    s.Run(1);
    EXPECT_NEAR(lastSample(s), volts(10.0f + PatchedSynth::kFixedVolts), kTolerance);
}

TEST(PatchGraph, ProgramChangeByMidiIsReportedAndApplied)
{
    PatchedSynth s;
    ASSERT_TRUE(s.Load());
    // Starts at -1, which no case uses, so finding a program number here later proves that the
    // engine wrote it.
    std::atomic<int32_t> hostProgram{-1};
    // The link sets the number of programs to 64, so 0 to 63 are accepted and 64 is the first one
    // refused, even though the design stores 128 values.
    s.Manager()->SetProgramLink({64, &hostProgram});
    ASSERT_TRUE(s.Start());
    s.Run(2);
    // Drains whatever the start produced, so that each case below counts only its own reports.
    s.GuiMessages();
    auto* automator = dynamic_cast<ug_patch_automator*>(s.RootDsp()->automator);
    ASSERT_NE(automator, nullptr);

    struct Case
    {
        const char* name;
        int32_t program;
        bool applied;
        float value;
    };
    // The cases run in order on one synth. The first leaves program 0, which makes the second a
    // real change back, and the third expects the value the second left in place.
    const Case cases[] = {
        {"program 1", 1, true, PatchedSynth::kPatch1},
        {"program 0 by MIDI", 0, true, PatchedSynth::kPatch0},
        {"program at the count", 64, false, PatchedSynth::kPatch0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        automator->OnMidiData(s.master->Clock(), 0xC0 | (c.program << 8));
        s.Run(2);
        EXPECT_NEAR(lastSample(s), volts(c.value + PatchedSynth::kFixedVolts), kTolerance);
        const std::vector<QueueMessage> messages = s.GuiMessages();
        // Program 64 also stores 3.0, so the sound alone cannot tell a refusal from a switch; the
        // missing report is what shows it.
        if (!c.applied)
        {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, msgid::pat2);
        EXPECT_EQ(messages[0].handle, s.Root()->GetHandle());
        // Four bytes of program followed by two eight-byte numbers make 20.
        ASSERT_EQ(messages[0].body.size(), 20u) << "the program, its stamp and the host's last taken";
        EXPECT_EQ(le32(messages[0].body, 0), c.program);
        EXPECT_EQ(hostProgram.load(), c.program);

        // The container takes the program on the GUI side without switching the DSP side again.
        MemoryInputStream body(messages[0].body.data(), int32_t(messages[0].body.size()));
        // Taking the report must not post a program switch of its own, or the two sides would keep
        // answering each other; the empty queue checks this.
        s.Root()->OnDspMessage(messages[0].id, &body);
        EXPECT_EQ(s.Manager()->GetProgram(), c.program);
        EXPECT_TRUE(s.master->GuiToDspQueue()->IsEmpty());
    }
}

TEST(PatchGraph, LearnedControllerIsReportedAndDrivesTheParameter)
{
    PatchedSynth s;
    ASSERT_TRUE(s.Load());
    ASSERT_TRUE(s.Start());
    s.Run(1);
    const int32_t learn = kAutomationLearn;
    s.Parameter()->SetFieldRaw(kFieldAutomation, &learn, 4, 0, -1);
    // This block carries the learn request to the engine. Without it the controller below would
    // arrive while the parameter still listened to controller 7.
    s.Run(1);
    auto* automator = dynamic_cast<ug_patch_automator*>(s.RootDsp()->automator);
    ASSERT_NE(automator, nullptr);
    // Controller 74 with value 127, packed as 0x7F4AB0.
    automator->OnMidiData(s.master->Clock(), 0xB0 | (74 << 8) | (127 << 16));
    s.Run(1);
    const std::vector<QueueMessage> messages = s.GuiMessages();
    // The learn report must come first; others may follow it, since the teaching controller also
    // changes the value.
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, msgid::lern);
    EXPECT_EQ(messages[0].handle, PatchedSynth::kParameterHandle);
    // The learned assignment in packed form: kind 2 in the top byte and controller 74 below it,
    // 0x0200004A.
    EXPECT_EQ(le32(messages[0].body, 0), (2 << 24) | 74);
    EXPECT_NEAR(lastSample(s), volts(10.0f + PatchedSynth::kFixedVolts), 1e-3f)
        << "the teaching value applies";
}

TEST(PatchGraph, TearDownForgetsTheEngine)
{
    PatchedSynth s;
    ASSERT_TRUE(s.Load());
    ASSERT_TRUE(s.Start());
    // Only the document side is cleared. The synth still owns graph and master, so the queue read
    // below is still there.
    s.Root()->ClearDspObject();
    // Empties the queue first, so that a message found at the end could only come from the edit
    // below.
    readMessages(*s.master->GuiToDspQueue()); // what the build itself sent
    EXPECT_EQ(s.Root()->GetDspObject(), nullptr);
    EXPECT_EQ(s.Child("Source")->GetDspObject(), nullptr);
    EXPECT_EQ(s.Manager()->GetDspQueue(), nullptr) << "no message goes to a graph that is gone";
    const float changed = 1.0f;
    // With no queue attached the edit stays in the document, and nothing is posted for the engine.
    s.Parameter()->SetFieldRaw(kFieldValue, &changed, 4, 0, -1);
    EXPECT_TRUE(s.master->GuiToDspQueue()->IsEmpty());
}

// The three forms of an inner container build the graph the build promises.
TEST(PatchGraph, InnerContainerForms)
{
    struct Case
    {
        const char* name;
        InnerForm form;
    };
    const Case cases[] = {
        {"flattened", InnerForm::Flattened},
        {"own patch manager", InnerForm::OwnPatchManager},
        {"excluded", InnerForm::Excluded},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own design, master and graph, destroyed at the end of the iteration,
        // so nothing carries over between forms.
        NestedPatchDesign d(c.form);
        ASSERT_TRUE(d.loaded);
        auto* root = dynamic_cast<ug_container*>(d.graph.get());
        ASSERT_NE(root, nullptr);
        CContainer* main = d.design.root.get();
        auto* inner = dynamic_cast<CContainer*>(d.Child(main, "Inner"));
        ASSERT_NE(inner, nullptr);
        CUG* a = d.Child(main, "A");
        CUG* b = d.Child(inner, "B");
        // B's DSP object is not required here, because the excluded form leaves it null; each case
        // checks it separately.
        ASSERT_TRUE(a && b && a->GetDspObject());

        // The root keeps programs: its hidden modules and manager, whatever is inside.
        EXPECT_EQ(root->patchOwner, root);
        EXPECT_NE(root->automator, nullptr);
        EXPECT_NE(root->automatorOut, nullptr);
        EXPECT_NE(root->patchManager, nullptr);
        EXPECT_EQ(a->GetDspObject()->patchOwner, root);
        // The engine must find A's DSP module under the document's handle, the same object that
        // the document points at.
        EXPECT_EQ(d.master->FindUgByHandle(a->GetHandle()), a->GetDspObject());

        switch (c.form)
        {
        case InnerForm::Flattened:
        {
            ASSERT_NE(inner->GetDspObject(), nullptr);
            EXPECT_TRUE(holds(root, inner->GetDspObject())) << "the flattened container is still added";
            EXPECT_TRUE(holds(root, b->GetDspObject())) << "its modules go to the enclosing container";
            EXPECT_EQ(b->GetDspObject()->patchOwner, root);
            // The container still has a DSP object of its own, but it owns no programs: automator
            // and manager stay null, and B answers to the root.
            auto* innerDsp = static_cast<ug_container*>(inner->GetDspObject());
            EXPECT_EQ(innerDsp->automator, nullptr);
            EXPECT_EQ(innerDsp->patchManager, nullptr);
            break;
        }
        case InnerForm::OwnPatchManager:
        {
            auto* innerDsp = dynamic_cast<ug_container*>(inner->GetDspObject());
            ASSERT_NE(innerDsp, nullptr);
            EXPECT_TRUE(holds(root, innerDsp));
            EXPECT_FALSE(holds(root, b->GetDspObject()));
            EXPECT_TRUE(holds(innerDsp, b->GetDspObject())) << "not flattened: its modules stay inside";
            // The container is its own patch owner, and what is inside follows it, including its
            // hidden automator output. Two complete sets therefore exist side by side, and the
            // checks below make sure that neither is shared with the root.
            EXPECT_EQ(innerDsp->patchOwner, innerDsp);
            EXPECT_EQ(b->GetDspObject()->patchOwner, innerDsp);
            ASSERT_NE(innerDsp->automator, nullptr);
            ASSERT_NE(innerDsp->automatorOut, nullptr);
            EXPECT_NE(innerDsp->automator, root->automator);
            EXPECT_TRUE(holds(innerDsp, innerDsp->automator));
            EXPECT_EQ(innerDsp->automatorOut->patchOwner, innerDsp);
            EXPECT_EQ(innerDsp->automator->GetPlug(2)->proxy,
                      innerDsp->automatorOut->FindPlugByName(CString(u"MIDI Out")));
            ASSERT_NE(innerDsp->patchManager, nullptr);
            EXPECT_NE(innerDsp->patchManager, root->patchManager);
            // The single parameter in the inner manager is B's; its setter must sit in the same
            // container as the module it drives.
            ASSERT_EQ(innerDsp->patchManager->Parameters().size(), 1u);
            const dsp_patch_parameter_base* twin = innerDsp->patchManager->Parameters()[0].get();
            EXPECT_EQ(twin->ownerModuleHandle, b->GetHandle());
            ASSERT_EQ(twin->plugs.size(), 1u);
            EXPECT_TRUE(holds(innerDsp, twin->plugs[0]->UG())) << "the setter of the parameter's container";
            break;
        }
        case InnerForm::Excluded:
            EXPECT_EQ(inner->GetDspObject(), nullptr);
            EXPECT_EQ(b->GetDspObject(), nullptr);
            // Each DSP module points back to its document module, so comparing these pointers
            // shows that nothing was built on behalf of "Inner". The cast brings the container to
            // the type of documentObject.
            for (ug_base* m : root->GetVoice(0)->modules)
                EXPECT_NE(m->documentObject, static_cast<CUG*>(inner));
            // Plug 1 is A's Out. Its only wire led into the excluded container, so it must end up
            // with no connector at all.
            EXPECT_TRUE(a->GetDspObject()->GetPlug(1)->connectors.empty()) << "no wire into it";
            break;
        }
    }
}
} // namespace ks::test
