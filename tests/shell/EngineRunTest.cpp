// The plug-in running its design as a host drives it: audio and MIDI through the host modules,
// resume and suspend, a rebuild on a new rate, a feedback design, and the host's malformed data.
#include "EngineRunSupport.h"

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageStream.h"
#include "gui/CMyView.h"
#include "gui/VisualIterators.h"
#include "panel/ScrollDecorator.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "platform/win/MemoryScreen.h"
#include "shell/KestruneDoc.h"
#include "shell/ug_vst_in.h"
#include "shell/ug_vst_out.h"
#include "support/AllocationCounter.h"
#include "support/PanelKit.h"

#include <gtest/gtest.h>

#include <limits>

using namespace shelltest;

namespace
{
// Controller 123 with value 0 on the first MIDI channel. The fourth byte is there because
// RecordingHost keeps all four bytes of a MIDI record, and the comparisons are made on the whole
// vector.
const std::vector<uint8_t> kAllNotesOff = {0xB0, 0x7B, 0x00, 0x00};
} // namespace

using EngineRun = EngineRunFixture;

// Compares with exact equality, which works because each ramp value is exactly representable. The
// two channels differ in sign and scale, so swapped channels would fail too.
TEST_F(EngineRun, RampPassesBitExactAcrossHostBlockSizes)
{
    for (int32_t block : {64, 512, 1000})
    {
        SCOPED_TRACE(block);
        RunningInstance run(folder, writePassThroughDesign(), 44100.0f, block);
        ASSERT_NE(run.effect(), nullptr);
        run.resume();
        ASSERT_NE(run.plugin()->GetApp().GetEngine(), nullptr);
        // Counts samples across blocks, so a sample lost, repeated or delayed at a block border
        // shifts the ramp and fails. Seven blocks of 1000 make 7000 samples and pass the ramp's
        // repeat at 4096; the smaller sizes stay below it with 448 and 3584.
        int64_t n = 0;
        for (int i = 0; i < 7; ++i)
        {
            Buffers in(2, block), out(2, block);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t s = 0; s < block; ++s)
                    in.data[size_t(c)][size_t(s)] = rampSample(c, n + s);
            // 123 lies outside the ramp, which stays between -1 and 0.5, so an output sample the
            // plug-in did not write is noticed.
            out.fill(123.0f);
            run.replacing(in.get(), out.get(), block);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t s = 0; s < block; ++s)
                    ASSERT_EQ(out.data[size_t(c)][size_t(s)], rampSample(c, n + s))
                        << "channel " << c << " sample " << n + s;
            n += block;
        }
        run.suspend();
    }
    EXPECT_TRUE(messages.messages().empty());
}

namespace
{
/// Runs one block of `frames` with the host's `events` (may be null) and silent inputs.
void runBlock(RunningInstance& run, int32_t frames, VstEvents* events = nullptr, int32_t channels = 2)
{
    // Events go in before the process call of the block they belong to. Null means the host makes
    // no events call at all, which differs from sending an empty block.
    if (events) run.events(events);
    Buffers in(channels, frames), out(channels, frames);
    // The audio output is thrown away: callers look at the MIDI the host received or at the
    // engine's clock.
    run.replacing(in.get(), out.get(), frames);
}

// Copies the records of one type and keeps their order, so they can be matched by index with what
// was sent.
std::vector<HostMidi> midiOfType(const std::vector<HostMidi>& all, int32_t type)
{
    std::vector<HostMidi> result;
    for (const HostMidi& m : all)
        if (m.type == type) result.push_back(m);
    return result;
}

// Counts only records equal in all four bytes: the same controller on another channel is not
// counted.
int countAllNotesOff(const std::vector<HostMidi>& all)
{
    int n = 0;
    for (const HostMidi& m : all)
        n += m.type == kVstMidiType && m.bytes == kAllNotesOff ? 1 : 0;
    return n;
}
} // namespace

