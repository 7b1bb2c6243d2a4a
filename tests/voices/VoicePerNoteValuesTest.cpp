// A voice that starts a note gets that note's per-voice parameter values from the container's patch
// memory, and a Voice/Trigger parameter counts the new notes (not legato ones).

#include "patch/AutomationCode.h"
#include "patch/DspPatchManager.h"
#include "support/AllocationCounter.h"
#include "voices/VoiceTestKit.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
constexpr int32_t kPitchKind = 0x07000000;
constexpr int32_t kTriggerKind = 0x18000000;

/// A polyphonic container: a trigger feeding an oscillator whose "Pitch" input a polyphonic
/// Voice/Pitch parameter drives, and a Voice/Trigger parameter; two voices.
struct PerNoteRig
{
    // The connections, the patch manager and both parameters are in place before the voices are
    // made, and the engine starts after that. A test has to check started before it plays notes.
    explicit PerNoteRig(uint32_t triggerFlags = UGF_TRIGGERS_VOICES)
    {
        ug_container* c = e.root;
        trigger = addTrigger(e, triggerFlags);
        osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}, {u"Pitch", DR_IN, DT_FLOAT}});
        e.connect(trigger, 0, osc, 0);
        manager = new dsp_patch_manager(c);
        c->AdoptPatchManager(manager, manager);

        pitch = manager->CreateParameterByTypeId(22);
        pitch->handle = 901;
        pitch->ownerModuleHandle = -1;
        pitch->polyphonic = true;
        // One slot for each of 128 keys; the key is later the index into this storage.
        pitch->AllocateStorage(1, 128);
        pitch->SetAutomationCode(kPitchKind);
        // Plug 1 is Pitch. Plug 0 is the audio input that the trigger feeds.
        pitch->ConnectPlugs({osc->plugs[1]});

        counter = manager->CreateParameterByTypeId(24);
        counter->handle = 902;
        counter->ownerModuleHandle = -1;
        counter->polyphonic = true;
        counter->AllocateStorage(1, 128);
        counter->SetAutomationCode(kTriggerKind);

        c->SetPolyphony(2);
        c->SetPolyphonyReserve(0);
        c->SetupPolyphony();
        c->CreateVoices();
        started = e.start();
        // Silences the voices so that the first notes find free ones.
        for (int n = 0; n < c->GetVoiceCount(); ++n)
            c->GetVoice(n)->Suspend(0);
    }
    // Changes the stored value for one key without a note; a voice picks it up when it starts that
    // key.
    void StorePitch(int32_t key, float value) { pitch->SetValueRaw(&value, 4, key); }
    int32_t CounterOf(int32_t key)
    {
        int32_t size = 0;
        const void* data = counter->GetValueRaw(key, size);
        // Stays -1 if no 4-byte value is found, which keeps that apart from 0, the value of a key
        // that has had no new note.
        int32_t v = -1;
        if (data && size == 4) std::memcpy(&v, data, 4);
        return v;
    }
    /// The "Pitch" value that the oscillator of voice `v` holds after a block.
    float PitchOfVoice(Voice* v)
    {
        // The value reaches the plug when a block runs. This also moves the clock on, so the tests
        // read Clock() again for the next note.
        e.run(e.blockSize);
        // A voice's copy of the oscillator keeps the original's handle, so the handle finds it
        // among the voice's modules.
        for (ug_base* m : v->modules)
            if (m->handle == osc->handle) return *m->plugs[1]->Storage<float>();
        return -1.0f;
    }

    StandInSource source;
    TestEngine e;
    ProbeModule* trigger = nullptr;
    ProbeModule* osc = nullptr;
    dsp_patch_manager* manager = nullptr;
    dsp_patch_parameter_base* pitch = nullptr;
    dsp_patch_parameter_base* counter = nullptr;
    bool started = false;
};
} // namespace

TEST(VoicePerNoteValues, StartingVoiceGetsTheValuesOfItsKey)
{
    PerNoteRig r;
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.manager->PerVoiceParameters().size(), 2u);
    r.StorePitch(60, 3.0f);
    r.StorePitch(64, 7.0f);

    Voice* first = r.e.root->NoteOn(r.e.master->Clock(), 60, 100, 0, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(r.PitchOfVoice(first), 3.0f);
    Voice* second = r.e.root->NoteOn(r.e.master->Clock(), 64, 100, 0, -1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_FLOAT_EQ(r.PitchOfVoice(second), 7.0f);
    EXPECT_FLOAT_EQ(r.PitchOfVoice(first), 3.0f) << "the other voice keeps its key's value";

    // Each new note counts once, stored for its key.
    EXPECT_EQ(r.manager->triggerCounter, 2);
    // What is stored is the running total at the time of the note, not a count per key: 60 came
    // first and holds 1, 64 came second and holds 2.
    EXPECT_EQ(r.CounterOf(60), 1);
    EXPECT_EQ(r.CounterOf(64), 2);
}

TEST(VoicePerNoteValues, LegatoNoteSendsValuesWithoutTriggering)
{
    PerNoteRig r;
    ASSERT_TRUE(r.started);
    r.StorePitch(60, 3.0f);
    r.StorePitch(64, 7.0f);
    const int32_t monoLegato = kModeMono;
    Voice* v = r.e.root->NoteOn(r.e.master->Clock(), 60, 100, monoLegato, -1);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(r.PitchOfVoice(v), 3.0f);
    // Key 60 is still held, so the mono note continues on the same voice: its pitch goes from 3 to
    // 7 while the counter stays at 1.
    EXPECT_EQ(r.e.root->NoteOn(r.e.master->Clock(), 64, 100, monoLegato, -1), v);
    EXPECT_FLOAT_EQ(r.PitchOfVoice(v), 7.0f);
    EXPECT_EQ(r.manager->triggerCounter, 1) << "the legato note is no new note";
    EXPECT_EQ(r.CounterOf(64), 0);
}

// With UGF_SORT_EARLY on the trigger the container has no note listener, so a note still finds a
// voice but is not counted.
TEST(VoicePerNoteValues, TriggerThatHandlesItsOwnNotesGetsNoListener)
{
    PerNoteRig r(UGF_TRIGGERS_VOICES | UGF_SORT_EARLY);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.e.root->noteListener, nullptr);
    ASSERT_NE(r.e.root->NoteOn(r.e.master->Clock(), 60, 100, 0, -1), nullptr);
    EXPECT_EQ(r.manager->triggerCounter, 0);
}

TEST(VoicePerNoteValues, NoteOnAllocatesNothing)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    PerNoteRig r;
    ASSERT_TRUE(r.started);
    r.StorePitch(60, 3.0f);
    // The clock is read and the pitch stored before the scope opens, so that their allocations
    // can't be counted against NoteOn.
    const SampleTime now = r.e.master->Clock();
    AllocationScope scope;
    ASSERT_NE(r.e.root->NoteOn(now, 60, 100, 0, -1), nullptr);
    EXPECT_EQ(scope.allocations(), 0u);
}
} // namespace ks::test
