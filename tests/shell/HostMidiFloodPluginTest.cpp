// Dense MIDI from the host, played through the exported example synthesizer with the command-line
// host: notes ended among thousands of controllers, hosts that free their event lists as soon as
// they are handed over, the work a block's events take, the memory a flood of system exclusive
// takes and the memory an instance keeps at rest, and an offline render against one paced in real
// time.
//
// The work is measured by the plug-in's own count of event-list steps (links of its event lists
// walked while events are added, pruned, re-dated and applied), which kshost reads after each
// block: a deterministic count, so that growth with the number of events is checked without
// timing anything (a list walk repeated for each event is what once made a flood quadratic).
#include "KshostPluginKit.h"

#include "engine/KsAudioMaster.h"
#include "platform/sys/WavFile.h"
#include "support/AllocationCounter.h"
#include "support/ExampleDesign.h"
#include "support/PassThroughDesigns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream> // std::istringstream
#include <string>
#include <utility>
#include <vector>

using namespace shelltest;

namespace
{
/// One event of a script: its sample and its bytes as kshost reads them.
using FloodEvent = std::pair<int64_t, std::string>;

std::string floodScript(std::vector<FloodEvent> events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const FloodEvent& a, const FloodEvent& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [sample, bytes] : events)
        text += std::to_string(sample) + " " + bytes + "\n";
    return text;
}

std::string floodNote(int on, int key)
{
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%s %02X %s", on ? "90" : "80", key, on ? "64" : "00");
    return bytes;
}

/// `count` events at the start of one block: note ons and their offs in turn over 48 keys.
std::string floodOfNotes(int count, int64_t at = 0)
{
    std::vector<FloodEvent> events;
    for (int i = 0; i < count; ++i)
        events.emplace_back(at, floodNote(i % 2 == 0, 36 + (i / 2) % 48));
    return floodScript(std::move(events));
}

/// `count` events spread evenly over the block of 512 at `at`: note ons and their offs in turn over
/// 48 keys, each off on the sample of its on or the next.
std::string spreadNotes(int count, int64_t at)
{
    std::vector<FloodEvent> events;
    for (int i = 0; i < count; ++i)
        events.emplace_back(at + int64_t(i) * 512 / count, floodNote(i % 2 == 0, 36 + (i / 2) % 48));
    return floodScript(std::move(events));
}

/// A controller's value in a host's chase: volume 100, pan in the middle, expression at the top, no
/// parameter number chosen, the rest 0.
int floodChaseValue(int controller)
{
    switch (controller)
    {
    case 7:
        return 100;
    case 10:
        return 64;
    case 11:
    case 100:
    case 101:
        return 127;
    default:
        return 0;
    }
}

/// The "steps SAMPLE N" lines of a transcript: block start -> steps.
std::map<int64_t, long long> floodSteps(const std::string& output)
{
    std::map<int64_t, long long> steps;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        long long at = 0, n = 0;
        if (std::sscanf(line.c_str(), "steps %lld %lld", &at, &n) == 2) steps[at] = n;
    }
    return steps;
}

long floodPeakMemory(const std::string& output)
{
    const size_t at = output.find("host peak memory ");
    return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 17);
}

double floodPeak(const ks::WavAudio& audio, size_t fromFrame, size_t toFrame)
{
    double peak = 0.0;
    const size_t channels = std::max<size_t>(audio.channels, 1);
    for (size_t i = fromFrame * channels; i < std::min(toFrame * channels, audio.samples.size()); ++i)
        peak = std::max(peak, double(std::fabs(audio.samples[i])));
    return peak;
}
} // namespace

class KshostHostMidiFlood : public KshostPlugin
{
protected:
    /// kshost run at 44.1 kHz in blocks of `block` with the event script `script` (none when
    /// empty), the example exported on first use.
    ToolRun play(const std::string& script, int frames, const std::string& options,
                 const std::string& out = "", int block = 512)
    {
        if (library_.empty())
        {
            ks::test::ExampleDesignOptions example;
            example.hostControls = false;
            library_ = exportDesign("flood", ks::test::writeExampleDesign(example));
        }
        return runOn(library_, script, frames, options, out, block);
    }
    ToolRun runOn(const std::string& library, const std::string& script, int frames,
                  const std::string& options, const std::string& out = "", int block = 512)
    {
        std::string command = "run " + ks::test::quoted(library) + " --rate 44100 --block " +
                              std::to_string(block) + " --frames " + std::to_string(frames) + " " + options;
        if (!script.empty())
        {
            const std::string events = folder.file("events" + std::to_string(++scripts_) + ".txt");
            writeText(events, script);
            command += " --events " + ks::test::quoted(events);
        }
        if (!out.empty()) command += " --out " + ks::test::quoted(folder.file(out));
        return kshost(command);
    }
    ks::WavAudio read(const std::string& name)
    {
        ks::WavAudio audio;
        std::string error;
        EXPECT_TRUE(ks::readWavFile(folder.file(name), audio, error)) << error;
        return audio;
    }

