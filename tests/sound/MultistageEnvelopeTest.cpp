// "Multistage Env" in a running engine, with a stand-in for its editor: the segment tables drawn
// points give, runs with and without a sustain point, gate-off, a moved sustain level, very short
// segments, voice clones and the tables they hold, and an envelope without any table.

#include "SoundTestKit.h"
#include "modules/audio/ug_envelope_ms.h"
#include "support/EnvelopeEditorStandIn.h"

#include <gtest/gtest.h>

#include <vector>

namespace ks::test
{
namespace
{
using Env = ug_envelope_ms;
using Record = EnvelopeSegmentRecord;

struct EnvRig
{
    Env* env;
    SignalSource* gate;
    Recorder* out;
};

// An envelope drawn as `points` (sustain at `sustain`, -1 none), gate high from the start.
EnvRig addEnvelope(SoundEngine& e, EnvelopeEditorStandIn& editor, const std::vector<env_seg>& points,
                   int sustain = -1, float gate = 0.5f)
{
    auto* env = e.add<Env>();
    editor.Attach(env);
    // Drawn before the engine starts, so that the voice has a table from its first sample.
    editor.Prepare(points, sustain);
    SignalSource* g = e.feed(env, Env::PN_GATE, gate);
    // An overall level of 1 leaves the drawn levels unscaled, so the tests can compare the output
    // with them directly.
    e.feed(env, Env::PN_OVERALL, 1.0f);
    return {env, g, e.record(env, Env::PN_OUT)};
}

// Kinds and levels must match exactly, while rates may differ by a thousandth of the rate in `b`,
// because they come from divisions such as 0.2 / 0.3. Pass the expected table as `b`.
bool sameRecords(const EnvelopeSegmentTable& a, const EnvelopeSegmentTable& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].kind != b[i].kind || a[i].level != b[i].level) return false;
        if (std::fabs(a[i].rate - b[i].rate) > 1e-3f * b[i].rate) return false;
    }
    return true;
}

// Checks the half-open range [from, to) for exact equality. A failed assertion leaves only this
// helper, so the calling test goes on.
void expectHeld(const std::vector<float>& out, size_t from, size_t to, float level)
{
    for (size_t i = from; i < to; ++i)
        ASSERT_EQ(out[i], level) << i;
}
} // namespace

TEST(MultistageEnvelope, DrawnPointsGiveSegmentRecords)
{
    struct Case
    {
        const char* name;
        std::vector<env_seg> points; // {level, time}
        int sustain;
        // A rate is the size of the level change per second, positive for falls too, counted from
        // level 0 at time 0. In the default shape 0 to 1 in 0.1 s gives 10, and 1 to 0.8 between
        // 0.1 s and 0.4 s gives 0.2 / 0.3. The last drawn point is kLast even when it is the
        // sustain point, and a closing record to level 0 follows the drawn ones.
        EnvelopeSegmentTable records;
    } cases[] = {
        {"the editor's default",
         {{1.0f, 0.1f}, {0.8f, 0.4f}, {0.0f, 1.0f}},
         1,
         {{1.0f, 10.0f, Record::kPlain},
          {0.8f, 0.2f / 0.3f, Record::kSustain},
          {0.0f, 0.8f / 0.6f, Record::kLast},
          {0.0f, 10.0f, Record::kLast}}},
        {"points at one time take 0.1 ms",
         {{0.5f, 0.2f}, {-0.5f, 0.2f}},
         -1,
         {{0.5f, 2.5f, Record::kPlain}, {-0.5f, 10000.0f, Record::kLast}, {0.0f, 10.0f, Record::kLast}}},
        {"a last point that is the sustain point",
         {{0.3f, 0.3f}},
         0,
         {{0.3f, 1.0f, Record::kLast}, {0.0f, 10.0f, Record::kLast}}},
        {"no points", {}, -1, {{0.0f, 10.0f, Record::kLast}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameRecords(MakeSegmentRecords(c.points, c.sustain), c.records));
    }

    // The arrays take only tables that end.
    EnvelopeSegmentArrays arrays;
    EXPECT_FALSE(arrays.Append({{1.0f, 1.0f, Record::kPlain}}));
    EXPECT_FALSE(arrays.Append({}));
    // A refused table leaves no version behind.
    EXPECT_EQ(arrays.VersionCount(), 0u);
}

TEST(MultistageEnvelope, WithoutSustainItRunsToTheLastPointAndStays)
{
    EnvelopeEditorStandIn editor;
    SoundEngine e;
    // 5 ms a segment: 220.5 samples, so each ramp takes 220.
    EnvRig rig = addEnvelope(e, editor, {{1.0f, 0.005f}, {0.3f, 0.010f}});
    ASSERT_TRUE(e.start());
    e.run(2048);
    const std::vector<float>& out = rig.out->samples;
    // At 200 per second the first step is already above 0. Index 219 is the 220th sample, where
    // the half sample left over is dropped and the level lands exactly on 1. The second ramp fills
    // samples 220 to 439 in the same way.
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[218], 1.0f);
    EXPECT_EQ(out[219], 1.0f);
    EXPECT_LT(out[220], 1.0f);
    EXPECT_GT(out[438], 0.3f);
    expectHeld(out, 439, 2048, 0.3f);
    EXPECT_TRUE(rig.env->AtRest());
    EXPECT_FALSE(e.inRunList(rig.env)) << "asleep at the end";
}

