// "Oscillator" in a running engine: pitch, spectra within the band limits, the silent table,
// waveform relations, sync restarts and the shared noise generator.

#include "SoundTestKit.h"
#include "modules/audio/ug_oscillator2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ks::test
{
namespace
{
// Signal values are a tenth of the voltage: 0.5 is 5 V, which plays 440 Hz on frequency scale 0.
struct OscSettings
{
    float pitch = 0.5f;
    int waveform = ug_oscillator2::WS_SINE;
    int freqScale = 0;
    float pulseWidth = 0.5f;
    float phaseMod = 0.0f;
    float depth = 0.5f;
    bool smooth = true;
    bool syncCrossfade = true;
    SignalSource::Function sync; // static 0 V when empty
    SignalSource::Function pitchSignal; // a streaming pitch in place of `pitch` when set
};

/// An oscillator with every input fed, and a recorder on its output.
struct OscRig
{
    ug_oscillator2* osc;
    Recorder* out;
    SignalSource* pitch;
};

OscRig addOscillator(SoundEngine& e, const OscSettings& s)
{
    auto* osc = e.add<ug_oscillator2>();
    // Whether the pitch arrives as a constant or as a function decides which way the oscillator
    // reads its table, so the two are fed through different overloads.
    SignalSource* pitch = s.pitchSignal ? e.feed(osc, ug_oscillator2::PN_PITCH, s.pitchSignal)
                                        : e.feed(osc, ug_oscillator2::PN_PITCH, s.pitch);
    e.feed(osc, ug_oscillator2::PN_PULSE_WIDTH, s.pulseWidth);
    if (s.sync)
        e.feed(osc, ug_oscillator2::PN_SYNC, s.sync);
    else
        e.feed(osc, ug_oscillator2::PN_SYNC, 0.0f);
    e.feed(osc, ug_oscillator2::PN_PHASE_MOD, s.phaseMod);
    e.feed(osc, ug_oscillator2::PN_PM_DEPTH, s.depth);
    SoundEngine::setPin(osc, ug_oscillator2::PN_WAVEFORM, s.waveform);
    SoundEngine::setPin(osc, ug_oscillator2::PN_FREQ_SCALE, s.freqScale);
    SoundEngine::setPin(osc, ug_oscillator2::PN_SMOOTH, s.smooth);
    SoundEngine::setPin(osc, ug_oscillator2::PN_SYNC_XFADE, s.syncCrossfade);
    return {osc, e.record(osc, ug_oscillator2::PN_OUT), pitch};
}

// Runs one oscillator in an engine of its own. The samples are returned as a copy because the
// recorder does not outlast this call. The start is checked with EXPECT, since ASSERT cannot be
// used in a function that returns a value.
std::vector<float> render(const OscSettings& s, int samples)
{
    SoundEngine e;
    OscRig rig = addOscillator(e, s);
    EXPECT_TRUE(e.start());
    e.run(samples);
    return rig.out->samples;
}

TEST(Oscillator, PlaysThePitchOfItsVoltage)
{
    struct Case
    {
        const char* name;
        float pitch;
        int freqScale;
        double hz;
    } cases[] = {
        {"5 V is 440 Hz", 0.5f, 0, 440.0},
        {"6 V is 880 Hz", 0.6f, 0, 880.0},
        {"1 V at 1 V/kHz is 1 kHz", 0.1f, 1, 1000.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OscSettings s;
        s.pitch = c.pitch;
        s.freqScale = c.freqScale;
        const std::vector<float> out = render(s, 8192);
        // 0.1 s from sample 1024: whole cycles of each test frequency.
        EXPECT_NEAR(amplitudeAt(out, 1024, 4410, c.hz, kRate), 0.5, 0.002);
        // Half as high again also makes whole cycles in 0.1 s, 66 of them for 440 Hz, so the tone
        // itself does not leak into this reading.
        EXPECT_LT(amplitudeAt(out, 1024, 4410, c.hz * 1.5, kRate), 0.001);
    }
}

TEST(Oscillator, SpectraStayBelowTheBandLimit)
{
    struct Case
    {
        const char* name;
        int waveform;
        bool smooth;
        float pitch;
    } cases[] = {
        {"saw 440 Hz", ug_oscillator2::WS_SAW, false, 0.5f},
        {"smoothed saw 440 Hz", ug_oscillator2::WS_SAW, true, 0.5f},
        {"triangle 440 Hz", ug_oscillator2::WS_TRIANGLE, false, 0.5f},
        {"saw 1760 Hz", ug_oscillator2::WS_SAW, false, 0.7f},
        {"pulse 440 Hz", ug_oscillator2::WS_PULSE, false, 0.5f},
    };
    // About 19644 Hz at a rate of 44100. Harmonics below it are wanted; one at or above it counts
    // as an error.
    const double bandLimit = 0.445449 * kRate;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OscSettings s;
        s.waveform = c.waveform;
        s.smooth = c.smooth;
        s.pitch = c.pitch;
        const std::vector<float> out = render(s, 8192);
        // Rounding removes the float error of the product before it reaches the exponent: 0.7
        // gives exactly 7, two octaves above 440 Hz, so 1760 Hz.
        const double f0 = 440.0 * std::pow(2.0, std::round(c.pitch * 10.0f) - 5.0);
        // 4410 samples hold whole cycles of f0, so each harmonic falls on a bin of 10 Hz.
        double strongest = 0.0;
        for (int k = 1; k * f0 < bandLimit; ++k)
            strongest = std::max(strongest, amplitudeAt(out, 1024, 4410, k * f0, kRate));
        // Without this a silent output would pass, because the limit below is relative to the
        // strongest harmonic.
        EXPECT_GT(strongest, 0.1);
        double worst = 0.0;
        double worstHz = 0.0;
        // Scans the 10 Hz bins up to half the sample rate. A harmonic folded back at the sample
        // rate shows up between the true ones: 44100 is 100 Hz above a multiple of both 440 and
        // 1760, so aliases cannot hide under a harmonic.
        for (double hz = 10.0; hz < kRate / 2; hz += 10.0)
        {
            const double k = hz / f0;
            // The quotient of a true harmonic may miss a whole number by a rounding error, so it
            // is compared with a small tolerance.
            const bool harmonic = std::fabs(k - std::round(k)) < 1e-9;
            if (harmonic && hz < bandLimit) continue;
            const double a = amplitudeAt(out, 1024, 4410, hz, kRate);
            if (a > worst) worst = a, worstHz = hz;
        }
        // A thousandth of the strongest harmonic is 60 dB below it.
        EXPECT_LT(worst, strongest * 1e-3) << "at " << worstHz << " Hz";
    }
}

TEST(Oscillator, APitchAboveTheLastBandFadesToSilence)
{
    OscSettings s;
    s.waveform = ug_oscillator2::WS_SAW;
    s.pitch = 1.4f; // 14 V: far above the fundamental's band limit
    const std::vector<float> out = render(s, 512);
    // The first 20 samples belong to the fade into the silent table; from there on the output must
    // be exactly 0.
    for (size_t i = 20; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(Oscillator, RampIsTheNegatedSaw)
{
    // Both oscillators run in one engine with equal settings apart from the waveform. Negating a
    // float loses nothing, so the samples are compared exactly.
    SoundEngine e;
    OscSettings saw;
    saw.waveform = ug_oscillator2::WS_SAW;
    saw.pitch = 0.43f;
    OscSettings ramp = saw;
    ramp.waveform = ug_oscillator2::WS_RAMP;
    OscRig a = addOscillator(e, saw);
    OscRig b = addOscillator(e, ramp);
    ASSERT_TRUE(e.start());
    e.run(1024);
    ASSERT_EQ(a.out->samples.size(), b.out->samples.size());
    for (size_t i = 0; i < a.out->samples.size(); ++i)
        ASSERT_EQ(a.out->samples[i], -b.out->samples[i]) << i;
}

TEST(Oscillator, ASteadyPitchGivesTheSamplesOfAStreamingOne)
{
    // A steady pitch reads the table four samples per step, a streaming one sample by sample: the
    // same voltage gives the same samples. Blocks of 30 leave a remainder in every block.
    struct Case
    {
        const char* name;
        int waveform;
        float pitch;
    } cases[] = {{"sine", ug_oscillator2::WS_SINE, 0.43f},
                 {"saw", ug_oscillator2::WS_SAW, 0.61f},
                 {"ramp", ug_oscillator2::WS_RAMP, 0.3f},
                 {"triangle", ug_oscillator2::WS_TRIANGLE, 0.77f},
                 {"pulse", ug_oscillator2::WS_PULSE, 0.52f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 30 samples are seven steps of four and two single samples, so the switch between the two
        // ways of reading is crossed in all 100 blocks.
        SoundEngine e(30);
        OscSettings s;
        s.waveform = c.waveform;
        s.pitch = c.pitch;
        s.pulseWidth = 0.3f;
        OscRig steady = addOscillator(e, s);
        // The function returns the same voltage at all times; being a function is what makes the
        // pitch a streaming one.
        s.pitchSignal = [pitch = c.pitch](SampleTime) { return pitch; };
        OscRig streaming = addOscillator(e, s);
        ASSERT_TRUE(e.start());
        e.run(3000);
        ASSERT_EQ(steady.out->samples.size(), 3000u);
        EXPECT_EQ(steady.out->samples, streaming.out->samples);
    }
}

TEST(Oscillator, PulseWidthSetsTheHighTime)
{
    // The high part of the cycle is (1 - width) / 2, kept between 0.005 and 0.995. A width of 0.5
    // gives 0.25, while 1 would give 0 and is raised to 0.005.
    struct Case
    {
        const char* name;
        float width;
        double highFraction;
    } cases[] = {
        {"0 V is square", 0.0f, 0.5},
        {"5 V is high a quarter of the cycle", 0.5f, 0.25},
        {"10 V is limited to 0.5 %", 1.0f, 0.005},
        {"-10 V is limited to 99.5 %", -1.0f, 0.995},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OscSettings s;
        s.waveform = ug_oscillator2::WS_PULSE;
        // A cycle is about 802 samples, so even the narrowest pulse, 0.5 %, is about four samples
        // wide and can be counted.
        s.pitch = 0.2f; // 55 Hz: many samples per cycle
        s.pulseWidth = c.width;
        const std::vector<float> out = render(s, 44100);
        double sum = 0.0;
        int high = 0;
        // The 40004 samples left are about 49.9 cycles, so the unfinished last one hardly shifts
        // the averages.
        const size_t from = 4096;
        for (size_t i = from; i < out.size(); ++i)
        {
            sum += out[i];
            // Comparing with 0 separates the two levels because the pulse has zero mean: its high
            // part lies above 0 and its low part below.
            high += out[i] > 0.0f ? 1 : 0;
        }
        const double n = double(out.size() - from);
        EXPECT_NEAR(sum / n, 0.0, 0.005) << "zero mean";
        EXPECT_NEAR(high / n, c.highFraction, 0.01);
    }
}

TEST(Oscillator, ARisingSyncCrossingRestartsTheCycleInsideTheSample)
{
    // The sync input crosses 0 halfway between samples 299 and 300.
    auto sync = [](SampleTime t) { return t < 299 ? -1.0f : (t == 299 ? -0.5f : 0.5f); };
    // The phase after a restart must not depend on the crossfade, so it is checked in both modes;
    // the exact samples after the crossing are checked without the fade.
    for (bool crossfade : {false, true})
    {
        SCOPED_TRACE(crossfade ? "with crossfade" : "without crossfade");
        SoundEngine e(128);
        OscSettings s;
        s.waveform = ug_oscillator2::WS_SAW;
        s.pitch = 0.55f;
        s.sync = sync;
        s.syncCrossfade = crossfade;
        OscRig a = addOscillator(e, s);
        // A second oscillator with the same settings must restart at the same place and give the
        // same samples.
        OscRig b = addOscillator(e, s);
        ASSERT_TRUE(e.start());
        e.run(384);
        const uint32_t inc = a.osc->PitchToIncrement(0.55f);
        // The crossing lies half a sample before sample 300, so by then the new cycle has already
        // advanced by half an increment.
        const uint32_t start = uint32_t(double(inc) * 0.5);
        // Samples 300 to 383 are 84 steps. The 32-bit phase wraps once a cycle, and the unsigned
        // arithmetic here wraps in the same way.
        EXPECT_EQ(a.osc->Phase(), start + inc * 84u);
        EXPECT_EQ(b.osc->Phase(), a.osc->Phase());
        EXPECT_EQ(a.out->samples, b.out->samples);
        if (!crossfade)
        {
            // Right after the crossing the saw starts its cycle at the sub-sample phase.
            const float* table = a.osc->CurrentTable()->GetBlock();
            EXPECT_EQ(a.out->samples[300], ks::readWavetable(table, start));
            EXPECT_EQ(a.out->samples[301], ks::readWavetable(table, start + inc));
        }
    }
}

TEST(Oscillator, TheSyncCrossfadeMixesTheOldWaveOutOverFourSamples)
{
    auto sync = [](SampleTime t) { return t < 299 ? -1.0f : (t == 299 ? -0.5f : 0.5f); };
    SoundEngine e(128);
    OscSettings s;
    s.waveform = ug_oscillator2::WS_SAW;
    s.pitch = 0.55f;
    // Added before the sync function is set, so this one is never restarted and supplies the wave
    // that the synced one would have gone on playing.
    OscRig free = addOscillator(e, s);
    s.sync = sync;
    OscRig synced = addOscillator(e, s);
    ASSERT_TRUE(e.start());
    e.run(384);
    const uint32_t inc = synced.osc->PitchToIncrement(0.55f);
    const uint32_t start = uint32_t(double(inc) * 0.5);
    const float* table = synced.osc->CurrentTable()->GetBlock();
    // Up to the crossing the two must agree exactly; otherwise the free oscillator could not stand
    // for the old wave in the fade.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(synced.out->samples[size_t(i)], free.out->samples[size_t(i)]) << i;
    float x = 1.0f;
    for (uint32_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        // Subtracted step by step because the comparison is exact and 1 - 0.2 * k could round
        // differently. The old wave gets 0.8, 0.6, 0.4 and 0.2, the new one the rest.
        x -= 0.2f;
        const float fresh = ks::readWavetable(table, start + k * inc);
        const float old = free.out->samples[300 + k];
        EXPECT_EQ(synced.out->samples[300 + k], (1.0f - x) * fresh + x * old);
    }
    // The fifth sample after the crossing holds nothing of the old wave.
    EXPECT_EQ(synced.out->samples[304], ks::readWavetable(table, start + 4 * inc));
}

TEST(Oscillator, PhaseModulationOfHalfACycleInvertsTheSine)
{
    SoundEngine e(64);
    OscSettings plain;
    OscSettings shifted;
    // The shift in cycles is modulation times depth: 0.5 * 1.0 is half a cycle, where a sine has
    // the opposite sign. The table is read at other places than in the plain oscillator, so a
    // small tolerance is allowed.
    shifted.phaseMod = 0.5f; // 5 V at a depth of 10 V
    shifted.depth = 1.0f;
    OscRig a = addOscillator(e, plain);
    OscRig b = addOscillator(e, shifted);
    ASSERT_TRUE(e.start());
    e.run(512);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(b.out->samples[i], -a.out->samples[i], 1e-6f) << i;
}

TEST(Oscillator, AStaticSyncStepRestartsAtPhaseZeroMinusTheModulation)
{
    SoundEngine e(64);
    OscSettings s;
    s.waveform = ug_oscillator2::WS_SINE;
    s.phaseMod = 0.1f;
    s.depth = 0.5f;
    OscRig rig = addOscillator(e, s);
    // The rig keeps no pointer to its sync source, so one that can be changed between runs is
    // connected here.
    SignalSource* sync = e.add<SignalSource>(-0.1f);
    e.connect(sync, 0, rig.osc, ug_oscillator2::PN_SYNC);
    ASSERT_TRUE(e.start());
    e.run(640);
    // The step takes effect at the start of a block, so unlike a crossing inside a streaming
    // signal it adds no fraction of a sample to the phase.
    sync->Set(0.1f);
    e.run(64);
    const uint32_t inc = rig.osc->PitchToIncrement(0.5f);
    // A full cycle is 2^32, so 0.1 * 0.5 is a twentieth of it, about 214.7 million. Its negative
    // wraps to 0.95 of a cycle, from where the 64 samples are counted.
    const int64_t offset = int64_t(0.1f * 0.5f * 4294967296.0f);
    EXPECT_EQ(rig.osc->Phase(), uint32_t(-offset) + inc * 64u);
}

TEST(Oscillator, WhiteNoiseDrawsFromTheSharedGenerator)
{
    SoundEngine e(64);
    OscSettings s;
    s.waveform = ug_oscillator2::WS_WHITE_NOISE;
    OscRig rig = addOscillator(e, s);
    ASSERT_TRUE(e.start());
    // Taken after the start and just before the run, as a local copy that the loop below advances.
    // Another oscillator drawing noise in between would put the two out of step.
    uint32_t state = ug_oscillator2::NoiseState();
    e.run(256);
    ASSERT_EQ(rig.out->samples.size(), 256u);
    for (float v : rig.out->samples)
        ASSERT_EQ(v, ks::whiteNoise(state));
    // Equal end states show that the oscillator drew exactly one value per sample.
    EXPECT_EQ(ug_oscillator2::NoiseState(), state);
}

TEST(Oscillator, PinkNoiseStaysWithinItsRange)
{
    OscSettings s;
    s.waveform = ug_oscillator2::WS_PINK_NOISE;
    const std::vector<float> out = render(s, 44100);
    double sum = 0.0;
    for (float v : out)
    {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LT(std::fabs(v), 1.5f);
        sum += v;
    }
    // Over one second the mean has to stay near 0, which catches an offset that the limit on
    // single samples would let through.
    EXPECT_LT(std::fabs(sum / out.size()), 0.1);
}

TEST(Oscillator, AChangeOfTableCrossfadesOverTwentySamples)
{
    SoundEngine e(64);
    OscSettings s;
    s.waveform = ug_oscillator2::WS_SAW;
    s.pitch = 0.3f;
    OscRig rig = addOscillator(e, s);
    ASSERT_TRUE(e.start());
    // Lets the oscillator settle on the table for 110 Hz before the pitch jumps to 3520 Hz.
    e.run(640);
    const ks::OscWavetable* before = rig.osc->CurrentTable();
    rig.pitch->Set(0.8f);
    // Ten samples are half of the fade. The target changes at once, while the current table stays
    // in place until the fade is complete.
    e.master->Process(10);
    EXPECT_EQ(rig.osc->CurrentTable(), before) << "still fading";
    EXPECT_NE(rig.osc->TargetTable(), before);
    e.master->Process(10);
    EXPECT_EQ(rig.osc->CurrentTable(), rig.osc->TargetTable());
    // Fewer harmonics fit below the band limit at the higher pitch: 5 at 3520 Hz against 178 at
    // 110 Hz.
    EXPECT_LT(rig.osc->CurrentTable()->topHarmonic, before->topHarmonic);
}
} // namespace
} // namespace ks::test
