// The step sequencer's DSP side: its MIDI clock, transposition, MIDI-clock sync, pattern chain and
// beat light, playing the documents of "Step Sequencer" and "Drum Sequencer".

#include "ControlTestKit.h"
#include "document/Sequencer.h"
#include "engine/TimedMidiOutput.h"
#include "modules/control/ug_step_sequencer.h"
#include "modules/midi/ug_midi_out.h"
#include "support/AllocationCounter.h"

#include <algorithm>

namespace ks::test
{
namespace
{
// Plays a sequencer document through the DSP module and checks the MIDI it sends, message by
// message and to the sample. The rig wires a probe to the sequencer's output, which logs each MIDI
// event, and another to its input, through which a test sends keys and clock messages. A test sets
// up the document, starts the engine, runs it and then filters the log into notes and clocks.
// Expected note times are mostly taken from the logged clocks, so they follow the sequencer's own
// rounding.
struct Played
{
    SampleTime time;
    // Status in the low byte, then the first and second data bytes above it.
    int32_t message;
    bool operator==(const Played&) const = default;
};

bool isClock(const Played& p)
{
    return p.message == 0xF8;
}

// The event handler captures this rig's address, so a rig must stay where it was built. The
// document type is a parameter because the same module plays both kinds of sequencer document.
template <class Document = CStepSeq2> struct SequencerRig
{
    explicit SequencerRig(bool midiSync = false)
    {
        seq = e.add<ug_step_sequencer>();
        seq->documentObject = &doc;
        if (midiSync) seq->plugs[ug_step_sequencer::PN_CLOCK_SYNC]->SetValueFromText(u"1");
        sink = e.probe({{u"MIDI In", DR_IN, DT_MIDI}});
        sink->onEvent = [this](ProbeModule&, KestruneEvent* ev)
        {
            // The mask keeps the three message bytes, so messages compare equal whatever the top
            // byte holds.
            if (ev->eventType == UET_EVENT_MIDI) played.push_back({ev->timeStamp, ev->parm3 & 0xFFFFFF});
        };
        e.connect(seq, ug_step_sequencer::PN_MIDI_OUT, sink, 0);
        keys = e.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
        e.connect(keys, 0, seq, ug_step_sequencer::PN_MIDI_IN);
    }
    /// A message on the sequencer's "MIDI In", `delay` samples from now.
    void send(std::initializer_list<uint8_t> bytes, SampleTime delay = 1)
    {
        // Needs at least one byte; missing data bytes are sent as 0, so {0xF8} works for one-byte
        // messages.
        auto b = bytes.begin();
        sendMidi(*keys->plugs[0]->Storage<midi_output>(), e.master->Clock() + delay, b[0],
                 bytes.size() > 1 ? b[1] : 0, bytes.size() > 2 ? b[2] : 0);
    }
    std::vector<Played> notes() const
    {
        std::vector<Played> out;
        // Matches status 0x80 to 0x9F, which is note off and note on for all 16 channels, and
        // leaves out controllers (0xB0) and clock messages (0xF0 and up).
        for (const Played& p : played)
            if ((p.message & 0xE0) == 0x80) out.push_back(p);
        return out;
    }
    // The index is the clock number since the log began, so clocks()[6] is when a second step of 6
    // clocks starts.
    std::vector<SampleTime> clocks() const
    {
        std::vector<SampleTime> out;
        for (const Played& p : played)
            if (isClock(p)) out.push_back(p.time);
        return out;
    }

    TestEngine e;
    Document doc;
    ug_step_sequencer* seq = nullptr;
    ProbeModule* sink = nullptr;
    ProbeModule* keys = nullptr;
    std::vector<Played> played;
};

// Shifts bind tighter than the bitwise or: note 48 at velocity 100 gives 0x643090. The channel is
// 0; tests add another with a further or.
int32_t noteOn(int note, int velocity = 100)
{
    return 0x90 | note << 8 | velocity << 16;
}
int32_t noteOff(int note, int velocity = 100)
{
    return 0x80 | note << 8 | velocity << 16;
}

TEST(StepSequencer, StartsThenClocksAtTheTempo)
{
    SequencerRig<> r;
    ASSERT_TRUE(r.e.start());
    r.e.run(3800);
    ASSERT_GE(r.played.size(), 2u);
    EXPECT_EQ(r.played[0], (Played{0, 0xFA}));
    EXPECT_EQ(r.played[1], (Played{0, 0xF8}));
    // 918.75 samples a clock at 120 bpm: four clocks take exactly 3675 samples.
    EXPECT_EQ(r.clocks(), (std::vector<SampleTime>{0, 918, 1837, 2756, 3675}));
    // 24 clocks a beat: 44100 * 60 / (120 * 24).
    EXPECT_FLOAT_EQ(r.seq->SamplesPerClock(44100.0f), 918.75f);

    // The tempo is held between 1 and 300 bpm; values inside that range pass unchanged.
    for (auto [bpm, limited] : {std::pair{0.0f, 1.0f}, {-5.0f, 1.0f}, {1000.0f, 300.0f}, {90.0f, 90.0f}})
    {
        r.seq->SetTempo(bpm);
        EXPECT_EQ(r.seq->Tempo(), limited) << bpm;
    }
}

TEST(StepSequencer, PlaysThePatternTransposedByTheLastNoteIn)
{
    SequencerRig<> r; // pattern 1: note 48 on every step of 6 clocks, ended after 5
    ASSERT_TRUE(r.e.start());
    // Stops inside the first note, which lasts until clock 5 at sample 4593, so the key arrives
    // while note 48 sounds. Its note off must still be 48, or the note would hang.
    r.e.run(2048);
    r.send({0x90, 72, 100}); // +12 from now on
    r.e.run(10240);
    const std::vector<Played> notes = r.notes();
    ASSERT_GE(notes.size(), 4u);
    const std::vector<SampleTime> clocks = r.clocks();
    EXPECT_EQ(notes[0], (Played{0, noteOn(48)}));
    EXPECT_EQ(notes[1], (Played{clocks[5], noteOff(48)})); // with its own transposition
    EXPECT_EQ(notes[2], (Played{clocks[6], noteOn(60)}));
    EXPECT_EQ(notes[3], (Played{clocks[11], noteOff(60)}));
}

TEST(StepSequencer, TransposedNotesStayInRange)
{
    // Transposition is the incoming note minus 60, and the sum is limited to 0..127: 100 + 67
    // gives 127, 10 - 60 gives 0, and 64 + 0 stays 64.
    struct Case
    {
        int patternNote;
        uint8_t noteIn;
        int played;
    } cases[] = {{100, 127, 127}, {10, 0, 0}, {64, 60, 64}};
    for (const Case& c : cases)
    {
        SequencerRig<> r;
        for (int step = 0; step < 16; ++step)
            r.doc.SetStep(1, step, SeqStep{c.patternNote, 100, 1, 0, false});
        // The value counts from 0 and ends up in the low four bits of the status byte, hence the
        // "| 3" below.
        r.seq->plugs[ug_step_sequencer::PN_CHANNEL]->SetValueFromText(u"3"); // the fourth channel
        ASSERT_TRUE(r.e.start());
        r.send({0x90, c.noteIn, 1}, 0);
        r.e.run(11000);
        const std::vector<Played> notes = r.notes();
        ASSERT_GE(notes.size(), 4u);
        // Looks at the second note, because the first starts at sample 0 together with the
        // incoming key.
        EXPECT_EQ(notes[2].message, noteOn(c.played) | 3) << c.patternNote;
        EXPECT_EQ(notes[3].message, noteOff(c.played) | 3) << c.patternNote;
    }
}

// Under MIDI sync the sequencer advances on incoming clocks only, and passes on Start, Stop and
// Continue.
TEST(StepSequencer, FollowsMidiClockAndEndsItsNotesOnStop)
{
    SequencerRig<> r(true);
    ASSERT_TRUE(r.e.start());
    r.send({0xF8});
    r.e.run(128);
    EXPECT_TRUE(r.played.empty()); // no Start, no clock while stopped
    r.send({0xFA}, 1);
    r.send({0xF8}, 2);
    r.send({0xF8}, 3);
    r.send({0x90, 62, 100}, 4); // +2, for later notes
    r.e.run(128);
    // The first Stop must end the sounding note, with velocity 0 and as note 48 despite the later
    // transposition. The second is passed on without another note off.
    r.send({0xFC}, 1);
    r.send({0xFC}, 2);
    r.send({0xF8}, 3); // stopped: ignored
    r.send({0xFB}, 4);
    r.e.run(128);
    // 0x0001B0 is controller 1 set to 0, sent after the first clock and before the first note.
    const std::vector<int32_t> want = {0xFA, 0xF8,           0x0001B0, noteOn(48), 0xF8,
                                       0xFC, noteOff(48, 0), 0xFC,     0xFB};
    std::vector<int32_t> got;
    for (const Played& p : r.played)
        got.push_back(p.message);
    EXPECT_EQ(got, want);
}

TEST(StepSequencer, ChainPlaysEntriesThenTheCurrentPattern)
{
    {
        SCOPED_TRACE("entry 1 ends the chain: one empty bar of 6 clocks");
        SequencerRig<> r;
        r.doc.SetSongEntry(0, 2);
        r.doc.SetSongEntry(1, -1);
        r.doc.SetSongMode(true);
        ASSERT_TRUE(r.e.start());
        r.e.run(12000);
        const std::vector<Played> notes = r.notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], (Played{r.clocks()[6], noteOn(48)}));
    }
    {
        SCOPED_TRACE("no negative entry: the chain ends after entry 99");
        SequencerRig<> r;
        // The length call names no pattern, so pattern 5 is made current first. Pattern 1 is made
        // current again afterwards, since the current pattern is what plays once the chain has
        // ended.
        r.doc.SetCurrentPattern(5);
        r.doc.SetPatternLength(1);
        r.doc.SetStep(5, 0, SeqStep{70, 100, 1, 0, false});
        r.doc.SetCurrentPattern(1);
        for (int i = 0; i < kSeqSongLength; ++i)
            r.doc.SetSongEntry(i, 5);
        r.doc.SetSongMode(true);
        ASSERT_TRUE(r.e.start());
        // Clock 600 falls at sample 551250, so this run reaches it with about one clock to spare.
        r.e.run(int(601 * 918.75) + 256);
        const std::vector<Played> notes = r.notes();
        const auto chained = std::count_if(notes.begin(), notes.end(),
                                           [](const Played& p) { return p.message == noteOn(70); });
        EXPECT_EQ(chained, 99);
        EXPECT_EQ(r.seq->GetSongPosition(), 99);
        const auto first48 =
            std::find_if(notes.begin(), notes.end(), [](const Played& p) { return p.message == noteOn(48); });
        ASSERT_NE(first48, notes.end());
        // 99 * 6 = 594 clocks of chain plus 6 empty ones.
        EXPECT_EQ(first48->time, r.clocks()[600]); // 99 bars of 6 clocks, then the empty bar
    }
}

