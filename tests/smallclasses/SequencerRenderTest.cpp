// Turning a step pattern into a bar of MIDI events.
#include "document/Sequencer.h"

#include <gtest/gtest.h>

#include <vector>

using ks::SeqStep;

namespace
{
// One unpacked event at its absolute tick. The defaulted comparison covers all four fields, so
// whole vectors can be compared in one check.
struct Ev
{
    int32_t tick;
    int32_t status, data1, data2;
    bool operator==(const Ev&) const = default;
};

// Lets a failed comparison print readable events. The status is in hex, and std::dec restores the
// stream for the data bytes.
std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    return os << "{" << e.tick << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", "
              << e.data2 << "}";
}

// The bar's events at their absolute ticks.
std::vector<Ev> eventsOf(const ks::MidiBar& bar)
{
    std::vector<Ev> out;
    // Each delta counts from the event before, so a running sum gives absolute ticks: deltas 0, 0,
    // 5, 1, 5 become 0, 0, 5, 6, 11. A negative delta would mean events out of time order.
    int32_t tick = 0;
    for (int32_t i = 0; i < bar.GetCount(); ++i)
    {
        const ks::MidiEvent& e = bar.GetEvent(i);
        EXPECT_GE(e.delta, 0);
        EXPECT_EQ(e.reserved, 0);
        tick += e.delta;
        // The status sits in the low byte, then data 1, then data 2: note on 60 at velocity 100 is
        // 0x643C90.
        out.push_back({tick, e.message & 0xFF, (e.message >> 8) & 0xFF, (e.message >> 16) & 0xFF});
    }
    return out;
}

SeqStep note(int32_t n, bool tie = false, int32_t controller = 0, int32_t velocity = 100)
{
    SeqStep s;
    s.note = n;
    s.tie = tie;
    s.controller = controller;
    s.velocity = velocity;
    return s;
}

// A note of -1 makes the step a rest. It can still carry a controller value, which is sent if it
// differs from the last one.
SeqStep rest(int32_t controller = 0)
{
    SeqStep s;
    s.note = -1;
    s.controller = controller;
    return s;
}

// MIDI status bytes for note on, note off and control change, with the channel bits zero.
constexpr int32_t kOn = 0x90, kOff = 0x80, kCC = 0xB0;

struct Row
{
    const char* name;
    std::vector<SeqStep> steps; // written into pattern 3, whose length becomes their count
    int32_t renderPattern;      // the pattern rendered
    int32_t length;             // expected bar length
    std::vector<Ev> events;
    // The marker is -2 because -1 and 0 are lengths that rows pass on purpose.
    int32_t patternLength = -2; // -2: the steps' count
};
} // namespace