// Sends notes with offsets inside, before and just past a block of 64 frames, and checks at which
// offset each comes back.
TEST_F(EngineRun, HostMidiKeepsItsOffsetsAndNegativeOffsetsStartTheBlock)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    // Creating and resuming the instance asks the host for MIDI exactly once.
    EXPECT_EQ(host.wantMidi.load(), 1);
    HostEvents events;
    events.midi(17, 0x90, 60, 100);
    events.midi(63, 0x80, 60, 0);
    events.midi(-5, 0x91, 62, 90);
    events.midi(0, 0xC2, 7, 0); // a two-byte message
    runBlock(run, 64, events.block());
    // The third event went in with offset -5. The clamp to 0 is written into the host's own
    // record, so a host that reuses its events sees the changed value.
    EXPECT_EQ(events.midiAt(2).deltaFrames, 0) << "the host's record holds the clamped offset";
    // Five records for four events sent: the first is the all-notes-off that the resume causes.
    // The two-byte message went in with 0 as its third byte and comes back with 255 there.
    struct Expected
    {
        int32_t delta;
        std::vector<uint8_t> bytes;
    } expected[] = {
        {0, kAllNotesOff},        {0, {0x91, 62, 90, 0}}, {0, {0xC2, 7, 255, 0}},
        {17, {0x90, 60, 100, 0}}, {63, {0x80, 60, 0, 0}},
    };
    ASSERT_EQ(host.received.size(), std::size(expected));
    // The search accepts any order, as two or more records share offset 0. Because the five
    // expected records differ and the sizes agree, each must match exactly one received record.
    for (const Expected& e : expected)
    {
        bool found = false;
        for (const HostMidi& m : host.received)
            found = found || (m.type == kVstMidiType && m.delta == e.delta && m.bytes == e.bytes);
        EXPECT_TRUE(found) << "delta " << e.delta << " status " << int(e.bytes[0]);
    }
    // Events are delivered by the block after them only; MIDI stamped at the block's end goes
    // out with the next block.
    host.received.clear();
    HostEvents late;
    // Offsets in a block of 64 run from 0 to 63, so 64 is the first sample of the next block:
    // nothing comes back now, and the note arrives there with offset 64 - 64 = 0.
    late.midi(64, 0x90, 70, 1);
    runBlock(run, 64, late.block());
    EXPECT_TRUE(host.received.empty());
    runBlock(run, 64);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].delta, 0);
    EXPECT_EQ(host.received[0].bytes, (std::vector<uint8_t>{0x90, 70, 1, 0}));
}

// The second events call must add to the first one's events and not replace them. Three records
// come back: the two notes and the all-notes-off of the resume.
TEST_F(EngineRun, EventsOfTwoProcessEventsCallsBothReachTheBlock)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    HostEvents first, second;
    first.midi(3, 0x90, 40, 1);
    second.midi(5, 0x90, 41, 2);
    run.events(first.block());
    run.events(second.block());
    runBlock(run, 64);
    ASSERT_EQ(host.received.size(), 3u);
    EXPECT_EQ(countAllNotesOff(host.received), 1);
}

TEST_F(EngineRun, SystemExclusiveReachesTheHostWholeAsTheRingWraps)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 128);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    // This block carries away the all-notes-off of the resume, so that after the clear only the
    // dumps are counted.
    runBlock(run, 128);
    host.received.clear();
    // One round holds 1163 bytes and the four together 4652. The uneven lengths make each dump
    // start at a different place from the last.
    const int32_t sizes[] = {6, 100, 300, 77, 250, 64, 65, 301};
    std::vector<std::vector<uint8_t>> sent;
    for (int round = 0; round < 4; ++round)
    {
        for (int32_t size : sizes)
        {
            std::vector<uint8_t> bytes(size_t(size), 0);
            bytes.front() = 0xF0;
            // The mask keeps data bytes below 0x80, as system exclusive requires. Size and round
            // enter the value so that dumps differ: for size 6 the byte at index 1 is 13 in round
            // 0 and 14 in round 1, and a leftover from an earlier round would be noticed.
            for (int32_t i = 1; i + 1 < size; ++i)
                bytes[size_t(i)] = uint8_t((i * 7 + size + round) & 0x7F);
            bytes.back() = 0xF7;
            sent.push_back(bytes);
            HostEvents events;
            // The offset follows from the length, 77 for 77 bytes and 1 for 301, and stays below
            // 100, inside the block of 128. The check below can therefore work it out again from
            // the sent bytes.
            events.sysex(size % 100, bytes);
            runBlock(run, 128, events.block());
        }
    }
    // One dump is sent per block, so received and sent dumps correspond by index.
    const std::vector<HostMidi> dumps = midiOfType(host.received, kVstSysExType);
    ASSERT_EQ(dumps.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(dumps[i].bytes, sent[i]);
        EXPECT_EQ(dumps[i].delta, int32_t(sent[i].size() % 100));
    }
    // Equal contents alone would not show a refused record that was sent again; the drop counter
    // must be zero as well.
    EXPECT_EQ(run.plugin()->GetHostOutputModule()->DroppedMidi(), 0u);
}

