// "MIDI Recorder": the bytes of the files it writes, round trips through the file reader and the
// "MIDI Player", files that read back whole however the recording ends, a failed write reported
// once, and no allocation while it records.

#include "MidiFileKit.h"

#include "support/AllocationCounter.h"
#include "support/FaultySinks.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ks::test
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Division 0xE728 is 25 frames of 40 ticks, so one tick is one millisecond. The text ends after
// the MTrk tag, and each case goes on with the track length.
const std::string kFileHeader = "4d546864 00000006 0000 0001 e728 4d54726b ";

// Deltas are variable-length milliseconds: sample 44,100 is 1,000 ms, stored as 87 68 because 7 *
// 128 + 104 = 1,000. Each is the difference of two floored absolute times, so rounding does not
// add up. Past 97.4 s, samples times 1,000 no longer fit 32 bits. With a rate of 0 taken as 1,
// sample 3 becomes 3,000 ms.
TEST(MidiRecorder, WritesEachEventAsItsBytes)
{
    struct Case
    {
        const char* name;
        std::vector<Heard> script;
        std::string file; // after the header chunk
        float rate = 44100.0f;
    } cases[] = {
        {"no events: no file", {}, ""},
        {"a note on after a second", {{44100, {0x90, 0x3C, 0x64}}}, "00000009 87 68 90 3c 64 | 00 ff 2f 00"},
        {"velocity 0 on channel 3", {{0, {0x92, 0x3C, 0x00}}}, "00000008 00 82 3c 00 | 00 ff 2f 00"},
        {"program change and pressure",
         {{0, {0xC5, 0x07}}, {441, {0xD1, 0x40}}},
         "0000000a 00 c5 07 | 0a d1 40 | 00 ff 2f 00"},
        {"clock and system exclusive write nothing",
         {{10, {0xF8}}, {20, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, {30, {0xFA}}},
         ""},
        {"two events at one time",
         {{4410, {0x90, 0x3C, 0x64}}, {4410, {0xB0, 0x07, 0x70}}},
         "0000000c 64 90 3c 64 | 00 b0 07 70 | 00 ff 2f 00"},
        {"past 97.4 s",
         {{4300000, {0x90, 0x3C, 0x64}}, {4400000, {0x80, 0x3C, 0x00}}},
         // 97,505 ms and 99,773 ms
         "0000000f 85 f9 61 90 3c 64 | 91 5c 80 3c 00 | 00 ff 2f 00"},
        {"a rate not yet known counts as 1",
         {{3, {0x90, 0x3C, 0x64}}},
         "00000009 97 38 90 3c 64 | 00 ff 2f 00",
         0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingEngine r(4096, c.rate);
        auto* recorder = addMidiRecorder(r.engine, c.script);
        ASSERT_TRUE(r.engine.start());
        // The run goes 4,096 samples beyond the last event, so that event is recorded before the
        // close.
        r.run(int(c.script.empty() ? 4096 : c.script.back().time + 4096));
        r.close();
        // The final path is known even when no file gets written.
        EXPECT_EQ(recorder->FilePath().ToUtf8(), r.file("take.mid"));
        // A recording without events replaces nothing (a host's scan starts and stops the engine).
        if (c.file.empty())
            EXPECT_FALSE(std::filesystem::exists(r.file("take.mid")));
        else
            EXPECT_EQ(readBytes(r.file("take.mid")), bytesFromHex(kFileHeader + c.file));
        EXPECT_TRUE(r.engine.host.messages.empty());
    }
}

/// Notes and controllers on several channels, some at one sample, some a sample apart.
std::vector<Heard> busyScript()
{
    std::vector<Heard> script;
    SampleTime t = 0;
    for (int i = 0; i < 120; ++i)
    {
        // The gaps run up to 910 samples and are at least 1 after the first, because 911 is prime
        // and larger than i. The program change at t + 1 therefore never falls behind the next
        // note, and the script stays in time order.
        t += (i * 173) % 911;
        const uint8_t channel = uint8_t(i % 16);
        script.push_back({t, {uint8_t(0x90 | channel), uint8_t(30 + i % 60), uint8_t(i % 3 == 0 ? 0 : 90)}});
        if (i % 4 == 0) script.push_back({t, {uint8_t(0xB0 | channel), 1, uint8_t(i)}});
        if (i % 7 == 0) script.push_back({t + 1, {uint8_t(0xC0 | channel), uint8_t(i)}});
    }
    return script;
}

/// The message as recorded: a note on of velocity 0 becomes a note off.
Bytes asRecorded(const Bytes& b)
{
    // For example 92 3C 00 becomes 82 3C 00. The third byte is looked at only after the status
    // test, since a program change has just two.
    if ((b[0] & 0xF0) == 0x90 && b[2] == 0) return {uint8_t(0x80 | (b[0] & 0x0F)), b[1], 0};
    return b;
}

// Two independent readers check the same file: the parser for exact ticks and bytes, then the
// player for what is heard when it is played.
TEST(MidiRecorder, RoundTripsThroughTheReaderAndThePlayer)
{
    const std::vector<Heard> script = busyScript();
    RecordingEngine r;
    addMidiRecorder(r.engine, script);
    ASSERT_TRUE(r.engine.start());
    r.run(int(script.back().time) + 512);
    r.close();
    const Bytes file = readBytes(r.file("take.mid"));

    MidiSequence s;
    std::string error;
    ASSERT_TRUE(parseMidiFile(file, 44100.0, s, error)) << error;
    ASSERT_EQ(s.events.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i)
    {
        // Floored twice: sample 173 is 3 ms, and 3 ms read back is sample 132.
        const uint64_t ms = uint64_t(script[i].time) * 1000 / 44100;
        EXPECT_EQ(s.events[i].tick, ms) << "event " << i;
        EXPECT_EQ(s.events[i].sampleTime, SampleTime(ms * 44100 / 1000)) << "event " << i;
        EXPECT_EQ(s.events[i].bytes, asRecorded(script[i].bytes)) << "event " << i;
    }

    TestEngine e;
    MidiPlayerRig rig = addMidiPlayer(e, file);
    ASSERT_TRUE(e.start());
    e.run(int(script.back().time) + 4410);
    std::vector<Heard> played;
    for (const Heard& h : rig.out->withoutClock())
        if (h.bytes[0] < 0xF0) played.push_back(h);
    ASSERT_EQ(played.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i)
    {
        EXPECT_EQ(played[i].bytes, asRecorded(script[i].bytes)) << "event " << i;
        // A millisecond is 44.1 samples, so flooring can bring an event forward by up to 44
        // samples but never delay it; the event at 173 plays at 132, 41 early.
        EXPECT_LE(script[i].time - played[i].time, 44) << "event " << i;
        EXPECT_GE(script[i].time - played[i].time, 0) << "event " << i;
    }
}

/// The file read back: every event of `script` that was recorded, in order.
::testing::AssertionResult holdsScript(const std::string& path, const std::vector<Heard>& script, bool ended)
{
    const Bytes file = readBytes(path);
    // The first 22 bytes are the 14-byte header chunk and the track's tag and length, and the
    // length sits at offset 18. It must count exactly the bytes behind it, and the size test comes
    // first so that a short file is never read past its end.
    if (file.size() < 22 || readBe32(file.data() + 18) != file.size() - 22)
        return ::testing::AssertionFailure() << file.size() << " bytes, track length not the rest";
    MidiSequence s;
    std::string error;
    if (!parseMidiFile(file, 44100.0, s, error)) return ::testing::AssertionFailure() << error;
    if (s.events.size() != script.size())
        return ::testing::AssertionFailure() << s.events.size() << " events";
    for (size_t i = 0; i < script.size(); ++i)
        if (s.events[i].bytes != asRecorded(script[i].bytes))
            return ::testing::AssertionFailure() << "event " << i;
    // Type 0x2F is the end-of-track event. It tells a completed recording from one that is still
    // growing, which has a correct length but no end yet.
    const bool hasEnd = !s.metas.empty() && s.metas.back().type == 0x2F;
    if (hasEnd != ended) return ::testing::AssertionFailure() << (hasEnd ? "ended" : "not ended");
    return ::testing::AssertionSuccess();
}

TEST(MidiRecorder, AbruptStopsLeaveWholeFiles)
{
    const std::vector<Heard> script = busyScript();
    const int samples = int(script.back().time) + 512;
    {
        SCOPED_TRACE("graph deleted without close");
        RecordingEngine r;
        addMidiRecorder(r.engine, script);
        ASSERT_TRUE(r.engine.start());
        r.run(samples);
        // Deleting the modules without a close must still finish the take: the end of track is
        // written and the file stands under its final name.
        r.deleteGraph();
        EXPECT_TRUE(holdsScript(r.file("take.mid"), script, true));
        EXPECT_TRUE(r.engine.host.messages.empty());
    }
}

// Follows the file through three states: a header with an empty track, all events but no end, and
// the finished take. With the writer held, the ring must keep the script's 168 messages without
// losing one.
TEST(MidiRecorderThreads, AWriterHaltedBetweenDrainsLeavesAWholeFile)
{
    const std::vector<Heard> script = busyScript();
    const int samples = int(script.back().time) + 512;
    {
        RecordingEngine r;
        auto gate = std::make_shared<SinkGate>();
        // Set before the recorder is added and started, so that its file is opened through the
        // halted sink. The gate is shared because the test opens it while the sink waits on it.
        r.engine.host.wrapSink = [gate](std::unique_ptr<FileSink> sink)
        { return std::make_unique<HaltedSink>(std::move(sink), gate); };
        addMidiRecorder(r.engine, script);
        ASSERT_TRUE(r.engine.start());
        r.run(samples);
        // The recording goes to a file of its own until it is complete: the one file in the folder.
        const std::vector<std::string> files = r.files();
        ASSERT_EQ(files.size(), 1u);
        // Only the start of the name is fixed; the rest is left open.
        EXPECT_EQ(files[0].rfind(".take.mid.", 0), 0u) << files[0];
        const std::string live = r.file(files[0]);
        // Nothing drained yet: the file is the header of an empty track.
        EXPECT_TRUE(holdsScript(live, {}, false));
        gate->open();
        // The writer drains on a thread of its own, so the file is polled until it holds the
        // script. No end of track is expected yet, since that comes with the close.
        EXPECT_TRUE(eventually([&] { return holdsScript(live, script, false); }))
            << "the writer drained the ring and counted it in the track length";
        r.close();
        EXPECT_TRUE(holdsScript(r.file("take.mid"), script, true));
        EXPECT_FALSE(gate->timedOut());
    }
}

TEST(MidiRecorder, ReportsAFileItCannotWriteOnce)
{
    {
        SCOPED_TRACE("a full disk");
        RecordingEngine r;
        // The sink takes the 22 header bytes and ten bytes of events, so the failure comes in the
        // middle of the track and not when the file is opened.
        r.engine.host.wrapSink = [](std::unique_ptr<FileSink> sink)
        { return std::make_unique<FailingSink>(std::move(sink), 22 + 10); };
        addMidiRecorder(r.engine, busyScript());
        ASSERT_TRUE(r.engine.start());
        // The pauses give the writer thread time to meet the failure while messages keep arriving,
        // so a report repeated for each failed write would be seen.
        for (int i = 0; i < 100; ++i)
        {
            r.run(1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        r.close();
        EXPECT_EQ(messageTexts(r.engine.host),
                  std::vector<std::string>{"Error writing file : the take stopped short and is kept as " +
                                           r.file("take (incomplete).mid") + "; " + r.file("take.mid") +
                                           " is left as it was"});
        // The partial take is kept under its own name, and neither take.mid nor the working file
        // is left beside it.
        EXPECT_EQ(r.files(), std::vector<std::string>{"take (incomplete).mid"});
    }
    {
        SCOPED_TRACE("a name leaving the write folder");
        RecordingEngine r;
        // The name climbs out of the scratch folder, so the recorder must refuse to open it,
        // report that once, and leave nothing in the folder.
        addMidiRecorder(r.engine, busyScript(), u"../outside");
        ASSERT_TRUE(r.engine.start());
        r.run(4096);
        r.close();
        const std::vector<std::string> messages = messageTexts(r.engine.host);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("File open error : ", 0), 0u) << messages[0];
        EXPECT_TRUE(r.files().empty());
    }
}

TEST(MidiRecorder, AllocatesNothingWhileRecording)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    std::vector<Heard> script;
    // The first note, at sample 300, comes after the 256 samples run before counting, so the first
    // message of the take is measured too. Its velocity is 300 % 100 = 0, which also covers the
    // change to a note off.
    for (SampleTime t = 300; t < 256 * 400; t += 37)
        script.push_back({t, {uint8_t(0x90 | (t % 16)), uint8_t(t % 128), uint8_t(t % 100)}});
    RecordingEngine r(256);
    addMidiRecorder(r.engine, script);
    ASSERT_TRUE(r.engine.start());
    r.run(256);
    AllocationScope scope;
    // About seven notes fall in each block of 256 samples, some 2,760 over the run.
    r.run(256 * 400);
    EXPECT_EQ(scope.allocations(), 0u) << "first of " << scope.firstSize() << " bytes";
}
} // namespace
} // namespace ks::test