    std::string library_;
    int scripts_ = 0;
};

TEST_F(KshostHostMidiFlood, ANoteEndedAmongThousandsOfControllersStopsAlsoWhenTheHostFreesItsList)
{
    for (const int controllers : {1000, 4000})
    {
        std::vector<FloodEvent> events{{0, floodNote(1, 60)}, {500, floodNote(0, 60)}};
        for (int i = 0; i < controllers; ++i)
        {
            char bytes[16];
            std::snprintf(bytes, sizeof bytes, "B0 01 %02X", i % 128);
            events.emplace_back(10 + i % 400, bytes);
        }
        const std::string script = floodScript(events);
        for (const bool freed : {false, true})
        {
            SCOPED_TRACE(std::to_string(controllers) + (freed ? " controllers, list freed" : " controllers"));
            const std::string out = "note" + std::to_string(controllers) + (freed ? "-freed.wav" : ".wav");
            const ToolRun run = play(script, 44100, freed ? "--free-events" : "", out);
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.find("lost"), std::string::npos) << run.output;
            const ks::WavAudio audio = read(out);
            EXPECT_GT(floodPeak(audio, 0, 4410), 1e-3) << "the note sounded";
            EXPECT_EQ(floodPeak(audio, 22050, 44100), 0.0) << "and it ended";
        }
        EXPECT_EQ(read("note" + std::to_string(controllers) + ".wav").samples,
                  read("note" + std::to_string(controllers) + "-freed.wav").samples)
            << "a list freed once handed over brings every event";
    }
}

TEST_F(KshostHostMidiFlood, AControllerChaseAndNotesInOneSmallBlockAllArrive)
{
    // What a host sends on a locate or at a song's start: every controller of every channel, each
    // channel's program and bend (2,080 events at sample 10), then a note on each channel at sample
    // 20, all in the first block. Hosts at low latency run blocks of 32 to 128 frames.
    std::vector<FloodEvent> chase;
    char bytes[16];
    for (int channel = 0; channel < 16; ++channel)
    {
        for (int controller = 0; controller < 128; ++controller)
        {
            std::snprintf(bytes, sizeof bytes, "B%X %02X %02X", channel, controller,
                          floodChaseValue(controller));
            chase.emplace_back(10, bytes);
        }
        std::snprintf(bytes, sizeof bytes, "C%X 00", channel);
        chase.emplace_back(10, bytes);
        std::snprintf(bytes, sizeof bytes, "E%X 00 40", channel);
        chase.emplace_back(10, bytes);
    }
    ASSERT_EQ(chase.size(), 2080u);
    std::vector<FloodEvent> notes;
    for (int channel = 0; channel < 16; ++channel)
    {
        std::snprintf(bytes, sizeof bytes, "9%X %02X 64", channel, 48 + channel);
        notes.emplace_back(20, bytes);
    }
    // The whole room a block has at the least, and what reaches the design's note source from it:
    // 7,168 messages that end nothing (the notes among them), then 1,024 note offs of other keys.
    std::vector<FloodEvent> full = notes;
    for (int i = 0; full.size() < 7168; ++i)
    {
        std::snprintf(bytes, sizeof bytes, "B%X %02X %02X", i % 16, 1 + i / 16 % 60, i % 128);
        full.emplace_back(10, bytes);
    }
    for (int i = 0; i < 1024; ++i)
        full.emplace_back(25, floodNote(0, 20 + i % 20));
    chase.insert(chase.end(), notes.begin(), notes.end());
    const struct
    {
        const char* name;
        const char* file;
        std::string script;
        std::vector<int> blocks;
    } cases[] = {{"the chase and the notes", "chase", floodScript(chase), {32, 64, 128}},
                 {"a block as full as its room", "full", floodScript(full), {32}}};
    for (const auto& c : cases)
        for (const int block : c.blocks)
        {
            SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
            const std::string out = c.file + std::to_string(block) + ".wav";
            const ToolRun run = play(c.script, 4410, "", out, block);
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.find("lost"), std::string::npos) << run.output;
            EXPECT_GT(floodPeak(read(out), 0, 4410), 0.05) << "the notes sounded";
        }
}

