// "Wave Player" and "Audio In" with files they cannot play or that lie about themselves: the
// message or the whole frames, never a hang; messages once per name; names given again; the
// "Soundcard In" mode; extreme pitch; files that shrink while they play; loops that must not be
// taken.

#include "WaveKit.h"

#include "support/RiffBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace ks::test
{
namespace
{
// Feeds the wave players damaged, unsupported, missing and shrinking files, odd loops and wild
// pitches, and checks the messages, the frames played and the state they end in. Most tests embed
// a file image in the test host, add a player rig, start the engine, which loads the file, run it
// and then read the host's messages and the recorded left output. The shrinking file lies on disk
// instead, since it has to change during playback. Two tests call the player's own methods after
// the start, for the pitch conversion and for refills around a loop. Messages are compared as
// whole strings and whole lists, so a changed wording or a repeated message fails.
const std::string kNotValid = "This is not a valid WAVE file format";
const std::string kConvertPcm =
    "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo.";

// Takes the name as the pin gave it, without an added extension: the pin text "missing" is
// reported as "missing".
std::string cantOpen(const std::string& name)
{
    return "Can't open: " + name +
           ". Check: filename is correct, check it's a WAVE file, check your directory settings "
           "(Audio/Preferences)";
}

/// Frames played (samples of the left output up to the last that is not 0) and the outputs' last state.
struct Outcome
{
    std::vector<std::string> messages;
    long frames = 0;
    state_type lastState = ST_STOP; // as the recorder saw it: a stop arrives as ST_STATIC
    // True once the player has left the engine's run list, so a finished or failed player costs no
    // more processing.
    bool asleep = false;
};

// Uses a fresh engine for each image, so no message or loaded name carries over between cases. The
// default run is far longer than the few hundred frames of the test files, which leaves time to
// see the player stop.
Outcome play(const std::vector<uint8_t>& image, int samples = 20000)
{
    TestEngine e;
    e.host.embed(u"file.wav", image);
    PlayerRig rig = addPlayer(e, u"file.wav");
    Outcome o;
    // A failed start returns the defaults; asleep is then false, which fails the caller's check.
    if (!e.start()) return o;
    e.run(samples);
    o.messages = messageTexts(e.host);
    // The index of the last sound plus one is a count, and -1 for silence becomes 0 frames.
    o.frames = lastSound(rig.left->samples) + 1;
    o.lastState = rig.left->states.empty() ? ST_STOP : rig.left->states.back().state;
    o.asleep = !rig.player->inRunList;
    return o;
}

TEST(WaveFaults, EachBadFileGivesItsMessageOrItsWholeFrames)
{
    // 16 bytes: four frames as 16-bit stereo, but eight when a case declares 16-bit mono.
    const std::vector<uint8_t> fourFrames = pcm16Bytes({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000});
    // Ends up 18 bytes long: at 4 bytes a stereo frame that is 4 whole frames with 2 bytes left
    // over, which must not be played.
    std::vector<uint8_t> partialFrame = fourFrames;
    partialFrame.push_back(0x11); // half of a sample: no frame
    partialFrame.push_back(0x22);
    std::vector<uint8_t> shortFormat = wavFormatChunk(1, 1, 44100, 16);
    // A PCM format chunk needs 16 bytes; cutting it to 14 removes the bits-per-sample field at its
    // end.
    shortFormat.resize(14);
    std::vector<uint8_t> truncated = pcm16Wav(2, std::vector<int16_t>(400, 1000));
    // The chunk header still promises 800 bytes of samples, 3 more than the file now holds.
    truncated.resize(truncated.size() - 3);
    const std::vector<uint8_t> stereo16 = wavFormatChunk(1, 2, 44100, 16);
    // The two loop cases rely on the loop end being the last frame inside the loop. In 300 frames
    // the last index is 299, so an end of 300 lies past the data, and a loop from 100 to 99 has 99
    // - 100 + 1 = 0 frames. Both loops are ignored and the file plays once; a loop that was taken
    // could sound far beyond 300 frames.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        std::string message; // empty: plays `frames` frames
        long frames = 0;
    } cases[] = {
        {"24-bit", wavImage(wavFormatChunk(1, 1, 44100, 24), fourFrames), kConvertPcm},
        {"64-bit float counts as PCM", wavImage(wavFormatChunk(3, 1, 44100, 64), fourFrames), kConvertPcm},
        {"3 channels", wavImage(wavFormatChunk(1, 3, 44100, 16), fourFrames),
         "Multichannel WAVE file format is not supported"},
        {"ADPCM", wavImage(wavFormatChunk(2, 1, 44100, 4), fourFrames),
         "This WAVE file format is not supported.  Convert it to PCM or Float."},
        {"extensible", wavImage(wavExtensibleFormatChunk(1, 1, 44100, 16), fourFrames),
         "This WAVE file format is not supported.  Convert it to PCM or Float."},
        {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'v', 'e', '\n'},
         cantOpen("file.wav")},
        {"another form", RiffBuilder("AVI ").chunk("fmt ", stereo16).chunk("data", fourFrames).bytes(),
         kNotValid},
        {"short format", wavImage(shortFormat, fourFrames), kNotValid},
        {"0 channels", wavImage(wavFormatChunk(1, 0, 44100, 16), fourFrames), kNotValid},
        {"0 bits", wavImage(wavFormatChunk(1, 1, 44100, 0), fourFrames), kNotValid},
        {"sample rate 0", wavImage(wavFormatChunk(1, 1, 0, 16), fourFrames), kNotValid},
        {"no format", RiffBuilder("WAVE").chunk("data", fourFrames).bytes(), kNotValid},
        {"no data", RiffBuilder("WAVE").chunk("fmt ", stereo16).bytes(), kNotValid},
        {"empty data", wavImage(stereo16, {}), kNotValid},
        {"less than a frame", wavImage(stereo16, {1, 2, 3}), kNotValid},
        {"truncated data", truncated, kNotValid},
        {"partial last frame", wavImage(stereo16, partialFrame), "", 4},
        {"loop past the data", pcm16Wav(1, std::vector<int16_t>(300, 1000), 44100, wavLoopChunk(100, 300)),
         "", 300},
        {"loop of length 0", pcm16Wav(1, std::vector<int16_t>(300, 1000), 44100, wavLoopChunk(100, 99)), "",
         300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Outcome o = play(c.image);
        if (c.message.empty())
        {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(o.messages.empty()) << o.messages.front();
            // The last frames ring on through the interpolation for up to 3 samples.
            EXPECT_GE(o.frames, c.frames);
            EXPECT_LE(o.frames, c.frames + 3);
        }
        else
        {
            // Exactly one message is allowed, and no part of a refused file may sound.
            EXPECT_EQ(o.messages, std::vector<std::string>{c.message});
            EXPECT_EQ(o.frames, 0);
        }
        // Holds for both kinds of case: played to the end or refused, the player must come to
        // rest.
        EXPECT_NE(o.lastState, ST_RUN);
        EXPECT_TRUE(o.asleep);
    }
}

TEST(WaveFaults, MessagesOncePerNameAndTheSameNameLoadsNothing)
{
    TestEngine e;
    e.host.embed(u"good.wav", pcm16Wav(1, std::vector<int16_t>(100, 1000)));
    PlayerRig rig = addPlayer(e, u"missing");
    ASSERT_TRUE(e.start());
    // Both expectations are running totals, so a repeated message or a second lookup shows in the
    // step that caused it.
    struct Step
    {
        const char16_t* name;
        std::vector<std::string> messages; // all so far
        size_t opened;                     // names the host was asked for so far
    } steps[] = {
        {u"missing", {cantOpen("missing")}, 1},
        {u"missing", {cantOpen("missing")}, 1},
        {u"lost.wav", {cantOpen("missing"), cantOpen("lost.wav")}, 2},
        {u"good", {cantOpen("missing"), cantOpen("lost.wav")}, 3},
        {u"good", {cantOpen("missing"), cantOpen("lost.wav")}, 3},
    };
    // The first step sends the name the player already tried at the start, so the lookup count
    // stays at 1 even though that load failed. The name "good" finds the embedded "good.wav".
    for (const Step& s : steps)
    {
        SCOPED_TRACE(CString(s.name).ToUtf8());
        setFileName(rig.player, s.name, e.master->Clock());
        e.run(256);
        EXPECT_EQ(messageTexts(e.host), s.messages);
        EXPECT_EQ(e.host.opened.size(), s.opened);
    }
    EXPECT_TRUE(rig.player->IsLoaded());
    // The loaded name stays as the pin gave it, without the extension.
    EXPECT_EQ(rig.player->LoadedName(), CString(u"good"));
}

// The clone and its original share the record of what was reported but not the lookup itself.
TEST(WaveFaults, VoicesOfOneModuleReportOnce)
{
    TestEngine e;
    PlayerRig rig = addPlayer(e, u"missing");
    // A voice clone of the player, fed and named as the graph build does.
    ug_base* voice = rig.player->Clone();
    e.root->AddUg(voice);
    // Signals are scaled so that 1.0 is 10 V: the gate is held at 10 V and the pitch at 5 V, the
    // file's own speed.
    e.feed(voice, ug_wave_in::PN_GATE, 1.0f);
    e.feed(voice, ug_wave_in::PN_PITCH, 0.5f);
    *voice->plugs[ug_wave_in::PN_FILE_NAME]->Storage<CString>() = u"missing";
    ASSERT_TRUE(e.start());
    e.run(256);
    EXPECT_EQ(messageTexts(e.host), std::vector<std::string>{cantOpen("missing")});
    for (ug_base* m : {static_cast<ug_base*>(rig.player), voice})
        setFileName(m, u"lost", e.master->Clock());
    e.run(256);
    EXPECT_EQ(messageTexts(e.host), (std::vector<std::string>{cantOpen("missing"), cantOpen("lost")}));
    // Two voices times two names.
    EXPECT_EQ(e.host.opened.size(), 4u) << "each voice tries";
}

TEST(WaveFaults, SoundcardInModeProducesNothing)
{
    TestEngine e;
    e.host.embed(u"file.wav", pcm16Wav(1, std::vector<int16_t>(1000, 10000)));
    PlayerRig rig = addPlayer<ug_wave_in>(e, u"file.wav");
    TestEngine::setPin(rig.player, ug_wave_in::PN_MODE, 1);
    *rig.player->plugs[ug_wave_in::PN_MODE]->Storage<int16_t>() = 1;
    ASSERT_TRUE(e.start());
    e.run(1024);
    // In this mode the file name is not even looked up, although the host holds a playable file.
    EXPECT_TRUE(e.host.opened.empty());
    EXPECT_EQ(lastSound(rig.left->samples), -1);
    EXPECT_TRUE(rig.left->states.empty());
    // A change of mode is read only at the next start.
    TestEngine::setPin(rig.player, ug_wave_in::PN_MODE, 0);
    e.run(256);
    // The change brings one message asking for a restart and no sound from the file.
    EXPECT_EQ(messageTexts(e.host), std::vector<std::string>{"For change to take effect, Restart sound"});
}

// The increment is a fixed-point step through the file with 24 fraction bits, so 1 << 24 is one
// file frame per output sample. Each volt is an octave around 5 V: 10 V is five octaves up, 1 <<
// 29, and 0 V five down, 1 << 19. A file at half the engine's rate halves the step to 1 << 23.
// Results too large for the range stop at kMaxIncrement, and NaN gives 0.
TEST(WaveFaults, PitchToIncrementSaturates)
{
    struct Case
    {
        const char* name;
        float engineRate;
        uint32_t fileRate;
        float pitch;
        uint32_t increment;
    } cases[] = {
        {"5 V at the file's rate", 44100.0f, 44100, 0.5f, 1u << 24},
        {"5 V at another rate", 48000.0f, 48000, 0.5f, 1u << 24},
        {"10 V", 44100.0f, 44100, 1.0f, 1u << 29},
        {"0 V", 44100.0f, 44100, 0.0f, 1u << 19},
        {"a file at half the rate", 44100.0f, 22050, 0.5f, 1u << 23},
        {"huge", 44100.0f, 44100, 1e30f, ug_wave_in::kMaxIncrement},
        {"infinite", 44100.0f, 44100, INFINITY, ug_wave_in::kMaxIncrement},
        {"very negative", 44100.0f, 44100, -1e30f, 0},
        {"NaN", 44100.0f, 44100, NAN, 0},
        {"an engine rate of 0", 0.0f, 44100, 0.5f, ug_wave_in::kMaxIncrement},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e(128, c.engineRate);
        // The samples do not matter here; the file only supplies its rate, which the player knows
        // once the start has loaded it.
        e.host.embed(u"f.wav", pcm16Wav(1, std::vector<int16_t>(10, 0), c.fileRate));
        PlayerRig rig = addPlayer(e, u"f.wav");
        ASSERT_TRUE(e.start());
        EXPECT_EQ(rig.player->PitchToIncrement(c.pitch), c.increment);
    }
}

TEST(WaveFaults, ExtremePitchesStayInsideTheBuffer)
{
    // Every step size from standing still to the largest, and NaN, over a stereo file with a loop.
    TestEngine e;
    e.host.embed(u"f.wav",
                 pcm16Wav(2, std::vector<int16_t>(2 * 30000, 3000), 44100, wavLoopChunk(10, 29000)));
    PlayerSettings s;
    s.pitch = [](SampleTime t)
    {
        const float wild[] = {1e30f, NAN, -1e30f, 0.9f, INFINITY, 3.0f, 0.5f};
        // Each value holds for 300 samples, so the list repeats every 2100 and the run of 44100
        // samples passes through it 21 times.
        return wild[(t / 300) % 7];
    };
    PlayerRig rig = addPlayer(e, u"f.wav", s);
    ASSERT_TRUE(e.start());
    e.run(44100);
    for (float v : rig.left->samples)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(e.host.messages.empty());
}

TEST(WaveFaults, AFileThatShrinksWhilePlayingEndsWhereItsDataEnds)
{
    TempFolder folder;
    const std::string path = folder.file("shrinks.wav");
    ASSERT_TRUE(writeBytes(path, pcm16Wav(1, std::vector<int16_t>(20000, 8000))));
    TestEngine e;
    // The bare file name is looked up in this folder.
    e.host.dataFolder = CString::FromUtf8(folder.path());
    PlayerRig rig = addPlayer(e, u"shrinks.wav");
    ASSERT_TRUE(e.start()); // loaded, the first buffer read
    // Keeps the 44-byte header and 6000 mono frames of 2 bytes. The header read at the start still
    // announces 20000 frames, so the player has to notice the end while reading.
    std::filesystem::resize_file(path, 44 + 2 * 6000);
    e.run(20000);
    const long last = lastSound(rig.left->samples);
    // Frame 5999 is the last one left in the file; interpolation may carry its sound up to 3
    // samples further.
    EXPECT_GE(last, 6000 - 1);
    EXPECT_LE(last, 6000 + 3);
    ASSERT_FALSE(rig.left->states.empty());
    EXPECT_EQ(rig.left->states.back().state, ST_STATIC) << "stopped";
    // The stop may come later than the last sound, but by less than one buffer.
    EXPECT_LT(rig.left->states.back().time, 6000 + ug_wave_in::kBufferFloats);
    EXPECT_FALSE(rig.player->inRunList);
}

TEST(WaveFaults, ALoopAlreadyPassedIsNeverTakenBackwards)
{
    // Frames 0..99 loop; the first buffers are read with the gate low, so playback passes the loop;
    // a refill with the gate high afterwards reads on.
    TestEngine e;
    // Three buffers of mono frames, so data remains after the start and the first refill.
    const uint32_t frames = 3 * uint32_t(ug_wave_in::kBufferFloats);
    e.host.embed(u"f.wav", pcm16Wav(1, std::vector<int16_t>(frames, 100), 44100, wavLoopChunk(0, 99)));
    PlayerRig rig = addPlayer(e, u"f.wav");
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(rig.player->IsLoaded());
    ug_wave_in& player = *rig.player;
    // The argument is the gate: low here, so the loop is not taken and reading goes on past its
    // end.
    EXPECT_FALSE(player.Refill(false));
    const uint32_t passed = player.BytesRead();
    // The loop's 100 frames take 200 bytes, so a larger count means its end has been passed.
    EXPECT_GT(passed, 200u);
    EXPECT_FALSE(player.Refill(true));
    // Jumping back to frame 0 now would replay data already left behind; the count has to keep
    // growing even with the gate high.
    EXPECT_GT(player.BytesRead(), passed);
}
} // namespace
} // namespace ks::test
