// The oscillator wavetables: how the harmonic series are split into tables, the band limits that
// choose a table for an increment, the table contents, the pitch-to-increment conversion and the
// noise generator.

#include "SoundTestKit.h"
#include "modules/audio/OscillatorWavetables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace ks
{
namespace
{
// Banks are stored richest table first; walking them backwards lists the harmonic counts in rising
// order.
std::vector<int32_t> topHarmonics(const WavetableBank& bank)
{
    std::vector<int32_t> out;
    for (auto it = bank.rbegin(); it != bank.rend(); ++it)
        out.push_back(it->topHarmonic);
    return out;
}

/// The process-wide banks under short names.
struct Banks
{
    // The members are references, so each Banks object looks at the same shared tables and copies
    // none of them.
    const WavetableBank& sine = oscillatorBank(BankId::Sine);
    const WavetableBank& smoothedSaw = oscillatorBank(BankId::SmoothedSaw);
    const WavetableBank& saw = oscillatorBank(BankId::Saw);
    const WavetableBank& triangle = oscillatorBank(BankId::Triangle);
    const WavetableBank& cosine = oscillatorBank(BankId::Cosine);
    const OscWavetable& silent = silentWavetable();
};

TEST(Wavetables, BanksSplitTheirHarmonicsHalfAnOctaveApart)
{
    const Banks banks;
    // Each number is the one before times the square root of 2, rounded up, until the cap of 256:
    // 5 gives 7.07 and so 8, while 210 would give 297 and stops at 256.
    const std::vector<int32_t> saw = {1, 2, 3, 5, 8, 12, 17, 25, 36, 51, 73, 104, 148, 210, 256};
    // The triangle has odd harmonics only, so the product is rounded up to the next odd number: 5
    // gives 7.07 and so 9, and the cap is 255.
    const std::vector<int32_t> triangle = {1, 3, 5, 9, 13, 19, 27, 39, 57, 81, 115, 163, 231, 255};
    EXPECT_EQ(topHarmonics(banks.saw), saw);
    EXPECT_EQ(topHarmonics(banks.smoothedSaw), saw);
    EXPECT_EQ(topHarmonics(banks.triangle), triangle);
    EXPECT_EQ(topHarmonics(banks.sine), std::vector<int32_t>{1});
    EXPECT_EQ(topHarmonics(banks.cosine), std::vector<int32_t>{1});
}

TEST(Wavetables, BandLimitsKeepTheTopHarmonicTwoSemitonesBelowHalfTheRate)
{
    const Banks banks;
    // 2^31 * 2^(-2/12) for the fundamental alone.
    EXPECT_EQ(banks.saw.back().highLimit, 1913190429u);
    EXPECT_EQ(banks.sine.front().highLimit, 1913190429u);
    struct Case
    {
        const char* name;
        const WavetableBank* bank;
    } cases[] = {{"saw", &banks.saw}, {"smoothed saw", &banks.smoothedSaw}, {"triangle", &banks.triangle}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const WavetableBank& bank = *c.bank;
        EXPECT_EQ(bank.front().lowLimit, 0u);
        EXPECT_EQ(bank.front().stepDownLimit, 0u);
        for (size_t i = 0; i < bank.size(); ++i)
        {
            // An increment is the fraction of a cycle per sample times 2^32, so harmonic h reaches
            // half the sample rate at 2^31 / h. Dividing by 2^(2/12) takes that two semitones
            // lower: for 256 harmonics the limit is 7473400.
            const double limit = 2147483648.0 / bank[i].topHarmonic / std::exp(2.0 * std::log(2.0) / 12.0);
            EXPECT_EQ(bank[i].highLimit, uint32_t(limit)) << "table " << i;
            // The same limit seen as a frequency: the top harmonic then sits at 0.5 / 2^(2/12) =
            // 0.445449 of the sample rate, whatever the table.
            EXPECT_NEAR(bank[i].highLimit / 4294967296.0 * bank[i].topHarmonic, 0.445449, 1e-6);
            // The first table has no richer neighbour; its lower limits are the zeros checked
            // above.
            if (i == 0) continue;
            EXPECT_EQ(bank[i].stepDownLimit, bank[i - 1].highLimit) << "table " << i;
            const double richer =
                2147483648.0 / bank[i - 1].topHarmonic / std::exp(2.0 * std::log(2.0) / 12.0);
            // lowLimit lies one semitone below the richer table's highLimit, so the ranges of
            // neighbouring tables overlap by that semitone, whereas stepDownLimit is the highLimit
            // itself.
            EXPECT_EQ(bank[i].lowLimit, uint32_t(richer / std::exp(std::log(2.0) / 12.0))) << "table " << i;
        }
    }
    EXPECT_EQ(banks.silent.highLimit, 0xFFFFFFFFu);
    // Silence begins where even a lone fundamental passes its band limit, here without the
    // semitone of overlap.
    EXPECT_EQ(banks.silent.lowLimit, banks.sine.front().highLimit);
    EXPECT_EQ(banks.silent.stepDownLimit, banks.sine.front().highLimit);
}

TEST(Wavetables, BankSearchPicksTheRichestTableWithinItsBandLimit)
{
    const Banks banks;
    const WavetableBank& saw = banks.saw;
    EXPECT_EQ(findBankTable(saw, 0), &saw.front());
    EXPECT_EQ(findBankTable(saw, 0xFFFFFFFFu), &banks.silent);
    // 0.4455 is just above the 0.445449 at which the fundamental alone reaches its limit, so no
    // table of the bank is left.
    EXPECT_EQ(findBankTable(saw, uint32_t(0.4455 * 4294967296.0)), &banks.silent);
    // The last table still serves an increment equal to its own limit. For the other tables that
    // increment already belongs to the next one, as the loop below checks.
    EXPECT_EQ(findBankTable(saw, saw.back().highLimit), &saw.back());
    for (size_t i = 0; i < saw.size(); ++i)
    {
        SCOPED_TRACE(i);
        // A table serves increments from its richer neighbour's band limit up to below its own.
        EXPECT_EQ(findBankTable(saw, saw[i].highLimit - 1), &saw[i]);
        if (i + 1 < saw.size())
        {
            EXPECT_EQ(findBankTable(saw, saw[i].highLimit), &saw[i + 1]);
        }
        if (i > 0)
        {
            EXPECT_EQ(findBankTable(saw, saw[i].stepDownLimit - 1), &saw[i - 1]);
        }
    }
}

TEST(Wavetables, EntriesHoldOneCycleOfTheWave)
{
    const Banks banks;
    const OscWavetable& saw = banks.saw.front();
    const float* e = saw.GetBlock();
    // One cycle takes 512 entries; the two after it repeat the first two, so reading between an
    // entry and its successor needs no wrap of the index.
    ASSERT_EQ(saw.GetSize(), 514);
    EXPECT_NEAR(e[0], 0.0f, 1e-6f);
    EXPECT_NEAR(e[256], 0.0f, 1e-6f);
    // The harmonics have negative amplitudes, so the saw drops steeply right after phase 0 and
    // then rises through 0 at entry 256 to its top at the end of the cycle.
    EXPECT_LT(e[2], -0.4f);
    EXPECT_GT(e[510], 0.4f);
    EXPECT_LT(e[100], e[101]);
    // The tolerance is wider than for entry 0 because the entries use a float value of two pi that
    // is about 1.7e-7 too large. Over a full cycle the saw's slope at phase 0, 256 * 0.32, turns
    // this into about 1.4e-5.
    EXPECT_NEAR(e[512], e[0], 1e-4f);
    EXPECT_NEAR(e[513], e[1], 1e-4f);

    const float* sine = banks.sine.front().GetBlock();
    const float* cosine = banks.cosine.front().GetBlock();
    for (int j = 0; j < 514; j += 37)
    {
        SCOPED_TRACE(j);
        EXPECT_NEAR(sine[j], 0.5 * std::sin(j * 2.0 * std::numbers::pi / 512.0), 1e-6);
        EXPECT_NEAR(cosine[j], 0.5 * std::cos(j * 2.0 * std::numbers::pi / 512.0), 1e-6);
    }
    // The triangle peaks at about 0.5 a quarter of the way through.
    EXPECT_NEAR(banks.triangle.front().GetBlock()[128], 0.5f, 0.01f);
    // The window takes the Gibbs overshoot off the saw's peaks.
    auto peak = [](const OscWavetable& t)
    {
        float m = 0.0f;
        for (int j = 0; j < 512; ++j)
            m = std::max(m, std::fabs(t.GetBlock()[j]));
        return m;
    };
    // Without overshoot a saw of these amplitudes peaks at 0.32 * pi / 2, about 0.503, while the
    // Gibbs overshoot can reach about 0.59. The two bounds separate these cases.
    EXPECT_GT(peak(banks.saw.front()), 0.52f);
    EXPECT_LT(peak(banks.smoothedSaw.front()), 0.51f);
}

TEST(Wavetables, EntriesEqualASumOfSinesCalledPerEntry)
{
    // The banks read their sines from a table; every entry must be what a call of the maths
    // library per harmonic and entry gives.
    struct Case
    {
        const char* name;
        BankId id;
        bool smooth;
        bool cosine;
        int step; // harmonic numbers step by 1 (saw) or 2 (triangle)
        // The triangle's sign alternates from one odd harmonic to the next: n = 1 gives 0.405 and
        // n = 3 gives -0.405 / 9 = -0.045.
        std::function<double(int)> amplitude;
    } cases[] = {
        {"saw", BankId::Saw, false, false, 1, [](int n) { return -1.0 / n * (0.64 * 0.5); }},
        {"smoothed saw", BankId::SmoothedSaw, true, false, 1, [](int n) { return -1.0 / n * (0.64 * 0.5); }},
        {"triangle", BankId::Triangle, false, false, 2,
         [](int n) { return (((n - 1) / 2) & 1 ? -1.0 : 1.0) / (double(n) * n) * (0.81 * 0.5); }},
        {"cosine", BankId::Cosine, true, true, 1, [](int) { return 0.5; }},
    };
    // The float constant is widened on purpose: the comparison below is exact, so a more precise
    // two pi would give different entries.
    const double step = double(6.2831855f) / 512.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const WavetableBank& bank = oscillatorBank(c.id);
        for (size_t t = 0; t < bank.size(); t += 3)
        {
            const OscWavetable& table = bank[t];
            // Harmonic numbers start at 1, so a triangle table up to 255 has 254 / 2 + 1 = 128 of
            // them.
            const int count = (table.topHarmonic - 1) / c.step + 1;
            std::vector<double> a;
            for (int i = 0; i < count; ++i)
            {
                const int n = 1 + i * c.step;
                double amplitude = c.amplitude(n);
                // The window is 1 at the fundamental and falls to nearly 0.08 at the top harmonic.
                // With a single harmonic it is 1, which leaves the cosine at 0.5.
                if (c.smooth)
                    amplitude *= 0.54f + 0.46f * std::cos(3.14159265f * float(n - 1) / float(count));
                a.push_back(amplitude);
            }
            for (int j = 0; j < kWavetableSize; j += 7)
            {
                double sum = 0.0;
                // The sum runs from the top harmonic down. Floating-point sums depend on their
                // order, so summing upwards could change the last bit and fail the exact
                // comparison.
                for (int i = count - 1; i >= 0; --i)
                {
                    const double phase = (1 + i * c.step) * (j * step);
                    sum += a[size_t(i)] * (c.cosine ? std::cos(phase) : std::sin(phase));
                }
                ASSERT_EQ(table.GetBlock()[j], float(sum)) << "table " << t << " entry " << j;
            }
        }
    }
}

TEST(Wavetables, InterpolatedReadUsesTheUpperPhaseBitsAsIndex)
{
    const float e[4] = {0.0f, 1.0f, 3.0f, 0.0f};
    EXPECT_EQ(readWavetable(e, 0), 0.0f);
    // 2^32 phase steps over 512 entries make 2^23 per entry: the upper 9 bits are the index and
    // the lower 23 the fraction. Index 1 and fraction one half, in the next check, give (1 + 3) /
    // 2 = 2.
    EXPECT_EQ(readWavetable(e, 1u << 23), 1.0f);
    EXPECT_EQ(readWavetable(e, (1u << 23) + (1u << 22)), 2.0f);
    EXPECT_EQ(readWavetable(e, 1u << 22), 0.5f);

    // Four at a time reads each phase as the one-phase read does, across the wrap of the phase.
    const float* saw = oscillatorBank(BankId::Saw)[3].GetBlock();
    // Five increments from here the phase is at its maximum, so it wraps inside the second group
    // of four, between its first two reads.
    uint32_t phase = 0xFFFFFFFFu - 5u * 123456789u;
    for (int step = 0; step < 200; ++step)
    {
        const uint32_t increment = 123456789u + uint32_t(step) * 977u;
        float four[4], indexedFromScalars[4];
        readWavetable4(saw, Phase4::ramp(phase, increment)).store(four);
        // This overload also gets the scalar phase and increment; its results must be identical to
        // those of the other one.
        readWavetable4(saw, Phase4::ramp(phase, increment), phase, increment).store(indexedFromScalars);
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_EQ(four[k], readWavetable(saw, phase + uint32_t(k) * increment)) << step << " " << k;
            ASSERT_EQ(indexedFromScalars[k], four[k]) << step << " " << k;
        }
        phase += 4u * increment;
    }
}