TEST_F(EngineRun, OutputRingDropsWhatDoesNotFitAndKeepsRecordsWhole)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 512);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    HostEvents events;
    const int notes = 120;
    // The note number equals the offset, so each record carries its own expected time. With 120
    // notes both stay below 128, valid as a MIDI data byte.
    for (int i = 0; i < notes; ++i)
        events.midi(i, 0x90, uint8_t(i), 100);
    runBlock(run, 512, events.block());
    const uint32_t dropped = run.plugin()->GetHostOutputModule()->DroppedMidi();
    EXPECT_GT(dropped, 0u);
    // Nothing may vanish uncounted: received and dropped together make 121, the 120 notes plus one
    // all-notes-off. How many fit is left open, so the ring's size may change as long as it stays
    // too small for all of them.
    EXPECT_EQ(host.received.size() + dropped, size_t(notes + 1)) << "the notes and the all-notes-off";
    for (const HostMidi& m : host.received)
    {
        // The all-notes-off does not follow the pattern of the notes, so it is passed over.
        if (m.bytes == kAllNotesOff) continue;
        EXPECT_EQ(m.bytes[0], 0x90);
        EXPECT_EQ(m.delta, int32_t(m.bytes[1])) << "each record whole and at its time";
        EXPECT_EQ(m.bytes[2], 100);
    }
}

// Uses the engine's clock to tell a kept graph from a rebuilt one: a rebuild would set it back to
// 0.
TEST_F(EngineRun, TwoResumesSendTwoAllNotesOffAndKeepTheGraph)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    runBlock(run, 64);
    EXPECT_EQ(countAllNotesOff(host.received), 1);
    KsAudioMaster* engine = run.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    host.received.clear();
    // Resumed twice with no suspend between. Each resume queues its own all-notes-off, and both go
    // out with the next block, while the clock goes on from 64 to 128.
    run.resume();
    run.resume();
    EXPECT_EQ(engine->Clock(), 64) << "not rebuilt";
    runBlock(run, 64);
    EXPECT_EQ(countAllNotesOff(host.received), 2);
    EXPECT_EQ(engine->Clock(), 128);
}

// Each part runs a block, suspends, changes a setting and resumes. A clock of 0 afterwards means a
// new graph; an unchanged one means the old graph was kept.
TEST_F(EngineRun, NewSampleRateRebuildsTheGraphTheSameRateDoesNot)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 96);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    runBlock(run, 96);
    run.suspend();
    run.setRate(44100.0f);
    run.resume();
    ASSERT_NE(run.plugin()->GetApp().GetEngine(), nullptr);
    EXPECT_EQ(run.plugin()->GetApp().GetEngine()->Clock(), 96) << "the same rate keeps the graph";
    // 384 is four sub-blocks of 96; at 48 kHz below it becomes five, 480.
    EXPECT_EQ(run.plugin()->GetHostOutputModule()->TimerInterval(), 384);
    run.suspend();
    run.setRate(48000.0f);
    run.resume();
    KsAudioMaster* engine = run.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->Clock(), 0) << "rebuilt";
    EXPECT_EQ(engine->SampleRate(), 48000.0f);
    EXPECT_EQ(run.plugin()->GetHostOutputModule()->TimerInterval(), 480);
    // A new block size rebuilds too, with the engine's sub-block chosen from it.
    runBlock(run, 96);
    // The block just processed moved the clock to 96. Without it the clock would still be 0 from
    // the last rebuild, and the check for 0 would prove nothing.
    run.suspend();
    run.setBlock(32);
    run.resume();
    ASSERT_NE(run.plugin()->GetApp().GetEngine(), nullptr);
    EXPECT_EQ(run.plugin()->GetApp().GetEngine()->Clock(), 0);
    EXPECT_EQ(run.plugin()->GetApp().GetEngine()->SubBlockSize(), 32);
    // The combined request counts as the two.
    runBlock(run, 32);
    run.suspend();
    // Sent straight to the dispatcher, with the block size as the value and the rate as the float
    // argument. Both must take effect from this one call, so rate and sub-block size are checked.
    run.effect()->dispatcher(run.effect(), effSetBlockSizeAndSampleRate, 0, 64, nullptr, 22050.0f);
    run.resume();
    ASSERT_NE(run.plugin()->GetApp().GetEngine(), nullptr);
    EXPECT_EQ(run.plugin()->GetApp().GetEngine()->Clock(), 0);
    EXPECT_EQ(run.plugin()->GetApp().GetEngine()->SampleRate(), 22050.0f);
    EXPECT_EQ(run.plugin()->GetApp().GetEngine()->SubBlockSize(), 64);
}

