// "Phase Dist Osc" in a running engine: each wave's breakpoints, the plain cosine at depth 0, the
// cycle-by-cycle alternation of its two waves, the depth's limits, the resonant waves, the silence
// above the band limit and a change of "Wave1" while it plays.

#include "SoundTestKit.h"
#include "modules/audio/ug_oscillator_pd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace ks::test
{
namespace
{
using Osc = ug_oscillator_pd;
using Breakpoint = Osc::Breakpoint;

// At 40 kHz these "1 Volt/kHz" pitches give exact powers of two as increments.
constexpr float kPdRate = 40000.0f;
// A level of 1.0 stands for 10 V, so 0.0625 is 0.625 V or 625 Hz. The 32-bit phase then advances
// by exactly 2^26 per sample and each cycle starts on a whole sample, which lets the tests cut a
// recording into cycles of 64.
constexpr float kPitch64 = 0.0625f;     // 625 Hz: 64 samples per cycle
constexpr float kPitch512 = 0.0078125f; // 78.125 Hz: 512 samples per cycle

// The pointers belonging to one oscillator, kept together so that several can run side by side in
// one engine and be compared.
struct PdRig
{
    Osc* osc;
    SignalSource* pitch;
    Recorder* out;
};

// Called before start() in these tests. "Freq Scale" 1 selects the scale on which the two pitch
// constants above hold; on another scale the cycle lengths of 64 and 512 would be wrong.
PdRig addOsc(SoundEngine& e, int wave1, int wave2, float depth, float pitch = kPitch64)
{
    auto* osc = e.add<Osc>();
    SignalSource* p = e.feed(osc, Osc::PN_PITCH, pitch);
    e.feed(osc, Osc::PN_DEPTH, depth);
    TestEngine::setPin(osc, Osc::PN_WAVE1, wave1);
    TestEngine::setPin(osc, Osc::PN_WAVE2, wave2);
    TestEngine::setPin(osc, Osc::PN_FREQ_SCALE, 1);
    return {osc, p, e.record(osc, Osc::PN_OUT)};
}

// The wave before the DC tracker, recovered from the output: out = N - v, then v += t (N - v).
std::vector<float> undoTracker(const std::vector<float>& out, float t)
{
    // The tracker's state v is rebuilt from 0, so the recording must begin at the oscillator's
    // first sample; a slice from the middle would start with the wrong v. With t = 0.001 and a
    // first output of 0.5, n[0] is 0.5 and v becomes 0.0005, which is added back to the next
    // sample.
    std::vector<float> n(out.size());
    float v = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        n[i] = out[i] + v;
        // out[i] is already N - v, so the tracker's own step can be repeated without knowing N in
        // advance.
        v = v + t * out[i];
    }
    return n;
}

// Cuts out samples index * length up to, not including, (index + 1) * length. Nothing checks the
// range: cycle(n, 3) reads samples 192 to 255, so the engine must have run for at least 256.
std::vector<float> cycle(const std::vector<float>& x, size_t index, size_t length = 64)
{
    return {x.begin() + std::ptrdiff_t(index * length), x.begin() + std::ptrdiff_t((index + 1) * length)};
}

// Returns void because ASSERT macros need it. A failure leaves this helper only, and the calling
// test goes on with its next line.
void expectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    // Unequal lengths stop here, before b is read past its end.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], tolerance) << i;
}

// The peak magnitude over the half-open range [from, to), 0 if the range is empty. A result of
// exactly 0 therefore shows that every sample in a recorded silence is zero.
float largest(const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}
} // namespace