TEST(Wavetables, PitchLookupHoldsTheIncrementsOfEightToNineVolts)
{
    test::SoundEngine e;
    auto* a = e.add<test::Recorder>();
    auto* b = e.add<test::Recorder>();
    const ULookup_Integer* table = createOscPitchLookup(*a, 44100.0f);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetSize(), 514);
    EXPECT_EQ(uint32_t(table->GetValue(0)), 342818251u); // 3520 Hz
    // Entry 512 is 9 V, one octave above entry 0, hence twice the increment.
    EXPECT_NEAR(uint32_t(table->GetValue(512)) / 342818251.0, 2.0, 1e-6);
    EXPECT_EQ(createOscPitchLookup(*b, 44100.0f), table) << "shared by the modules of one engine";
    // The table is refilled in place, so the pointer obtained for 44100 now reads the increments
    // for 48000. They are smaller, because 3520 Hz is a smaller part of the higher rate.
    EXPECT_EQ(createOscPitchLookup(*b, 48000.0f), table) << "one table, rebuilt for the new rate";
    EXPECT_LT(uint32_t(table->GetValue(0)), 342818251u);

    test::Recorder alone; // no engine host: the module fills a table of its own
    const ULookup_Integer* own = createOscPitchLookup(alone, 44100.0f);
    EXPECT_NE(own, table);
    EXPECT_EQ(uint32_t(own->GetValue(0)), 342818251u);
}

