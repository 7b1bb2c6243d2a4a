// Sequencer documents: defaults, pattern and song selection, records and their version gates.
#include "document/DocumentTestKit.h"
#include "document/Sequencer.h"
#include "support/DesignBuilderExtras.h"

#include <gtest/gtest.h>

using ks::test::DesignBuilder;
using ks::test::loadDesign;
using ks::test::StepSpec;

// Pattern numbers count from 0, so the starting pattern 1 is the second of the 32. Song entry 0
// names the same pattern, and -1 in the entries after it marks the end of the song.
TEST(SequencerDocument, NewStepSequencerHasClearedPatternsAndStartsAtPatternOne)
{
    CStepSeq2 seq;
    EXPECT_EQ(seq.GetCurrentPattern(), 1);
    EXPECT_FLOAT_EQ(seq.GetTempo(), 120.0f);
    EXPECT_EQ(seq.GetSongEntry(0), 1);
    EXPECT_EQ(seq.GetSongEntry(1), -1);
    EXPECT_EQ(seq.GetSongEntry(99), -1);
    for (int32_t p = 0; p < 32; ++p)
    {
        SCOPED_TRACE(p);
        // The default length is 16, but the inner loop checks all 32 steps. The steps past the
        // length need defaults too, because lengthening the pattern brings them into use.
        EXPECT_EQ(seq.GetPatternLength(p), 16);
        for (int32_t i = 0; i < 32; ++i)
        {
            const ks::SeqStep s = seq.GetStep(p, i);
            EXPECT_EQ(s.note, 48);
            EXPECT_EQ(s.velocity, 100);
            EXPECT_EQ(s.controller, 0);
            EXPECT_EQ(s.flag, 1);
            EXPECT_FALSE(s.tie);
        }
    }
    CPattSeq base;
    // On its own the base class answers -1, which is distinct from the 0 of an empty pattern.
    EXPECT_EQ(base.GetPatternLength(0), -1);
}

TEST(SequencerDocument, SelectionIsLimitedToTheArrays)
{
    CStepSeq2 seq;
    seq.SetEditStep(7);
    seq.SetCurrentPattern(40);
    EXPECT_EQ(seq.GetCurrentPattern(), 31);
    EXPECT_EQ(seq.GetEditStep(), 0); // a pattern selection restarts editing

    // Position 150 is limited to 99, so entry 99 gets a pattern of its own first. Selecting it
    // then shows both the limited position and that the current pattern is taken from the entry.
    // Position -5 becomes 0, whose default entry is 1.
    seq.SetSongEntry(99, 4);
    seq.SelectSongPosition(150);
    EXPECT_EQ(seq.GetSongPosition(), 99);
    EXPECT_EQ(seq.GetCurrentPattern(), 4);
    seq.SelectSongPosition(-5);
    EXPECT_EQ(seq.GetSongPosition(), 0);
    EXPECT_EQ(seq.GetCurrentPattern(), 1);

    // SetPatternLength takes no pattern number. It acts on the current pattern, which is 1 after
    // the selection above, and limits 100 to 32.
    seq.SetPatternLength(100);
    EXPECT_EQ(seq.GetPatternLength(1), 32);
}

TEST(SequencerDocument, SongModeWritesTheSelectionIntoTheSong)
{
    CStepSeq2 seq;
    seq.SetSongMode(true);
    seq.SelectSongPosition(2);
    EXPECT_EQ(seq.GetCurrentPattern(), -1); // entry 2 ends the song
    // In song mode, choosing a pattern also stores it at the selected song position, so entry 2
    // changes from -1 to 5. The position has to be selected beforehand, as it decides which entry
    // is written.
    seq.SetCurrentPattern(5);
    EXPECT_EQ(seq.GetSongEntry(2), 5);
}

