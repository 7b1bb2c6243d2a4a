// The zone user: the zone a key and velocity choose, its play positions in the font's sample data,
// the playback step with its loop modes, and the interpolation, on fonts the builder makes. Zones
// that point outside the data play without reading outside it.

#include "PlaybackKit.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
// Increments are fixed point with 24 fraction bits. The upper 8 bits count whole points, so a step
// stays just below 256 points.
constexpr uint32_t kOnePoint = 1u << 24;
constexpr int16_t kZoneLevel = 10000;
// Points moved by one unit of a coarse offset generator (4 for the start, 12 for the end).
constexpr int64_t kCoarse = 32768;

SfGenerator sampleModes(int16_t mode)
{
    return generator(54, mode);
}
} // namespace

// With a single non-zero point, seven of the eight products are zero. The output is then one table
// entry times the level, so it can be compared exactly.
TEST(ZoneUser, AnImpulsePassesTheTapsOfTheInterpolationRowExactly)
{
    // One step per point keeps phase 0 (row 0); half a point per step alternates rows 0 and 16.
    struct Row
    {
        const char* name;
        uint32_t increment;
    } rows[] = {{"one point per step", kOnePoint}, {"half a point per step", kOnePoint / 2}};
    SoundFontBuilder b;
    b.addSample({"Impulse", impulsePoints(32, 4, kZoneLevel)});
    ZoneRig r(oneInstrumentFont(b, {{sampleId(0)}}));
    ASSERT_TRUE(r.loaded);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_NE(r.choose(60, 100, row.increment), nullptr);
        // Read before the first step, which lands on the start itself instead of moving past it.
        const int64_t start = r.user.position;
        // Sixteen whole-point steps carry the impulse through all eight taps and out of the
        // window; half-point steps reach an offset of 7.5.
        for (int n = 0; n < 16; ++n)
        {
            ASSERT_TRUE(r.user.Step(true));
            const float value = r.user.Interpolate(r.user.position);
            // The impulse sits at tap j = 3 + (4 - offset) of the row the phase selects.
            const int64_t tap = 3 + 4 - (r.user.position - start);
            // The top five of the 24 fraction bits pick one of 32 rows: half a point is 0x800000,
            // and shifted right by 19 that is 16.
            const uint32_t rowIndex = r.user.phase >> 19;
            const float expected = tap >= 0 && tap < 8 ? r.table.GetBlock()[rowIndex * 8 + uint32_t(tap)] *
                                                             float(kZoneLevel) * 0x1p-17f
                                                       : 0.0f;
            EXPECT_EQ(value, expected) << "step " << n;
        }
    }
    EXPECT_EQ(r.user.partner, nullptr) << "a mono sample has no partner";
}

