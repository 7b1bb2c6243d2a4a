// "Voice Combiner" sums the voices; "VoiceMonitor" ends a voice once it is released and silent.

#include "modules/audio/ug_voice_combiner.h"
#include "modules/audio/ug_voice_monitor.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "voices/VoiceTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

using namespace ks::test;

namespace
{
/// A voice's sound: streams 1.0 while its gate input is high and 0.5 for `tail` samples after it
/// falls, then goes static at 0. A silent one never streams.
class TailSource : public ug_base
{
public:
    TailSource(int tail, bool sounds) : tail_(tail), sounds_(sounds) {}
    // Passes both settings on, so a copy made for another voice sounds like the original.
    ug_base* Create() override { return new TailSource(tail_, sounds_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The order in this list fixes the indexes used elsewhere: plug 0 is the gate and plug 1
        // the output.
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Gate", DR_IN, DT_FSAMPLE, u"0", CString(), 0,
                                           CString(), &gate_));
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0,
                                           CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        plugs[1]->SetState(sampleClock, ST_STATIC);
        SetProcessFunction(&TailSource::Silent);
        return 0;
    }
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type) override
    {
        // Only a gate above zero starts the stream. A falling gate needs nothing here, because
        // Stream reads the gate sample by sample and ends itself.
        if (!sounds_ || input->index != 0 || gate_[GetBlockPosition()] <= 0.0f)
            return;
        plugs[1]->SetState(time, ST_RUN);
        SetProcessFunction(&TailSource::Stream);
    }
    // Each high gate sample reloads remaining_, so the tail is counted from the last one. With a
    // tail of 3000 the output gives 3000 samples of 0.5 and then goes static; with 0 the first low
    // sample already takes the last branch.
    void Stream(int offset, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (gate_[offset + i] > 0.0f)
            {
                remaining_ = tail_;
                out_[offset + i] = 1.0f;
            }
            else if (remaining_ > 0)
            {
                --remaining_;
                out_[offset + i] = 0.5f;
            }
            else
            {
                // Zeroes the rest of the range too, since the loop stops here and Silent takes
                // over only from a later call. The state change carries the sample where the sound
                // ended, not the block start.
                std::fill(out_ + offset + i, out_ + offset + count, 0.0f);
                plugs[1]->SetState(sampleClock + i, ST_STATIC);
                SetProcessFunction(&TailSource::Silent);
                return;
            }
        }
    }
    void Silent(int offset, int count) { std::fill(out_ + offset, out_ + offset + count, 0.0f); }

private:
    int tail_;
    bool sounds_;
    int remaining_ = 0;
    float* gate_ = nullptr;
    float* out_ = nullptr;
};

/// Makes the recording setter stand-in, and a voice mute without pins (the voice list then inserts
/// none: a real one would wait for the voice values the stand-in only records); every other id
/// comes from the catalogue (the real monitors).
class SetterStandInSource : public ks::DspModuleSource
{
public:
    // Installs itself on construction and keeps the source it displaces, which the destructor puts
    // back; nested lifetimes must therefore end in reverse order.
    SetterStandInSource() : previous_(ks::setDspModuleSource(this)) {}
    ~SetterStandInSource() { ks::setDspModuleSource(previous_); }
    ug_base* createDspModule(const char* id) override
    {
        if (std::string_view(id) == "KS Voice Mute")
            return new ProbeModule;
        return std::string_view(id) == "KS Patch Parameter Setter" ? new SetterStandIn : nullptr;
    }

private:
    ks::DspModuleSource* previous_;
};

/// MIDI In -> Midi to CV -> (gate) TailSource -> Voice Combiner -> recorder, two voices. The voice
/// monitors are the real ones (from the catalogue); the setter is the recording stand-in.
class VoiceRig
{
public:
    static constexpr int kBlock = 64;