TEST(SequencerDocument, EditsKeepTheEditStepAndCopySteps)
{
    CStepSeq2 seq;
    // The pattern is selected before the edit step because a selection sets the edit step back to
    // 0.
    seq.SetCurrentPattern(2);
    seq.SetEditStep(12);
    // Edit step 12 lies outside a length of 8 and moves to the last step, 7. With length 0 there
    // is no last step, and the edit step stops at 0 and does not become -1.
    seq.SetPatternLength(8);
    EXPECT_EQ(seq.GetEditStep(), 7);
    seq.SetPatternLength(0);
    EXPECT_EQ(seq.GetEditStep(), 0);

    seq.SetPatternLength(5);
    ks::SeqStep s;
    s.note = 70;
    s.tie = true;
    seq.SetStep(2, 4, s);
    // The arguments are the source and the first and last target. The last target, 40, is limited
    // to 31, so patterns 6 to 31 take over length and steps while pattern 5 keeps its 16.
    seq.CopyPattern(2, 6, 40);
    for (int32_t p : {6, 20, 31})
    {
        EXPECT_EQ(seq.GetPatternLength(p), 5);
        EXPECT_EQ(seq.GetStep(p, 4).note, 70);
        EXPECT_TRUE(seq.GetStep(p, 4).tie);
    }
    EXPECT_EQ(seq.GetPatternLength(5), 16);

    // This resets the current pattern, 2, to length 16 and note 48. Pattern 6 still has note 70,
    // so a copy does not share steps with its source.
    seq.ClearPattern(true);
    EXPECT_EQ(seq.GetPatternLength(2), 16);
    EXPECT_EQ(seq.GetStep(2, 4).note, 48);
    EXPECT_EQ(seq.GetStep(6, 4).note, 70);
}

namespace
{
// Derives every value except the flag from the step's index, so a step read from the wrong place
// shows up. For example, steps(3, 60) has notes 60, 61, 62, velocities 10, 11, 12 and controllers
// 0, 1, 2, with a tie on step 1 alone.
std::vector<StepSpec> steps(int count, int32_t firstNote)
{
    std::vector<StepSpec> out;
    for (int i = 0; i < count; ++i)
    {
        StepSpec s;
        s.note = firstNote + i;
        s.velocity = 10 + i;
        s.controller = i;
        s.flag = 7;
        s.tie = (i % 2) == 1;
        out.push_back(s);
    }
    return out;
}
} // namespace