TEST(MultistageEnvelope, GateOffMidRunGoesToTheEndSegment)
{
    EnvelopeEditorStandIn editor;
    SoundEngine e(128);
    // The first segment lasts 11 ms, about 485 samples, so the gate falls after 128 samples while
    // it is still rising.
    EnvRig rig = addEnvelope(e, editor, {{1.0f, 0.011f}, {0.5f, 0.02f}, {0.0f, 0.03f}});
    ASSERT_TRUE(e.start());
    e.run(128);
    EXPECT_EQ(rig.env->CurrentSegment(), 0);
    rig.gate->Set(0.0f);
    e.run(1024);
    // Segment 1 is skipped: gate-off goes straight to the last drawn segment, starting from the
    // level reached so far.
    EXPECT_EQ(rig.env->CurrentSegment(), 2);
    const std::vector<float>& out = rig.out->samples;
    // The end segment falls 0.5 in 10 ms: 50 per second.
    const float step = 50.0f / 44100.0f;
    EXPECT_NEAR(out[127] - out[128], step, 1e-6f);
    // The fall keeps its drawn rate whatever level it starts from. From about 0.2639, steps of
    // 0.001134 fit 232.7 times, so the 232nd step, at sample 359, lands on 0.
    const size_t last = 128 + size_t(out[127] / step) - 1;
    EXPECT_GT(out[last - 1], 0.0f);
    expectHeld(out, last, out.size(), 0.0f);
}

TEST(MultistageEnvelope, SustainOnTheFirstPointWaitsAfterSegment0)
{
    EnvelopeEditorStandIn editor;
    SoundEngine e(128);
    // With the sustain on point 0 the envelope must hold 0.8 for as long as the gate is high, here
    // for more than 100 ms after arriving.
    EnvRig rig = addEnvelope(e, editor, {{0.8f, 0.005f}, {0.0f, 0.010f}}, 0);
    ASSERT_TRUE(e.start());
    e.run(5120);
    const std::vector<float>& out = rig.out->samples;
    EXPECT_LT(out[218], 0.8f);
    expectHeld(out, 219, 5120, 0.8f);
    EXPECT_EQ(rig.env->CurrentSegment(), 0);
    // The new gate value counts from sample 5120, the first of the next run. The fall of 0.8 in 5
    // ms again takes 220 samples and ends at 5120 + 219.
    rig.gate->Set(0.0f);
    e.run(1024);
    EXPECT_EQ(rig.env->CurrentSegment(), 1);
    EXPECT_GT(out[5120 + 218], 0.0f);
    expectHeld(out, 5120 + 219, out.size(), 0.0f);
}

TEST(MultistageEnvelope, AMovedSustainLevelGlidesAtItsRate)
{
    EnvelopeEditorStandIn editor;
    SoundEngine e(128);
    EnvRig rig = addEnvelope(e, editor, {{1.0f, 0.005f}, {0.5f, 0.010f}, {0.0f, 0.020f}}, 1);
    ASSERT_TRUE(e.start());
    e.run(1024);
    // The two ramps before the sustain point need 440 samples, so the level has settled by 1024.
    // The glide below is measured from exactly 0.5.
    ASSERT_EQ(rig.out->samples.back(), 0.5f);

    // Dragged up to 0.75: its segment now rises 0.25 from the first point in 5 ms, 50 per second.
    editor.Draw({{1.0f, 0.005f}, {0.75f, 0.010f}, {0.0f, 0.020f}}, 1);
    // The notification has to be handled before the next run; otherwise sample 1024 would still
    // follow the old table.
    e.master->ServiceMessageQueues();
    e.run(1024);
    const std::vector<float>& out = rig.out->samples;
    // The level must not jump to the new sustain value. It climbs by 50 / 44100, about 0.00113 a
    // sample, and covers the 0.25 in 220 samples.
    EXPECT_NEAR(out[1024] - 0.5f, 50.0f / 44100.0f, 1e-6f);
    EXPECT_LT(out[1024 + 218], 0.75f);
    expectHeld(out, 1024 + 219, out.size(), 0.75f);
    EXPECT_EQ(rig.env->CurrentSegment(), 1);
}