TEST(Wavetables, PitchToIncrementAtOneVoltPerOctave)
{
    test::Recorder module;
    const int32_t* t = createOscPitchLookup(module, 44100.0f)->GetBlock();
    const uint32_t e0 = uint32_t(t[0]);
    // The table covers the octave from 8 V, so other octaves are shifts of it: 5 V is three
    // octaves lower (>> 3) and 10 V two higher (<< 2). At 15 V the result would be entry 0 times
    // 128, which does not fit 32 bits. At -24 V the distance is 32 octaves, more than a 32-bit
    // shift can express, and the result must still be 0.
    struct Case
    {
        const char* name;
        float pitch;
        uint32_t expected;
    } cases[] = {
        {"5 V is 440 Hz", 0.5f, e0 >> 3},
        {"10 V is the first entry two octaves up", 1.0f, e0 << 2},
        {"0 V", 0.0f, e0 >> 8},
        {"15 V saturates", 1.5f, 0xFFFFFFFFu},
        {"-24 V is 0", -2.4f, 0u},
        {"16 V saturates", 1.6f, 0xFFFFFFFFu},
        {"17 V saturates", 1.7f, 0xFFFFFFFFu},
        {"huge saturates", 1e30f, 0xFFFFFFFFu},
        {"-huge is 0", -1e30f, 0u},
        {"NaN is 0", std::numeric_limits<float>::quiet_NaN(), 0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pitchToIncrementOctave(t, c.pitch), c.expected);
    }
    // Monotonic through the table's interpolation.
    uint32_t last = 0;
    // The sweep goes from 2 V to 7 V in steps of 5 mV, about 2.6 table entries, so it also crosses
    // the joins between octaves, where the shift changes.
    for (int i = 0; i <= 1000; ++i)
    {
        const uint32_t inc = pitchToIncrementOctave(t, 0.2f + i * 0.0005f);
        ASSERT_GE(inc, last) << i;
        last = inc;
    }
    // A semitone is 1/12 V, or 1/120 in pitch units. It falls at entry 42.67, between two entries,
    // so the interpolation is measured too.
    const double semitone = pitchToIncrementOctave(t, 0.5f + 1.0f / 120.0f) / double(e0 >> 3);
    EXPECT_NEAR(semitone, std::pow(2.0, 1.0 / 12.0), 1e-6);
}

