// The "Soundfont Player": MIDI notes play the zones of channel slot 0 in voices, shaped by the
// volume envelope of the zone; program changes, bank selects, switched-off channels, bend, and the
// panel's notifications reaching every voice.

#include "PlaybackKit.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
/// One looping sample of constant points under the volume-envelope generators given.
std::vector<uint8_t> envelopeFont(int16_t attack, int16_t decay, int16_t sustain, int16_t release)
{
    SoundFontBuilder b;
    b.addSample({"Steady", constantPoints(2000, kLevel), 44100, 60, 0, 100, 1900});
    return oneInstrumentFont(b, {{generator(34, attack), generator(36, decay), generator(37, sustain),
                                  generator(38, release), generator(54, 1), sampleId(0)}});
}

/// Preset 0 and preset 1 of bank 0 and preset 0 of bank 1, each one looping sample of its own
/// level (1000, 2000, 3000).
std::vector<uint8_t> threePresetFont()
{
    SoundFontBuilder b;
    for (int i = 0; i < 3; ++i)
    {
        b.addSample({"S", constantPoints(2000, int16_t(1000 * (i + 1))), 44100, 60, 0, 100, 1900});
        b.addInstrument("I", {{generator(54, 1), sampleId(uint16_t(i))}});
    }
    b.addPreset("Zero", 0, 0, {{instrumentId(0)}});
    b.addPreset("One", 0, 1, {{instrumentId(1)}});
    b.addPreset("Bank one", 1, 0, {{instrumentId(2)}});
    return b.bytes();
}

/// The envelope's level in a voice at `t`: its left output over what the steady `point` gives.
float playedLevel(PlayerRig& r, int voice, ks::SampleTime t, int16_t point = 1000)
{
    return PlayerRig::ofVoice(r.left, voice)->samples.at(size_t(t)) / steadyLevel(point);
}
} // namespace

TEST(SoundFontPlayer, EnvelopeStagesLastTheirTimecents)
{
    // Attack, decay and release of the same time; sustain at half level. The level moves before each
    // sample is written, so a stage of n samples reaches its target at its n-th sample.
    struct Row
    {
        const char* name;
        int16_t timecents;
        ks::SampleTime samples;
    } rows[] = {
        {"-12000 timecents", -12000, 43},
        {"0 timecents", 0, 44100},
        {"under one sample", -32768, 1},
    };
    constexpr ks::SampleTime kOn = 100;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ks::SampleTime n = row.samples;
        PlayerRig r(envelopeFont(row.timecents, row.timecents, 500, row.timecents));
        ASSERT_TRUE(r.ok());
        r.midi(kOn, {0x90, 60, 100});
        r.runTo(kOn);
        ug_sample_player2* p = r.playerOfKey(60);
        ASSERT_NE(p, nullptr);
        const int v = p->voiceNumber;
        const ks::SampleTime off = kOn + 2 * n + 200;
        r.midi(off, {0x80, 60, 0});
        r.runTo(off + n + 2 * PlayerRig::kBlock);

        // Each stage reaches its target at its last sample and not one sample earlier (within the
        // part of a sample its time has beyond a whole number: 43.07 samples at -12000).
        const auto level = [&](ks::SampleTime t) { return playedLevel(r, v, t, kLevel); };
        const float oneStep = n > 1 ? 0.25f / float(n) : 0.0f;
        EXPECT_NEAR(level(kOn - 1), 0.0f, 1e-6);
        EXPECT_NEAR(level(kOn + n - 1), 1.0f, 2e-3) << "attack";
        EXPECT_LE(level(kOn + n - 2), n > 1 ? 1.0f - 2 * oneStep : 0.0f);
        EXPECT_NEAR(level(kOn + 2 * n - 1), 0.5f, 2e-3) << "decay";
        EXPECT_GE(level(kOn + 2 * n - 2), 0.5f + oneStep);
        EXPECT_NEAR(level(off - 1), 0.5f, 1e-4) << "sustain";
        EXPECT_NEAR(level(off + n - 1), 0.0f, 2e-3) << "release";
        EXPECT_GE(level(off + n - 2), n > 1 ? oneStep : 0.5f);
        EXPECT_EQ(level(off + n), 0.0f);
        EXPECT_EQ(p->EnvelopeState(), ug_sample_player2::kIdle);
        EXPECT_EQ(PlayerRig::ofVoice(r.left, v)->states.back().state, ST_STATIC) << "the outputs stopped";
    }
}