// Resuming a design whose modules feed each other gives one message and no engine, and both
// process calls must then cope without one.
TEST_F(EngineRun, FeedbackDesignIsReportedAndTheHostGetsSilence)
{
    RunningInstance run(folder, writeFeedbackDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    ASSERT_EQ(messages.count(), 1u);
    const std::string text = messages.messages()[0].text.ToUtf8();
    // The long form names the two modules of the connection the sort reports, with their container;
    // the wires between them were marked.
    EXPECT_EQ(text,
              "This patch contains a FEEDBACK path (highlighed in red), Please remove.\n Loop.B -> Loop.A");
    EXPECT_EQ(run.plugin()->GetApp().GetEngine(), nullptr);
    // The design has one output and no inputs, so the input side is an empty list of channels.
    Buffers in(0, 64), out(1, 64);
    // 7 is a mark: a replacing block must overwrite it with 0, an adding block must leave it as it
    // is.
    out.fill(7.0f);
    run.replacing(in.get(), out.get(), 64);
    for (float v : out.data[0])
        ASSERT_EQ(v, 0.0f);
    out.fill(7.0f);
    run.accumulating(in.get(), out.get(), 64);
    for (float v : out.data[0])
        ASSERT_EQ(v, 7.0f) << "an accumulating block adds nothing";
}

// Tries the states in which no audio is processed: before the first resume, paused, and suspended.
TEST_F(EngineRun, BlocksNotProcessedAreSilenceAndAddNothing)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    Buffers in(2, 64), out(2, 64);
    in.fill(0.25f);
    // Every sample of a replacing block is written (a NaN left over would reach the host's mix); an
    // adding block adds nothing (and makes the engine add from then on: tried where it is rebuilt next).
    auto notProcessed = [&](const char* when, bool adding)
    {
        // NaN compares unequal to everything, itself included, so one unwritten sample is enough
        // to fail the check for 0.
        out.fill(std::numeric_limits<float>::quiet_NaN());
        run.replacing(in.get(), out.get(), 64);
        for (const auto& channel : out.data)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f) << when;
        if (!adding) return;
        out.fill(5.0f);
        run.accumulating(in.get(), out.get(), 64);
        EXPECT_EQ(out.data[0][0], 5.0f) << when;
        EXPECT_EQ(out.data[1][63], 5.0f) << when;
    };
    notProcessed("before the first resume", true);
    run.resume();
    bool wasRunning = false;
    // `wasRunning` is filled in here and must be handed back to RestoreProcessing, which needs it
    // to return to the earlier state.
    ASSERT_TRUE(run.plugin()->PauseProcessing(wasRunning));
    EXPECT_TRUE(wasRunning);
    notProcessed("paused for a restart", false);
    run.plugin()->RestoreProcessing(wasRunning);
    out.fill(std::numeric_limits<float>::quiet_NaN());
    // Shows that the silence came from the pause alone: after restoring, the same input of 0.25
    // passes through without another resume.
    run.replacing(in.get(), out.get(), 64);
    EXPECT_EQ(out.data[0][0], 0.25f) << "running again";
    run.suspend();
    notProcessed("suspended", true);
}

// The buffers already hold 1.0 and the pass-through gives 0.5, so 1.5 proves adding; replacing
// would leave 0.5. Fresh buffers for each of the three blocks keep the sum from growing.
TEST_F(EngineRun, AccumulatingProcessAddsIntoTheHostBuffers)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    for (int block = 0; block < 3; ++block)
    {
        Buffers in(2, 64), out(2, 64);
        in.fill(0.5f);
        out.fill(1.0f);
        run.accumulating(in.get(), out.get(), 64);
        EXPECT_EQ(out.data[0][0], 1.5f);
        EXPECT_EQ(out.data[1][63], 1.5f);
    }
    // The plug-in remembers which process call the host used last.
    EXPECT_FALSE(run.plugin()->IsReplacing());
}