TEST(MultistageEnvelope, PointsCloserThanATenthOfAMillisecondTakeATenth)
{
    struct Case
    {
        const char* name;
        float time; // of the first point
        float level;
    } cases[] = {{"at the start", 0.0f, 1.0f}, {"0.05 ms in", 0.00005f, 0.5f}, {"0.1 ms in", 0.0001f, 0.25f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeEditorStandIn editor;
        SoundEngine e;
        // The second point lies a second away, so what is tested is the shortened first segment
        // alone.
        EnvRig rig = addEnvelope(e, editor, {{c.level, c.time}, {0.0f, 1.0f}});
        ASSERT_TRUE(e.start());
        e.run(128);
        // 0.1 ms is 4.41 samples: the level arrives on the fourth.
        EXPECT_LT(rig.out->samples[2], c.level);
        EXPECT_EQ(rig.out->samples[3], c.level);
    }
}

TEST(MultistageEnvelope, AVoiceCloneSortsBelowItsOriginalAndHoldsTheSameTable)
{
    EnvelopeEditorStandIn editor;
    SoundEngine e(128);
    EnvRig voice0 = addEnvelope(e, editor, {{1.0f, 0.005f}, {0.5f, 0.010f}, {0.0f, 0.020f}}, 1);
    Env* clone = e.addClone(voice0.env);
    // The clone writes to an output of its own, which needs a second recorder before the two
    // voices can be compared.
    Recorder* cloneOut = e.record(clone, Env::PN_OUT);
    ASSERT_TRUE(e.start());
    EXPECT_EQ(clone->sortOrder, voice0.env->sortOrder - 1);
    const ug_env_seg_pointer* first = voice0.env->HeldVersion();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(clone->HeldVersion(), first);
    // One use for each of the two voices: they share the version instead of copying its records.
    EXPECT_EQ(first->useCount.load(), 2);
    e.run(1024);
    EXPECT_EQ(cloneOut->samples, voice0.out->samples);

    // Each new drawing reaches the module and its clone; versions nobody holds go, the two newest stay.
    for (float level : {0.6f, 0.7f, 0.8f})
    {
        SCOPED_TRACE(level);
        editor.Draw({{1.0f, 0.005f}, {level, 0.010f}, {0.0f, 0.020f}}, 1);
        e.master->ServiceMessageQueues();
        e.run(128);
        const ug_env_seg_pointer* held = voice0.env->HeldVersion();
        EXPECT_EQ(clone->HeldVersion(), held);
        // Both voices have moved on to the new version, so the count is 2 again.
        EXPECT_EQ(held->useCount.load(), 2);
        EXPECT_EQ(held->records[1].level, level);
        // A drawing frees old versions down to the two newest and adds its own, which makes three
        // at most.
        EXPECT_LE(editor.arrays.VersionCount(), 3u);
    }
    // The last move, from 0.7 to 0.8 at 0.2 in 5 ms, needs 110 samples, so both voices have long
    // settled when their last samples are read.
    e.run(1024);
    EXPECT_EQ(cloneOut->samples.back(), 0.8f);
    EXPECT_EQ(voice0.out->samples.back(), 0.8f);
}

TEST(MultistageEnvelope, WithoutATableItRestsAt0)
{
    // Two ways to have no table: an attached editor that has drawn nothing, and no editor at all.
    for (bool withEditor : {true, false})
    {
        SCOPED_TRACE(withEditor);
        EnvelopeEditorStandIn editor;
        SoundEngine e(128);
        auto* env = e.add<Env>();
        if (withEditor) editor.Attach(env); // whose list is still empty
        e.feed(env, Env::PN_GATE, 0.5f);
        // Fed as a function, the overall level counts as a running signal, yet the output must
        // still report that it has stopped.
        e.feed(env, Env::PN_OVERALL, [](SampleTime) { return 1.0f; });
        Recorder* out = e.record(env, Env::PN_OUT);
        ASSERT_TRUE(e.start());
        e.run(512);
        EXPECT_EQ(env->HeldVersion(), nullptr);
        expectHeld(out->samples, 0, out->samples.size(), 0.0f);
        EXPECT_EQ(env->plugs[Env::PN_OUT]->state, ST_STOP);
        // A recorder that was told of no state change is accepted too; if there were changes, the
        // last one must be a stop.
        EXPECT_TRUE(out->states.empty() || out->states.back().state == ST_STOP);
        if (withEditor)
        {
            // A drawing arriving later is taken.
            editor.Draw({{1.0f, 0.005f}, {0.0f, 0.010f}});
            e.master->ServiceMessageQueues();
            e.run(128);
            EXPECT_NE(env->HeldVersion(), nullptr);
        }
    }
}
} // namespace ks::test
