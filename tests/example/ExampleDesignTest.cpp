// The example design played in process the way the plug-in plays it: it loads and builds, a note
// sounds at its pitch, a released note dies away and its voice is suspended, and the audio thread
// allocates nothing while the phrase plays.

#include "document/CUG.h"
#include "engine/KsAudioMaster.h"
#include "engine/VoiceList.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/sys/MidiFile.h"
#include "support/AllocationCounter.h"
#include "support/ExampleDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace ks::test
{
namespace
{
// Plays short MIDI gestures through an engine holding the written design and judges the result by
// measuring samples and voice state, not by comparing with stored audio. The tests that make sound
// share one pattern: build a fresh ExampleRig, stop if the engine is not ok, queue messages
// stamped relative to the engine's clock, run past those times, then inspect. Messages go in
// before the run that covers their times. The load test builds its engine directly because it
// needs its own voice counts, and the MIDI file test needs no engine: it checks the written bytes,
// the parser and the phrase against one another.
constexpr float kRate = 44100.0f;

double keyFrequency(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

/// The fundamental of a periodic signal near `expectedHz`: the lag of the autocorrelation's peak
/// between 0.6 and 1.5 expected periods, refined by a parabola through the peak and its neighbours.
double estimateFrequency(const std::vector<float>& x, size_t from, size_t n, double expectedHz, double rate)
{
    // For 440 Hz at 44100 the period is 100.2 samples, so lo is 60 and hi is 151. The range leaves
    // out half a period and two periods, where a peak would give an answer an octave off.
    const double period = rate / expectedHz;
    const auto lo = size_t(period * 0.6);
    const auto hi = size_t(period * 1.5) + 1;
    std::vector<double> r(hi + 2, 0.0);
    // One lag more is computed on each side than is searched, so the parabola has both neighbours
    // even when the peak falls on lo or hi. The highest index read is from + n + hi, which the
    // caller must keep inside x. As lags are unsigned, lo must be at least 1.
    for (size_t lag = lo - 1; lag <= hi + 1; ++lag)
    {
        double sum = 0.0;
        // Each lag sums the same n products, so the sums can be compared without normalising.
        for (size_t i = 0; i < n; ++i)
            sum += double(x[from + i]) * double(x[from + i + lag]);
        r[lag] = sum;
    }
    size_t best = lo;
    // The strict comparison keeps the shortest lag on a tie. For an all-zero signal best stays at
    // lo.
    for (size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best])
            best = lag;
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double denominator = a - 2.0 * b + c;
    // The vertex of the parabola, as an offset from best. With a = 8, b = 10, c = 9 the
    // denominator is -3 and the shift is +0.17, towards the larger neighbour. Whole lags would be
    // too coarse: at a period of 67 samples half a sample is already 0.7 %. A flat top gives a
    // zero denominator and no shift.
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / (double(best) + shift);
}

/// The voice of the voice container that plays `key`, or null.
Voice* voiceOfKey(ExampleEngine& engine, int key)
{
    ug_container* c = engine.voiceContainer();
    // A missing container and a key without a voice both end as a negative index, so callers have
    // a single null to check.
    const int index = c ? c->FindVoiceOfKey(key) : -1;
    return index >= 0 ? c->GetVoice(index) : nullptr;
}

/// A started engine whose voices have settled after the start (the all-notes-off at start lets
/// the voice monitors suspend every voice).
struct ExampleRig
{
    // A constructor cannot use the fatal ASSERT macros, so a failed load only skips the settling
    // run here, and each test checks engine.ok() itself before going on.
    explicit ExampleRig(ExampleDesignOptions options = {}) : engine(writeExampleDesign(options), kRate, 256)
    {
        if (engine.ok())
            engine.run(4096);
    }
    ExampleEngine engine;
};

} // namespace

TEST(ExampleDesign, LoadsAndBuildsItsVoices)
{
    ExampleDesignOptions options;
    options.polyphony = 6;
    options.polyphonyReserve = 2;
    ExampleEngine engine(writeExampleDesign(options), kRate, 256);
    ASSERT_TRUE(engine.ok()) << engine.error();
    EXPECT_EQ(engine.outputCount(), 2) << "\"Left\" and \"Right\"";
    ug_container* voices = engine.voiceContainer();
    ASSERT_NE(voices, nullptr) << "the \"Voice\" container keeps its own voices";
    EXPECT_EQ(voices->GetVoiceCount(), 8) << "\"Polyphony\" 6 and \"Polyphony Reserve\" 2";

    // Every voice holds its own chain; the combiner after the voices is not cloned.
    const char* const chain[] = {"Midi to CV", "Oscillator", "SV Filter", "ADSR", "VCA"};
    for (int v = 0; v < voices->GetVoiceCount(); ++v)
    {
        SCOPED_TRACE("voice " + std::to_string(v));
        for (const char* title : chain)
        {
            const auto& modules = voices->GetVoice(v)->modules;
            // Modules without a document object are passed over, as they have no title to compare.
            const bool found = std::any_of(modules.begin(), modules.end(), [&](ug_base* m) {
                return m->documentObject && m->documentObject->GetTitle() == CString::FromUtf8(title);
            });
            EXPECT_TRUE(found) << title;
        }
    }
    std::vector<ug_base*> all;
    voices->CollectModules(all);
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](ug_base* m) {
        return m->documentObject && m->documentObject->GetTitle() == CString(u"Voice Combiner");
    })) << "the combiner sits outside the voices";
}

