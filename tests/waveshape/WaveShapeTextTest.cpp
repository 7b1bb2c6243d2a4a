// Points texts of the wave-shape curves: reading, writing and the default texts.
#include "document/WaveShapeText.h"
#include "document/ExpressionEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>

using ks::WaveShapePoint;
using ks::WaveShapePoints;

namespace
{
// No text in these tests reads to this pair, so a point that still holds it was not written by the
// parser.
constexpr WaveShapePoint kUntouched{-1.0f, -2.0f};

WaveShapePoints untouched()
{
    WaveShapePoints points;
    points.fill(kUntouched);
    return points;
}

// Exact comparison, with no tolerance. It is called as a plain == inside EXPECT_TRUE because
// argument-dependent lookup from within EXPECT_EQ would not search this unnamed namespace.
bool operator==(const WaveShapePoint& a, const WaveShapePoint& b)
{
    return a.x == b.x && a.y == b.y;
}
} // namespace

// Texts hold volts and points hold editor units: x = 50 + 10 * volts and y = 50 - 10 * volts, so y
// grows downwards. Point 3 of the default line is (-2,-2) in volts and must read as x 30, y 70.
TEST(WaveShapeText, DefaultPointsAreTheIdentityLineAndWriteBackUnchanged)
{
    WaveShapePoints points = untouched();
    ParseWaveShapePoints(points, ks::kDefaultPointsShape);
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[size_t(i)].x, float(i * 10));
        EXPECT_EQ(points[size_t(i)].y, float(100 - i * 10));
    }
    EXPECT_EQ(ks::writeWaveShapePoints(points), CString(ks::kDefaultPointsShape));

    Evaluator ev;
    EXPECT_FLOAT_EQ(EvaluateWaveShapeFormula(ev, ks::kDefaultFormulaShape, 5.0),
                    float(5.0 * std::sin(5.0 / 3.141592653589793)));
}

TEST(WaveShapeText, GroupsFillConsecutivePoints)
{
    struct Row
    {
        const char* name;
        const char16_t* text;
        int filled; // points 0..filled-1 are written; the others keep their values
        // Compared only when filled is above 0. The row "( 1.5, -2.5)" gives 50 + 15 = 65 and 50 +
        // 25 = 75.
        WaveShapePoint first;
    };
    const Row rows[] = {
        {"the centre", u"(0,0)", 1, {50.0f, 50.0f}},
        {"blanks before the numbers", u"( 1.5, -2.5)", 1, {65.0f, 75.0f}},
        {"text around the groups", u"curve:(1,2) and (3,4) end", 2, {60.0f, 30.0f}},
        {"no number reads 0", u"(a,b)", 1, {50.0f, 50.0f}},
        {"no opening parenthesis: x from the start", u"1,2)", 1, {60.0f, 30.0f}},
        {"no comma: x 0, y from the start", u"(3)", 1, {50.0f, 50.0f}},
        {"no closing parenthesis: nothing", u"(1,2", 0, kUntouched},
        {"closing parenthesis first: nothing", u")(1,2)", 0, kUntouched},
        {"empty text: nothing", u"", 0, kUntouched},
        {"a group without a closing parenthesis ends the reading", u"(1,1)(2,2", 1, {60.0f, 40.0f}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        WaveShapePoints points = untouched();
        ParseWaveShapePoints(points, row.text);
        if (row.filled > 0)
        {
            EXPECT_EQ(points[0].x, row.first.x);
            EXPECT_EQ(points[0].y, row.first.y);
        }
        // Starting at filled checks both ends at once: a row with 0 must leave all eleven points
        // alone, the others must not write past their last complete group.
        for (int i = row.filled; i < 11; ++i)
            EXPECT_TRUE(points[size_t(i)] == kUntouched) << "point " << i;
    }
}

// The x values run from -5 to 6 volts. The eleventh group has 5 volts, which is 100 units; had the
// twelfth replaced it, the last point would show 110.
TEST(WaveShapeText, ElevenGroupsAtMost)
{
    CString text;
    for (int i = 0; i < 12; ++i)
        text += CString("(" + std::to_string(i - 5) + ",1)");
    WaveShapePoints points = untouched();
    ParseWaveShapePoints(points, text);
    EXPECT_EQ(points[0].x, 0.0f);
    EXPECT_EQ(points[10].x, 100.0f); // the eleventh group; the twelfth is ignored
    EXPECT_EQ(points[10].y, 40.0f);
}

TEST(WaveShapeText, WriterAndParserRoundTripToOneDecimal)
{
    WaveShapePoints points;
    // The steps are chosen to fall between tenths of a volt. Point 7 is x 69.42, y 30.01, that is
    // 1.942 and 1.999 volts, written as (1.9,2.0). Point 5 has x 49.68, or -0.032 volts, which
    // gives the "-0.0".
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = WaveShapePoint{float(i) * 9.87f + 0.33f, 100.0f - float(i) * 9.99f - 0.06f};
    const CString text = ks::writeWaveShapePoints(points);
    EXPECT_EQ(text,
              CString(u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(-0.0,0.0)(1.0,1.0)(1.9,2.0)"
                      u"(2.9,3.0)(3.9,4.0)(4.9,5.0)"));

    WaveShapePoints read = untouched();
    ParseWaveShapePoints(read, text);
    for (size_t i = 0; i < points.size(); ++i)
    {
        SCOPED_TRACE(i);
        // One decimal in volts is one editor unit: each point moves by at most half of one.
        EXPECT_NEAR(read[i].x, points[i].x, 0.5f);
        EXPECT_NEAR(read[i].y, points[i].y, 0.5f);
        // A tenth of a volt must come back as a whole unit exactly, without a float remainder: 1.9
        // volts reads as 69. Otherwise the second round trip below could drift.
        EXPECT_EQ(read[i].x, std::round(read[i].x));
    }
    // Points read from a text are written and read again unchanged (the text itself may differ:
    // "-0.0" comes back as "0.0").
    WaveShapePoints again = untouched();
    ParseWaveShapePoints(again, ks::writeWaveShapePoints(read));
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE(again[i] == read[i]) << i;
}