    // The chain is wired once; the copy for the second voice comes with the polyphony calls
    // further down. Polyphony and reserve are set before SetupPolyphony and CreateVoices, and the
    // engine starts last.
    VoiceRig(int tail, bool sounds, int32_t reserve = 0) : e(kBlock, 44100.0f)
    {
        in = e.add<ug_midi_in>();
        cv = e.add<ug_midi_to_cv>();
        e.connect(in, 0, cv, ug_midi_to_cv::PN_MIDI_IN);
        e.feed(cv, ug_midi_to_cv::PN_PORTAMENTO, 0.0f);
        source = e.add<TailSource>(tail, sounds);
        e.connect(cv, ug_midi_to_cv::PN_GATE, source, 0);
        combiner = e.add<ug_voice_combiner>();
        e.connect(source, 1, combiner, 1);
        sum = e.record(combiner, 0);
        // The cast is unchecked and holds because standIns answers the setter's id with a
        // SetterStandIn.
        setter = static_cast<SetterStandIn*>(e.root->GetPatchParameterSetter());
        e.root->SetPolyphony(2);
        e.root->SetPolyphonyReserve(reserve);
        e.root->SetupPolyphony();
        e.root->CreateVoices();
        // Stored for the tests to assert, as a fatal gtest assertion cannot be used in a
        // constructor.
        started = e.start();
    }
    void note(bool on, uint8_t key)
    {
        // Status 0x90 is note on and 0x80 note off, both on the first MIDI channel; the velocity
        // byte is 100 in either case.
        const uint8_t bytes[3] = {uint8_t(on ? 0x90 : 0x80), key, 100};
        in->PushMidi(e.master->Clock(), bytes, 3);
    }
    Voice* voice(int n) const { return e.root->GetVoice(n); }
    int monitorCount() const
    {
        int n = 0;
        for (int v = 0; v < e.root->GetVoiceCount(); ++v)
            n += int(std::count_if(voice(v)->modules.begin(), voice(v)->modules.end(),
                                   [](ug_base* m) { return dynamic_cast<ug_voice_monitor*>(m) != nullptr; }));
        return n;
    }
    // Follows the clone chain from the original to the copy that carries this voice number, and
    // falls back to the original when none does.
    ug_base* sourceOfVoice(int v) const
    {
        for (ug_base* m = source; m; m = m->nextClone)
            if (m->voiceNumber == v)
                return m;
        return source;
    }
    // Searches the recorded text for the voice number followed by "A0", such as "1A0" for voice 1.
    // The tests clear the record before the event they want to judge, so older calls cannot match.
    bool deactivated(int v) const { return setter->calls.find(std::to_string(v) + "A0") != std::string::npos; }

    // Declared ahead of the engine so that it is installed before the engine is built and removed
    // after the engine is gone.
    SetterStandInSource standIns;
    TestEngine e;
    ug_midi_in* in = nullptr;
    ug_midi_to_cv* cv = nullptr;
    TailSource* source = nullptr;
    ug_voice_combiner* combiner = nullptr;
    Recorder* sum = nullptr;
    SetterStandIn* setter = nullptr;
    bool started = false;
};
} // namespace

TEST(VoiceCombiner, SumsItsSourcesAndStopsThePolyphony)
{
    TestEngine e;
    auto* combiner = e.add<ug_voice_combiner>();
    EXPECT_TRUE(combiner->flags & UGF_BARRIER);
    e.feed(combiner, 1, 0.125f);
    e.feed(combiner, 1, 0.25f);
    // The third source changes from sample to sample while the others stand still: at t = 100 the
    // sum is 0.375 + 2, at t = 255 it is 0.375 + 3. These values are exact in binary, so plain
    // equality can be tested.
    e.feed(combiner, 1, [](ks::SampleTime t) { return float(t % 7); });
    Recorder* out = e.record(combiner, 0);
    EXPECT_EQ(combiner->GetPlugCount(), 4) << "one input per source";
    ASSERT_TRUE(e.start());
    e.run(256);
    for (size_t t : {0u, 1u, 100u, 255u})
        EXPECT_EQ(out->samples[t], 0.375f + float(t % 7)) << t;
}

TEST(VoiceCombiner, SumsTheVoicesWithoutBeingCloned)
{
    VoiceRig r(0, true);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.combiner->nextClone, nullptr);
    EXPECT_FALSE(r.combiner->flags & UGF_POLYPHONIC);
    EXPECT_EQ(r.monitorCount(), 2) << "one monitor per voice";

    r.e.run(256);
    r.note(true, 60);
    r.e.run(256);
    EXPECT_EQ(r.sum->samples.back(), 1.0f) << "one voice playing: the sum is that voice";
    r.note(true, 64);
    r.e.run(256);
    EXPECT_EQ(r.sum->samples.back(), 2.0f);
}