TEST(ExampleSound, NoteSoundsAtItsPitch)
{
    // Tolerance: 0.3 % (about 5 cents), well above the estimator's error over 16384 samples and far
    // below a semitone's 5.9 %.
    const int keys[] = {45, 57, 69, 76};
    for (int key : keys)
    {
        SCOPED_TRACE("key " + std::to_string(key));
        // A new engine for each key, so the tail of the previous note cannot mix into the next
        // measurement.
        ExampleRig rig;
        ASSERT_TRUE(rig.engine.ok()) << rig.engine.error();
        rig.engine.midi(rig.engine.clock() + 5, {0x90, uint8_t(key), 100});
        std::vector<float> out;
        rig.engine.run(int(kRate * 0.75), &out);
        ASSERT_NE(voiceOfKey(rig.engine, key), nullptr) << "a voice plays the key";
        const size_t window = 16384;
        // The window sits near the end of the recording, clear of the attack, with 1.6 periods
        // left after it because the estimator reads up to 1.5 periods further on. For key 69 that
        // leaves 160 samples, and the last index read is out.size() - 9.
        const size_t from = out.size() - window - size_t(kRate / keyFrequency(key) * 1.6);
        const SignalLevels levels = measureLevels(out, from, window);
        EXPECT_GT(levels.rms, 0.01) << "the held note sounds";
        EXPECT_LT(levels.peak, 1.0);
        const double hz = estimateFrequency(out, from, window, keyFrequency(key), kRate);
        // Comparing the ratio makes the tolerance relative, the same for low and high keys; at 440
        // Hz it allows 1.32 Hz.
        EXPECT_NEAR(hz / keyFrequency(key), 1.0, 0.003) << hz << " Hz";
    }
}

TEST(ExampleSound, ReleasedNoteDecaysToSilenceAndItsVoiceIsSuspended)
{
    ExampleRig rig;
    ASSERT_TRUE(rig.engine.ok()) << rig.engine.error();
    rig.engine.midi(rig.engine.clock() + 5, {0x90, 60, 110});
    std::vector<float> held;
    rig.engine.run(int(kRate * 0.5), &held);
    // Looked up while the note is held and kept, so that the same voice can be examined after its
    // release.
    Voice* voice = voiceOfKey(rig.engine, 60);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(rig.engine.activeVoices(), 1);
    EXPECT_GT(measureLevels(held, held.size() - 4096).rms, 0.01);

    rig.engine.midi(rig.engine.clock() + 5, {0x80, 60, 64});
    std::vector<float> released;
    rig.engine.run(int(kRate * 3.0), &released);
    // The release falls steadily: every 50 ms quieter than the 50 ms before, until silence.
    double previous = measureLevels(held, held.size() - 2205).rms;
    // 2205 samples are 50 ms, giving at most 20 windows in the first second. The loop has to stop
    // at the first silent window, since zero is not less than zero and the next comparison would
    // fail.
    for (size_t at = 0; at + 2205 <= size_t(kRate * 1.0) && previous > 0.0; at += 2205)
    {
        const double rms = measureLevels(released, at, 2205).rms;
        EXPECT_LT(rms, previous) << "at " << at;
        previous = rms;
    }
    EXPECT_EQ(previous, 0.0) << "silent within a second";
    const SignalLevels tail = measureLevels(released, released.size() - 8192);
    EXPECT_EQ(tail.peak, 0.0) << "silent once the voice is suspended";
    EXPECT_TRUE(voice->IsIdle()) << "the voice monitor suspended the released voice";
    EXPECT_EQ(rig.engine.activeVoices(), 0);
    // Counts the modules checked; without it a voice with no matching module would pass with
    // nothing tested.
    int sleepers = 0;
    for (ug_base* m : voice->modules)
    {
        if ((m->flags & UGF_POLYPHONIC) && !(m->flags & UGF_NEVER_SLEEPS))
        {
            ++sleepers;
            EXPECT_NE(m->flags & UGF_SUSPENDED, 0u) << typeid(*m).name() << " sleeps with its voice";
        }
    }
    EXPECT_GT(sleepers, 0);
}

