// A sequencer document with its DSP module: what it tells the module and what it reads back, and
// rendering while the pattern is edited.
#include "catalogue/Module_Info.h"
#include "document/Sequencer.h"
#include "document/SmallModules.h"
#include "engine/ug_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
// The document creates this as a ug_base and the tests reach it again through dynamic_cast. Calls
// from the document are recorded in the fields, while the getters hand back whatever the test has
// put there.
struct FakeSequencerModule : ug_base, ks::StepSequencerLink
{
    ug_base* Create() override { return new FakeSequencerModule; }
    void SetPatternChanged() override { ++patternChanged; }
    void SetTempo(float bpm) override { tempo = bpm; }
    int32_t GetStepCounter() const override { return stepCounter; }
    int32_t GetSongPosition() const override { return songPosition; }

    int patternChanged = 0;
    float tempo = 0.0f;
    int32_t stepCounter = 0;
    int32_t songPosition = 0;
};

struct PlainModule : ug_base
{
    ug_base* Create() override { return new PlainModule; }
};
} // namespace

TEST(SequencerDspLink, NewDspModuleRestartsTheSongAndHearsOfChanges)
{
    Module_Info info(CString(u"SmallClassesSeq"), 0, 0, &ks::documentFactory<CStepSeq2>,
                     &ks::dspFactory<FakeSequencerModule>, 0);
    CStepSeq2 seq(&info);
    seq.SetSongEntry(0, 7);
    seq.SetSongEntry(3, 9);
    seq.SetSongMode(true);
    // Song position 3 holds pattern 9. Leaving position 0 first makes the restart below visible:
    // the position goes from 3 to 0 and the pattern from 9 to 7.
    seq.SelectSongPosition(3);
    EXPECT_EQ(seq.GetCurrentPattern(), 9);

    std::unique_ptr<ug_base> dsp(seq.CreateDspObject());
    auto* fake = dynamic_cast<FakeSequencerModule*>(dsp.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(seq.GetSongPosition(), 0);
    EXPECT_EQ(seq.GetCurrentPattern(), 7);
    EXPECT_TRUE(seq.IsRestarted());
    EXPECT_GE(fake->patternChanged, 1);
    EXPECT_FLOAT_EQ(fake->tempo, 120.0f);

    // With song mode off the pattern is picked directly. The count is taken after SetTempo, so the
    // increase of one belongs to SetCurrentPattern alone.
    seq.SetSongMode(false);
    seq.SetTempo(90.0f);
    const int before = fake->patternChanged;
    seq.SetCurrentPattern(4);
    EXPECT_EQ(fake->patternChanged, before + 1);
    EXPECT_FLOAT_EQ(fake->tempo, 90.0f);

    // 250 reads back as play position 2.5, a factor of 100. The first Refresh ignores song
    // position 3; the second takes it, once song mode is on.
    fake->stepCounter = 250;
    fake->songPosition = 3;
    seq.Refresh();
    EXPECT_FLOAT_EQ(seq.GetPlayPosition(), 2.5f);
    EXPECT_EQ(seq.GetSongPosition(), 0); // not in song mode
    seq.SetSongMode(true);
    seq.Refresh();
    EXPECT_EQ(seq.GetSongPosition(), 3);
    EXPECT_EQ(seq.GetCurrentPattern(), 9);
    // Locals are destroyed in reverse order, so the module goes before seq, which has to let go of
    // it first.
    seq.ClearDspObject();
}

TEST(SequencerDspLink, FeedbackDelayMakesItsSecondModuleOnlyWithADspModule)
{
    Module_Info info(CString(u"SmallClassesDelay"), 0, 0, &ks::documentFactory<CFeedbackDelay>,
                     &ks::dspFactory<PlainModule>, 0);
    // The factory belongs to the class, not to one delay, so the previous one is kept and put back
    // at the end.
    const auto saved =
        CFeedbackDelay::SetSecondModuleFactory([](ug_base*) -> ug_base* { return new PlainModule; });
    CFeedbackDelay delay(&info);
    std::unique_ptr<ug_base> first(delay.CreateDspObject());
    ASSERT_NE(first, nullptr);
    // The test owns this module as well as the first. After ClearDspObject the getter returns null
    // although both still exist here.
    std::unique_ptr<ug_base> second(delay.GetSecondDspObject());
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second.get(), first.get());
    delay.ClearDspObject();
    EXPECT_EQ(delay.GetSecondDspObject(), nullptr);

    delay.ToggleExcluded();
    EXPECT_EQ(delay.CreateDspObject(), nullptr);
    EXPECT_EQ(delay.GetSecondDspObject(), nullptr);
    CFeedbackDelay::SetSecondModuleFactory(saved);
}