TEST_F(KshostHostMidiFlood, NotesWhoseOffsFindNoRoomInAFloodedBlockAreLetGo)
{
    // Note ons fill the block's room, offs of other keys fill what is kept for offs, and the
    // notes' own offs come last, with no room left.
    std::vector<FloodEvent> events;
    for (int i = 0; i < 30000; ++i)
        events.emplace_back(0, floodNote(1, 36 + i % 48));
    for (int i = 0; i < 5000; ++i)
        events.emplace_back(1, floodNote(0, 10));
    for (int key = 36; key < 84; ++key)
        events.emplace_back(2, floodNote(0, key));
    const ToolRun run = play(floodScript(events), 44100, "", "let-go.wav");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("MIDI from the host was lost"), std::string::npos) << run.output;
    const ks::WavAudio audio = read("let-go.wav");
    EXPECT_GT(floodPeak(audio, 0, 4410), 1e-3) << "the notes sounded";
    EXPECT_EQ(floodPeak(audio, 22050, 44100), 0.0) << "and none was left sounding";
}

TEST_F(KshostHostMidiFlood, TheWorkOfABlockGrowsNoFasterThanItsEvents)
{
    // The count is the same in every build; the normal one checks it (hundreds of thousands of
    // events are slow to script under a sanitizer).
    if (!ks::test::AllocationScope::countingAvailable()) GTEST_SKIP() << "sanitizer build";
    // One block of each size: the steps per event stay within three times those of the smallest.
    std::map<int, double> perEvent;
    for (const int count : {4096, 30000, 100000})
    {
        const ToolRun run = play(floodOfNotes(count), 512, "--offline --event-steps --verbose");
        ASSERT_EQ(run.status, 0) << run.output;
        const auto steps = floodSteps(run.output);
        ASSERT_EQ(steps.count(0), 1u) << run.output;
        perEvent[count] = double(steps.at(0)) / count;
    }
    for (const auto& [count, steps] : perEvent)
        EXPECT_LE(steps, 3.0 * perEvent[4096]) << count << " events in one block";

    // 60,000 events in each of ten blocks: no block takes more than the first.
    std::string script;
    for (int block = 0; block < 10; ++block)
        script += floodOfNotes(60000, block * 512);
    const ToolRun run = play(script, 5120, "--offline --event-steps --verbose");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto steps = floodSteps(run.output);
    ASSERT_EQ(steps.size(), 10u) << run.output;
    for (const auto& [at, n] : steps)
        EXPECT_LE(n, steps.at(0)) << "block at " << at;
    EXPECT_NE(run.output.find("MIDI from the host was lost"), std::string::npos) << run.output;
}

TEST_F(KshostHostMidiFlood, BlocksOfNotesSpreadOverThemTakeStepsInProportionBlockAfterBlock)
{
    if (!ks::test::AllocationScope::countingAvailable()) GTEST_SKIP() << "sanitizer build";
    // Ten blocks of 4,096, 16,384 and 32,768 notes spread over each block (all of them kept): a note
    // source adds its own events among those still waiting. Per event, no block takes more than twice
    // the steps of the first block of 4,096, and no later block more than a tenth above the first of
    // its size (the voices still sounding from the block before add a few steps, the same in every
    // later block: 4% at 32,768).
    std::map<int, std::map<int64_t, long long>> stepsOf;
    for (const int count : {4096, 16384, 32768})
    {
        std::string script;
        for (int block = 0; block < 10; ++block)
            script += spreadNotes(count, block * 512);
        const ToolRun run = play(script, 5120, "--offline --event-steps --verbose");
        ASSERT_EQ(run.status, 0) << run.output;
        stepsOf[count] = floodSteps(run.output);
        ASSERT_EQ(stepsOf[count].size(), 10u) << run.output;
    }
    const double firstPerEvent = double(stepsOf[4096].at(0)) / 4096;
    for (const auto& [count, steps] : stepsOf)
        for (const auto& [at, n] : steps)
        {
            SCOPED_TRACE(std::to_string(count) + " events in the block at " + std::to_string(at));
            EXPECT_LE(double(n) / count, 2.0 * firstPerEvent);
            EXPECT_LE(double(n), 1.1 * double(steps.at(0)));
        }
}