TEST(PhaseDistOsc, EachWaveHasItsBreakpoints)
{
    // These three lists serve several rows: the saw is also what values outside the list must
    // give, and the square and reso2 lists are joined for the two-wave row.
    const std::vector<Breakpoint> saw = {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}};
    const std::vector<Breakpoint> square = {{0, 0, 0},           {0, 0, 0.25f},  {0.5f, 0.5f, -0.25f},
                                            {0.5f, 0.5f, 0.25f}, {1, 1, -0.25f}, {1, 1, 0}};
    const std::vector<Breakpoint> reso2 = {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}};
    struct Case
    {
        const char* name;
        int wave1;
        int wave2;
        std::vector<Breakpoint> records;
        int secondSlot; // first record of "Wave2", 0 when it plays none
        bool resonant1;
        bool resonant2;
    } cases[] = {
        {"saw", Osc::WAVE_SAW, Osc::WAVE_NONE, saw, 0, false, false},
        {"square", Osc::WAVE_SQUARE, Osc::WAVE_NONE, square, 0, false, false},
        {"pulse",
         Osc::WAVE_PULSE,
         Osc::WAVE_NONE,
         {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}},
         0,
         false,
         false},
        {"double sine",
         Osc::WAVE_DBL_SINE,
         Osc::WAVE_NONE,
         {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}},
         0,
         false,
         false},
        {"saw-pulse",
         Osc::WAVE_SAW_PULSE,
         Osc::WAVE_NONE,
         {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}},
         0,
         false,
         false},
        {"reso1", Osc::WAVE_RESO1, Osc::WAVE_NONE, {{0, 0, 1}, {1, 1, 0}}, 0, true, false},
        {"reso2", Osc::WAVE_RESO2, Osc::WAVE_NONE, reso2, 0, true, false},
        {"reso3", Osc::WAVE_RESO3, Osc::WAVE_NONE, {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}}, 0, true, false},
        {"two waves follow each other",
         Osc::WAVE_SQUARE,
         Osc::WAVE_RESO2,
         {square[0], square[1], square[2], square[3], square[4], square[5], reso2[0], reso2[1], reso2[2]},
         6,
         false,
         true},
        // Values outside the lists: "Wave1" plays the saw, "Wave2" none.
        {"wave1 outside the list", 9, Osc::WAVE_NONE, saw, 0, false, false},
        {"wave1 of -1", -1, Osc::WAVE_NONE, saw, 0, false, false},
        {"wave2 outside the list", Osc::WAVE_SAW, 12, saw, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new engine for each row, so no records are left over from the wave before.
        SoundEngine e(128, kPdRate);
        PdRig rig = addOsc(e, c.wave1, c.wave2, 0.5f);
        ASSERT_TRUE(e.start());
        e.run(128);
        const auto& records = rig.osc->Breakpoints();
        // Only the records the row lists are compared; whatever the array holds behind them is
        // left open.
        for (size_t i = 0; i < c.records.size(); ++i)
            EXPECT_EQ(records[i], c.records[i]) << i;
        EXPECT_EQ(rig.osc->SlotStart(0), 0);
        // The second wave's records follow directly on the first's: the square fills 0 to 5, so
        // reso2 starts at 6.
        EXPECT_EQ(rig.osc->SlotStart(1), c.secondSlot);
        // The slot after the two waves stays 0 even when both play.
        EXPECT_EQ(rig.osc->SlotStart(2), 0);
        EXPECT_EQ(rig.osc->SlotResonant(0), c.resonant1);
        EXPECT_EQ(rig.osc->SlotResonant(1), c.resonant2);
    }
}

TEST(PhaseDistOsc, SawAtZeroDepthIsTheCosineLessTheTracker)
{
    SoundEngine e(128, kPdRate);
    // 0.013 is 130 Hz, about 307.7 samples per cycle, so the phase lands on different table
    // positions in each cycle, including ones between table entries.
    PdRig rig =
        addOsc(e, Osc::WAVE_SAW, Osc::WAVE_NONE, 0.0f, 0.013f); // an increment that is no power of two
    ASSERT_TRUE(e.start());
    e.run(4096);
    const float* cosine = ks::oscillatorBank(ks::BankId::Cosine).front().GetBlock();
    const float t = rig.osc->TrackerCoefficient();
    // The usual one-pole form 2 sin(2 pi f / rate) with f = 3.5 Hz, about 0.0011 at 40 kHz.
    EXPECT_NEAR(t, 2.0 * std::sin(2.0 * std::numbers::pi * 3.5 / kPdRate), 1e-7);

    const uint32_t increment = ks::pitchToIncrementKhz(kPdRate, 0.013f);
    // The product wraps modulo 2^32 just as a 32-bit phase does, so the 13 or so full cycles drop
    // out and only the position within the cycle is compared.
    EXPECT_EQ(rig.osc->Phase(), uint32_t(increment * 4096u));
    uint32_t phase = 0;
    float v = 0.0f;
    for (size_t i = 0; i < rig.out->samples.size(); ++i)
    {
        // At depth 0 the bent phase is the phase itself, to the 23 bits the fraction keeps.
        const float n = ks::readWavetable(cosine, phase & ~0x1FFu);
        ASSERT_NEAR(rig.out->samples[i], n - v, 1e-6f) << i;
        // The tracker is driven by the expected wave, not by the recorded output, so a drift in
        // the oscillator adds up and shows instead of being followed.
        v = v + t * (n - v);
        phase += increment;
    }
}

