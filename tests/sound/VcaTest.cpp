// "VCA": the four response curves, the shared curve tables that serve a streaming volume, and the
// output states (silence and static results settle and sleep).

#include "SoundTestKit.h"
#include "modules/control/ug_vca.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace ks::test
{
namespace
{
TEST(Vca, CurvesGiveTheirGains)
{
    // The expected gains follow from simple laws. The old decibel curve is 10^((v - 1) * 5), 10 dB
    // per volt: 0.8 gives 10^-1. The decibel curve is 10^((v - 1) * 3.8888888 * 0.5): 0.8 gives
    // 10^-0.389, about 0.408. Above 10 V the gains go on rising past 1.
    struct Case
    {
        const char* name;
        float volume;
        float exponential, linear, decibel, decibelOld;
    } cases[] = {
        {"8 V", 0.8f, 0.525f, 0.8f, 0.408f, 0.1f},
        {"5 V", 0.5f, 0.182f, 0.5f, 0.107f, 0.00316f},
        {"10 V", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {"12 V", 1.2f, 1.865f, 1.2f, 2.448f, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Tolerances are relative, half a percent of the gain, because the expected values are
        // rounded to about three digits. The linear curve must return the volume itself.
        EXPECT_NEAR(ug_vca::CurveGain(ug_vca::CURVE_EXPONENTIAL, c.volume), c.exponential,
                    c.exponential * 5e-3);
        EXPECT_EQ(ug_vca::CurveGain(ug_vca::CURVE_LINEAR, c.volume), c.linear);
        EXPECT_NEAR(ug_vca::CurveGain(ug_vca::CURVE_DECIBEL, c.volume), c.decibel, c.decibel * 5e-3);
        EXPECT_NEAR(ug_vca::CurveGain(ug_vca::CURVE_DECIBEL_OLD, c.volume), c.decibelOld,
                    c.decibelOld * 5e-3);
    }
    for (int curve = 0; curve < 4; ++curve)
    {
        SCOPED_TRACE(curve);
        // Zero, negative and NaN volumes must all give exactly 0, since a NaN gain would spread
        // into the output.
        EXPECT_EQ(ug_vca::CurveGain(curve, 0.0f), 0.0f);
        EXPECT_EQ(ug_vca::CurveGain(curve, -0.5f), 0.0f);
        EXPECT_EQ(ug_vca::CurveGain(curve, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    }
    // Below 0.01 V every curve fades linearly into 0: the linear curve becomes v * v * 1000.
    EXPECT_FLOAT_EQ(ug_vca::CurveGain(ug_vca::CURVE_LINEAR, 0.0005f), 0.0005f * 0.0005f * 1000.0f);
    // The decibel curve fades by a quarter sine below 1 V: at 0.5 V by sin(pi/4).
    const float db = float(std::pow(10.0, (0.05 - 1.0) * 3.8888888 * 0.5));
    // Here db is 10^-1.847, about 0.0142, and the fade brings it down to about 0.01005.
    EXPECT_NEAR(ug_vca::DecibelCurve(0.05f), db * 0.70710678f, 1e-7f);
}

TEST(Vca, TablesHoldTheCurvesFromZeroToTenVolts)
{
    SoundEngine e;
    auto* v = e.add<ug_vca>();
    auto* other = e.add<ug_vca>();
    const ULookup* exp = v->CreateExponentialTable();
    const ULookup* db = v->CreateDecibelTable();
    const ULookup* old = v->CreateOldDecibelTable();
    // Entries 0 to 512 span 0 V to 10 V, so entry i stands for i / 512 of 10 V and entry 256 for 5
    // V; one more entry follows the end.
    ASSERT_EQ(exp->GetSize(), 514);
    EXPECT_EQ(other->CreateDecibelTable(), db) << "shared by the modules of one engine";
    EXPECT_EQ(e.host.tables.GetFloatTable(CString(u"db Curve"), -1), db) << "kept in the engine's table list";
    EXPECT_EQ(db->GetValue(0), 0.0f);
    EXPECT_EQ(old->GetValue(0), 0.0f);
    EXPECT_NEAR(exp->GetValue(0), 0.0f, 1e-6f);
    // The first entry compared, 16, lies at 0.3125 V, well above the linear fade below 0.01 V.
    for (int i = 16; i <= 512; i += 16)
    {
        SCOPED_TRACE(i);
        const float v = float(i) / 512.0f;
        EXPECT_NEAR(exp->GetValue(i), ug_vca::CurveGain(ug_vca::CURVE_EXPONENTIAL, v), 1e-6f);
        EXPECT_NEAR(db->GetValue(i), ug_vca::DecibelCurve(v), 1e-6f);
        // The old decibel curve spans five decades, so its tolerance is relative: at entry 16 the
        // gain is about 1.4e-5, of which a fixed 1e-6 would be 7 percent.
        EXPECT_NEAR(old->GetValue(i), ug_vca::CurveGain(ug_vca::CURVE_DECIBEL_OLD, v),
                    1e-5f * ug_vca::CurveGain(ug_vca::CURVE_DECIBEL_OLD, v));
    }
}

struct VcaRig
{
    ug_vca* vca;
    Recorder* out;
};

// Both inputs are functions and therefore stream; a test that needs a static input feeds the pins
// itself.
VcaRig addVca(SoundEngine& e, SignalSource::Function signal, SignalSource::Function volume, int curve)
{
    auto* v = e.add<ug_vca>();
    e.feed(v, ug_vca::PN_SIGNAL, std::move(signal));
    e.feed(v, ug_vca::PN_VOLUME, std::move(volume));
    SoundEngine::setPin(v, ug_vca::PN_CURVE, curve);
    return {v, e.record(v, ug_vca::PN_OUTPUT)};
}

TEST(Vca, AStreamingVolumeReadsTheCurveTables)
{
    // The ramp passes both ends of the tables, so it also covers negative volumes and those above
    // 10 V. Its steps of 10 mV are about half the distance between two table entries.
    auto ramp = [](SampleTime t) { return float(t % 1300) / 1000.0f - 0.05f; }; // -0.5 V to 12.5 V
    for (int curve = 0; curve < 4; ++curve)
    {
        SCOPED_TRACE(curve);
        SoundEngine e;
        VcaRig rig = addVca(
            e, [](SampleTime) { return 0.5f; }, ramp, curve);
        ASSERT_TRUE(e.start());
        e.run(1300);
        for (size_t t = 0; t < 1300; ++t)
        {
            const float gain = ug_vca::CurveGain(curve, ramp(SampleTime(t)));
            // The relative part leaves room for the straight lines between table entries, the
            // fixed part for gains near 0.
            ASSERT_NEAR(rig.out->samples[t], 0.5f * gain, 1e-4f + 2e-3f * gain) << t;
        }
    }
}

TEST(Vca, TheLinearCurveMultipliesWhereTheVolumeIsPositive)
{
    // Blocks of 30 leave a remainder after the four-sample steps.
    auto volume = [](SampleTime t)
    {
        if (t % 13 == 5) return std::numeric_limits<float>::quiet_NaN();
        // The volume runs through -0.51 to 0.85 and is exactly 0 at every ninth sample. With the
        // NaN at every thirteenth, a group of four mixes lanes that multiply with lanes that must
        // give 0.
        return float(int(t % 9) - 3) * 0.17f;
    };
    auto signal = [](SampleTime t) { return float(t % 7) * 0.1f - 0.2f; };
    SoundEngine e(30);
    VcaRig rig = addVca(e, signal, volume, ug_vca::CURVE_LINEAR);
    ASSERT_TRUE(e.start());
    e.run(300);
    for (size_t t = 0; t < 300; ++t)
    {
        const float v = volume(SampleTime(t));
        // A NaN volume fails the comparison and so counts as not positive.
        const float expected = v > 0.0f ? signal(SampleTime(t)) * v : 0.0f;
        // Comparing bits tells +0 from -0, which compare equal as floats. At sample 21 the signal
        // is -0.2 and the volume 0: a plain product would be -0, but the expected result is +0.
        ASSERT_EQ(std::bit_cast<uint32_t>(rig.out->samples[t]), std::bit_cast<uint32_t>(expected)) << t;
    }
}

TEST(Vca, AStaticVolumeAppliesItsGain)
{
    SoundEngine e(30);
    auto* v = e.add<ug_vca>();
    e.feed(v, ug_vca::PN_SIGNAL, [](SampleTime t) { return float(t % 7) * 0.1f; });
    e.feed(v, ug_vca::PN_VOLUME, 0.8f);
    SoundEngine::setPin(v, ug_vca::PN_CURVE, ug_vca::CURVE_EXPONENTIAL);
    VcaRig rig{v, e.record(v, ug_vca::PN_OUTPUT)};
    ASSERT_TRUE(e.start());
    // 257 samples are eight blocks of 30 and one of 17, so both block lengths leave a remainder
    // after groups of four.
    e.run(257);
    const float gain = ug_vca::CurveGain(ug_vca::CURVE_EXPONENTIAL, 0.8f);
    EXPECT_EQ(rig.vca->Gain(), gain);
    for (size_t t = 0; t < 257; ++t)
        ASSERT_EQ(rig.out->samples[t], gain * (float(t % 7) * 0.1f)) << t;
}

TEST(Vca, SilenceSettlesAndSleeps)
{
    struct Case
    {
        const char* name;
        float signal; // static when not NaN
        float volume; // static when not NaN
        int curve;
    } cases[] = {
        {"volume 0 V", NAN, 0.0f, ug_vca::CURVE_EXPONENTIAL},
        {"negative volume", NAN, -0.2f, ug_vca::CURVE_DECIBEL},
        {"static signal 0 V", 0.0f, NAN, ug_vca::CURVE_EXPONENTIAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundEngine e(64);
        auto* v = e.add<ug_vca>();
        // NaN marks the input that streams in this case; isnan is needed because NaN equals
        // nothing, itself included.
        if (std::isnan(c.signal))
            e.feed(v, ug_vca::PN_SIGNAL, [](SampleTime t) { return float(t % 5) * 0.1f; });
        else
            e.feed(v, ug_vca::PN_SIGNAL, c.signal);
        if (std::isnan(c.volume))
            e.feed(v, ug_vca::PN_VOLUME, [](SampleTime t) { return float(t % 11) * 0.1f; });
        else
            e.feed(v, ug_vca::PN_VOLUME, c.volume);
        SoundEngine::setPin(v, ug_vca::PN_CURVE, c.curve);
        Recorder* out = e.record(v, ug_vca::PN_OUTPUT);
        ASSERT_TRUE(e.start());
        e.run(640);
        ASSERT_FALSE(out->states.empty());
        EXPECT_EQ(out->states.back().state, ST_STATIC);
        EXPECT_EQ(out->samples.back(), 0.0f);
        // The module must sleep although its other input keeps streaming, because the static one
        // alone fixes the output at 0.
        EXPECT_FALSE(v->inRunList) << "asleep";
    }
}
} // namespace
} // namespace ks::test
