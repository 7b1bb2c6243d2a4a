// The catalogue rows of the WAV and sound-card modules, "Sound In" and "Sound Out" in a running
// engine, and the chunked, faded device output of the sound-card output base.

#include "WaveKit.h"

#include "modules/control/ug_soundcard_in.h"
#include "modules/control/ug_soundcard_out.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

#include <array>

namespace ks::test
{
namespace
{
// Checks the catalogue rows of six sound modules against expected pin lists, then runs two of the
// modules in a test engine and drives their chunked output by hand. The pin lists build on one
// another, so an edit to a player or recorder row also reaches the list derived from it. The
// engine tests keep one order: add modules and feed their inputs, start, run, then look at the
// results. The last test attaches a fake device to each of two modules after the run, calls
// WriteChunks directly and compares the fading module's samples with a computed gain.
TEST(SoundCardModules, RowsAndPins)
{
    const std::vector<ExpectedPin> player = {
        {u"Gate", DR_IN, DT_FSAMPLE, u"10", PinFlags::InputMark},
        {u"Pitch Shift", DR_IN, DT_FSAMPLE, u"5", PinFlags::InputMark},
        {u"Left Out", DR_OUT, DT_FSAMPLE, u"", 0},
        {u"Right Out", DR_OUT, DT_FSAMPLE, u"", 0},
        {u"File Name", DR_IN, DT_TEXT, u"Wavefile", PinFlags::Filename},
    };
    // Copied from the player's list: only the gate's default differs, 1 instead of 10, and a Mode
    // pin follows the file name.
    std::vector<ExpectedPin> audioIn = player;
    audioIn[0].defaultValue = u"1";
    audioIn.push_back({u"Mode", DR_IN, DT_ENUM, u"1", 0});
    // The list for Audio Out picks rows from this one by index, so inserting or moving a row here
    // changes that list too.
    const std::vector<ExpectedPin> recorder = {
        {u"Left (Mono)", DR_IN, DT_FSAMPLE, u"", PinFlags::LinearInput},
        {u"Right", DR_IN, DT_FSAMPLE, u"", PinFlags::LinearInput},
        {u"File Name", DR_IN, DT_TEXT, u"Wavefile", PinFlags::Filename},
        {u"Format", DR_IN, DT_ENUM, u"0", PinFlags::Minimised},
        {u"Time Limit", DR_IN, DT_DOUBLE, u"4", PinFlags::Minimised},
        {u"Play Wavefile", DR_IN, DT_BOOL, u"0", PinFlags::Minimised},
        {u"Report Stats", DR_IN, DT_BOOL, u"0", PinFlags::Minimised},
    };
    const std::vector<ExpectedPin> audioOut = {
        recorder[0],
        recorder[1],
        recorder[2],
        {u"Mode", DR_IN, DT_ENUM, u"1", 0},
        {u"Sample Time", DR_IN, DT_DOUBLE, u"4", PinFlags::Minimised},
        recorder[5],
        recorder[6],
        recorder[3],
    };
    std::vector<ExpectedPin> soundIn, soundOut;
    static const char16_t* const numbers[] = {u"1", u"2", u"3", u"4",  u"5",  u"6",
                                              u"7", u"8", u"9", u"10", u"11", u"12"};
    // Both modules name their twelve pins 1 to 12; only the direction and the linear-input flag
    // differ.
    for (const char16_t* n : numbers)
    {
        soundIn.push_back({n, DR_OUT, DT_FSAMPLE, u"", 0});
        soundOut.push_back({n, DR_IN, DT_FSAMPLE, u"", PinFlags::LinearInput});
    }
    struct Case
    {
        const char16_t* id;
        int32_t flags, nameId, groupId;
        // A reference, so the pin lists must outlive the table.
        const std::vector<ExpectedPin>& pins;
    } cases[] = {
        {u"Audio In", 0x1108, 429, 323, audioIn},
        {u"Wave Player", 0x1100, 522, 323, player},
        {u"Audio Out", 0x1108, 401, 323, audioOut},
        {u"Wave Recorder", 0x1100, 523, 323, recorder},
        {u"Sound In", 0x1100, 516, 323, soundIn},
        {u"Sound Out", 0x1100, 515, 323, soundOut},
    };
    for (const Case& c : cases)
        expectRegisteredModule(c.id, c.flags, c.nameId, c.groupId, c.pins);
}

TEST(SoundCardModules, SoundInGivesSilenceAndSoundOutTakesNothing)
{
    TestEngine e;
    auto* in = e.add<ug_soundcard_in>();
    auto* out = e.add<ug_soundcard_out>();
    Recorder* heard = e.record(in, 0);
    // A ramp from 0 to 0.9 that repeats every 10 samples, so the input keeps changing while the
    // module runs.
    e.feed(out, 0, [](SampleTime t) { return float(t % 10) * 0.1f; });
    ASSERT_TRUE(e.start());
    e.run(512);
    // lastSound gives -1 when no sample differs from 0.
    EXPECT_EQ(lastSound(heard->samples), -1);
    EXPECT_TRUE(heard->states.empty()) << "an unchanging input";
    EXPECT_TRUE(out->flags & UGF_BARRIER);
    EXPECT_EQ(out->GetPlayPosition(), 0.0f);
}

/// A device that keeps the lines it was handed and what they held when it got them.
class FakeDevice : public SoundOutputDevice
{
public:
    void WriteChunk(const float* const* lines, int channelCount, int frames, int32_t* argument) override
    {
        last = lines;
        // Copied during the call, because a later chunk may overwrite the lines; the array has
        // room for two channels at most.
        for (int c = 0; c < channelCount; ++c)
            got[size_t(c)].insert(got[size_t(c)].end(), lines[c], lines[c] + frames);
        chunks.push_back(frames);
        // Counts the calls in the caller's own variable, which shows that the module passes its
        // deviceArgument.
        ++*argument;
    }
    const float* const* last = nullptr;
    std::array<std::vector<float>, 2> got;
    std::vector<int> chunks;
};

TEST(SoundCardModules, WriteChunksFadesIntoEachModulesOwnLines)
{
    TestEngine e;
    auto* a = e.add<ug_soundcard_out>();
    auto* b = e.add<ug_soundcard_out>();
    e.feed(a, 0, 0.5f);
    e.feed(a, 1, -0.5f);
    e.feed(b, 0, 0.25f);
    e.feed(b, 1, 0.75f);
    ASSERT_TRUE(e.start());
    e.run(128); // the static inputs reach the blocks
    FakeDevice deviceA, deviceB;
    a->SetDevice(&deviceA, 2);
    b->SetDevice(&deviceB, 2);
    a->gain = 1.0f;
    a->gainStep = -0.02f; // a fade out over 50 samples
    // No step is set here, so this module is expected to stay at full gain beside the fading one.
    b->gain = 1.0f;
    a->WriteChunks(0, 100);
    b->WriteChunks(0, 100);
    // 100 frames go out in chunks of at most 40, which leaves 20 for the last.
    EXPECT_EQ(deviceA.chunks, (std::vector<int>{40, 40, 20}));
    EXPECT_EQ(a->deviceArgument, 3);
    EXPECT_EQ(a->gain, 0.0f);
    for (int i = 0; i < 100; ++i)
    {
        // The step applies after each sample: frame 0 has gain 1, frame 25 has 0.5, and from frame
        // 50 on it stays at 0.
        const float gain = std::max(0.0f, 1.0f - 0.02f * float(i));
        ASSERT_NEAR(deviceA.got[0][size_t(i)], 0.5f * gain, 1e-5f) << i;
        ASSERT_NEAR(deviceA.got[1][size_t(i)], -0.5f * gain, 1e-5f) << i;
    }
    // Each module writes its own lines: what a device still holds is its own module's.
    EXPECT_NE(deviceA.last[0], deviceB.last[0]);
    // Index 19 is the end of the 20-frame last chunk, frame 99, long after the fade. Module b
    // wrote later, so shared lines would show its 0.75 here.
    EXPECT_EQ(deviceA.last[1][19], 0.0f);
    EXPECT_EQ(deviceB.last[0][19], 0.25f);
    EXPECT_EQ(deviceB.last[1][19], 0.75f);
}
} // namespace
} // namespace ks::test
