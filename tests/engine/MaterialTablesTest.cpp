// The constant tables and their look-ups.
#include "MaterialTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Look-ups compare whole keys exactly, case and trailing spaces included, and any miss returns a
// reference to row 0 of the table searched.
TEST (MaterialTables, LookUpsMatchExactKeysAndFallBackToTheFirstRow)
{
    EXPECT_STREQ (findJingle ("titanium").key, "titanium");
    EXPECT_EQ (findJingle ("titanium").T, 1.6);
    EXPECT_EQ (&findJingle ("Brass"), &JINGLES[0]);
    EXPECT_EQ (&findJingle (""), &JINGLES[0]);
    EXPECT_EQ (&findJingle ("brass "), &JINGLES[0]);
    EXPECT_EQ (&findFrame ("steel"), &FRAMES[0]);
    EXPECT_STREQ (findFrame ("metal").key, "metal");
    // "metal" is a frame key but not a head key, so each look-up searches only its own table.
    EXPECT_EQ (&findHead ("metal"), &HEADS[0]);
    EXPECT_STREQ (findHead ("synthetic").key, "synthetic");
}

// Row order matters because rows are read by position, as in JINGLES[6] or HEADS[3] below.
TEST (MaterialTables, RowsAreInTheirPublishedOrder)
{
    const char* jingles[] = { "brass", "steel", "nickel", "bronze", "copper", "aluminum",
                              "glass", "porcelain", "coconut", "shell", "titanium", "bone" };
    for (size_t i = 0; i < 12; ++i)
        EXPECT_STREQ (JINGLES[i].key, jingles[i]);
    const char* heads[] = { "goat", "calf", "fish", "synthetic" };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ (HEADS[i].key, heads[i]);
    const char* frames[] = { "wood", "plastic", "metal" };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_STREQ (FRAMES[i].key, frames[i]);
}

// The maximum runs over all 64 recorded modes, centre and edge.
TEST (MaterialTables, LongestRecordedRingIsThreeSecondsOnCentreMode7)
{
    double maxT = 0;
    for (const auto* set : { &FRAME_DRUM.centre, &FRAME_DRUM.edge })
        for (const auto& m : set->modes)
            maxT = std::max (maxT, m.T);
    EXPECT_EQ (maxT, 3.0);
    EXPECT_EQ (FRAME_DRUM_LONGEST_T, maxT) << "the head tuning's constant is the table's longest ring";
    EXPECT_EQ (FRAME_DRUM.centre.modes[7].T, 3.0);
}

TEST (MaterialTables, RecordedModesAreSortedAndPositive)
{
    // A mistyped digit usually breaks the ascending order of the measured frequencies.
    for (const auto* set : { &FRAME_DRUM.centre, &FRAME_DRUM.edge })
        for (size_t m = 0; m < 32; ++m)
        {
            EXPECT_GT (set->modes[m].T, 0.0);
            EXPECT_GT (set->modes[m].a, 0.0);
            if (m > 0)
            {
                // GE lets two neighbouring frequencies be equal but rejects any step downward,
                // while T and a must be strictly positive.
                EXPECT_GE (set->modes[m].f, set->modes[m - 1].f) << "mode " << m;
            }
        }
    // The six band centres must rise strictly, each above the one before it.
    for (size_t b = 1; b < 6; ++b)
        EXPECT_GT (FRAME_DRUM.NB[b].centre, FRAME_DRUM.NB[b - 1].centre);
}

TEST (MaterialTables, SpotValuesFromEachTable)
{
    // These are exact comparisons on doubles, so each expected literal must match the table's
    // literal digit for digit.
    EXPECT_EQ (JINGLES[6].f, 5300);
    EXPECT_EQ (JINGLES[6].chick, 1.15);
    EXPECT_EQ (HEADS[3].hi, -0.2);
    EXPECT_EQ (FRAMES[2].f[3], 6200);
    EXPECT_EQ (JRATIOS[5], 4.41);
    EXPECT_EQ (JGAINS[3], 0.6);
    EXPECT_EQ (FRAME_DRUM.NBK[0], 10.8346);
    EXPECT_EQ (FRAME_DRUM.centre.modes[31].f, 1952.706);
    EXPECT_EQ (FRAME_DRUM.edge.modes[31].f, 2650.832);
    EXPECT_EQ (FRAME_DRUM.edge.nb[0].tailDb, -35.919);
    EXPECT_EQ (FRAME_DRUM.centre.nb[5].peakDb, -35.493);
    EXPECT_EQ (DRUM_INCHES, 16.0);
}