TEST(SoundFontPlayer, SustainHoldsItsLevelOrEndsTheVoice)
{
    struct Row
    {
        const char* name;
        int16_t sustain; // centibels of attenuation
        float level;     // held after the decay; 0 ends the voice
    } rows[] = {
        {"0 holds full level", 0, 1.0f}, {"1000 ends the voice", 1000, 0.0f}, {"1440 as 1000", 1440, 0.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PlayerRig r(envelopeFont(-12000, -12000, row.sustain, -12000));
        ASSERT_TRUE(r.ok());
        r.midi(100, {0x90, 60, 100});
        r.runTo(100);
        ug_sample_player2* p = r.playerOfKey(60);
        ASSERT_NE(p, nullptr);
        r.runTo(1000);
        EXPECT_EQ(p->EnvelopeState(), ug_sample_player2::kSustain);
        EXPECT_FLOAT_EQ(p->Level(), row.level);
        EXPECT_NEAR(playedLevel(r, p->voiceNumber, 900, kLevel), row.level, 1e-4);
        EXPECT_EQ(PlayerRig::ofVoice(r.left, p->voiceNumber)->states.back().state,
                  row.level > 0.0f ? ST_RUN : ST_STATIC);
    }
}

TEST(SoundFontPlayer, ANoteOffInTheAttackReleasesFromTheLevelReached)
{
    // A one-second attack left after a tenth of it, with a one-second release.
    PlayerRig r(envelopeFont(0, 0, 0, 0));
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x90, 60, 100});
    r.midi(100 + 4410, {0x80, 60, 0});
    r.runTo(100);
    ug_sample_player2* p = r.playerOfKey(60);
    ASSERT_NE(p, nullptr);
    r.runTo(100 + 4410);
    EXPECT_EQ(p->EnvelopeState(), ug_sample_player2::kRelease);
    EXPECT_EQ(p->StageEnd(), 100 + 4410 + 44100);
    EXPECT_NEAR(playedLevel(r, p->voiceNumber, 100 + 4409, kLevel), 0.1f, 2e-4);
    r.runTo(100 + 4410 + 22050);
    EXPECT_NEAR(playedLevel(r, p->voiceNumber, 100 + 4410 + 22050, kLevel), 0.05f, 2e-4);
}

TEST(SoundFontPlayer, EveryChannelPlaysSlotZeroAndProgramChangesChooseItsPreset)
{
    PlayerRig r(threePresetFont());
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x92, 60, 100}); // channel 3
    r.runTo(200);
    EXPECT_NEAR(playedLevel(r, r.voiceOfKey(60), 190), 1.0f, 1e-4);

    r.midi(300, {0xC0, 1}); // program 1 on channel 1
    r.midi(400, {0x92, 62, 100});
    r.runTo(500);
    EXPECT_NEAR(playedLevel(r, r.voiceOfKey(62), 490), 2.0f, 1e-4);
    EXPECT_NEAR(playedLevel(r, r.voiceOfKey(60), 490), 1.0f, 1e-4) << "a playing voice keeps its sample";

    r.midi(600, {0xB0, 0, 1}); // bank 1 on channel 1
    r.midi(610, {0xC0, 0});
    r.midi(700, {0x95, 64, 100});
    r.runTo(800);
    EXPECT_NEAR(playedLevel(r, r.voiceOfKey(64), 790), 3.0f, 1e-4);
}

TEST(SoundFontPlayer, ASwitchedOffChannelIsDropped)
{
    PlayerRig r(threePresetFont());
    ASSERT_TRUE(r.ok());
    r.panel.SetChannelEnabled(2, false);
    r.midi(100, {0x92, 60, 100});
    r.midi(100, {0x93, 62, 100});
    r.runTo(200);
    EXPECT_LT(r.voiceOfKey(60), 0);
    EXPECT_GE(r.voiceOfKey(62), 0);
}

TEST(SoundFontPlayer, ABendChangesTheRateAtOnce)
{
    SoundFontBuilder b;
    b.addSample({"A", constantPoints(2000, kLevel), 44100, 60, 0, 100, 1900});
    PlayerRig r(oneInstrumentFont(b, {{generator(54, 1), sampleId(0)}}));
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x90, 60, 100});
    r.runTo(200);
    ug_sample_player2* p = r.playerOfKey(60);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->increment, 1u << 24);
    r.midi(256, {0xE0, 0x7F, 0x7F}); // full up, two semitones
    r.runTo(256);
    EXPECT_NEAR(double(p->increment) / double(1u << 24), std::exp2(2.0 * 8191.0 / 8192.0 / 12.0), 1e-6);
    r.midi(400, {0xE0, 0x00, 0x40}); // centre
    r.runTo(400);
    EXPECT_EQ(p->increment, 1u << 24);
}

