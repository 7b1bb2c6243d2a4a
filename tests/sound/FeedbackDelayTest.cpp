// "Feedback Delay": a loop through the pair runs with one sub-block of latency, states follow one
// sub-block later, the latency is reported on "Delay Time Out", and each voice gets its own pair.

#include "SoundTestKit.h"
#include "engine/VoiceList.h"
#include "modules/audio/ug_feedback_delay.h"
#include "support/DelayLoopDesigns.h"
#include "support/ExampleDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <typeinfo>

namespace ks::test
{
namespace
{
/// Passes its input on and records it: a module inside the loop.
class PassThrough : public ug_base
{
public:
    ug_base* Create() override { return new PassThrough; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The order of the pushes fixes the plug numbers: In becomes plug 0 and Out plug 1. Open()
        // and the connections in the loop test use those numbers, so a new pin belongs at the end.
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"In", DR_IN, DT_FSAMPLE, u"0", CString(),
                                           0, CString(), &in_));
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0",
                                           CString(), 0, CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        // Out is declared running once and for good. OnPlugStateChange() records what arrives at
        // In but does not pass it on, so a static input leaves Out marked as running.
        plugs[1]->SetState(sampleClock, ST_RUN);
        SetProcessFunction(&PassThrough::Pass);
        return 0;
    }
    // Appends one entry to seen per sample, so an index in seen equals the sample time as long as
    // the module runs from sample 0 without a gap. The loop test relies on this when it compares
    // seen[t] with time t.
    void Pass(int offset, int count)
    {
        for (int i = offset; i < offset + count; ++i)
        {
            seen.push_back(in_[i]);
            out_[i] = in_[i];
        }
    }
    void OnPlugStateChange(SampleTime time, UPlug*, state_type state) override
    {
        states.push_back({time, state});
    }

    std::vector<float> seen;
    std::vector<Recorder::StateChange> states;

private:
    float* in_ = nullptr;
    float* out_ = nullptr;
};

struct Pair
{
    ug_feedback_delay* in;
    ug_feedback_delay_out* out;
};

Pair addPair(SoundEngine& e)
{
    Pair p{e.add<ug_feedback_delay>(), e.add<ug_feedback_delay_out>()};
    ug_feedback_delay::Pair(p.in, p.out);
    return p;
}

TEST(FeedbackDelay, ALoopThroughThePairRunsOneSubBlockLate)
{
    constexpr int kSubBlock = 64;
    // Sample 2 * 64 + 37 = 165 lies inside a sub-block, so a delay rounded to a sub-block border
    // would show. The rounds are then due at 229, 293, 357, 421 and 485 within the 512 samples
    // rendered.
    constexpr SampleTime kImpulse = 2 * kSubBlock + 37;
    SoundEngine e(kSubBlock);
    Pair pair = addPair(e);
    auto* pass = e.add<PassThrough>();
    // The loop: output half -> pass -> input half, which also takes an impulse (the two meet in an adder).
    ASSERT_TRUE(e.connect(pair.out, ug_feedback_delay_out::PN_AUDIO_OUT, pass, 0));
    ASSERT_TRUE(e.connect(pass, 1, pair.in, ug_feedback_delay::PN_AUDIO_IN));
    e.feed(pair.in, ug_feedback_delay::PN_AUDIO_IN, [](SampleTime t) { return t == kImpulse ? 1.0f : 0.0f; });
    ASSERT_TRUE(e.start()) << "the sort accepts a loop through the pair";
    e.run(8 * kSubBlock);

    // The impulse comes round at the same position of every following sub-block.
    for (size_t t = 0; t < pass->seen.size(); ++t)
    {
        // The comparison must be strict: at sample 165 the remainder is 0 too, but the impulse has
        // then just entered the input half, and PassThrough sits behind the output half and still
        // sees 0.
        const bool round = SampleTime(t) > kImpulse && (SampleTime(t) - kImpulse) % kSubBlock == 0;
        ASSERT_EQ(pass->seen[t], round ? 1.0f : 0.0f) << t;
    }
    // "Audio Out" starts static and streams one sub-block after "Audio In" began to.
    ASSERT_EQ(pass->states.size(), 2u);
    EXPECT_EQ(pass->states[0].time, 0);
    EXPECT_EQ(pass->states[0].state, ST_STATIC);
    EXPECT_EQ(pass->states[1].time, kSubBlock);
    EXPECT_EQ(pass->states[1].state, ST_RUN);
}

TEST(FeedbackDelay, AStaticInputMakesTheOutputStaticOneSubBlockLater)
{
    constexpr int kSubBlock = 64;
    SoundEngine e(kSubBlock);
    Pair pair = addPair(e);
    SignalSource* source = e.feed(pair.in, ug_feedback_delay::PN_AUDIO_IN, 0.25f);
    Recorder* out = e.record(pair.out, ug_feedback_delay_out::PN_AUDIO_OUT);
    ASSERT_TRUE(e.start());
    e.run(4 * kSubBlock);
    EXPECT_FALSE(pair.in->inRunList) << "the input half sleeps after copying one sub-block";
    EXPECT_FALSE(pair.out->inRunList);

    // Four sub-blocks have run, so with a clock that starts at 0 this is 256. The value set next
    // is due at the output at 256 + 64 = 320.
    const SampleTime t = e.master->Clock();
    source->Set(0.75f);
    e.run(4 * kSubBlock);
    ASSERT_FALSE(out->states.empty());
    EXPECT_EQ(out->states.back().time, t + kSubBlock);
    EXPECT_EQ(out->states.back().state, ST_STATIC);
    // Samples are indexed by time. Equality is exact because a pure delay does no arithmetic on
    // the value.
    for (size_t i = size_t(t + kSubBlock); i < out->samples.size(); ++i)
        ASSERT_EQ(out->samples[i], 0.75f) << i;
    EXPECT_FALSE(pair.in->inRunList);
    EXPECT_FALSE(pair.out->inRunList);
}