// Offsets are added to the header's start and end, and the results are clamped to the sample data,
// from 0 to its point count.
TEST(ZoneUser, GeneratorsMoveTheStartAndTheEndInsideTheData)
{
    struct Row
    {
        const char* name;
        std::vector<SfGenerator> generators;
        int64_t start; // relative to the sample header's start
        int64_t end;   // relative to the sample header's end
    };
    SoundFontBuilder probe;
    probe.addSample({"Long", constantPoints(70000, kZoneLevel)});
    const int64_t count = 70000 + 46; // the builder follows each sample with 46 zero points
    // Three coarse units are 98304 points, past the 70046 available, so the start stops at 70046.
    // The end moved back as far would be 70000 - 98304, below zero, and becomes 0. One unit
    // forward stops at 70046, which is 46 past the header's end.
    const Row rows[] = {
        {"no offsets", {}, 0, 0},
        {"fine offsets", {generator(0, 5), generator(1, -3)}, 5, -3},
        {"coarse start", {generator(4, 1)}, kCoarse, 0},
        {"coarse end", {generator(12, -1)}, 0, -kCoarse},
        {"start pushed past the data", {generator(4, 3)}, count, 0},
        {"start pushed before the data", {generator(0, -100)}, 0, 0},
        {"end pushed past the data", {generator(12, 1)}, 0, 46},
        {"end pushed before the data", {generator(12, -3)}, 0, -70000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SoundFontBuilder b;
        b.addSample({"Long", constantPoints(70000, kZoneLevel)});
        std::vector<SfGenerator> zone = row.generators;
        zone.push_back(sampleId(0));
        ZoneRig r(oneInstrumentFont(b, {zone}));
        ASSERT_TRUE(r.loaded);
        // At 255 points per step the data is crossed in about 275 steps, so the cap of 1000 below
        // is reached only if the sample fails to end.
        ASSERT_NE(r.choose(60, 100, 255u << 24), nullptr);
        EXPECT_EQ(r.user.position, row.start);
        EXPECT_EQ(r.user.end, 70000 + row.end);
        // Played through at the largest step: every tap stays inside the data (the address sanitizer
        // watches), and the sample ends.
        int steps = 0;
        while (r.user.Step(false) && steps < 1000)
        {
            EXPECT_TRUE(std::isfinite(r.user.Interpolate(r.user.position)));
            ++steps;
        }
        EXPECT_LT(steps, 1000);
        // Without a loop, the limit that playback runs to is the end itself.
        EXPECT_EQ(r.user.limit, r.user.end);
    }
}

// Plays the same short sample under different loop generators and compares the visited positions
// as text.
TEST(ZoneUser, LoopModes)
{
    // A sample of 20 points looping from point 5 to point 10.
    struct Row
    {
        const char* name;
        // Generators 2 and 3 shift the loop's start and end. With 8 and -6 the loop 5 to 10
        // becomes 13 to 4; with generator 2 at 5 it becomes 10 to 10. Neither is a usable loop, so
        // the sample plays once.
        std::vector<SfGenerator> generators;
        // At three points per step, 9 is followed by 12, which lies past the loop end at 10;
        // taking off the loop length of 5 gives 7, not the loop start.
        uint32_t increment;
        // How many steps are taken with the key held. In mode 3, fourteen steps end on the second
        // 8; the key is then up and playback runs past 10 to the end. Mode 1 gets 0 and loops all
        // the same.
        int heldSteps;
        // Offsets from the start position, with "end" where the sample is over.
        const char* positions;
    } rows[] = {
        {"0 plays once",
         {sampleModes(0)},
         kOnePoint,
         99,
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 end"},
        {"2 plays once",
         {sampleModes(2)},
         kOnePoint,
         99,
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 end"},
        {"1 loops", {sampleModes(1)}, kOnePoint, 0, "0 1 2 3 4 5 6 7 8 9 5 6 7 8 9 5 6 7 8 9 5 6"},
        {"1 keeps the overshoot", {sampleModes(1)}, 3 * kOnePoint, 0, "0 3 6 9 7 5 8 6 9 7"},
        {"3 loops while held, then plays to the end",
         {sampleModes(3)},
         kOnePoint,
         14,
         "0 1 2 3 4 5 6 7 8 9 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 end"},
        {"a loop ending before it starts plays as no loop",
         {sampleModes(1), generator(2, 8), generator(3, -6)},
         kOnePoint,
         99,
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 end"},
        {"an empty loop plays as no loop",
         {sampleModes(3), generator(2, 5)},
         kOnePoint,
         99,
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 end"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SoundFontBuilder b;
        b.addSample({"Loop", constantPoints(20, kZoneLevel), 44100, 60, 0, 5, 10});
        std::vector<SfGenerator> zone = row.generators;
        zone.push_back(sampleId(0));
        ZoneRig r(oneInstrumentFont(b, {zone}));
        ASSERT_TRUE(r.loaded);
        ASSERT_NE(r.choose(60, 100, row.increment), nullptr);
        const int64_t start = r.user.position;
        // Each position takes at least one character, so the text's length is a sufficient number
        // of steps.
        const int steps = int(std::string(row.positions).size()); // more than enough
        std::string got = r.positions(steps, row.heldSteps, start);
        // A looping sample yields more positions than the row lists, so the text is cut to the
        // expected length. The min keeps a shorter result from being padded with null characters.
        got.resize(std::min(got.size(), std::string(row.positions).size()));
        EXPECT_EQ(got, row.positions);
    }
}

// Whichever half the zone names, the right sample becomes the main one and the left its partner.
TEST(ZoneUser, StereoPairsPlayTheLeftSampleOnTheLeftHoweverTheZoneNamesThem)
{
    struct Row
    {
        const char* name;
        uint16_t sample; // the left sample is 0, the right one 1
    } rows[] = {{"found through the right sample", 1}, {"found through the left sample", 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SoundFontBuilder b;
        b.addStereoPair({"L", constantPoints(64, 8000)}, {"R", constantPoints(64, -4000)});
        ZoneRig r(oneInstrumentFont(b, {{sampleId(row.sample)}}));
        ASSERT_TRUE(r.loaded);
        ASSERT_NE(r.choose(60, 100, kOnePoint), nullptr);
        ASSERT_NE(r.user.partner, nullptr);
        EXPECT_EQ(r.user.sample, r.font.GetSampleHeader(1));
        EXPECT_EQ(r.user.partner, r.font.GetSampleHeader(0));
        // Ten steps reach offset 9, where the eight taps read points 6 to 13. All lie inside the
        // constant part, so the level has settled.
        for (int n = 0; n < 10; ++n)
            ASSERT_TRUE(r.user.Step(true));
        // The left sample comes first in the data: 64 points and the 46 zeros after it put it 110
        // points lower.
        EXPECT_EQ(r.user.partnerPosition - r.user.position, -(64 + 46));
        EXPECT_NEAR(r.user.Interpolate(r.user.partnerPosition), steadyLevel(8000), 1e-6);
        EXPECT_NEAR(r.user.Interpolate(r.user.position), steadyLevel(-4000), 1e-6);
    }
}

TEST(ZoneUser, TapsOutsideTheDataReadZero)
{
    // The sample alone makes up the data (no zero points around it): played at the data's edges it
    // sounds as it does inside a copy padded with zeros.
    const std::vector<int16_t> points = {3000, -2000, 1000, 32767, -32768, 500, 7};
    // Makes the same font twice, with the sample data either bare or between zeros.
    const auto font = [&](bool padded)
    {
        SoundFontBuilder b;
        b.addSample({"Edge", points});
        b.addInstrument("I", {{sampleId(0)}});
        b.addPreset("P", 0, 0, {{instrumentId(0)}});
        SoundFontRecords rec = b.records();
        // Cuts off the zeros the builder put after the sample, so that its last point is the last
        // of the data.
        rec.samplePoints.resize(points.size());
        if (padded)
        {
            // The taps reach three points back, and the test also reads five points before the
            // position: eight in all, the width of this padding.
            rec.samplePoints.insert(rec.samplePoints.begin(), 8, 0);
            rec.samplePoints.insert(rec.samplePoints.end(), 8, 0);
            // Headers hold positions in the whole data, so they move along with the points
            // inserted in front.
            rec.sampleHeaders[0].start += 8;
            rec.sampleHeaders[0].end += 8;
        }
        return writeSoundFont(rec);
    };
    ZoneRig edge(font(false));
    ZoneRig padded(font(true));
    ASSERT_TRUE(edge.loaded && padded.loaded);
    // One point, a third of a point for changing phases, and the largest increment, which leaves
    // the seven points on its second step.
    for (uint32_t increment : {kOnePoint, kOnePoint / 3, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(increment);
        ASSERT_NE(edge.choose(60, 100, increment), nullptr);
        ASSERT_NE(padded.choose(60, 100, increment), nullptr);
        bool edgeOn = true;
        bool paddedOn = true;
        while (edgeOn && paddedOn)
        {
            edgeOn = edge.user.Step(true);
            paddedOn = padded.user.Step(true);
            // Both copies must end on the same step, or the comparison below would pair different
            // positions.
            ASSERT_EQ(edgeOn, paddedOn);
            if (!edgeOn) break;
            EXPECT_EQ(edge.user.Interpolate(edge.user.position),
                      padded.user.Interpolate(padded.user.position));
            // One more tap width either side.
            EXPECT_EQ(edge.user.Interpolate(edge.user.position - 5),
                      padded.user.Interpolate(padded.user.position - 5));
            EXPECT_EQ(edge.user.Interpolate(edge.user.position + 5),
                      padded.user.Interpolate(padded.user.position + 5));
        }
    }
}

// The header still claims 100 points and a loop from 10 to 90, but there is no data behind it, so
// both positions are clamped to 0.
TEST(ZoneUser, AFontWithoutSampleDataPlaysSilence)
{
    SoundFontBuilder b;
    b.addSample({"Gone", constantPoints(100, kZoneLevel), 44100, 60, 0, 10, 90});
    SoundFontWriteOptions options;
    options.omit = {"smpl"};
    b.addInstrument("I", {{sampleModes(1), sampleId(0)}});
    b.addPreset("P", 0, 0, {{instrumentId(0)}});
    ZoneRig r(b.bytes(options));
    ASSERT_TRUE(r.loaded) << r.font.GetLoadError();
    ASSERT_NE(r.choose(60, 100, kOnePoint), nullptr);
    EXPECT_EQ(r.user.position, 0);
    EXPECT_EQ(r.user.end, 0);
    EXPECT_EQ(r.user.loopMode, ug_soundfont_user::kPlayOnce) << "the loop lies outside the (empty) data";
    EXPECT_TRUE(r.user.Step(true)) << "the first step lands on the start";
    EXPECT_EQ(r.user.Interpolate(r.user.position), 0.0f);
    EXPECT_FALSE(r.user.Step(true));
}

TEST(ZoneUser, NoZoneChangesNothingAndARomSampleKeepsThePositions)
{
    SoundFontBuilder b;
    b.addSample({"Ram", constantPoints(50, kZoneLevel)});
    b.addRomSample("Rom", 0, 1000);
    // Keys up to 59 play the sample in the file, key 60 the ROM sample, and from 61 on there is no
    // zone.
    ZoneRig r(oneInstrumentFont(b, {{keyRange(0, 59), sampleId(0)}, {keyRange(60, 60), sampleId(1)}}));
    ASSERT_TRUE(r.loaded);
    ASSERT_NE(r.choose(40, 100, kOnePoint), nullptr);
    // Moves the position off the start, so that keeping it can be told apart from starting again.
    for (int n = 0; n < 5; ++n)
        r.user.Step(true);
    const int64_t position = r.user.position;

    ASSERT_NE(r.choose(60, 100, kOnePoint), nullptr);
    EXPECT_TRUE(r.user.IsRomSample());
    // A ROM sample's points are not in the font's data, so choosing one sets the zone but no new
    // position.
    EXPECT_EQ(r.user.position, position);

    // Finding no zone clears the zone pointer and leaves the position as it was.
    EXPECT_EQ(r.choose(61, 100, kOnePoint), nullptr);
    EXPECT_EQ(r.user.zone, nullptr);
    EXPECT_EQ(r.user.position, position);
}