TEST(PhaseDistOsc, WavesAlternateCycleByCycle)
{
    SoundEngine e(128, kPdRate);
    PdRig both = addOsc(e, Osc::WAVE_SAW, Osc::WAVE_SQUARE, 0.5f);
    PdRig saw = addOsc(e, Osc::WAVE_SAW, Osc::WAVE_NONE, 0.5f);
    PdRig square = addOsc(e, Osc::WAVE_SQUARE, Osc::WAVE_NONE, 0.5f);
    ASSERT_TRUE(e.start());
    e.run(256);
    // One coefficient serves all three oscillators, since they run at the same sample rate.
    const float t = both.osc->TrackerCoefficient();
    // The tracker carries its state from cycle to cycle and follows a different history in each
    // oscillator. Only with it removed are the cycles of "both" comparable with those of the
    // single waves.
    const std::vector<float> n = undoTracker(both.out->samples, t);
    const std::vector<float> sawCycle = cycle(undoTracker(saw.out->samples, t), 0);
    const std::vector<float> squareWave = undoTracker(square.out->samples, t);
    const std::vector<float> squareCycle = cycle(squareWave, 0);
    // Without this check the alternation below would also pass if both waves came out the same.
    ASSERT_GT(std::fabs(sawCycle[10] - squareCycle[10]), 0.1f) << "the two waves differ";

    expectNear(cycle(n, 0), sawCycle, 1e-6f);
    expectNear(cycle(n, 1), squareCycle, 1e-6f);
    expectNear(cycle(n, 2), sawCycle, 1e-6f);
    expectNear(cycle(n, 3), squareCycle, 1e-6f);
    // "None" plays "Wave1" every cycle.
    for (size_t k = 1; k < 4; ++k)
        expectNear(cycle(squareWave, k), squareCycle, 1e-6f);
}

TEST(PhaseDistOsc, DepthIsHeldBetween0And9_7Volts)
{
    struct Case
    {
        const char* name;
        float depth;
        float same; // the depth it plays like
    } cases[] = {
        {"above 9.7 V", 1.5f, 0.97f},
        {"just above 9.7 V", 0.98f, 0.97f},
        {"below 0 V", -0.3f, 0.0f},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One plain and one resonant wave, as the depth limit has to hold for both kinds.
        for (int wave : {int(Osc::WAVE_SQUARE), int(Osc::WAVE_RESO1)})
        {
            SoundEngine e(128, kPdRate);
            PdRig a = addOsc(e, wave, Osc::WAVE_NONE, c.depth);
            PdRig b = addOsc(e, wave, Osc::WAVE_NONE, c.same);
            ASSERT_TRUE(e.start());
            e.run(512);
            // Exact equality is intended: both oscillators must work with the same limited depth.
            // A NaN in the output would fail as well, because it does not equal itself.
            EXPECT_EQ(a.out->samples, b.out->samples) << wave;
        }
    }
}

// Recovers the cosine M from under the falling window and compares its frequency: depth 0.97 gives
// 10 * 0.97 + 1 = 10.7 cycles in one period.
TEST(PhaseDistOsc, Reso1RunsTenTimesTheDepthPlusOneCosineCyclesPerPeriod)
{
    struct Case
    {
        float depth;
        double cycles;
    } cases[] = {{0.0f, 1.0}, {0.5f, 6.0}, {0.97f, 10.7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        SoundEngine e(128, kPdRate);
        PdRig rig = addOsc(e, Osc::WAVE_RESO1, Osc::WAVE_NONE, c.depth, kPitch512);
        ASSERT_TRUE(e.start());
        e.run(512);
        const std::vector<float> n = undoTracker(rig.out->samples, rig.osc->TrackerCoefficient());
        // N = 0.5 - 0.5 A + A M under the window A = 1 - F falling over the period.
        for (size_t k = 0; k < 460; ++k)
        {
            const double f = double(k) / 512.0;
            const double window = 1.0 - f;
            // The formula above solved for M. At depth 0.5 and k = 128, the window is 0.75 and the
            // cosine has turned 1.5 times, so M = -0.5 and N = 0.5 - 0.375 - 0.375 = -0.25; here
            // (-0.25 - 0.5 + 0.375) / 0.75 gives -0.5 again.
            const double m = (n[k] - 0.5 + 0.5 * window) / window;
            ASSERT_NEAR(m, 0.5 * std::cos(2.0 * std::numbers::pi * c.cycles * f), 2e-4) << k;
        }
    }
}

TEST(PhaseDistOsc, SilentAboveTheBandLimitThenGoesOnFromTheStoredPhase)
{
    // The limit is a fundamental of 0.445449 x the sample rate: 17,818 Hz at 40 kHz.
    struct Case
    {
        float pitch;
        bool silent;
    } limits[] = {{1.7810f, false}, {1.7826f, true}, {2.0f, true}};
    // The first two pitches, 17,810 Hz and 17,826 Hz, lie closely on either side of the limit.
    for (const Case& c : limits)
    {
        SCOPED_TRACE(c.pitch);
        SoundEngine e(128, kPdRate);
        PdRig rig = addOsc(e, Osc::WAVE_SAW, Osc::WAVE_NONE, 0.0f, c.pitch);
        ASSERT_TRUE(e.start());
        e.run(256);
        EXPECT_EQ(largest(rig.out->samples, 0, 256) == 0.0f, c.silent);
    }

    SoundEngine e(128, kPdRate);
    // The reference plays on without a break, so it shows what the other oscillator would have
    // played had its pitch stayed put.
    PdRig reference = addOsc(e, Osc::WAVE_SQUARE, Osc::WAVE_NONE, 0.5f, 0.013f);
    PdRig rig = addOsc(e, Osc::WAVE_SQUARE, Osc::WAVE_NONE, 0.5f, 0.013f);
    ASSERT_TRUE(e.start());
    e.run(640);
    // The pitch changes between two runs, on a block boundary, so the silence covers exactly
    // samples 640 to 895.
    rig.pitch->Set(2.0f);
    e.run(256);
    rig.pitch->Set(0.013f);
    e.run(640);
    const std::vector<float>& out = rig.out->samples;
    const std::vector<float>& ref = reference.out->samples;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 640, ref.begin()));
    EXPECT_EQ(largest(out, 640, 896), 0.0f);
    // The 640 samples after the silence equal the reference's from 640 on, 256 samples late. Had
    // the phase or the tracker moved on during the silence, they would differ.
    EXPECT_TRUE(std::equal(out.begin() + 896, out.end(), ref.begin() + 640)) << "phase and tracker wait";
}