TEST_F(KshostHostMidiFlood, SystemExclusiveFloodsStayWithinTheEventStoresBound)
{
    if (!ks::test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: its allocator keeps freed memory, the peak says nothing";
    const ToolRun quiet = play("", 30720, "--offline --report-memory --verbose");
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    const ToolRun flooded =
        play("", 30720, "--offline --report-memory --verbose --sysex-each-block 2000 4096");
    ASSERT_EQ(flooded.status, 0) << flooded.output;
    const long base = floodPeakMemory(quiet.output);
    const long peak = floodPeakMemory(flooded.output);
    ASSERT_GT(base, 0) << quiet.output;
    ASSERT_GT(peak, 0) << flooded.output;
    EXPECT_LE(peak - base, long(KsAudioMaster::kEventStoreGrowth / 1024)) << "KiB above the quiet run";
}

TEST_F(KshostHostMidiFlood, AnOfflineRenderGetsEveryEventARealTimeOneGets)
{
    // 1,024 notes and offs in each of 60 blocks, then a flood larger than a block's room: the
    // same audio and the same words, unpaced and paced. The room a block has is made before the
    // first block and does not wait for the editor side's tick, so however fast or slow the
    // machine runs either, the two are judged only on what they played and said.
    std::vector<FloodEvent> events;
    for (int block = 0; block < 60; ++block)
        for (int i = 0; i < 512; ++i)
        {
            const int key = 36 + i * 7 % 48;
            events.emplace_back(block * 512 + i, floodNote(1, key));
            events.emplace_back(block * 512 + i + 300, floodNote(0, key));
        }
    std::string script = floodScript(events) + floodOfNotes(40000, 61 * 512) + floodOfNotes(40000, 62 * 512);
    const ToolRun offline = play(script, 32768, "--offline", "offline.wav");
    const ToolRun paced = play(script, 32768, "--real-time", "paced.wav");
    ASSERT_EQ(offline.status, 0) << offline.output;
    ASSERT_EQ(paced.status, 0) << paced.output;
    const ks::WavAudio rendered = read("offline.wav");
    EXPECT_GT(floodPeak(rendered, 0, 30720), 1e-3);
    EXPECT_EQ(rendered.samples, read("paced.wav").samples);
    const auto lostLine = [](const std::string& output)
    {
        const size_t at = output.find("was lost");
        return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
    };
    EXPECT_NE(lostLine(offline.output), "") << offline.output;
    EXPECT_EQ(lostLine(offline.output), lostLine(paced.output));
    EXPECT_EQ(offline.output.find("event store"), std::string::npos) << offline.output;
    EXPECT_EQ(paced.output.find("event store"), std::string::npos) << paced.output;
}

TEST_F(KshostHostMidiFlood, AnInstanceThatGetsNoBurstKeepsLittleMemoryForOne)
{
    if (!ks::test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: its allocator keeps freed memory, the peak says nothing";
    // A second of notes, one every 50 ms, through the synthesizer, against the same second through a
    // design that takes no MIDI: the host's own memory and a plug-in that keeps no MIDI room. The
    // synthesizer's voices and modules took under 2 MB more than that design before the host's MIDI
    // had a room of its own; what the room keeps at rest is what remains: within 3 MB of that design
    // in all up to 512 frames, 5 MB at 2,048. The room at 2,048 frames, 16 times that at 64, keeps
    // no more at rest (within 1 MB, what the peaks of two runs differ by).
    constexpr long kDesignKiB = 2048;
    const std::map<int, long> roomAtRestKiB{{64, 1024}, {512, 1024}, {2048, 3072}};
    std::vector<FloodEvent> notes;
    for (int i = 0; i < 20; ++i)
    {
        notes.emplace_back(i * 2205, floodNote(1, 48 + i % 24));
        notes.emplace_back(i * 2205 + 1500, floodNote(0, 48 + i % 24));
    }
    const std::string script = floodScript(notes);
    ks::test::PassThroughSpec noMidi;
    noMidi.midi = false;
    const std::string reference = exportDesign("nomidi", ks::test::writePassThroughDesign(noMidi));
    std::map<int, long> aboveKiB;
    for (const auto& [block, roomKiB] : roomAtRestKiB)
    {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        const ToolRun synth = play(script, 44100, "--report-memory --verbose", "", block);
        const ToolRun plain = runOn(reference, "", 44100, "--report-memory --verbose", "", block);
        ASSERT_EQ(synth.status, 0) << synth.output;
        ASSERT_EQ(plain.status, 0) << plain.output;
        EXPECT_EQ(synth.output.find("lost"), std::string::npos) << synth.output;
        const long synthPeak = floodPeakMemory(synth.output);
        const long plainPeak = floodPeakMemory(plain.output);
        ASSERT_GT(synthPeak, 0) << synth.output;
        ASSERT_GT(plainPeak, 0) << plain.output;
        EXPECT_LE(synthPeak - plainPeak, kDesignKiB + roomKiB)
            << "peak of the synthesizer " << synthPeak << " KiB, of the design without MIDI " << plainPeak
            << " KiB";
        aboveKiB[block] = synthPeak - plainPeak;
    }
    EXPECT_LE(aboveKiB[2048], aboveKiB[64] + 1024) << "KiB above the design without MIDI at 2,048 frames";
}