TEST(VoiceMonitor, EndsAVoiceOnlyWhenReleasedAndSilent)
{
    struct Case
    {
        const char* name;
        int tail;     // samples the sound lasts after the note off
        bool sounds;  // streams at all
        bool release; // the note is let go
    };
    const Case cases[] = {
        {"released, silent at once", 0, true, true},
        {"released with a long release", 3000, true, true},
        {"held and silent", 0, false, false},
        {"held and sounding", 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceRig r(c.tail, c.sounds);
        ASSERT_TRUE(r.started);
        // Gives the monitors 256 samples to suspend the voices, which start out active.
        r.e.run(4 * VoiceRig::kBlock);
        for (int v = 0; v < 2; ++v)
            EXPECT_TRUE(r.voice(v)->IsIdle()) << "every voice is silent and unheld at the start";

        r.note(true, 60);
        r.e.run(512);
        const int v = r.e.root->FindVoiceOfKey(60);
        ASSERT_GE(v, 0);
        EXPECT_FALSE(r.voice(v)->IsIdle());
        r.setter->calls.clear();
        if (c.release)
            r.note(false, 60);

        // Halfway check: with a tail of 3000 this stops 1500 samples after the release. The next
        // run adds 1500 + 256, which leaves 256 samples past the tail for the monitor to react.
        r.e.run(c.tail / 2);
        if (c.tail > 0)
        {
            EXPECT_FALSE(r.deactivated(v)) << "still sounding";
            EXPECT_FALSE(r.voice(v)->IsIdle());
        }
        r.e.run(c.tail / 2 + 4 * VoiceRig::kBlock);
        EXPECT_EQ(r.deactivated(v), c.release) << r.setter->calls;
        EXPECT_EQ(r.voice(v)->IsIdle(), c.release);
        EXPECT_EQ((r.sourceOfVoice(v)->flags & UGF_SUSPENDED) != 0, c.release) << "the voice's modules sleep";
    }
}

TEST(VoiceMonitor, ReleasedVoiceIsDeactivatedBeforeItIsSuspended)
{
    VoiceRig r(0, true);
    ASSERT_TRUE(r.started);
    r.e.run(256);
    r.note(true, 60);
    r.e.run(256);
    const int v = r.e.root->FindVoiceOfKey(60);
    r.setter->calls.clear();
    r.note(false, 60);

    // Advances one block at a time to catch the state between the two events, which a single long
    // run would hide. The loop gives up after 8 blocks.
    bool sawDeactivatedActive = false;
    for (int block = 0; block < 8 && !r.voice(v)->IsIdle(); ++block)
    {
        r.e.run(VoiceRig::kBlock);
        sawDeactivatedActive |= r.deactivated(v) && !r.voice(v)->IsIdle();
    }
    EXPECT_TRUE(sawDeactivatedActive) << "\"VoiceActive\" 0 at least one sub-block before the suspension";
    EXPECT_TRUE(r.voice(v)->IsIdle());
}

TEST(VoiceMonitor, NotesAtTheEngineStartPlayAtOnce)
{
    // Voices start active until their monitors suspend them; a note must not wait for that.
    for (int32_t reserve : {0, 1})
    {
        SCOPED_TRACE(reserve);
        VoiceRig r(3000, true, reserve);
        ASSERT_TRUE(r.started);
        r.note(true, 60);
        r.note(true, 64);
        // No warm-up run here: the notes arrive before the first block, while the voices are still
        // in their starting state.
        r.e.run(VoiceRig::kBlock);
        EXPECT_GE(r.e.root->FindVoiceOfKey(60), 0);
        EXPECT_GE(r.e.root->FindVoiceOfKey(64), 0);
        ASSERT_EQ(r.sum->samples.size(), size_t(VoiceRig::kBlock));
        EXPECT_NE(r.sum->samples[16], 0.0f) << "sounding within the first block";
    }
}

