/*
 * Tests lookup tables on their own and in the shared collection that hands them out by name. The
 * collection keeps ownership and returns the same pointer for the same name; a new sample rate
 * only clears the initialised flag, so the caller knows to fill the table again. The last test
 * recomputes parts of the built-in sinc table from its formula.
 */
#include "engine/LookupTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(LookupTable, FloatValuesBelowDenormalRangeAreStoredAsZero)
{
    ULookup t;
    t.SetSize(4);
    // The cut lies between 1e-21 and 1e-19 in magnitude: the first two values become zero, the
    // third is kept exactly.
    t.SetValue(0, 1e-30f);
    t.SetValue(1, -1e-21f);
    t.SetValue(2, 1e-19f);
    t.SetValue(7, 5.0f); // outside: ignored
    EXPECT_EQ(t.GetValue(0), 0.0f);
    EXPECT_EQ(t.GetValue(1), 0.0f);
    EXPECT_EQ(t.GetValue(2), 1e-19f);
    EXPECT_EQ(t.GetValue(7), 0.0f);
    EXPECT_FALSE(t.IsInitialised());
    Uwavetable w;
    EXPECT_EQ(w.extra, -1);
}

TEST(SharedLookupTables, SharedByNameAndReinitialisedOnRateChange)
{
    ks::SharedLookupTables tables;
    ULookup* a = tables.GetFloatTable(u"saw", 44100);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->IsInitialised());
    a->SetSize(8);
    a->SetInitialised();

    EXPECT_EQ(tables.GetFloatTable(u"saw", 44100), a);
    EXPECT_TRUE(a->IsInitialised()) << "same rate: the filled table is shared as it is";

    EXPECT_EQ(tables.GetFloatTable(u"saw", 48000), a);
    EXPECT_FALSE(a->IsInitialised()) << "another rate: the asking module fills it again";
    a->SetInitialised();
    EXPECT_EQ(tables.GetFloatTable(u"saw", 48000), a);
    EXPECT_TRUE(a->IsInitialised());

    EXPECT_NE(tables.GetFloatTable(u"Saw", 48000), a) << "names match exactly";
    EXPECT_EQ(tables.size(), 2u);
}

TEST(SharedLookupTables, KindIsKeptAndTypedRequestOfOtherKindIsRefused)
{
    ks::SharedLookupTables tables;
    ULookup_Integer* i = tables.GetIntegerTable(u"steps", -1);
    ASSERT_NE(i, nullptr);
    // With false as its last argument the general lookup still returns the integer table, while
    // the float request checks the kind and gives null.
    EXPECT_EQ(tables.GetLookupTable(u"steps", -1, false), i);
    EXPECT_EQ(tables.GetFloatTable(u"steps", -1), nullptr);
}

TEST(SharedLookupTables, SincInterpolationTableBuiltOnceWithUnityGroups)
{
    ks::SharedLookupTables tables;
    ULookup* t = tables.GetSincInterpolationTable();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsInitialised());
    // The 33 groups of 8 taps checked below take 264 of these entries.
    EXPECT_EQ(t->GetSize(), 320);
    EXPECT_EQ(tables.GetSincInterpolationTable(), t);

    // Phase 0 is the unit impulse at tap 3 (the other taps sit on the zeros of the sinc, up to the
    // rounding of sin); group 32 is it one tap later.
    for (int j = 0; j < 8; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_NEAR(t->GetValue(j), j == 3 ? 1.0f : 0.0f, 1e-6);
        EXPECT_NEAR(t->GetValue(256 + j), j == 4 ? 1.0f : 0.0f, 1e-6);
    }
    // Exact zero, not just near it: here x = 1 + 3 - 0 = 4, where window and sine are both at
    // rounding level and their product is too small to store.
    EXPECT_EQ(t->GetValue(256), 0.0f);
    // Weights that sum to 1 keep a constant signal at its level in every phase.
    for (int g = 0; g <= 32; ++g)
    {
        double sum = 0;
        for (int j = 0; j < 8; ++j)
            sum += t->GetValue(8 * g + j);
        EXPECT_NEAR(sum, 1.0, 1e-6) << "group " << g;
    }
    // Phase 16 (half a sample), tap 3: x = 0.5 before normalising.
    const double pi = std::numbers::pi;
    double raw[8], rawSum = 0;
    for (int j = 0; j < 8; ++j)
    {
        // x runs from 3.5 down to -3.5 and is never 0, so the division below needs no special
        // case. Taps 3 and 4 get 0.5 and -0.5, hence the symmetry checked last.
        const double x = 0.5 + 3 - j;
        raw[j] = std::pow(std::cos(pi * x / 8), 2) * std::sin(pi * x) / (pi * x);
        rawSum += raw[j];
    }
    EXPECT_NEAR(t->GetValue(8 * 16 + 3), raw[3] / rawSum, 1e-6);
    EXPECT_NEAR(t->GetValue(8 * 16 + 3), t->GetValue(8 * 16 + 4), 1e-7) << "half-sample phase is symmetric";
}