// Each case hands over one odd block of events and checks two numbers: how many events come back,
// and by how much the counter of refused events grows.
TEST_F(EngineRun, MalformedHostEventsAreRefusedAndCounted)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    // Takes the all-notes-off of the resume out of the way, so that `delivered` counts only the
    // events of a case.
    runBlock(run, 64);
    host.received.clear();
    struct Case
    {
        const char* name;
        std::function<VstEvents*(HostEvents&)> make;
        size_t delivered;
        uint32_t refused;
    };
    const std::vector<uint8_t> dump = {0xF0, 1, 2, 3, 0xF7};
    const Case cases[] = {
        {"negative count",
         [](HostEvents& e)
         {
             // The block does hold a good event, but the count is forced to -3: nothing is read,
             // and nothing is counted as refused either.
             e.midi(0, 0x90, 1, 1);
             return e.block(-3);
         },
         0, 0},
        {"null block", [](HostEvents&) { return static_cast<VstEvents*>(nullptr); }, 0, 0},
        {"null event among good ones",
         [](HostEvents& e)
         {
             e.midi(0, 0x90, 1, 1);
             // The null entry sits between two good notes: it is refused alone, and the note after
             // it must still arrive.
             e.null();
             e.midi(1, 0x90, 2, 1);
             return e.block();
         },
         2, 1},
        {"system exclusive without bytes",
         [&](HostEvents& e)
         {
             // The record announces 5 bytes but its data pointer is null, so the length alone must
             // not be relied on.
             e.sysex(0, dump, true);
             return e.block();
         },
         0, 1},
        // Taken whole, not refused; too long for the output ring, it does not come back.
        {"system exclusive longer than the output ring",
         [](HostEvents& e)
         {
             // Counted as accepted on the way in: refusals by the output ring are kept in a
             // different counter, DroppedMidi, so `refused` stays 0.
             std::vector<uint8_t> big(5000, 0x11);
             big.front() = 0xF0;
             big.back() = 0xF7;
             e.sysex(0, big);
             return e.block();
         },
         0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.received.clear();
        // The counter runs on over all cases of this instance, so the difference is compared and
        // not the total.
        const uint32_t before = run.plugin()->DroppedHostEvents();
        HostEvents events;
        // The call answers 1 even for a malformed or null block; a refusal shows only in the
        // counter.
        EXPECT_EQ(run.events(c.make(events)), 1);
        runBlock(run, 64);
        EXPECT_EQ(host.received.size(), c.delivered);
        EXPECT_EQ(run.plugin()->DroppedHostEvents() - before, c.refused);
    }
}

// Counts the wires at the two host modules of a design with two audio inputs, one audio output and
// a MIDI input.
TEST_F(EngineRun, HostPinsAreWiredInPlugOrder)
{
    ShellDesignSpec shape;
    shape.audioIns = 2;
    shape.audioOuts = 1;
    shape.midiIn = true;
    Instance instance(folder, "wire", writeShellDesign(shape), &RecordingHost::callback);
    ASSERT_NE(instance.effect(), nullptr);
    CContainer* root = instance.plugin()->GetApp().GetDocument()->GetRoot();
    // Adds up the lines on all plugs of the module with this title. A missing module gives 0, so
    // the totals below also prove that both modules exist.
    auto wiresOf = [&](const char16_t* title)
    {
        int wires = 0;
        for (POSITION pos = root->GetFirstModulePosition(); pos;)
        {
            CUG* m = root->GetNextModule(pos);
            if (m->GetTitle() != CString(title)) continue;
            for (IPlug* p : m->GetPlugs())
                wires += p->GetLines().GetCount();
            // The last plug decides: when it has datatype 5 it is the spare audio pin and must
            // have no wire; otherwise it is a pin in use with exactly one.
            EXPECT_EQ(m->GetPlugs().back()->GetLines().GetCount(),
                      m->GetPlugs().back()->GetDatatype() == 5 ? 0 : 1)
                << "the free copy of the audio pin stays free";
        }
        return wires;
    };
    // Two audio wires and one MIDI wire make 3; the output module has its single audio wire.
    EXPECT_EQ(wiresOf(u"VST Input"), 3);
    EXPECT_EQ(wiresOf(u"VST Output"), 1);
    // Each host module has a handle of its own, under which its engine module answers.
    instance.dispatch(effMainsChanged, 0, 1);
    KsAudioMaster* engine = instance.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    ug_vst_in* in = instance.plugin()->GetHostInputModule();
    ug_vst_out* out = instance.plugin()->GetHostOutputModule();
    // Guards the lines below, which follow these pointers without asking again.
    ASSERT_TRUE(in && out && in->documentObject && out->documentObject);
    EXPECT_GE(in->documentObject->GetHandle(), 0);
    EXPECT_NE(in->documentObject->GetHandle(), out->documentObject->GetHandle());
    EXPECT_EQ(engine->FindUgByHandle(in->documentObject->GetHandle()), in);
    EXPECT_EQ(engine->FindUgByHandle(out->documentObject->GetHandle()), out);
}