namespace
{
// Renders pattern 0 on an "audio" thread while edit (i) runs 2000 times on this one.
void renderWhileEdited(CPattSeq& seq, int32_t longestBar, const std::function<void(int)>& edit)
{
    // SetPatternLength takes no pattern number and works on the current pattern, so pattern 0 must
    // be current for length edits to reach the one being rendered.
    seq.SetCurrentPattern(0);
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            ks::MidiBar bar;
            for (int i = 0; i < 2000 && !done.load(); ++i)
            {
                bar.Clear();
                seq.RenderPattern(0, bar);
                // Both checks must hold however the two threads interleave, so the test does not
                // depend on timing.
                EXPECT_EQ(bar.GetDropped(), 0);
                EXPECT_LE(bar.length, longestBar);
            }
        });
    for (int i = 0; i < 2000; ++i)
        edit(i);
    // Ends the audio loop early if it is still running. The join must come before the return,
    // because the thread uses seq, done and longestBar by reference.
    done = true;
    audio.join();
}
} // namespace

TEST(SequencerThreads, RenderWhileThePatternIsEdited)
{
    CStepSeq2 seq;
    // The extra tick is for a tied last step, which ends at 31 * 6 + 7 = 193.
    renderWhileEdited(seq, 32 * 6 + 1,
                      [&](int i)
                      {
                          ks::SeqStep s;
                          // Odd i writes a rest, even i a note from 60 to 70. The step written is
                          // the last one inside the length set right after it: i = 5 writes step 5
                          // and sets length 6.
                          s.note = i % 2 ? -1 : 60 + i % 12;
                          s.tie = i % 3 == 0;
                          s.controller = i % 128;
                          seq.SetStep(0, i % 32, s);
                          seq.SetPatternLength(1 + i % 32);
                      });
}

TEST(SequencerDspLink, DrumSequencerChangesReachItsDspModule)
{
    Module_Info info(CString(u"SmallClassesDrums"), 0, 0, &ks::documentFactory<CDrumSeq>,
                     &ks::dspFactory<FakeSequencerModule>, 0);
    CDrumSeq seq(&info);
    std::unique_ptr<ug_base> dsp(seq.CreateDspObject());
    auto* fake = dynamic_cast<FakeSequencerModule*>(dsp.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_GE(fake->patternChanged, 1);
    EXPECT_FLOAT_EQ(fake->tempo, 120.0f);

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    // The order matters: the first entry makes pattern 4 current, and the length and clear entries
    // then act on it.
    const Step steps[] = {
        {"pattern selected", [&] { seq.SetCurrentPattern(4); }},
        {"step word set", [&] { seq.SetStepWord(4, 3, 0x2); }},
        {"length set", [&] { seq.SetPatternLength(12); }},
        {"pattern cleared", [&] { seq.ClearPattern(false); }},
    };
    // A new tempo each round, 60 to 90, so a value left from the round before would fail.
    float tempo = 60.0f;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        seq.SetTempo(tempo);
        const int before = fake->patternChanged;
        step.change();
        EXPECT_GT(fake->patternChanged, before);
        EXPECT_FLOAT_EQ(fake->tempo, tempo);
        tempo += 10.0f;
    }
    seq.ClearDspObject();
    seq.SetStepWord(4, 3, 0x4); // no module: nothing to tell
    EXPECT_EQ(seq.GetStepWord(4, 3), 0x4);
}

TEST(SequencerThreads, DrumPatternRenderedWhileItIsEdited)
{
    CDrumSeq seq;
    // No extra tick here: a drum note ends one tick after its step starts, well inside the step.
    renderWhileEdited(seq, 32 * 6,
                      [&](int i)
                      {
                          // The mask keeps 17 bits: the accent in bit 0 and the rows in bits 1 to
                          // 16. The product stays below 2^31 for i up to 1999.
                          seq.SetStepWord(0, i % 32, (i * 0x9E37) & 0x1FFFF);
                          seq.SetPatternLength(i % 33);
                      });
}
