// The "Soundfont Oscillator": gate, pitch and velocity choose and start a zone of channel slot 0,
// the pitch sets the rate, "Bank" and "Patch" restart a playing sample, and the panel's
// notifications change the slot's choice and the font.

#include "PlaybackKit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ks::test;
using Pin = ug_osc_sf::Pin;

namespace
{
/// Samples 0..7: keys 0 | 1..80 | 81 | 82..127, each split at velocity 0 | 1..127; sample k has
/// constant points of 1000 * (k + 1), so a sample is also known by its level.
std::vector<uint8_t> keyAndVelocityFont()
{
    SoundFontBuilder b;
    std::vector<SoundFontBuilder::Zone> zones;
    const std::pair<uint8_t, uint8_t> keys[] = {{0, 0}, {1, 80}, {81, 81}, {82, 127}};
    const std::pair<uint8_t, uint8_t> velocities[] = {{0, 0}, {1, 127}};
    for (auto [kl, kh] : keys)
        for (auto [vl, vh] : velocities)
        {
            const uint16_t s =
                b.addSample({"S", constantPoints(4000, int16_t(1000 * (zones.size() + 1))), 44100, 69});
            zones.push_back({keyRange(kl, kh), velocityRange(vl, vh), sampleId(s)});
        }
    return oneInstrumentFont(b, zones);
}

/// Preset 0 of bank 0 plays a constant sample, preset 1 of bank 0 and preset 0 of bank 1 an
/// impulse at point 4 (so a start shows four samples later).
std::vector<uint8_t> twoPresetFont()
{
    SoundFontBuilder b;
    b.addSample({"Steady", constantPoints(4000, kLevel), 44100, 69});
    b.addSample({"Impulse", impulsePoints(200, 4, kLevel), 44100, 69});
    b.addInstrument("Steady", {{sampleId(0)}});
    b.addInstrument("Impulse", {{sampleId(1)}});
    b.addPreset("Steady", 0, 0, {{instrumentId(0)}});
    b.addPreset("Impulse", 0, 1, {{instrumentId(1)}});
    b.addPreset("Bank 1", 1, 0, {{instrumentId(1)}});
    return b.bytes();
}

/// The samples of `r` (from `from` on) that stand out as an impulse's peak.
std::vector<ks::SampleTime> peaks(const Recorder* r, ks::SampleTime from = 0)
{
    std::vector<ks::SampleTime> out;
    for (size_t t = size_t(from); t < r->samples.size(); ++t)
        if (r->samples[t] > 0.5f * steadyLevel(kLevel)) out.push_back(ks::SampleTime(t));
    return out;
}

bool startWithSlotZero(OscillatorRig& r, float gate, float pitch, float velocity)
{
    TestEngine::setPin(r.osc, Pin::PN_BANK, 0);
    TestEngine::setPin(r.osc, Pin::PN_PATCH, 0);
    return r.start(gate, pitch, velocity);
}
} // namespace

TEST(SoundFontOscillator, FiveVoltsAtRootKey69PlaysAtTheSampleRate)
{
    struct Row
    {
        uint32_t sampleRate;
        float engineRate;
    } rows[] = {{22050, 44100.0f}, {44100, 44100.0f}, {48000, 44100.0f}, {44100, 96000.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.sampleRate) + " Hz sample, engine at " +
                     std::to_string(row.engineRate));
        SoundFontBuilder b;
        b.addSample({"A", constantPoints(100, kLevel), row.sampleRate, 69});
        OscillatorRig r(oneInstrumentFont(b, {{sampleId(0)}}), row.engineRate);
        ASSERT_EQ(r.loadError, "");
        ASSERT_TRUE(startWithSlotZero(r, 1.0f, 0.5f, 0.8f));
        r.runTo(1);
        ASSERT_TRUE(r.osc->IsPlaying());
        EXPECT_EQ(r.osc->increment, uint32_t(float(row.sampleRate) / row.engineRate * 16777216.0f));
    }
}

