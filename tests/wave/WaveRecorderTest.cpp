// "Wave Recorder" and "Audio Out": the bytes of the files they write, the time limit, the modes,
// where a name is written (or why not), a recording played back by the "Wave Player", and no
// allocation on the audio thread while recording.

#include "RecorderKit.h"

#include "platform/sys/CommandLauncher.h"
#include "support/AllocationCounter.h"
#include "support/StubPrograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test
{
namespace
{
// Serves both as an input sample and as a time limit; it compares unequal to everything, itself
// included.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// A time limit that keeps `frames` frames at 44.1 kHz (half a frame over, which the rule cuts).
double secondsFor(int frames)
{
    // For 1000 frames this gives 1000.5 / 44100 s, which times the rate is 1000.5 again and is cut
    // to 1000. Without the half, a rounding error just below 1000 could be cut to 999.
    return (double(frames) + 0.5) / 44100.0;
}

// Each case records past a limit of 1000 frames, closes the take, then checks the header against
// fixed fields and the samples against the repeated pattern.
TEST(WaveRecorder, WritesTheHeaderAndSamplesOfEachFormat)
{
    struct Case
    {
        const char* name;
        // 0 stores 16-bit integers and 1 stores 32-bit floats, as the bits in the expected headers
        // show.
        int16_t format;
        std::vector<float> left, right;             // repeated; no right: "Right" has no source
        // In 16 bits the steps stop at 32735 either way, so 1.0 and 7.0 are stored alike. Halves
        // go to the even step: 0.5 becomes 0, while 1.5 and 2.5 both become 2.
        std::vector<float> storedLeft, storedRight; // what the file holds, as the reader gives it
        // The sizes follow from 1000 frames: stereo 16-bit takes 4 bytes a frame, so 4000 data
        // bytes, 4000 + 36 in the leading size field and 44100 * 4 = 176400 bytes a second.
        WavHeader header;
    } cases[] = {
        {"stereo 16-bit, full scale and half",
         0,
         {1.0f},
         {0.5f},
         {32735.0f / 32768},
         {16384.0f / 32768},
         {4036, 1, 2, 44100, 176400, 4, 16, 4000}},
        {"mono 16-bit: clamped, rounded to even, NaN silent",
         0,
         {1.0f, -1.0f, 0.5f, kNaN, 7.0f, -7.0f, 0.5f / 32768, 1.5f / 32768, 2.5f / 32768, -2.5f / 32768},
         {},
         {32735.0f / 32768, -32735.0f / 32768, 0.5f, 0.0f, 32735.0f / 32768, -32735.0f / 32768, 0.0f,
          2.0f / 32768, 2.0f / 32768, -2.0f / 32768},
         {},
         {2036, 1, 1, 44100, 88200, 2, 16, 2000}},
        {"stereo float keeps values beyond full scale",
         1,
         {1.5f, 3e-8f},
         {-2.25f, 0.1f},
         {1.5f, 3e-8f},
         {-2.25f, 0.1f},
         {8036, 3, 2, 44100, 352800, 8, 32, 8000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingEngine r;
        RecorderSettings s;
        s.format = c.format;
        s.timeLimit = secondsFor(1000);
        s.left = repeating(c.left);
        // Leaving the source unset, rather than feeding silence, is what makes the take mono: the
        // header then expects one channel and 2 bytes a frame.
        if (!c.right.empty()) s.right = repeating(c.right);
        auto* recorder = addRecorder(r.engine, s);
        ASSERT_TRUE(r.engine.start());
        // 280 frames more than the limit, so a recorder that ignored it would fail the frame count
        // below.
        r.run(1280);
        // The file is completed when the engine closes, so it must not be read before this.
        r.close();
        EXPECT_EQ(recorder->FilePath().ToUtf8(), r.file("take.wav"));
        EXPECT_EQ(readHeader(readBytes(r.file("take.wav"))), c.header);
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(r.file("take.wav"), audio));
        ASSERT_EQ(audio.frames(), 1000u);
        const size_t channels = c.right.empty() ? 1 : 2;
        // Mismatches are counted, so a broken format reports one number instead of up to 2000
        // failures.
        size_t wrong = 0;
        for (size_t t = 0; t < 1000; ++t)
        {
            // The pattern index wraps: in the mono case frame 13 is entry 3, the NaN input, which
            // must read back as 0. The comparison is exact, so a NaN that reached the file would
            // count as wrong too.
            wrong += audio.samples[t * channels] != c.storedLeft[t % c.storedLeft.size()];
            if (channels == 2) wrong += audio.samples[t * 2 + 1] != c.storedRight[t % c.storedRight.size()];
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(r.engine.host.messages.empty());
    }
}

// Runs the engine in steps of 128 frames to see in which one the stop request appears, then checks
// the length and the last sample of the file.
TEST(WaveRecorder, KeepsExactlyTheFramesOfTheTimeLimitThenAsksToStop)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        double seconds;
        int64_t frames;
    } cases[] = {
        {"1000.5 frames' time", secondsFor(1000), 1000},
        {"inside a block", secondsFor(389), 389},
        {"zero: one frame", 0.0, 1},
        {"negative: one frame", -2.0, 1},
        {"NaN: one frame", double(kNaN), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingEngine r;
        RecorderSettings s;
        s.timeLimit = c.seconds;
        // Each value is a multiple of 16 / 32768 and at most 999 / 2048, so 16 bits hold it
        // exactly and below the clamp. Neighbouring frames differ, which lets the last sample show
        // a take that is shifted by one.
        s.left = [](SampleTime t) { return float(t % 1000) / 2048.0f; };
        addRecorder(r.engine, s);
        ASSERT_TRUE(r.engine.start());
        // The stop request comes in the block that holds the last frame kept, and the engine runs on.
        int64_t stoppedAfter = -1;
        for (int64_t end = 128; end <= 2048; end += 128)
        {
            r.run(128);
            // Keeps the first step at which the request is seen; later steps find it set and must
            // not move the mark.
            if (stoppedAfter < 0 && r.engine.master->stopRequest.load()) stoppedAfter = end;
        }
        // Rounds the frame count up to the end of its block: 389 gives 516 / 128 = 4 blocks, so
        // 512; 1000 gives 1024; a single frame gives 128.
        EXPECT_EQ(stoppedAfter, (c.frames + 127) / 128 * 128);
        EXPECT_EQ(r.engine.master->Clock(), 2048);
        r.close();
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(r.file("take.wav"), audio));
        ASSERT_EQ(audio.frames(), uint64_t(c.frames));
        // The last frame kept has index frames - 1: for 389 frames the sample is 388 / 2048.
        EXPECT_EQ(audio.samples.back(), float((c.frames - 1) % 1000) / 2048.0f);
    }

    // Huge and infinite limits saturate at what a file can hold; the rate 0 of an engine not yet
    // given one still keeps a frame.
    EXPECT_EQ(ug_wave_out::FramesForTime(44100.0, 1e300, 1073741814), 1073741814);
    // The third argument is the ceiling, so an infinite time returns it unchanged.
    EXPECT_EQ(ug_wave_out::FramesForTime(44100.0, double(kInf), 99), 99);
    // The product is 0 here, and the result is raised to the same minimum of one frame that zero,
    // negative and NaN limits get.
    EXPECT_EQ(ug_wave_out::FramesForTime(0.0, 4.0, 99), 1);
    EXPECT_EQ(ug_wave_out::FramesForTime(44100.0, -double(kInf), 99), 1);
}

// Checks what each mode leaves behind: files, a stop request and a message at close. An empty name
// in file mode writes nothing and reports nothing, yet the time limit still asks for the stop.
TEST(WaveRecorder, ModesAndAnEmptyName)
{
    struct Case
    {
        const char* name;
        int16_t mode;
        CString fileName;
        // Set for the speaker case as well, which must stay silent: of the modes tried here, only
        // No Audio reports at close.
        bool reportStats;
        bool stops;                     // the stop request comes, after the frames of the time limit
        std::vector<std::string> files; // in the write folder afterwards
        const char* message;            // at close, as a pattern; null: none
    } cases[] = {
        {"File", ug_wave_out::MODE_FILE, u"take", false, true, {"take.wav"}, nullptr},
        {"File without a name", ug_wave_out::MODE_FILE, u"", false, true, {}, nullptr},
        {"Speaker", ug_wave_out::MODE_SPEAKER, u"take", true, false, {}, nullptr},
        {"No Audio with its statistics",
         ug_wave_out::MODE_NO_AUDIO,
         u"take",
         true,
         true,
         {},
         "[0-9]+\\.[0-9] seconds of sound rendered in [0-9]+\\.[0-9]{2} s\\.  Efficiency = "
         "[0-9]+\\.[0-9]{2}%\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingEngine r;
        RecorderSettings s;
        s.mode = c.mode;
        s.fileName = c.fileName;
        s.reportStats = c.reportStats;
        s.timeLimit = secondsFor(300);
        s.left = [](SampleTime) { return 0.25f; };
        addRecorder<ug_wave_out>(r.engine, s);
        ASSERT_TRUE(r.engine.start());
        // 256 frames lie below the limit of 300, so no mode may have asked to stop yet. The next
        // run ends at 1280, well past it.
        r.run(256);
        EXPECT_FALSE(r.engine.master->stopRequest.load());
        r.run(1024);
        EXPECT_EQ(r.engine.master->stopRequest.load(), c.stops);
        r.close();
        EXPECT_EQ(r.files(), c.files);
        const std::vector<std::string> messages = messageTexts(r.engine.host);
        if (!c.message)
        {
            // A null pattern must not reach std::regex below, so the case ends here.
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // Fatal on purpose, as the next check indexes the first message.
        ASSERT_EQ(messages.size(), 1u);
        // The figures depend on the machine's speed, so only their form is checked. The match
        // covers the whole text, including the line break at its end.
        EXPECT_TRUE(std::regex_match(messages[0], std::regex(c.message))) << messages[0];
    }
}

// "Play Wavefile" on "Audio Out" and "Wave Recorder": the file, once completed at close, goes to the
// sound player found in PATH; off, or in a mode that writes no file, nothing starts.
TEST(WaveRecorder, PlayWavefileStartsThePlayerWhenTheFileIsClosed)
{
    StubPrograms stubs({"aplay"});
    // With PATH set to the stub folder, the search finds the stub and not a player installed on
    // the machine.
    ScopedPath path(stubs.folder());
    const struct
    {
        const char* name;
        bool recorder;
        bool play;
        int16_t mode;
        bool starts;
    } rows[] = {
        {"Audio Out", false, true, ug_wave_out::MODE_FILE, true},
        {"Wave Recorder", true, true, ug_wave_out::MODE_FILE, true},
        {"the pin off", true, false, ug_wave_out::MODE_FILE, false},
        {"No Audio writes no file", false, true, ug_wave_out::MODE_NO_AUDIO, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<std::string>> started;
        // Filled in while the launcher is being called. Checked after close instead, the file
        // would look complete even if the player had been started too early.
        bool wholeWhenStarted = false;
        CommandLauncher launcher(stubs.folder(),
                                 [&](const std::vector<std::string>& argv, const std::string&, std::string&)
                                 {
                                     started.push_back(argv);
                                     WavAudio audio;
                                     // The size is tested first, so that argv[1] is read only when
                                     // there is one.
                                     wholeWhenStarted = argv.size() == 2 && readsBackWhole(argv[1], audio);
                                     return pid_t(0);
                                 });
        ScopedCommandLauncher use(launcher);
        // Declared after the launcher and its scope, so it is destroyed before them and a late
        // close still meets the stub launcher.
        RecordingEngine r;
        RecorderSettings s;
        s.mode = row.mode;
        s.playWavefile = row.play;
        s.left = [](SampleTime) { return 0.25f; };
        if (row.recorder)
            addRecorder<ug_wave_recorder>(r.engine, s);
        else
            addRecorder<ug_wave_out>(r.engine, s);
        ASSERT_TRUE(r.engine.start());
        r.run(1024);
        EXPECT_TRUE(started.empty()) << "nothing plays while it records";
        r.close();
        if (!row.starts)
        {
            EXPECT_TRUE(started.empty());
            continue;
        }
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], (std::vector<std::string>{stubs.folder() + "/aplay", r.file("take.wav")}));
        EXPECT_TRUE(wholeWhenStarted) << "the file is complete when the player starts";
    }
}

// Changes the file name and the format in mid-take; both must be reported, and the take must
// finish with the settings it was opened with.
TEST(WaveRecorder, SettingsChangedWhileRunningWaitForARestart)
{
    RecordingEngine r;
    RecorderSettings s;
    s.left = [](SampleTime) { return 0.5f; };
    s.timeLimit = secondsFor(512);
    auto* recorder = addRecorder(r.engine, s);
    ASSERT_TRUE(r.engine.start());
    r.run(128);
    // Pin 2 takes the file name and pin 3 the format, where 1 would mean 32-bit floats.
    TestEngine::setTextPin(recorder, 2, u"other");
    TestEngine::setPin(recorder, 3, 1);
    // Brings the total to 1024 frames, past the limit of 512, so the take runs to its full length
    // after the changes.
    r.run(896);
    r.close();
    // The same text is expected twice, once for each changed pin.
    EXPECT_EQ(messageTexts(r.engine.host),
              std::vector<std::string>(2, "For change to take effect, Restart sound"));
    EXPECT_EQ(r.files(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(readHeader(readBytes(r.file("take.wav"))).bits, 16) << "the format opened with";
}

// A round trip: what the recorder stores is first compared with the source exactly, then played
// from the same folder by the Wave Player.
TEST(WaveRecorder, RecordingReadsBackAndPlaysAtHalfLevel)
{
    // Values a 16-bit file holds exactly, both channels, about a second.
    auto level = [](SampleTime t, int channel)
    { return float(int32_t((t * 37 + channel * 5000) % 60001) - 30000) / 32768.0f; };
    constexpr int kFrames = 44100;
    RecordingEngine r(256);
    RecorderSettings s;
    s.timeLimit = secondsFor(kFrames);
    s.left = [&](SampleTime t) { return level(t, 0); };
    // The steps run from -30000 to 30000, inside the 16-bit clamp, and the pattern repeats only
    // after 60001 frames, so a shifted take shows. The right channel is 5000 steps away from the
    // left, so swapped channels show too.
    s.right = [&](SampleTime t) { return level(t, 1); };
    addRecorder(r.engine, s);
    ASSERT_TRUE(r.engine.start());
    r.run(kFrames + 256);
    r.close();
    WavAudio audio;
    ASSERT_TRUE(readsBackWhole(r.file("take.wav"), audio));
    ASSERT_EQ(audio.channels, 2u);
    ASSERT_EQ(audio.frames(), uint32_t(kFrames));
    size_t wrong = 0;
    for (size_t t = 0; t < kFrames; ++t)
        wrong += audio.samples[2 * t] != level(SampleTime(t), 0) ||
                 audio.samples[2 * t + 1] != level(SampleTime(t), 1);
    EXPECT_EQ(wrong, 0u);

    // The Wave Player at its own pitch (5 V) gives half the file's level, sample for sample.
    TestEngine player(256);
    // The player looks in the recording's own folder, so the bare name finds the file just
    // written. That folder belongs to the recording engine, which has to outlive this use.
    player.host.dataFolder = CString::FromUtf8(r.folder.path());
    PlayerRig rig = addPlayer(player, u"take");
    ASSERT_TRUE(player.start());
    player.run(kFrames + 256);
    // Fatal, because the loop below indexes this many samples.
    ASSERT_GE(rig.left->samples.size(), size_t(kFrames));
    wrong = 0;
    // The tolerance leaves room for float rounding only: half of one 16-bit step is about 1.5e-5,
    // more than a hundred times larger.
    for (size_t t = 0; t < kFrames; ++t)
        wrong += std::fabs(rig.left->samples[t] - level(SampleTime(t), 0) * 0.5f) > 1e-7f ||
                 std::fabs(rig.right->samples[t] - level(SampleTime(t), 1) * 0.5f) > 1e-7f;
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(player.host.messages.empty());
}

// Every case gets a fresh write folder holding the same files, folders and links, tries one name,
// and then checks both the outcome and that the file outside is untouched.
TEST(WaveRecorder, WritesEveryNameInsideTheWriteFolderOrRefusesIt)
{
    // Shared by all the cases and lying outside each write folder; the links below lead here.
    TempFolder outside;
    writeText(outside.file("victim.wav"), "keep me");

    struct Case
    {
        const char* name;
        CString fileName;
        const char* written; // relative to the write folder; null: refused
        // A leading @ stands for the write folder. Names refused for their form are shown as
        // typed, those refused for what is on the disk with their full path.
        const char* shown;   // what "File open error : " names when refused (relative: in the folder)
    } cases[] = {
        {"bare name gets the extension", u"take", "take.wav", nullptr},
        {"drive path keeps its last part", u"C:\\Rec\\Take2.wav", "Take2.wav", nullptr},
        {"absolute path keeps its last part", u"/etc/victim.wav", "victim.wav", nullptr},
        {"existing folder below", u"sub\\inner.wav", "sub/inner.wav", nullptr},
        {"folder found ignoring case", u"SUB/x", "sub/x.wav", nullptr},
        {"existing file replaced ignoring case", u"OLD.WAV", "Old.wav", nullptr},
        {"link to a folder inside", u"inside/y.wav", "inside/y.wav", nullptr},
        {"dot-dot", u"../victim.wav", nullptr, "../victim.wav"},
        {"dot-dot inside a path", u"sub/../../victim", nullptr, "sub/../../victim"},
        {"empty last component", u"sub/", nullptr, "sub/"},
        {"control character", u"ta\x01ke", nullptr, "ta\x01ke"},
        {"missing folder (none is made)", u"missing/take.wav", nullptr, "@missing/take.wav"},
        {"symbolic link as the file", u"link.wav", nullptr, "@link.wav"},
        {"a folder of that name", u"dir.wav", nullptr, "@dir.wav"},
        {"a FIFO of that name", u"fifo.wav", nullptr, "@fifo.wav"},
        {"folder leaving through a link", u"out/victim.wav", nullptr, "@out/victim.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingEngine r;
        const std::string base = r.folder.path();
        ::mkdir((base + "/sub").c_str(), 0755);
        ::mkdir((base + "/dir.wav").c_str(), 0755);
        ::mkfifo((base + "/fifo.wav").c_str(), 0644);
        // The contents serve as a marker that shows at the end whether this file was replaced.
        writeText(base + "/Old.wav", "old contents");
        // The links are made under assertions because a missing one would change what its case
        // tests: the name would then be plain or its folder missing.
        ASSERT_EQ(::symlink(outside.file("victim.wav").c_str(), (base + "/link.wav").c_str()), 0);
        ASSERT_EQ(::symlink(outside.path().c_str(), (base + "/out").c_str()), 0);
        ASSERT_EQ(::symlink((base + "/sub").c_str(), (base + "/inside").c_str()), 0);

        RecorderSettings s;
        s.fileName = c.fileName;
        s.timeLimit = secondsFor(100);
        s.left = [](SampleTime) { return 0.5f; };
        auto* recorder = addRecorder(r.engine, s);
        ASSERT_TRUE(r.engine.start());
        r.run(256);
        r.close();
        const std::vector<std::string> messages = messageTexts(r.engine.host);
        if (c.written)
        {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(messages.empty()) << messages.front();
            // The path reported keeps the spelling found on the disk: OLD.WAV is written as
            // Old.wav, and SUB/x as sub/x.wav.
            EXPECT_EQ(recorder->FilePath().ToUtf8(), base + "/" + c.written);
            WavAudio audio;
            ASSERT_TRUE(readsBackWhole(base + "/" + c.written, audio));
            EXPECT_EQ(audio.frames(), 100u);
        }
        else
        {
            std::string shown = c.shown;
            // For example, @dir.wav becomes the write folder, a slash and dir.wav.
            if (shown[0] == '@') shown = base + "/" + shown.substr(1);
            EXPECT_EQ(messages, std::vector<std::string>{"File open error : " + shown});
            // A refused name also asks the engine to stop, besides giving the message.
            EXPECT_TRUE(r.engine.master->stopRequest.load());
            EXPECT_FALSE(std::filesystem::exists(base + "/missing"));
            // A refusal must not fall back to writing the last part of the name in the write
            // folder, as "missing/take.wav" might.
            EXPECT_FALSE(std::filesystem::exists(base + "/take.wav"));
        }
        EXPECT_EQ(readText(outside.file("victim.wav")), "keep me");
        // A null name is turned into an empty one first, since a std::string cannot be built from
        // a null pointer.
        const bool replacesOld = std::string(c.written ? c.written : "") == "Old.wav";
        // Checked in both directions: the case that names the old file must replace it, and every
        // other case must leave it alone.
        EXPECT_EQ(readText(base + "/Old.wav") != "old contents", replacesOld);
    }
}

TEST(WaveRecorder, RecordingAllocatesNothingOnTheAudioThread)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    RecordingEngine r(256);
    RecorderSettings s;
    s.left = [](SampleTime t) { return float(t % 200) / 400.0f; };
    s.right = [](SampleTime t) { return -float(t % 300) / 600.0f; };
    // 10 s is 441,000 frames, far more than the 102,656 run here, so the take is still recording
    // throughout the count.
    s.timeLimit = 10.0;
    addRecorder(r.engine, s);
    ASSERT_TRUE(r.engine.start());
    r.run(256); // the first block starts the writer's work
    // Counting starts here, so what the first block allocates is left out; the 400 blocks that
    // follow must allocate nothing.
    AllocationScope scope;
    r.run(256 * 400);
    EXPECT_EQ(scope.allocations(), 0u) << "first of " << scope.firstSize() << " bytes";
}
} // namespace
} // namespace ks::test