TEST(SoundFontPlayer, StereoAndMonoZones)
{
    SoundFontBuilder b;
    b.addStereoPair({"L", constantPoints(2000, 8000), 44100, 60, 0, 100, 1900},
                    {"R", constantPoints(2000, -4000), 44100, 60, 0, 100, 1900});
    b.addSample({"M", constantPoints(2000, 2000), 44100, 60, 0, 100, 1900});
    PlayerRig r(oneInstrumentFont(b, {{keyRange(0, 63), generator(54, 1), sampleId(0)},
                                      {keyRange(64, 127), generator(54, 1), sampleId(2)}}));
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x90, 60, 100});
    r.midi(100, {0x90, 70, 100});
    r.runTo(300);
    const int stereo = r.voiceOfKey(60);
    const int mono = r.voiceOfKey(70);
    EXPECT_NEAR(PlayerRig::ofVoice(r.left, stereo)->samples[290], steadyLevel(8000), 1e-5);
    EXPECT_NEAR(PlayerRig::ofVoice(r.right, stereo)->samples[290], steadyLevel(-4000), 1e-5);
    EXPECT_EQ(PlayerRig::ofVoice(r.left, mono)->samples, PlayerRig::ofVoice(r.right, mono)->samples);
    EXPECT_NEAR(PlayerRig::ofVoice(r.left, mono)->samples[290], steadyLevel(2000), 1e-5);
}

TEST(SoundFontPlayer, LoopMode3LoopsWhileTheKeyIsDownThenPlaysToTheEnd)
{
    SoundFontBuilder b;
    b.addSample({"Loop", constantPoints(300, kLevel), 44100, 60, 0, 100, 200});
    PlayerRig r(oneInstrumentFont(b, {{generator(38, 0), generator(54, 3), sampleId(0)}}));
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x90, 60, 100});
    r.midi(2000, {0x80, 60, 0});
    r.runTo(100);
    ug_sample_player2* p = r.playerOfKey(60);
    ASSERT_NE(p, nullptr);
    r.runTo(1999);
    EXPECT_NE(p->zone, nullptr) << "still looping";
    r.runTo(2400);
    EXPECT_EQ(p->zone, nullptr) << "the sample ended during the one-second release";
    const std::vector<float>& out = PlayerRig::ofVoice(r.left, p->voiceNumber)->samples;
    EXPECT_NE(out[2000 + 99], 0.0f);
    EXPECT_EQ(out[2000 + 201], 0.0f);
}

TEST(SoundFontPlayer, ThePanelReachesEveryVoice)
{
    PlayerRig r(threePresetFont());
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x90, 60, 100});
    r.midi(100, {0x90, 62, 100});
    r.runTo(200);

    // Slot choices: slot 0 on preset 1 for the next notes, in every voice's font.
    r.panel.SetSlot(0, 0, 1);
    r.midi(300, {0x90, 64, 100});
    r.runTo(400);
    EXPECT_NEAR(playedLevel(r, r.voiceOfKey(64), 390), 2.0f, 1e-4);

    // Another font: every voice ends at once and takes it.
    SoundFontBuilder other;
    other.addSample({"Other", constantPoints(2000, 5000), 44100, 60, 0, 100, 1900});
    ASSERT_EQ(r.panel.Load(oneInstrumentFont(other, {{generator(54, 1), sampleId(0)}})), "");
    r.panel.SetSlot(0, 0, 0);
    r.runTo(600);
    for (ug_base* m = r.player; m; m = m->nextClone)
    {
        auto* p = static_cast<ug_sample_player2*>(m);
        EXPECT_EQ(p->font, r.panel.Font()) << "voice " << m->voiceNumber;
        EXPECT_EQ(p->zone, nullptr) << "voice " << m->voiceNumber;
    }
    r.midi(700, {0x90, 65, 100});
    r.runTo(800);
    EXPECT_NEAR(playedLevel(r, r.voiceOfKey(65), 790), 5.0f, 1e-4);
    // The voices gave the first font back on the audio thread; the panel's side frees it.
    EXPECT_EQ(r.panel.GetSoundFontShare().FontCount(), 2u);
    r.panel.GetSoundFontShare().Collect();
    EXPECT_EQ(r.panel.GetSoundFontShare().FontCount(), 1u);
}

TEST(SoundFontPlayer, StepsAndStageLengthsBeyond32BitsSaturate)
{
    // Eleven octaves up (the overriding root key 0 under key 127) and an attack of 32767 timecents
    // (about 2^27 seconds).
    SoundFontBuilder b;
    b.addSample({"A", constantPoints(2000, kLevel), 44100, 60, 0, 100, 1900});
    PlayerRig r(
        oneInstrumentFont(b, {{generator(34, 32767), generator(58, 0), generator(54, 1), sampleId(0)}}));
    ASSERT_TRUE(r.ok());
    r.midi(100, {0x90, 127, 100});
    r.runTo(200);
    ug_sample_player2* p = r.playerOfKey(127);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->increment, UINT32_MAX);
    EXPECT_EQ(p->EnvelopeState(), ug_sample_player2::kAttack);
    EXPECT_EQ(p->StageEnd(), 100 + ks::SampleTime(INT32_MAX));
    EXPECT_TRUE(std::isfinite(PlayerRig::ofVoice(r.left, p->voiceNumber)->samples[150]));
}