// Restarts the engine, switches it off and switches it on again, all without the host suspending,
// and processes a block after each step.
TEST_F(EngineRun, RestartAndToggleRebuildWhileTheHostProcesses)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    // The output starts at 9, so neither an untouched buffer nor silence can pass for the input of
    // 0.125. The first sample of one channel and the last of the other stand for the whole block.
    auto passes = [&]
    {
        Buffers in(2, 64), out(2, 64);
        in.fill(0.125f);
        out.fill(9.0f);
        run.replacing(in.get(), out.get(), 64);
        return out.data[0][0] == 0.125f && out.data[1][63] == 0.125f;
    };
    EXPECT_TRUE(passes());
    CKestruneAppVST& app = run.plugin()->GetApp();
    {
        // The application calls need the GUI lock; it is given up again before the host's next
        // block.
        ks::GuiContextLock gui;
        app.RestartCurrentEngine();
    }
    ASSERT_NE(app.GetEngine(), nullptr);
    // The clock had moved on with the first block, so 0 means a new graph. The plug-in must still
    // count as running, because the host never suspended it.
    EXPECT_EQ(app.GetEngine()->Clock(), 0);
    EXPECT_TRUE(run.plugin()->IsRunning());
    EXPECT_TRUE(passes());
    {
        ks::GuiContextLock gui;
        app.ToggleEngine();
    }
    // The first toggle discards the engine entirely and the second builds a new one, though the
    // host goes on calling process in between.
    EXPECT_EQ(app.GetEngine(), nullptr);
    {
        Buffers in(2, 64), out(2, 64);
        in.fill(0.125f);
        out.fill(9.0f);
        run.replacing(in.get(), out.get(), 64);
        EXPECT_EQ(out.data[0][0], 0.0f) << "no engine: silence";
    }
    {
        ks::GuiContextLock gui;
        app.ToggleEngine();
    }
    ASSERT_NE(app.GetEngine(), nullptr);
    EXPECT_TRUE(passes());
    EXPECT_TRUE(messages.messages().empty());
}

// Follows one message from the GUI side: it waits in the queue until a block is processed, and
// that block empties it.
TEST_F(EngineRun, GuiMessagesAreReadOnTheAudioThreadByTheHeartbeat)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 512);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    runBlock(run, 512);
    KsAudioMaster* engine = run.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    {
        ks::GuiContextLock gui;
        my_msg_que_output_stream out(engine->GuiToDspQueue(), 123457, "test");
        // The first integer matches the size of the body, 4 bytes for the one integer after it;
        // the messages without a body in the other tests write 0.
        out.WriteInt32(4);
        out.WriteInt32(99);
        out.Send();
        run.plugin()->ServiceGuiIdle();
    }
    EXPECT_FALSE(engine->GuiToDspQueue()->IsEmpty());
    // A block of 512 frames is longer than the heartbeat intervals TimerIntervalFor gives at 44.1
    // kHz in the test below (384 and 416), so one block is enough for the queue to be read.
    runBlock(run, 512);
    EXPECT_TRUE(engine->GuiToDspQueue()->IsEmpty()) << "read (and dropped: nobody holds the handle)";
}

// The intervals agree with the number of whole sub-blocks that fit in a hundredth of a second,
// with one as the least. At 44.1 kHz that is 441 samples: four sub-blocks of 96 make 384, thirteen
// of 32 make 416. At 1 kHz only 10 samples fit, so a single sub-block of 96 is used, and a rate of
// 0 gives one sub-block too.
TEST(HostOutputModule, TimerIntervalIsWholeSubBlocksAndNeverZero)
{
    struct Case
    {
        const char* name;
        float rate;
        int32_t subBlock;
        int32_t interval;
    } cases[] = {
        {"44.1 kHz", 44100.0f, 96, 384}, {"48 kHz", 48000.0f, 96, 480}, {"small blocks", 44100.0f, 32, 416},
        {"slow rate", 1000.0f, 96, 96},  {"no rate", 0.0f, 64, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ug_vst_out::TimerIntervalFor(c.rate, c.subBlock), c.interval);
    }
}

// The same message can have different effects: "refr" depends on whether the engine is running,
// while "rest" rebuilds a running one.
TEST_F(EngineRun, ApplicationMessagesRestartAndDiscardTheEngine)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    runBlock(run, 64);
    CKestruneAppVST& app = run.plugin()->GetApp();
    // Puts a message without a body in the queue to the GUI, addressed to the application, and has
    // it read at once by the idle call, so the effect can be checked as soon as this returns.
    auto post = [&](const char* id)
    {
        ks::GuiContextLock gui;
        my_msg_que_output_stream out(&app.DspToGuiQueue(), ks::kHandleMasterOrApp, id);
        out.WriteInt32(0);
        out.Send();
        run.plugin()->ServiceGuiIdle();
    };
    post("refr");
    ASSERT_NE(app.GetEngine(), nullptr) << "a running engine stays";
    post("rest");
    ASSERT_NE(app.GetEngine(), nullptr);
    // The clock stood at 64 after the first block, so 0 shows that the engine was replaced.
    EXPECT_EQ(app.GetEngine()->Clock(), 0) << "rebuilt";
    run.suspend();
    post("refr");
    EXPECT_EQ(app.GetEngine(), nullptr) << "an idle engine goes";
    // A discarded engine is no lasting state: the next resume builds one again.
    run.resume();
    ASSERT_NE(app.GetEngine(), nullptr);
    EXPECT_TRUE(messages.messages().empty());
}