TEST(Wavetables, PitchToIncrementAtOneVoltPerKilohertz)
{
    EXPECT_EQ(pitchToIncrementKhz(44100.0f, -0.1f), 0u);
    EXPECT_EQ(pitchToIncrementKhz(44100.0f, 1.0f), 973915487u); // 10 kHz
    // 10 kHz is above half of a 16 kHz rate, so the increment stops at 2^31, half a cycle per
    // sample.
    EXPECT_EQ(pitchToIncrementKhz(16000.0f, 1.0f), 0x80000000u);
    EXPECT_EQ(pitchToIncrementKhz(44100.0f, std::numeric_limits<float>::quiet_NaN()), 0u);
    // Increments are rounded to the nearest integer: 1.25 kHz gives 121739435.83, hence 121739436.
    EXPECT_EQ(pitchToIncrementKhz(44100.0f, 0.125f), uint32_t(1250.0 * 4294967296.0 / 44100.0 + 0.5));
}

TEST(Wavetables, WhiteNoiseFollowsItsGenerator)
{
    // A state of 0 is a valid start; each call advances the state through the reference, so these
    // three values are consecutive.
    uint32_t state = 0;
    EXPECT_FLOAT_EQ(whiteNoise(state), 0.3668021f);
    EXPECT_FLOAT_EQ(whiteNoise(state), 0.1262572f);
    EXPECT_FLOAT_EQ(whiteNoise(state), 0.1012851f);
    for (int i = 0; i < 100000; ++i)
    {
        const float v = whiteNoise(state);
        // The range is half open: -0.5 may occur, 0.5 may not.
        ASSERT_GE(v, -0.5f);
        ASSERT_LT(v, 0.5f);
    }
}
} // namespace
} // namespace ks