// Each row writes the same shape in one version and loads it as that version. A field which the
// version does not store has to come back with its default. Neighbouring versions test a gate from
// both sides: 110999 has no panel rectangle and 111000 has one.
TEST(SequencerDocument, StepSequencerRecordAcrossVersionGates)
{
    struct Row
    {
        const char* name;
        int32_t version;
        bool currentStored; // from 25
        bool rectStored;    // from 111000
        bool tieStored;     // from 23
    };
    const Row rows[] = {
        {"14: old header bytes, extra int32 per step", 14, false, false, false},
        {"17: old header bytes", 17, false, false, false},
        {"18: no header bytes", 18, false, false, false},
        {"23: ties", 23, false, false, true},
        {"25: current pattern", 25, true, false, true},
        {"110999: no panel rectangle", 110999, true, false, true},
        {"111000: panel rectangle", 111000, true, true, true},
        {"112700: current", 112700, true, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DesignBuilder b(row.version);
        ks::test::StepSeq2Spec shape;
        shape.base.tempo = 97.5f;
        // A stored value of 3 still has to count as song mode, so the loaded document must not
        // compare it with 1.
        shape.base.songMode = 3;
        shape.base.song = {2, 0, 5, -1};
        shape.base.currentPattern = 6;
        shape.base.panelRect = CRect(11, 12, 13, 14);
        // The three patterns are short, empty and full. Those not listed read back with length -1,
        // which keeps them distinct from the empty one with length 0.
        shape.patterns = {steps(3, 60), {}, steps(32, 20)};
        auto* node = ks::test::stepSeq2Module(b, nullptr, u"Seq", {}, shape);
        auto design = loadDesign(b.write({node}), row.version);
        auto* seq = design.root<CStepSeq2>(0);
        ASSERT_NE(seq, nullptr);
        // With no bytes left, the reader took exactly the fields of this version. A gate at the
        // wrong version would shift the fields after it or leave a remainder.
        EXPECT_EQ(design.bytesLeft, 0u);
        EXPECT_EQ(seq->GetTitle(), CString(u"Seq"));
        EXPECT_FLOAT_EQ(seq->GetTempo(), 97.5f);
        EXPECT_TRUE(seq->IsSongMode());
        EXPECT_EQ(seq->GetSongEntry(2), 5);
        EXPECT_EQ(seq->GetSongEntry(3), -1);
        // Only four song entries are stored. Entry 3 is the stored end mark, while entry 4 lies
        // past them and reads as -1 as well.
        EXPECT_EQ(seq->GetSongEntry(4), -1);
        EXPECT_EQ(seq->GetCurrentPattern(), row.currentStored ? 6 : 1);
        EXPECT_EQ(seq->GetRect(ks::kViewPanel), row.rectStored ? CRect(11, 12, 13, 14) : CRect());
        EXPECT_EQ(seq->GetPatternLength(0), 3);
        EXPECT_EQ(seq->GetPatternLength(1), 0);
        EXPECT_EQ(seq->GetPatternLength(2), 32);
        EXPECT_EQ(seq->GetPatternLength(3), -1);
        // Step 1 has an odd index and was therefore built with a tie, so it can show whether the
        // version stores ties.
        const ks::SeqStep s = seq->GetStep(0, 1);
        EXPECT_EQ(s.note, 61);
        EXPECT_EQ(s.velocity, 11);
        EXPECT_EQ(s.controller, 1);
        EXPECT_EQ(s.flag, 7);
        EXPECT_EQ(s.tie, row.tieStored);
        // The last step of the full pattern has note 20 + 31 = 51.
        EXPECT_EQ(seq->GetStep(2, 31).note, 51);
    }
}

TEST(SequencerDocument, RecordsBeyondTheArraysAreReadAndTheExcessDropped)
{
    DesignBuilder b(112700);
    ks::test::StepSeq2Spec shape;
    // The song has 100 places and a pattern 32 steps, so 150 entries and 40 steps are both too
    // many. The reader still has to consume the surplus, or the fields after it would be read from
    // the wrong position.
    shape.base.song.assign(150, 3);
    shape.base.song[120] = 77;
    shape.base.currentPattern = 45;
    std::vector<StepSpec> many = steps(40, 0);
    many[0].note = 300;     // limited to 127
    many[0].velocity = -20; // limited to 0
    many[0].controller = 4000;
    many[35].note = 99; // past step 32: dropped
    shape.patterns = {many};
    auto* node = ks::test::stepSeq2Module(b, nullptr, u"Seq", {}, shape);
    auto design = loadDesign(b.write({node}), 112700);
    auto* seq = design.root<CStepSeq2>(0);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(design.bytesLeft, 0u);
    EXPECT_EQ(seq->GetSongEntry(99), 3);
    EXPECT_EQ(seq->GetCurrentPattern(), 31);
    EXPECT_EQ(seq->GetPatternLength(0), 32);
    EXPECT_EQ(seq->GetStep(0, 0).note, 127);
    EXPECT_EQ(seq->GetStep(0, 0).velocity, 0);
    EXPECT_EQ(seq->GetStep(0, 0).controller, 127);
    // Here a step's note equals its index, so note 31 in the last place shows that the first 32
    // steps were kept and not the last 32.
    EXPECT_EQ(seq->GetStep(0, 31).note, 31);
    // Song entries that name no pattern are limited to the last one.
    DesignBuilder c(112700);
    ks::test::PattSeqSpec big;
    // Only the upper side is limited: 50 becomes 31, while -3 stays as it is and does not turn
    // into 0 or -1.
    big.song = {50, -3};
    auto design2 = loadDesign(c.write({ks::test::pattSeqModule(c, nullptr, u"P", {}, big)}), 112700);
    EXPECT_EQ(design2.root<CPattSeq>(0)->GetSongEntry(0), 31);
    EXPECT_EQ(design2.root<CPattSeq>(0)->GetSongEntry(1), -3);
}

TEST(SequencerDocument, ShortAndOverlongRecordsAreRefused)
{
    ks::test::StepSeq2Spec shape;
    shape.patterns = {steps(4, 60)};
    DesignBuilder b(17);
    auto bytes = b.write({ks::test::stepSeq2Module(b, nullptr, u"Seq", {}, shape)});
    // The first three cuts take 1, 8 and 100 bytes off the end, and the last one leaves just 20
    // bytes, so the data stops at different places in the record. Each has to throw and not return
    // a partly filled document.
    for (size_t cut : {size_t(1), size_t(8), size_t(100), bytes.size() - 20})
    {
        SCOPED_TRACE(cut);
        EXPECT_THROW(loadDesign(DesignBuilder::truncate(bytes, bytes.size() - cut), 17), CArchiveException);
    }
    // A pattern length that claims more steps than the file holds fails before reading them.
    DesignBuilder c(112700);
    ks::test::StepSeq2Spec huge;
    // The spec lists no patterns, so the first length in the record already claims 0x7FFFFFFF
    // steps.
    huge.missingLength = 0x7FFFFFFF;
    // A plain try block is used here because the cause of the exception is checked as well as its
    // type.
    try
    {
        loadDesign(c.write({ks::test::stepSeq2Module(c, nullptr, u"Seq", {}, huge)}), 112700);
        FAIL() << "loaded";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST(SequencerDocument, OldStepSequencerRecord)
{
    for (int32_t version : {14, 15, 112700})
    {
        SCOPED_TRACE(version);
        DesignBuilder b(version);
        ks::test::OldStepSeqSpec shape;
        shape.rect = CRect(1, 2, 30, 40);
        shape.tempo = 88.0f;
        // The record goes past what the sequencer keeps: 34 patterns, 33 steps in pattern 1 and
        // 101 song entries. All of it has to be consumed, as the check for zero bytes left shows,
        // and pattern 1 ends up with 32 steps.
        shape.patterns.assign(34, steps(2, 50));
        shape.patterns[1] = steps(33, 10);
        shape.songMode = 1;
        shape.song.assign(101, 2);
        auto design =
            loadDesign(b.write({ks::test::oldStepSeqModule(b, nullptr, u"Old", {}, shape)}), version);
        auto* seq = design.root<CStepSeq>(0);
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(design.bytesLeft, 0u);
        EXPECT_EQ(seq->GetStoredRect(), CRect(1, 2, 30, 40));
        EXPECT_FLOAT_EQ(seq->GetTempo(), 88.0f);
        EXPECT_EQ(seq->GetPatternLength(0), 2);
        EXPECT_EQ(seq->GetPatternLength(1), 32);
        // Pattern 1 starts at note 10, so its last kept step has 10 + 31 = 41.
        EXPECT_EQ(seq->GetStep(1, 31).note, 41);
        EXPECT_EQ(seq->GetStep(0, 1).velocity, 11);
        EXPECT_TRUE(seq->IsSongMode());
        EXPECT_EQ(seq->GetSongEntry(99), 2);
    }
    // The defaults differ from those of CStepSeq2: pattern 0 has 8 steps, pattern 1 has none, and
    // the song ends at its first entry.
    CStepSeq fresh;
    EXPECT_EQ(fresh.GetStoredRect(), CRect(10, 10, 100, 100));
    EXPECT_EQ(fresh.GetPatternLength(0), 8);
    EXPECT_EQ(fresh.GetPatternLength(1), 0);
    EXPECT_EQ(fresh.GetSongEntry(0), -1);
}

TEST(SequencerDocument, OldStepSequencerRendersItsPatternsAsTheStepSequencerDoes)
{
    // The same patterns in an old step sequencer's record and in a step sequencer's (no ties in
    // either): C and D with a rest between and controller changes, one step of E, and none.
    const std::vector<std::vector<StepSpec>> patterns = {
        {{60, 100, 0, 1, false}, {-1, 100, 5, 1, false}, {62, 90, 5, 1, false}}, {{64, 70, 9, 1, false}}, {}};
    DesignBuilder b(112700);
    ks::test::OldStepSeqSpec old;
    old.patterns = patterns;
    old.song = {1, 0, -1};
    auto oldDesign = loadDesign(b.write({ks::test::oldStepSeqModule(b, nullptr, u"Old", {}, old)}), 112700);
    DesignBuilder c(112700);
    ks::test::StepSeq2Spec current;
    current.patterns = patterns;
    // Patterns missing from the spec get length 0 here in place of -1, so pattern 5 is an empty
    // pattern when the two renderings are compared.
    current.missingLength = 0;
    auto currentDesign =
        loadDesign(c.write({ks::test::stepSeq2Module(c, nullptr, u"New", {}, current)}), 112700);
    // Both documents are used through their common base, so the loop makes the same calls on
    // either kind of record.
    ks::PatternSource* oldSource = oldDesign.root<CStepSeq>(0);
    ks::PatternSource* source = currentDesign.root<CStepSeq2>(0);
    ASSERT_NE(oldSource, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(oldSource->GetCurrentPattern(), 0);
    EXPECT_EQ(oldSource->GetSongEntry(1), 0);
    // Patterns 0 to 2 are the ones given above, 5 was left out of both specs and -1 names no
    // pattern. The two sources have to agree on these as well.
    for (int32_t n : {0, 1, 2, 5, -1})
    {
        SCOPED_TRACE(n);
        ks::MidiBar oldBar, bar;
        oldSource->RenderPattern(n, oldBar);
        source->RenderPattern(n, bar);
        EXPECT_EQ(oldBar.length, bar.length);
        // The loop below indexes both bars with one count, so differing counts have to end the
        // test here.
        ASSERT_EQ(oldBar.GetCount(), bar.GetCount());
        for (int32_t i = 0; i < bar.GetCount(); ++i)
        {
            EXPECT_EQ(oldBar.GetEvent(i).delta, bar.GetEvent(i).delta) << i;
            EXPECT_EQ(oldBar.GetEvent(i).message, bar.GetEvent(i).message) << i;
        }
        if (n == 0)
        {
            // A controller message appears only when the value changes: 0 at the first step and 5
            // at the rest, but none at the third step, where 5 repeats. Two of these and an on and
            // off for each of two notes make 6.
            EXPECT_EQ(bar.GetCount(), 6) << "controller 0, C on and off, controller 5, D on and off";
        }
    }
}

TEST(DrumSequencerDocument, NewDrumSequencerHasTheDefaultPatternAndTheDrumTable)
{
    CDrumSeq seq;
    EXPECT_EQ(seq.GetCurrentPattern(), 1);
    EXPECT_EQ(seq.GetPanelKind(), 1);
    EXPECT_FLOAT_EQ(seq.GetTempo(), 120.0f);
    // An eight-step figure fills steps 0 to 15 twice. Steps 16 to 31 hold 0, so lengthening a new
    // pattern adds empty steps.
    const int32_t expected[16] = {0x2, 0, 0x1000, 0, 0x6, 0, 0x1000, 0, 0x2, 0, 0x1000, 0, 0x6, 0, 0x1000, 0};
    for (int32_t p = 0; p < 32; ++p)
    {
        SCOPED_TRACE(p);
        EXPECT_EQ(seq.GetPatternLength(p), 16);
        for (int32_t i = 0; i < 32; ++i)
            EXPECT_EQ(seq.GetStepWord(p, i), i < 16 ? expected[i] : 0) << "step " << i;
    }
    const int16_t notes[17] = {0, 35, 38, 45, 47, 50, 37, 39, 56, 49, 51, 42, 46, 62, 64, 54, 75};
    for (int32_t row = 0; row < 17; ++row)
        EXPECT_EQ(seq.GetDrumNote(row), notes[row]) << row;
    // Row 17 is one past the last row and gives 0, the same answer as row 0.
    EXPECT_EQ(seq.GetDrumNote(17), 0);
    EXPECT_EQ(CString(ks::kDrumTable[12].name), CString(u"Open HH"));
    EXPECT_EQ(CString(ks::kDrumTable[16].tag), CString(u"CL"));
    // Pattern 32 and step 32 are each one past the end. Reading them gives 0 and does not reach
    // outside the arrays.
    EXPECT_EQ(seq.GetStepWord(32, 0), 0);
    EXPECT_EQ(seq.GetStepWord(0, 32), 0);
}

TEST(DrumSequencerDocument, EditsCopyAndClearPatterns)
{
    CDrumSeq seq;
    seq.SetCurrentPattern(2);
    seq.SetPatternLength(5);
    seq.SetStepWord(2, 4, 0x3);
    // Step 20 is past the length of 5 but within the 32 steps of the array. It is stored and later
    // copied, so writes are limited by the array and not by the length.
    seq.SetStepWord(2, 20, 0x8);
    seq.SetStepWord(2, 32, 0x8); // outside the pattern: ignored
    seq.CopyPattern(2, 6, 40);
    for (int32_t p : {6, 20, 31})
    {
        SCOPED_TRACE(p);
        EXPECT_EQ(seq.GetPatternLength(p), 5);
        EXPECT_EQ(seq.GetStepWord(p, 4), 0x3);
        EXPECT_EQ(seq.GetStepWord(p, 20), 0x8);
    }
    // Pattern 5 lies just below the copied range and keeps the default word of step 4.
    EXPECT_EQ(seq.GetStepWord(5, 4), 0x6);

    // Clearing leaves all 32 words at 0, so this call does not bring back the figure a new
    // sequencer starts with. The length returns to 16.
    seq.ClearPattern(false);
    EXPECT_EQ(seq.GetPatternLength(2), 16);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(seq.GetStepWord(2, i), 0) << i;
    EXPECT_EQ(seq.GetStepWord(6, 4), 0x3);
}

TEST(DrumSequencerDocument, DrumRecordsLoadOrAreRefused)
{
    using ks::test::DrumPatternSpec;
    // The words run from 0x100 to 0x127. The last one kept is that of step 31, 0x100 + 31 = 0x11F.
    std::vector<int32_t> forty;
    for (int32_t i = 0; i < 40; ++i)
        forty.push_back(0x100 + i);
    struct Row
    {
        const char* name;
        int32_t version;
        DrumPatternSpec first; // pattern 0; pattern 1 holds one word after it
        bool loads;
        int32_t length = 0;
        int32_t step0 = 0, step2 = 0, step31 = 0;
    };
    // Loading writes over the default pattern and replaces only the stored steps. With count 2,
    // steps 0 and 1 change and step 2 keeps its default 0x1000. A count of -3 gives length 0 and
    // leaves step 0 at 0x2.
    const Row rows[] = {
        {"count 2 replaces the first steps; the others keep theirs",
         112700,
         {{0x3, 0x5}, {}},
         true,
         2,
         0x3,
         0x1000,
         0},
        {"before version 25: no current pattern stored", 24, {{0x3, 0x5}, {}}, true, 2, 0x3, 0x1000, 0},
        {"count 40: all read, the first 32 kept", 112700, {forty, {}}, true, 32, 0x100, 0x102, 0x11F},
        {"count -3: length 0, no words", 112700, {{}, -3}, true, 0, 0x2, 0x1000, 0},
        {"count 0", 112700, {{}, {}}, true, 0, 0x2, 0x1000, 0},
        {"count beyond the record: refused", 112700, {{1, 2}, 1000}, false},
        {"largest count: refused before a word is read", 112700, {{}, 0x7FFFFFFF}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DesignBuilder b(row.version);
        ks::test::DrumSeqSpec shape;
        shape.base.tempo = 133.0f;
        shape.base.currentPattern = 7;
        // Pattern 1 holds a single word unlike the others. It comes back correctly only if exactly
        // the words of pattern 0 were consumed, including the eight surplus ones in the row with
        // count 40.
        shape.patterns = {row.first, {{0x10000}, {}}};
        const std::vector<uint8_t> bytes =
            b.write({ks::test::drumSeqModule(b, nullptr, u"Drums", {}, shape)});
        if (!row.loads)
        {
            try
            {
                loadDesign(bytes, row.version);
                // ADD_FAILURE records the failure and carries on, so the remaining rows still run;
                // FAIL would leave the test.
                ADD_FAILURE() << "loaded";
            }
            catch (const CArchiveException& e)
            {
                EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
            }
            continue;
        }
        auto design = loadDesign(bytes, row.version);
        auto* seq = design.root<CDrumSeq>(0);
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(design.bytesLeft, 0u);
        EXPECT_FLOAT_EQ(seq->GetTempo(), 133.0f);
        EXPECT_EQ(seq->GetCurrentPattern(), row.version >= 25 ? 7 : 1);
        EXPECT_EQ(seq->GetPatternLength(0), row.length);
        EXPECT_EQ(seq->GetStepWord(0, 0), row.step0);
        EXPECT_EQ(seq->GetStepWord(0, 2), row.step2);
        EXPECT_EQ(seq->GetStepWord(0, 31), row.step31);
        EXPECT_EQ(seq->GetPatternLength(1), 1);
        EXPECT_EQ(seq->GetStepWord(1, 0), 0x10000);
        // Pattern 31 was not in the spec, so its length is 0, yet step 4 keeps the default 0x6. A
        // length of 0 does not erase the words.
        EXPECT_EQ(seq->GetPatternLength(31), 0);
        EXPECT_EQ(seq->GetStepWord(31, 4), 0x6);
    }
}