// Sends two notes and a dump with each block and counts heap allocations while the plug-in
// processes them.
TEST_F(EngineRun, BlocksWithMidiBothWaysAllocateNothing)
{
    if (!ks::test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: allocations not counted";
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 256);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    std::vector<uint8_t> dump(200, 0x22);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    HostEvents events;
    events.midi(10, 0x90, 60, 100);
    events.midi(200, 0x80, 60, 0);
    events.sysex(100, dump);
    // Events and buffers are made once, ahead of the counting. runBlock cannot be used here, since
    // it allocates new buffers on each call.
    VstEvents* block = events.block();
    Buffers in(2, 256), out(2, 256);
    in.fill(0.5f);
    // The first blocks settle the graph (modules wake, the heartbeat runs once).
    for (int i = 0; i < 4; ++i)
    {
        run.events(block);
        run.replacing(in.get(), out.get(), 256);
    }
    // Recording events would itself allocate, so from here on the host only counts them.
    host.keep = false;
    const int before = host.eventCount.load();
    ks::test::AllocationScope scope;
    for (int i = 0; i < 50; ++i)
    {
        run.events(block);
        run.replacing(in.get(), out.get(), 256);
    }
    EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
    // 50 blocks with three events each make 150, which shows that the blocks without allocations
    // really carried their MIDI.
    EXPECT_EQ(host.eventCount.load() - before, 150);
    EXPECT_EQ(out.data[1][255], 0.5f);
}

// The same check under heavy load: 2000 notes and a dump of 16 KB in each block.
TEST_F(EngineRun, ThousandsOfHostEventsAndLongSysexArriveWholeWithoutAllocating)
{
    if (!ks::test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: allocations not counted";
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 512);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    std::vector<uint8_t> dump(16 * 1024, 0x33);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    HostEvents events;
    // Four notes share each offset, from 0 to 499, so all lie inside the block of 512. The dump at
    // 300 is added last and so is out of time order.
    for (int i = 0; i < 2000; ++i)
        events.midi(i / 4, 0x90, uint8_t(i % 128), 100);
    events.sysex(300, dump);
    VstEvents* block = events.block();
    Buffers in(2, 512), out(2, 512);
    // These blocks run before the counting starts, so whatever storage grows to hold this load has
    // grown by then.
    for (int i = 0; i < 4; ++i)
    {
        run.events(block);
        run.replacing(in.get(), out.get(), 512);
    }
    host.keep = false;
    ks::test::AllocationScope scope;
    for (int i = 0; i < 20; ++i)
    {
        run.events(block);
        run.replacing(in.get(), out.get(), 512);
    }
    EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
    KsAudioMaster* engine = run.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    // Nothing may be lost on the way in: neither the engine's event pool nor the reading of host
    // events dropped anything.
    EXPECT_EQ(engine->EventPoolRef()->dropped(), 0u) << "every event reached the design";
    EXPECT_EQ(run.plugin()->DroppedHostEvents(), 0u);
    // The ring back to the host is far smaller than a block of this: what it refused is counted.
    EXPECT_GT(run.plugin()->GetHostOutputModule()->DroppedMidi(), 0u);
    // The first record refused was a note of 3 bytes and not the long dump, so the ring was
    // already full of notes.
    EXPECT_EQ(run.plugin()->GetHostOutputModule()->FirstDroppedMidiBytes(), 3);
}

// With no audio channels the host may pass null for both buffer lists; a block must still move the
// MIDI and the GUI queue.
TEST_F(EngineRun, DesignWithoutAudioStillPassesMidiAndReadsTheGuiQueue)
{
    PassThroughSpec shape;
    shape.channels = 0;
    RunningInstance run(folder, writePassThroughDesign(shape), 44100.0f, 512);
    ASSERT_NE(run.effect(), nullptr);
    EXPECT_EQ(run.effect()->numOutputs, 0);
    run.resume();
    KsAudioMaster* engine = run.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    {
        ks::GuiContextLock gui;
        my_msg_que_output_stream out(engine->GuiToDspQueue(), 123457, "test");
        out.WriteInt32(0);
        out.Send();
        run.plugin()->ServiceGuiIdle();
    }
    HostEvents events;
    events.midi(300, 0x90, 64, 64);
    run.events(events.block());
    run.replacing(nullptr, nullptr, 512);
    // This block gets no events, so the count of 2 also shows that nothing is delivered twice.
    run.replacing(nullptr, nullptr, 512);
    ASSERT_EQ(host.received.size(), 2u);
    // The all-notes-off of the resume comes first, so the note is the second record, with its
    // offset unchanged.
    EXPECT_EQ(host.received[1].delta, 300);
    EXPECT_TRUE(engine->GuiToDspQueue()->IsEmpty());
}