TEST(ExampleSound, ChordTakesOneVoicePerNote)
{
    ExampleRig rig;
    ASSERT_TRUE(rig.engine.ok()) << rig.engine.error();
    for (uint8_t key : {60, 64, 67})
        rig.engine.midi(rig.engine.clock() + 5, {0x90, key, 100});
    rig.engine.run(int(kRate * 0.3));
    EXPECT_EQ(rig.engine.activeVoices(), 3);
    for (int key : {60, 64, 67})
    {
        SCOPED_TRACE(key);
        Voice* v = voiceOfKey(rig.engine, key);
        ASSERT_NE(v, nullptr);
        // A release time of kTimeNever means the key is still held.
        EXPECT_EQ(v->releaseTime, kTimeNever);
    }
    EXPECT_NE(voiceOfKey(rig.engine, 60), voiceOfKey(rig.engine, 64));
    EXPECT_NE(voiceOfKey(rig.engine, 64), voiceOfKey(rig.engine, 67));
}

TEST(ExampleSound, PhraseRendersOnBothOutputsWithoutClipping)
{
    ExampleRig rig;
    ASSERT_TRUE(rig.engine.ok()) << rig.engine.error();
    const std::vector<std::vector<float>> out = renderPhrase(rig.engine, examplePhrase(), 2.0);
    ASSERT_EQ(out.size(), 2u);
    // Compares sample by sample for exact equality, so the levels measured below on the first
    // output hold for both.
    EXPECT_EQ(out[0], out[1]) << "both outputs carry the combined voices";
    const SignalLevels levels = measureLevels(out[0]);
    EXPECT_GT(levels.rms, 0.01);
    EXPECT_LT(levels.peak, 1.0);
    EXPECT_EQ(rig.engine.activeVoices(), 0) << "every voice released and suspended after the tail";
}

TEST(ExampleRealtime, AudioThreadAllocatesNothingWhileThePhrasePlays)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer's allocator stays in place, nothing is counted";
    ExampleRig rig;
    ASSERT_TRUE(rig.engine.ok()) << rig.engine.error();
    {
        // The counter itself works on this thread.
        void* (*volatile allocate)(std::size_t) = &::operator new;
        // Calling through volatile pointers keeps the compiler from removing an allocation that is
        // freed at once, which would leave the probe nothing to count.
        void* (*volatile allocateC)(std::size_t) = &std::malloc;
        AllocationScope probe;
        void* p = allocate(24);
        ::operator delete(p);
        void* q = allocateC(40);
        std::free(q);
        ASSERT_EQ(probe.allocations(), 2u) << "operator new and malloc";
        ASSERT_EQ(probe.firstSize(), 24u);
        // 24 bytes from operator new plus 40 from malloc.
        ASSERT_EQ(probe.bytes(), 64u);
    }

    const std::vector<PhraseEvent> phrase = examplePhrase();
    const int block = rig.engine.hostBlockSize();
    // The buffers and the phrase are allocated before the loop, outside the counted scopes.
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};
    const SampleTime start = rig.engine.clock();
    const auto timeOf = [&](uint32_t tick) { return start + SampleTime(std::floor(phraseSeconds(tick) * kRate)); };
    const SampleTime end = timeOf(phrase.back().tick) + SampleTime(kRate * 2);
    size_t next = 0;
    uint64_t allocations = 0, firstSize = 0;
    double peak = 0.0;
    while (rig.engine.clock() < end)
    {
        const SampleTime blockEnd = rig.engine.clock() + block;
        AllocationScope scope;
        // Queues the events that fall before the end of this block, ahead of the process call that
        // renders it. With a block of 256 at clock 1000, times up to 1255 go in now and 1256 waits
        // for the next round. Stopping at the first later event relies on the phrase being sorted
        // by tick.
        while (next < phrase.size() && timeOf(phrase[next].tick) < blockEnd)
        {
            const PhraseEvent& e = phrase[next++];
            rig.engine.midi(timeOf(e.tick), e.bytes.data(), e.size);
        }
        rig.engine.process(outputs, block);
        // Keeps the size from the first block that allocated, for the failure message.
        if (scope.allocations() && !firstSize)
            firstSize = scope.firstSize();
        allocations += scope.allocations();
        for (float v : left)
            peak = std::max(peak, double(std::fabs(v)));
    }
    // Shows that sound was rendered, so that a count of zero cannot come from an idle engine.
    EXPECT_GT(peak, 0.01) << "the phrase played";
    EXPECT_EQ(allocations, 0u) << "first allocation: " << firstSize << " bytes";
}

