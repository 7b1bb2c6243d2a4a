// "Wave Player" (and "Audio In" in File mode) playback: level and timing sample for sample from disk
// and from embedded bytes, pitch shift, gate restarts, stereo, 8-bit levels, loops, and no
// allocation while it plays.

#include "WaveKit.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ks::test
{
namespace
{
// Longer than two buffers, so that playback crosses refills.
constexpr size_t kFrames = 10000;

std::vector<int16_t> noiseSamples(size_t count, uint32_t seed)
{
    uint32_t x = seed;
    return pcm16Samples(count,
                        [&](size_t)
                        {
                            x = x * 214013u + 2531011u;
                            return int32_t(x >> 16) - 32768;
                        });
}

TEST(WavePlayer, PlaysAtHalfLevelSampleForSampleFromDiskAndEmbedded)
{
    // Samples on the 16-bit grid, written by the project's WAV writer.
    std::vector<float> samples;
    for (int16_t s : noiseSamples(kFrames, 7))
        samples.push_back(float(s) / 32768.0f);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(encodeWav(1, 44100, samples, WavEncoding::pcm16, image, error)) << error;
    struct Case
    {
        const char* name;
        bool embedded;
        bool audioIn; // the hidden "Audio In" in its File mode
    } cases[] = {{"embedded", true, false}, {"disk", false, false}, {"Audio In", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        TestEngine e;
        e.host.dataFolder = CString::FromUtf8(folder.path());
        if (c.embedded)
            e.host.embed(u"noise.wav", image);
        else
            ASSERT_TRUE(writeBytes(folder.file("noise.wav"), image));
        PlayerRig rig = c.audioIn ? addPlayer<ug_wave_in>(e, u"noise") : addPlayer(e, u"noise");
        ASSERT_TRUE(e.start());
        e.run(int(kFrames) + 5000);
        EXPECT_TRUE(e.host.messages.empty());
        size_t wrong = 0;
        for (size_t t = 0; t < kFrames; ++t)
        {
            wrong += std::fabs(rig.left->samples[t] - samples[t] * 0.5f) > 1e-9f;
            wrong += rig.right->samples[t] != rig.left->samples[t];
        }
        EXPECT_EQ(wrong, 0u) << "first frame " << rig.left->samples[0] << " for " << samples[0] * 0.5f;
        // The end: silence, the outputs stopped, the module asleep.
        EXPECT_LE(lastSound(rig.left->samples), long(kFrames) + 4);
        ASSERT_FALSE(rig.left->states.empty());
        EXPECT_EQ(rig.left->states.front().state, ST_RUN);
        EXPECT_EQ(rig.left->states.back().state, ST_STATIC) << "stopped";
        EXPECT_FALSE(rig.player->inRunList);
    }
}

TEST(WavePlayer, PitchShiftChangesSpeed)
{
    // A constant level: the sound lasts as long as the file takes to play.
    const std::vector<int16_t> samples(20000, 16384);
    struct Case
    {
        const char* name;
        float pitch;
        uint32_t fileRate;
        long lastSample; // about
    } cases[] = {
        {"5 V", 0.5f, 44100, 20000},
        {"6 V: an octave up", 0.6f, 44100, 10000},
        {"4 V: an octave down", 0.4f, 44100, 40000},
        {"a file at half the rate", 0.5f, 22050, 40000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e;
        e.host.embed(u"level.wav", pcm16Wav(1, samples, c.fileRate));
        PlayerSettings s;
        s.pitchLevel = c.pitch;
        PlayerRig rig = addPlayer(e, u"level.wav", s);
        ASSERT_TRUE(e.start());
        e.run(50000);
        EXPECT_NEAR(double(lastSound(rig.left->samples)), double(c.lastSample), 8.0);
        EXPECT_NEAR(rig.left->samples[size_t(c.lastSample) / 2], 0.25f, 1e-3f);
    }
}

TEST(WavePlayer, AStreamingGateRestartsAtItsRise)
{
    // A ramp tells each frame's place; the gate falls at 3000 (playback goes on) and rises at 4000.
    const std::vector<int16_t> samples = pcm16Samples(8000, [](size_t n) { return int32_t(n * 4); });
    TestEngine e;
    e.host.embed(u"ramp.wav", pcm16Wav(1, samples));
    PlayerSettings s;
    s.gate = [](SampleTime t) { return (t < 3000 || t >= 4000) ? 1.0f : 0.0f; };
    PlayerRig rig = addPlayer(e, u"ramp.wav", s);
    ASSERT_TRUE(e.start());
    e.run(6000);
    const std::vector<float> expected = halfLevel(samples);
    for (size_t t : {size_t(0), size_t(2999), size_t(3000), size_t(3999)})
        EXPECT_NEAR(rig.left->samples[t], expected[t], 1e-9f) << t;
    for (size_t k : {size_t(0), size_t(1), size_t(1500)})
        EXPECT_NEAR(rig.left->samples[4000 + k], expected[k], 1e-9f) << k;
}

TEST(WavePlayer, StereoGoesLeftAndRight)
{
    const std::vector<int16_t> samples = noiseSamples(2 * kFrames, 11);
    TestEngine e;
    e.host.embed(u"stereo.wav", pcm16Wav(2, samples));
    PlayerRig rig = addPlayer(e, u"stereo.wav");
    ASSERT_TRUE(e.start());
    e.run(int(kFrames));
    const std::vector<float> expected = halfLevel(samples);
    size_t wrong = 0;
    for (size_t t = 0; t < kFrames; ++t)
    {
        wrong += std::fabs(rig.left->samples[t] - expected[2 * t]) > 1e-9f;
        wrong += std::fabs(rig.right->samples[t] - expected[2 * t + 1]) > 1e-9f;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(WavePlayer, EightBitAndFloatLevels)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> format;
        std::vector<uint8_t> data;
        std::vector<float> expected; // before halving
    } cases[] = {
        // 8-bit is (byte - 127) / 256.
        {"8-bit",
         wavFormatChunk(1, 1, 44100, 8),
         {127, 255, 0, 128},
         {0.0f, 0.5f, -127.0f / 256.0f, 1.0f / 256.0f}},
        {"float", wavFormatChunk(3, 1, 44100, 32), {0, 0, 0xc0, 0x3f, 0, 0, 0x80, 0xbf}, {1.5f, -1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e;
        e.host.embed(u"levels.wav", wavImage(c.format, c.data));
        PlayerRig rig = addPlayer(e, u"levels.wav");
        ASSERT_TRUE(e.start());
        e.run(256);
        for (size_t t = 0; t < c.expected.size(); ++t)
            EXPECT_NEAR(rig.left->samples[t], c.expected[t] * 0.5f, 1e-7f) << t;
    }
}

/// The frame each output sample played, read back from a file whose frame n holds 5n + 1.
std::vector<long> framesPlayed(const std::vector<float>& out)
{
    std::vector<long> frames;
    for (float v : out)
        frames.push_back(std::fabs(v) < 1e-6f ? -1 : std::lround((double(v) * 2.0 * 32768.0 - 1.0) / 5.0));
    return frames;
}

TEST(WavePlayer, ALoopRepeatsWhileTheGateIsHighThenPlaysToTheEnd)
{
    const std::vector<int16_t> samples = pcm16Samples(6000, [](size_t n) { return int32_t(5 * n + 1); });
    const std::vector<uint8_t> image = pcm16Wav(1, samples, 44100, wavLoopChunk(1000, 1999));
    struct Case
    {
        const char* name;
        SampleTime gateFalls;
    } cases[] = {{"gate held", 1 << 30}, {"gate falls", 12000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e;
        e.host.embed(u"loop.wav", image);
        PlayerSettings s;
        const SampleTime falls = c.gateFalls;
        s.gate = [falls](SampleTime t) { return t < falls ? 1.0f : 0.0f; };
        PlayerRig rig = addPlayer(e, u"loop.wav", s);
        ASSERT_TRUE(e.start());
        e.run(30000);
        const std::vector<long> frames = framesPlayed(rig.left->samples);
        // Every step is to the next frame, or from the loop's last frame back to its first; after
        // the gate fell, once the loop's end is passed, on to the file's end.
        int loops = 0;
        bool passed = false;
        long last = -1;
        for (size_t t = 1; t < frames.size() && frames[t] >= 0; ++t)
        {
            const long from = frames[t - 1];
            const long to = frames[t];
            if (from == 1999 && to == 1000)
                ++loops;
            else if (to != from + 1)
                FAIL() << "frame " << from << " then " << to << " at " << t;
            passed = passed || (from == 1999 && to == 2000);
            last = to;
        }
        EXPECT_GT(loops, 10);
        EXPECT_EQ(passed, c.gateFalls < 30000);
        // Held: the last sample of the run is inside the loop; else the file's last frame.
        const long lastTime = long(frames.size()) - 1;
        EXPECT_EQ(last, c.gateFalls < 30000 ? 5999 : 1000 + (lastTime - 2000) % 1000);
    }
}

TEST(WavePlayer, NothingIsAllocatedWhilePlaying)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    TempFolder folder;
    TestEngine e;
    e.host.dataFolder = CString::FromUtf8(folder.path());
    const std::vector<int16_t> stereo = noiseSamples(2 * kFrames, 3);
    ASSERT_TRUE(writeBytes(folder.file("disk.wav"), pcm16Wav(2, stereo, 44100, wavLoopChunk(100, 5000))));
    e.host.embed(u"memory.wav", pcm16Wav(1, noiseSamples(kFrames, 5)));
    PlayerSettings restarting;
    restarting.gate = [](SampleTime t) { return (t % 7000) < 6000 ? 1.0f : 0.0f; };
    PlayerRig fromDisk = addPlayer(e, u"disk.wav", restarting);
    PlayerSettings shifting;
    shifting.pitch = [](SampleTime t) { return 0.45f + float(t % 1000) * 1e-4f; };
    PlayerRig fromMemory = addPlayer(e, u"memory.wav", shifting);
    ASSERT_TRUE(e.start());
    for (Recorder* r : {fromDisk.left, fromDisk.right, fromMemory.left, fromMemory.right})
    {
        r->samples.reserve(40000);
        r->states.reserve(100);
    }
    AllocationScope scope;
    e.run(30000);
    EXPECT_EQ(scope.allocations(), 0u) << "first of " << scope.firstSize() << " bytes";
    EXPECT_GT(lastSound(fromDisk.left->samples), 29000);
    EXPECT_GT(lastSound(fromMemory.left->samples), 9000);
}
} // namespace
} // namespace ks::test