TEST(PhaseDistOsc, StreamingPitchAboveTheBandLimitSilencesFromTheNextPiece)
{
    SoundEngine e(128, kPdRate);
    auto* osc = e.add<Osc>();
    // The pitch is a function of time here and so streams, unlike the level that addOsc feeds,
    // which is why the oscillator is set up by hand.
    e.feed(osc, Osc::PN_PITCH, [](SampleTime t) { return t >= 640 && t < 896 ? 2.0f : 0.013f; });
    e.feed(osc, Osc::PN_DEPTH, 0.5f);
    TestEngine::setPin(osc, Osc::PN_FREQ_SCALE, 1);
    Recorder* out = e.record(osc, Osc::PN_OUT);
    ASSERT_TRUE(e.start());
    e.run(1536);
    // The piece where the pitch crosses is played through; the silent piece that sees it fall is
    // still silent.
    EXPECT_GT(largest(out->samples, 0, 640), 0.1f);
    // The pitch is high from 640 to 895, but the silence checked lies one block of 128 later, from
    // 768 to 1023.
    EXPECT_EQ(largest(out->samples, 768, 1024), 0.0f);
    EXPECT_GT(largest(out->samples, 1024, 1536), 0.1f);
}

TEST(PhaseDistOsc, ANewWave1RestartsWithWave1)
{
    // Blocks of 32 let the run stop at sample 96, halfway through the second cycle of 64.
    SoundEngine e(32, kPdRate);
    PdRig rig = addOsc(e, Osc::WAVE_SAW, Osc::WAVE_SQUARE, 0.5f);
    PdRig square = addOsc(e, Osc::WAVE_SQUARE, Osc::WAVE_NONE, 0.5f);
    PdRig pulse = addOsc(e, Osc::WAVE_PULSE, Osc::WAVE_NONE, 0.5f);
    ASSERT_TRUE(e.start());
    e.run(96); // into the second cycle, which plays "Wave2"
    TestEngine::setPin(rig.osc, Osc::PN_WAVE1, Osc::WAVE_PULSE);
    // Brings the recording to 256 samples, four whole cycles.
    e.run(160);
    const float t = rig.osc->TrackerCoefficient();
    const std::vector<float> n = undoTracker(rig.out->samples, t);
    const std::vector<float> squareCycle = cycle(undoTracker(square.out->samples, t), 0);
    const std::vector<float> pulseCycle = cycle(undoTracker(pulse.out->samples, t), 0);

    const std::vector<float> second = cycle(n, 1);
    // The change takes effect within the cycle without resetting the phase: samples 0 to 31 are
    // still the square, and from 32 on the pulse continues at its own sample 32.
    expectNear({second.begin(), second.begin() + 32}, {squareCycle.begin(), squareCycle.begin() + 32}, 1e-6f);
    expectNear({second.begin() + 32, second.end()}, {pulseCycle.begin() + 32, pulseCycle.end()}, 1e-6f);
    // The interrupted cycle counts as a "Wave1" cycle, so "Wave2" comes next. Had the alternation
    // simply gone on, this cycle would be the pulse.
    expectNear(cycle(n, 2), squareCycle, 1e-6f);
    expectNear(cycle(n, 3), pulseCycle, 1e-6f);
}
} // namespace ks::test