// StopEngine must do nothing when there is no engine, and must discard one that a suspend has left
// built but idle.
TEST_F(EngineRun, StoppingWithoutAnEngineOrWithAnIdleOne)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    CKestruneAppVST& app = run.plugin()->GetApp();
    ks::GuiContextLock gui;
    app.StopEngine();
    EXPECT_EQ(app.GetEngine(), nullptr);
    run.resume();
    run.suspend();
    ASSERT_NE(app.GetEngine(), nullptr) << "suspend keeps the engine built";
    EXPECT_FALSE(app.IsEngineRunning());
    app.StopEngine();
    EXPECT_EQ(app.GetEngine(), nullptr);
    EXPECT_TRUE(messages.messages().empty());
}

// Sends characters to the decorator's window and watches whether the engine runs.
TEST_F(EngineRun, TheSpaceBarInAScrollDecoratorStopsARunningEngineAndRestartsAStoppedOne)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    CKestruneAppVST& app = run.plugin()->GetApp();
    ks::GuiContextLock gui;
    ks::win::MemoryScreen screen;
    const auto root = screen.MakeRoot(200, 100);
    ASSERT_TRUE(root);
    ks::test::TestPanelView view(root.get());
    view.SetRect(CRect(0, 0, 200, 100));
    auto* decorator = new ScrollDecorator();
    // The document object is the one link the test gives the decorator to this plug-in and so to
    // its engine.
    decorator->SetDocObject(run.plugin()->GetMainContainer());
    // The view owns the decorator from here on, so the test does not delete it.
    view.AddOwnedChild(decorator);
    view.Open();
    decorator->SetRect(CRect(0, 0, 200, 100));
    // Without a window SendMessage would reach nothing, and the loop would fail for the wrong
    // reason.
    ASSERT_TRUE(decorator->GetSafeHwnd());
    ASSERT_TRUE(app.IsEngineRunning());
    // The engine is running at the start, so three presses of the space bar stop it, start it and
    // stop it again.
    for (const bool runningAfter : {false, true, false})
    {
        // SendMessage returns only after the message has been handled, so the state can be read
        // straight away.
        decorator->SendMessage(WM_CHAR, ' ', 1);
        EXPECT_EQ(app.IsEngineRunning(), runningAfter);
    }
    // The engine is stopped at this point: if any character worked like the space bar, this one
    // would start it.
    decorator->SendMessage(WM_CHAR, 'a', 1);
    EXPECT_FALSE(app.IsEngineRunning()) << "other characters leave the engine alone";
}

namespace
{
// Returns the first child, or null for a node without children. Only the iterator is deleted here;
// the child stays in its tree.
CVisualOb* engineRunFirstChild(CVisualOb* node)
{
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    it->First();
    return it->IsDone() ? nullptr : it->CurrentItem();
}
} // namespace

// Checks the chain below a panel view: an outer child, then the scroll decorator unless the flag
// forbids it, then the CMyView.
TEST_F(EngineRun, APanelViewGoesInAScrollDecoratorUnlessItsWindowSaysNoScrollWindow)
{
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    CContainer* main = run.plugin()->GetMainContainer();
    ASSERT_NE(main, nullptr);
    ks::GuiContextLock gui;
    ks::win::MemoryScreen screen;
    const auto root = screen.MakeRoot(200, 100);
    ASSERT_TRUE(root);
    for (const bool noScrollWindow : {true, false})
    {
        SCOPED_TRACE(noScrollWindow);
        ks::test::TestPanelView view(root.get());
        // The flag is set before PopulateView, which builds the chain. Each round uses a new view,
        // so nothing of the other setting remains.
        view.SetFlags(CVisualOb::kNoScrollWindow, noScrollWindow);
        main->PopulateView(static_cast<CVisualOb*>(&view));
        CVisualOb* automation = engineRunFirstChild(&view);
        ASSERT_NE(automation, nullptr);
        CVisualOb* below = engineRunFirstChild(automation);
        auto* scroller = dynamic_cast<ScrollDecorator*>(below);
        // Works in both directions: the decorator must be missing with the flag and present
        // without it.
        EXPECT_EQ(scroller != nullptr, !noScrollWindow);
        // The panel view must be there either way, one level deeper when a decorator lies between.
        // A null here fails the check, as dynamic_cast of null gives null.
        EXPECT_NE(dynamic_cast<CMyView*>(scroller ? scroller->GetChild() : below), nullptr);
        // The panel is closed before `view` goes out of scope at the end of the round, while the
        // root window still exists.
        view.ClosePanel();
    }
}