TEST(StepSequencer, BeatLightsForTwelveOfFortyEightClocks)
{
    SequencerRig<> r;
    ASSERT_TRUE(r.e.start());
    std::vector<int> lit;
    // 102400 samples are about 111 clocks, enough for two full beats of 48. A block is far shorter
    // than a clock, so each clock is polled several times.
    for (int block = 0; block < 800; ++block)
    {
        r.e.run(128);
        const int clock = int(r.clocks().size()) - 1;
        const int32_t beat = r.seq->GetStepCounter();
        ASSERT_TRUE(beat == 0 || beat == ug_step_sequencer::kBeatOn) << beat;
        // Notes each lit clock once, however many polls fall within it.
        if (beat != 0 && (lit.empty() || lit.back() != clock)) lit.push_back(clock);
    }
    std::vector<int> want;
    for (int c = 0; c < 12; ++c)
        want.push_back(c);
    for (int c = 48; c < 60; ++c)
        want.push_back(c);
    // The run also reaches the third beat, from clock 96 on, and those entries are cut off. Taking
    // the smaller size keeps a list that is too short from being padded with zeros.
    lit.resize(std::min(lit.size(), want.size()));
    EXPECT_EQ(lit, want);
}

TEST(StepSequencer, PlaysTheDrumSequencersPattern)
{
    SequencerRig<CDrumSeq> r; // pattern 1: kick on 0, 4, 8, 12; open hi-hat on 2, 6, 10, 14
    ASSERT_TRUE(r.e.start());
    r.e.run(12000);
    const std::vector<Played> notes = r.notes();
    ASSERT_GE(notes.size(), 4u);
    const std::vector<SampleTime> clocks = r.clocks();
    EXPECT_EQ(notes[0], (Played{0, noteOn(35, 90)}));
    EXPECT_EQ(notes[1].time, clocks[1]);
    // Compares status and note only, leaving the release velocity open.
    EXPECT_EQ(notes[1].message & 0xFFFF, noteOff(35) & 0xFFFF);
    // Step 2 at 6 clocks a step is clock 12.
    EXPECT_EQ(notes[2], (Played{clocks[12], noteOn(46, 90)}));
}

TEST(StepSequencer, NoAllocationWhilePlaying)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    TestEngine e;
    CDrumSeq doc;
    auto* seq = e.add<ug_step_sequencer>();
    seq->documentObject = &doc;
    e.connect(seq, ug_step_sequencer::PN_MIDI_OUT, e.add<ug_midi_out>(), 0);
    ASSERT_TRUE(e.start());
    e.run(1024);
    AllocationScope scope;
    for (int i = 0; i < 4; ++i)
    {
        // Announces a pattern change before each stretch of 24 clocks, so the response to it is
        // counted too.
        seq->SetPatternChanged();
        e.run(22050);
    }
    EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
}
} // namespace
} // namespace ks::test