TEST(FeedbackDelay, DelayTimeOutReportsTheSubBlockInMilliseconds)
{
    // The expected value is the sub-block's length in milliseconds divided by 10: 96 / 48000 s = 2
    // ms gives 0.2, and 96 / 44100 s = 2.17687 ms gives 0.217687.
    struct Case
    {
        float rate;
        int hostBlock;
        float expected; // 1.0 per 10 ms
    } cases[] = {
        {48000.0f, 96, 0.2f},
        {44100.0f, 96, 0.217687f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        SoundEngine e(c.hostBlock, c.rate);
        ASSERT_EQ(e.master->SubBlockSize(), 96);
        Pair pair = addPair(e);
        e.feed(pair.in, ug_feedback_delay::PN_AUDIO_IN, 0.0f);
        Recorder* out = e.record(pair.out, ug_feedback_delay_out::PN_DELAY_TIME_OUT);
        ASSERT_TRUE(e.start());
        e.run(4 * c.hostBlock);
        ASSERT_FALSE(out->states.empty());
        EXPECT_EQ(out->states[0].state, ST_STATIC);
        for (float v : out->samples)
            ASSERT_NEAR(v, c.expected, 1e-6f);
        EXPECT_FALSE(pair.out->inRunList) << "written once, then asleep";
    }
}

constexpr int kVoices = 4;

// Each voice's input half is paired with the output half of the same voice.
void expectOnePairPerVoice(ExampleEngine& engine)
{
    ug_container* voices = engine.voiceContainer();
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->GetVoiceCount(), kVoices);
    // A set drops duplicates, so its size reaches the voice count at the end only if no two voices
    // share an output half.
    std::set<ug_base*> outputHalves;
    for (int v = 0; v < voices->GetVoiceCount(); ++v)
    {
        SCOPED_TRACE(v);
        const std::vector<ug_base*>& modules = voices->GetVoice(v)->modules;
        int pairs = 0;
        for (ug_base* m : modules)
            if (auto* in = dynamic_cast<ug_feedback_delay*>(m))
            {
                ++pairs;
                ASSERT_NE(in->Partner(), nullptr);
                EXPECT_EQ(in->Partner()->Partner(), in);
                // Searching this voice's own module list rules out an input half that is linked to
                // an output half in another voice.
                EXPECT_NE(std::find(modules.begin(), modules.end(), in->Partner()), modules.end());
                outputHalves.insert(in->Partner());
            }
        EXPECT_EQ(pairs, 1);
    }
    EXPECT_EQ(outputHalves.size(), size_t(kVoices));
}

TEST(FeedbackDelay, EachVoiceLoopsThroughItsOwnPair)
{
    const std::vector<uint8_t> design = writePolyphonicLoopDesign(0.001f, kVoices);
    // Each call builds a fresh engine from the same design, so nothing left in a loop is carried
    // from one rendering to the next.
    auto render = [&design](std::vector<std::pair<SampleTime, uint8_t>> notes,
                            bool checkPairs = false) -> std::vector<float>
    {
        ExampleEngine engine(design, 44100.0f, 64);
        // ASSERT_TRUE returns without a value and does not compile in a lambda that returns a
        // vector. The failure is recorded here and an empty result returned, which the size checks
        // after the three renderings catch.
        EXPECT_TRUE(engine.ok()) << engine.error();
        if (!engine.ok()) return {};
        // 0x90 is a MIDI note-on on the first channel, here with velocity 100. No note-off
        // follows, so the note from sample 100 is still held when the one at 700 begins.
        for (const auto& [time, key] : notes)
            engine.midi(time, {0x90, key, 100});
        std::vector<float> out;
        engine.run(4096, &out);
        if (checkPairs) expectOnePairPerVoice(engine);
        return out;
    };
    const std::vector<float> both = render({{100, 60}, {700, 64}}, true);
    const std::vector<float> first = render({{100, 60}});
    const std::vector<float> second = render({{700, 64}});
    ASSERT_FALSE(both.empty());
    ASSERT_EQ(both.size(), first.size());
    ASSERT_EQ(both.size(), second.size());
    // The voices do not reach each other's loops: together they sound as each alone.
    for (size_t t = 0; t < both.size(); ++t)
        ASSERT_NEAR(both[t], first[t] + second[t], 1e-6f * (1.0f + std::fabs(both[t]))) << t;
    // Each round through the loop adds the gate once more.
    const float firstRound = *std::find_if(first.begin(), first.end(), [](float v) { return v != 0.0f; });
    // A single pass would leave the level near its first value; more than three times that shows
    // that the loop keeps adding.
    EXPECT_GT(first.back(), 3.0f * firstRound);
}
} // namespace
} // namespace ks::test