TEST(ExampleMidiFile, IsTypeZeroWithThePhrase)
{
    const std::vector<uint8_t> file = writeExampleMidiFile();
    // A 14-byte header chunk and the 8 bytes that open the track chunk; the fixed offsets read
    // below stay within them.
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MThd");
    EXPECT_EQ(file[9], 0) << "format 0";
    EXPECT_EQ(file[11], 1) << "one track";
    // Multi-byte fields are stored high byte first, so 0x01 0xE0 would read as 480.
    EXPECT_EQ((file[12] << 8) | file[13], kPhraseTicksPerQuarter);
    EXPECT_EQ(std::string(file.begin() + 14, file.begin() + 18), "MTrk");

    // Read back, the messages are the phrase's, each at its time at 120 beats per minute.
    MidiSequence sequence;
    std::string error;
    ASSERT_TRUE(parseMidiFile(file, kRate, sequence, error)) << error;
    EXPECT_EQ(sequence.format, 0);
    const std::vector<PhraseEvent> expected = examplePhrase();
    ASSERT_EQ(sequence.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(sequence.events[i].tick, expected[i].tick);
        EXPECT_EQ(sequence.events[i].sampleTime, int64_t(std::floor(phraseSeconds(expected[i].tick) * kRate)));
        // Only the first size bytes of an event belong to its message.
        EXPECT_EQ(sequence.events[i].bytes,
                  std::vector<uint8_t>(expected[i].bytes.begin(), expected[i].bytes.begin() + expected[i].size));
    }
    EXPECT_EQ(sequence.endTick, expected.back().tick + kPhraseTicksPerQuarter);

    // The phrase: chords, a held note and a bend that rises and returns to the centre.
    const std::vector<PhraseEvent> phrase = examplePhrase();
    int ons = 0, offs = 0, bends = 0, maxChord = 0;
    std::map<uint32_t, int> onsAt;
    for (const PhraseEvent& e : phrase)
    {
        // Drops the channel: 0x93 counts as 0x90.
        const int status = e.bytes[0] & 0xF0;
        // Three note-ons sharing a tick raise that tick's count to 1, 2, then 3, and maxChord
        // keeps the largest count seen.
        if (status == 0x90)
            maxChord = std::max(maxChord, ++onsAt[e.tick]), ++ons;
        else if (status == 0x80)
            ++offs;
        else if (status == 0xE0)
            ++bends;
    }
    EXPECT_EQ(ons, offs) << "every note ends";
    EXPECT_GE(maxChord, 3) << "chords";
    EXPECT_GT(bends, 2);
    EXPECT_EQ(phrase.back().bytes[0] & 0xF0, 0x80);
    const auto lastBend = std::find_if(phrase.rbegin(), phrase.rend(), [](const PhraseEvent& e) {
        return (e.bytes[0] & 0xF0) == 0xE0;
    });
    // The bend value has 14 bits, low seven first: bytes 0x00 and 0x40 give 64 * 128 = 8192.
    EXPECT_EQ(lastBend->bytes[1] | (lastBend->bytes[2] << 7), 8192) << "the bend returns to the centre";
    EXPECT_TRUE(std::is_sorted(phrase.begin(), phrase.end(),
                               [](const PhraseEvent& a, const PhraseEvent& b) { return a.tick < b.tick; }));
}
} // namespace ks::test