TEST(SequencerRender, PatternsBecomeBarsOfTimedEvents)
{
    // A step lasts 6 ticks. An untied note ends 5 ticks after its step starts, so step 1 ends at 6
    // + 5 = 11. A tied note waits for the next step: the same note carries it on, a rest ends it
    // at that step's start, and another note starts first and then ends it at the same tick. With
    // no next step, the tied note ends 7 ticks after its step starts, which stretches a two-step
    // bar from 12 to 13.
    const Row rows[] = {
        {"negative pattern: empty bar of one step", {note(60)}, -1, 6, {}},
        {"never given a length: empty bar of length 0", {}, 3, 0, {}, -1},
        {"length 0: empty bar of length 0", {}, 3, 0, {}, 0},
        {"pattern past the last: empty bar of length 0", {note(60)}, 40, 0, {}},
        {"default step: controller 1 value 0 at tick 0, note on, off after 5",
         {SeqStep{}},
         3,
         6,
         {{0, kCC, 1, 0}, {0, kOn, 48, 100}, {5, kOff, 48, 100}}},
        {"two untied steps",
         {note(60), note(62)},
         3,
         12,
         {{0, kCC, 1, 0}, {0, kOn, 60, 100}, {5, kOff, 60, 100}, {6, kOn, 62, 100}, {11, kOff, 62, 100}}},
        {"two tied steps of one note: one note, off at 13",
         {note(60, true), note(60, true)},
         3,
         13,
         {{0, kCC, 1, 0}, {0, kOn, 60, 100}, {13, kOff, 60, 100}}},
        {"tied then untied of one note, then a third: held to 11, new note at 12",
         {note(60, true), note(60), note(60)},
         3,
         18,
         {{0, kCC, 1, 0}, {0, kOn, 60, 100}, {11, kOff, 60, 100}, {12, kOn, 60, 100}, {17, kOff, 60, 100}}},
        {"tied then another note: the held note ends right after the new one starts",
         {note(60, true, 0, 90), note(64)},
         3,
         12,
         {{0, kCC, 1, 0}, {0, kOn, 60, 90}, {6, kOn, 64, 100}, {6, kOff, 60, 90}, {11, kOff, 64, 100}}},
        {"tied then rest: the rest ends the held note",
         {note(60, true), rest()},
         3,
         12,
         {{0, kCC, 1, 0}, {0, kOn, 60, 100}, {6, kOff, 60, 100}}},
        {"controller sent only when it changes",
         {note(60, false, 5), note(60, false, 5), rest(9)},
         3,
         18,
         {{0, kCC, 1, 5},
          {0, kOn, 60, 100},
          {5, kOff, 60, 100},
          {6, kOn, 60, 100},
          {11, kOff, 60, 100},
          {12, kCC, 1, 9}}},
        {"last step tied after an untied one: off at last step + 7",
         {note(60), note(62, true)},
         3,
         13,
         {{0, kCC, 1, 0}, {0, kOn, 60, 100}, {5, kOff, 60, 100}, {6, kOn, 62, 100}, {13, kOff, 62, 100}}},
        {"values out of range are limited, never spilled into the next byte",
         {note(300, false, 999, 1000)},
         3,
         6,
         {{0, kCC, 1, 127}, {0, kOn, 127, 127}, {5, kOff, 127, 127}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new sequencer per row, so steps and lengths of one row cannot reach the next.
        CStepSeq2 seq;
        seq.SetCurrentPattern(3);
        // SetPatternLength acts on the current pattern, hence the selection of pattern 3 before
        // it, while SetStep names its pattern itself.
        const int32_t length = row.patternLength == -2 ? int32_t(row.steps.size()) : row.patternLength;
        seq.SetPatternLength(length);
        for (size_t i = 0; i < row.steps.size(); ++i)
            seq.SetStep(3, int32_t(i), row.steps[i]);
        ks::MidiBar bar;
        seq.RenderPattern(row.renderPattern, bar);
        EXPECT_EQ(bar.length, row.length);
        EXPECT_EQ(eventsOf(bar), row.events);
        EXPECT_EQ(bar.GetDropped(), 0);
    }
}

TEST(SequencerRender, FullPatternOfAlternatingTiesFitsTheBar)
{
    // The busiest pattern: every step a new note tied over, each with a new controller value.
    CStepSeq2 seq;
    seq.SetCurrentPattern(0);
    seq.SetPatternLength(32);
    // Notes 40 to 71 differ from step to step, so no tie can merge two of them, and the controller
    // alternates between 0 and 1 so that it is sent on every step.
    for (int32_t i = 0; i < 32; ++i)
        seq.SetStep(0, i, note(40 + i, true, i % 2));
    ks::MidiBar bar;
    seq.RenderPattern(0, bar);
    EXPECT_EQ(bar.GetDropped(), 0);
    // The first step has no held note to end, but the last step's own note off brings the total
    // back to 96.
    EXPECT_EQ(bar.GetCount(), 32 * 3); // controller, note on, the held note's off per step
    // The last step starts at 186 and its tied note ends at 193.
    EXPECT_EQ(bar.length, 31 * 6 + 7);
}

TEST(SequencerRender, NewSequencerPatternsRenderSixteenDefaultSteps)
{
    CStepSeq2 seq;
    ks::MidiBar bar;
    seq.RenderPattern(31, bar);
    // 16 steps of 6 ticks. The controller value never changes, so it is sent once, and the 16
    // untied notes give an on and an off each: 33 events.
    EXPECT_EQ(bar.length, 96);
    EXPECT_EQ(bar.GetCount(), 1 + 16 * 2);
}

namespace
{
constexpr int32_t kKick = 35, kSnare = 38, kOpenHiHat = 46, kClaves = 75;

struct DrumRow
{
    const char* name;
    // In a step word bit 0 is the accent and bits 1 to 16 are the drum rows: 0x2 is the kick, 0x4
    // the snare, 0x1000 the open hi-hat and 0x10000 the claves.
    std::vector<int32_t> words; // written into pattern 3, whose length becomes their count; empty: untouched
    int32_t renderPattern;
    int32_t length;
    std::vector<Ev> events;
    int32_t patternLength = -2; // -2: the words' count (or 16 for an untouched pattern)
};
} // namespace

TEST(DrumSequencerRender, PatternsBecomeBarsOfDrumNotes)
{
    // A drum note lasts one tick, and its note off repeats the velocity of the note on.
    auto hit = [](int32_t tick, int32_t note, int32_t velocity = 90) {
        return std::vector<Ev>{{tick, kOn, note, velocity}, {tick + 1, kOff, note, velocity}};
    };
    std::vector<Ev> defaultBar;
    // Builds the pattern a new drum sequencer holds: kick on steps 0, 4, 8 and 12, snare on 4 and
    // 12, open hi-hat on 2, 6, 10 and 14. Where kick and snare coincide, both notes start before
    // either ends.
    for (int32_t step = 0; step < 16; step += 2)
    {
        const int32_t t = step * 6;
        if (step % 4 == 2)
            for (const Ev& e : hit(t, kOpenHiHat))
                defaultBar.push_back(e);
        else if (step % 8 == 0)
            for (const Ev& e : hit(t, kKick))
                defaultBar.push_back(e);
        else
            defaultBar.insert(defaultBar.end(), {{t, kOn, kKick, 90},
                                                 {t, kOn, kSnare, 90},
                                                 {t + 1, kOff, kKick, 90},
                                                 {t + 1, kOff, kSnare, 90}});
    }
    // Six single hits give 12 events, and the two kick and snare steps give 4 each.
    ASSERT_EQ(defaultBar.size(), 20u);

    // 0x3 is the accent plus the kick, which raises the velocity from 90 to 110. Of 0xFFFE0004
    // only bit 2, the snare, is a row. A bar without steps is 6 clocks long here, where the step
    // sequencer gives 0 for a length of 0.
    const DrumRow rows[] = {
        {"default pattern: 16 steps in 96 clocks", {}, 3, 96, defaultBar},
        {"accent: 0x3 plays the kick at velocity 110", {0x3}, 3, 6, hit(0, kKick, 110)},
        {"bits above the rows are ignored", {int32_t(0xFFFE0004)}, 3, 6, hit(0, kSnare)},
        {"rows in order, the first event counted from the bar start",
         {0, 0x2 | 0x1000 | 0x10000, 0},
         3,
         18,
         {{6, kOn, kKick, 90},
          {6, kOn, kOpenHiHat, 90},
          {6, kOn, kClaves, 90},
          {7, kOff, kKick, 90},
          {7, kOff, kOpenHiHat, 90},
          {7, kOff, kClaves, 90}}},
        {"length 0: no events in 6 clocks", {0x2}, 3, 6, {}, 0},
        {"pattern -1: no events in 6 clocks", {}, -1, 6, {}},
        {"pattern past the last: no events in 6 clocks", {}, 40, 6, {}},
    };
    for (const DrumRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CDrumSeq seq;
        seq.SetCurrentPattern(3);
        // Rows without words or a length leave the pattern as the constructor made it, so they
        // test the default content.
        if (!row.words.empty() || row.patternLength != -2)
            seq.SetPatternLength(row.patternLength == -2 ? int32_t(row.words.size()) : row.patternLength);
        for (size_t i = 0; i < row.words.size(); ++i)
            seq.SetStepWord(3, int32_t(i), row.words[i]);
        ks::MidiBar bar;
        seq.RenderPattern(row.renderPattern, bar);
        EXPECT_EQ(bar.length, row.length);
        EXPECT_EQ(eventsOf(bar), row.events);
        EXPECT_EQ(bar.GetDropped(), 0);
    }
}

TEST(DrumSequencerRender, EveryRowOnEveryStepFitsTheBar)
{
    CDrumSeq seq;
    seq.SetCurrentPattern(0);
    seq.SetPatternLength(32);
    // Sets bits 1 to 16 and leaves the accent clear, so every row plays at velocity 90.
    for (int32_t i = 0; i < 32; ++i)
        seq.SetStepWord(0, i, 0x1FFFE);
    ks::MidiBar bar;
    seq.RenderPattern(0, bar);
    EXPECT_EQ(bar.GetDropped(), 0);
    // 32 steps of 16 rows with an on and an off each. This must be an ASSERT, since the loops
    // below index the events up to 1023.
    ASSERT_EQ(bar.GetCount(), 1024);
    EXPECT_EQ(bar.length, 192);
    const std::vector<Ev> events = eventsOf(bar);
    for (int32_t step = 0; step < 32; ++step)
        for (int32_t row = 1; row <= 16; ++row)
        {
            const int32_t note = ks::kDrumTable[row].note;
            // Each step fills 32 places, 16 note ons in row order and then 16 note offs. For step
            // 1 and row 1 the on is event 32 at tick 6 and the off is event 48 at tick 7.
            EXPECT_EQ(events[size_t(step * 32 + row - 1)], (Ev{step * 6, kOn, note, 90}));
            EXPECT_EQ(events[size_t(step * 32 + 15 + row)], (Ev{step * 6 + 1, kOff, note, 90}));
        }
}