TEST(SoundFontOscillator, PitchAndVelocityChooseTheZone)
{
    struct Row
    {
        const char* name;
        float pitch;
        float velocity;
        uint32_t sample; // as numbered by keyAndVelocityFont
    } rows[] = {
        {"5 V is key 69", 0.5f, 0.8f, 3},
        {"6 V is key 81", 0.6f, 0.8f, 5},
        {"a semitone more is key 82", 0.6f + 1.0f / 120.0f, 0.8f, 7},
        {"key -3 clamps to 0", -0.1f, 0.8f, 1},
        {"far below clamps to 0", -5.0f, 0.8f, 1},
        {"far above clamps to 127", 2.0f, 0.8f, 7},
        {"velocity 0 chooses zones starting at 0", 0.5f, 0.0f, 2},
        {"a negative velocity is 0", 0.5f, -1.0f, 2},
        {"velocity above 10 V is 127", 0.5f, 1.5f, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        OscillatorRig r(keyAndVelocityFont());
        ASSERT_EQ(r.loadError, "");
        ASSERT_TRUE(startWithSlotZero(r, 1.0f, row.pitch, row.velocity));
        r.runTo(1);
        EXPECT_EQ(r.osc->sample, r.panel.Font()->GetSampleHeader(row.sample));
        if (row.pitch == 2.0f)
        {
            EXPECT_EQ(r.osc->increment, UINT32_MAX) << "15 octaves up saturates";
        }
    }
}

TEST(SoundFontOscillator, SixVoltsPlaysAnOctaveAboveFive)
{
    uint32_t increments[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        SoundFontBuilder b;
        b.addSample({"A", constantPoints(100, kLevel), 44100, 69});
        OscillatorRig r(oneInstrumentFont(b, {{sampleId(0)}}));
        ASSERT_TRUE(startWithSlotZero(r, 1.0f, i == 0 ? 0.5f : 0.6f, 0.8f));
        r.runTo(1);
        increments[i] = r.osc->increment;
    }
    EXPECT_EQ(increments[0], 1u << 24);
    EXPECT_NEAR(double(increments[1]) / double(increments[0]), 2.0, 2e-6);
}

TEST(SoundFontOscillator, AGateRisingInsideABlockStartsThereWithThatSamplesPitchAndVelocity)
{
    // Only at sample 100 do pitch and velocity choose key 81 at velocity 0 (sample 5).
    OscillatorRig r(keyAndVelocityFont());
    TestEngine::setPin(r.osc, Pin::PN_BANK, 0);
    TestEngine::setPin(r.osc, Pin::PN_PATCH, 0);
    ASSERT_TRUE(r.start([](ks::SampleTime t) { return t >= 100 ? 1.0f : 0.0f; },
                        [](ks::SampleTime t) { return t == 100 ? 0.6f : 0.5f; },
                        [](ks::SampleTime t) { return t == 100 ? 0.0f : 0.8f; }));
    r.runTo(200);
    EXPECT_EQ(r.osc->sample, r.panel.Font()->GetSampleHeader(4));
    EXPECT_EQ(r.left->samples[99], 0.0f);
    EXPECT_GT(r.left->samples[100], 0.0f);
    EXPECT_NEAR(r.left->samples[150], steadyLevel(5000), 1e-5);
}

TEST(SoundFontOscillator, EveryNewStaticGateAboveZeroStartsTheSampleAgain)
{
    OscillatorRig r(twoPresetFont());
    TestEngine::setPin(r.osc, Pin::PN_BANK, 0);
    TestEngine::setPin(r.osc, Pin::PN_PATCH, 1);
    ASSERT_TRUE(r.start(1.0f, 0.5f, 0.8f));
    r.runTo(100);
    r.gateSource->Set(0.5f); // at 128
    r.runTo(300);
    r.gateSource->Set(0.0f); // at 320: no start
    r.runTo(600);
    EXPECT_EQ(peaks(r.left), (std::vector<ks::SampleTime>{4, 132}));
    EXPECT_EQ(r.left->samples, r.right->samples) << "a mono sample on both outputs";
}

TEST(SoundFontOscillator, AStreamingGateComingToRestAboveZeroStartsOnlyWhenItHadNotRisen)
{
    // A slider's glide: the gate streams, then holds its last value as a static one. The scanner
    // started the note where the stream rose; the static end of the stream does not start it again.
    // A later static value above 0 does.
    struct Row
    {
        const char* name;
        std::function<float(ks::SampleTime)> gate;
        std::vector<ks::SampleTime> expected;
    } rows[] = {
        {"risen while streaming", [](ks::SampleTime t) { return t >= 100 ? 1.0f : 0.0f; }, {104, 516}},
        {"low while streaming", [](ks::SampleTime) { return 0.0f; }, {260, 516}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        OscillatorRig r(twoPresetFont());
        TestEngine::setPin(r.osc, Pin::PN_BANK, 0);
        TestEngine::setPin(r.osc, Pin::PN_PATCH, 1);
        ASSERT_TRUE(r.start(row.gate, 0.5f, 0.8f));
        r.runTo(200);
        r.gateSource->Set(1.0f); // at 256
        r.runTo(450);
        r.gateSource->Set(0.5f); // at 512
        r.runTo(700);
        EXPECT_EQ(peaks(r.left), row.expected);
    }
}

TEST(SoundFontOscillator, BankAndPatchRestartAPlayingSample)
{
    struct Row
    {
        const char* name;
        int pin;
        int32_t value;
    } rows[] = {{"Patch", Pin::PN_PATCH, 1}, {"Bank", Pin::PN_BANK, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        OscillatorRig r(twoPresetFont());
        ASSERT_TRUE(startWithSlotZero(r, 1.0f, 0.5f, 0.8f));
        r.runTo(100);
        EXPECT_EQ(r.osc->sample, r.panel.Font()->GetSampleHeader(0));
        TestEngine::setPin(r.osc, row.pin, row.value); // at 128
        r.runTo(300);
        EXPECT_EQ(r.osc->sample, r.panel.Font()->GetSampleHeader(1));
        EXPECT_EQ(peaks(r.left, 128), (std::vector<ks::SampleTime>{132}));
    }
}

TEST(SoundFontOscillator, LoopMode3LoopsWhileTheGateIsHighThenPlaysToTheEnd)
{
    SoundFontBuilder b;
    b.addSample({"Loop", constantPoints(300, kLevel), 44100, 69, 0, 100, 200});
    OscillatorRig r(oneInstrumentFont(b, {{generator(54, 3), sampleId(0)}}));
    ASSERT_TRUE(startWithSlotZero(r, 1.0f, 0.5f, 0.8f));
    r.runTo(1000);
    EXPECT_TRUE(r.osc->IsPlaying()) << "looping";
    r.gateSource->Set(0.0f); // at 1024, somewhere inside the loop
    r.runTo(1400);
    EXPECT_FALSE(r.osc->IsPlaying());
    // Between 100 and 200 points of the loop, then the last 100 points.
    const auto last =
        std::find_if(r.left->samples.rbegin(), r.left->samples.rend(), [](float v) { return v != 0.0f; });
    const auto lastSample = ks::SampleTime(r.left->samples.rend() - last - 1);
    EXPECT_GE(lastSample, 1024 + 100);
    EXPECT_LE(lastSample, 1024 + 200);
    ASSERT_FALSE(r.left->states.empty());
    EXPECT_EQ(r.left->states.back().state, ST_STATIC) << "the outputs stopped";
}

TEST(SoundFontOscillator, AStereoPairPlaysLeftOnTheLeft)
{
    SoundFontBuilder b;
    b.addStereoPair({"L", constantPoints(500, 8000), 44100, 69},
                    {"R", constantPoints(500, -4000), 44100, 69});
    OscillatorRig r(oneInstrumentFont(b, {{sampleId(1)}}));
    ASSERT_TRUE(startWithSlotZero(r, 1.0f, 0.5f, 0.8f));
    r.runTo(100);
    EXPECT_NEAR(r.left->samples[50], steadyLevel(8000), 1e-5);
    EXPECT_NEAR(r.right->samples[50], steadyLevel(-4000), 1e-5);
}

TEST(SoundFontOscillator, ThePanelChangesTheSlotChoiceAndTheFont)
{
    OscillatorRig r(twoPresetFont());
    ASSERT_TRUE(startWithSlotZero(r, 1.0f, 0.5f, 0.8f));
    r.runTo(100);
    ASSERT_TRUE(r.osc->IsPlaying());

    // Slot 0 on preset 1: heard from the next start.
    r.panel.SetSlot(0, 0, 1);
    r.runTo(200);
    EXPECT_EQ(r.panel.Font()->GetChannelPreset(0), 1);
    r.gateSource->Set(0.9f); // at 256
    r.runTo(400);
    EXPECT_EQ(peaks(r.left, 256), (std::vector<ks::SampleTime>{260}));

    // Another font: the sample stops at once and nothing plays until the gate rises again.
    SoundFontBuilder other;
    other.addSample({"Other", constantPoints(4000, 3000), 44100, 69});
    ASSERT_EQ(r.panel.Load(oneInstrumentFont(other, {{sampleId(0)}})), "");
    r.panel.SetSlot(0, 0, 0);
    r.runTo(600);
    EXPECT_FALSE(r.osc->IsPlaying());
    EXPECT_EQ(r.osc->font, r.panel.Font());
    EXPECT_EQ(r.left->samples[590], 0.0f);
    r.gateSource->Set(1.0f); // at 640
    r.runTo(800);
    EXPECT_NEAR(r.left->samples[700], steadyLevel(3000), 1e-5);

    // No font at all: silence, and gate rises change nothing.
    r.panel.Unload();
    r.runTo(900);
    r.gateSource->Set(0.7f);
    r.runTo(1100);
    EXPECT_EQ(r.osc->font, nullptr);
    EXPECT_FALSE(r.osc->IsPlaying());
    EXPECT_EQ(r.left->samples[1090], 0.0f);
}

TEST(SoundFontOscillator, ARomSampleSetsTheStatusAndPlaysNothing)
{
    SoundFontBuilder b;
    b.addSample({"Ram", constantPoints(4000, kLevel), 44100, 69});
    b.addRomSample("Rom", 0, 100);
    OscillatorRig r(oneInstrumentFont(b, {{keyRange(0, 68), sampleId(0)}, {keyRange(69, 127), sampleId(1)}}));
    ASSERT_TRUE(startWithSlotZero(r, 1.0f, 0.5f, 0.8f));
    r.runTo(100);
    EXPECT_FALSE(r.osc->IsPlaying());
    EXPECT_EQ(r.osc->GetSampleStatus(), ug_soundfont_user::kStatusRomSample);
    r.pitchSource->Set(0.4f);
    r.gateSource->Set(0.5f);
    r.runTo(300);
    EXPECT_TRUE(r.osc->IsPlaying());
    EXPECT_EQ(r.osc->GetSampleStatus(), ug_soundfont_user::kStatusPlayable);
}
