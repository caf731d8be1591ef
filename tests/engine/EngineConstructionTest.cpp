// A new engine: rates, clock, counters, the random sequence, parameters and release.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct RateCase
{
    double rate;
    int sps;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class EngineAtRate : public ::testing::TestWithParam<RateCase> {};

// sps is rate/6000 rounded to the nearest integer, with a floor of 1. For example, 88200 gives
// 14.7, which becomes 15, and 1000 gives 1. The step dt is sps/rate, so 8/48000 = 1/6000 s at
// 48000 Hz.
TEST_P (EngineAtRate, StepsNearSixKilohertzWithAFreshClockAndOneBuild)
{
    const auto [rate, sps] = GetParam();
    BrindolinEngine e (rate);
    EXPECT_EQ (e.sps, sps);
    EXPECT_EQ (e.dt, sps / rate);
    EXPECT_EQ (e.version, 1);
    EXPECT_EQ (e.clock, 0);
    EXPECT_EQ (e.time, 0.0);
    EXPECT_EQ (e.stepCount, 0) << "the first rendered sample runs a step";
    EXPECT_EQ (e.gestures.size(), 0u);
    // Capacity is reserved up front for at least 48 gestures.
    EXPECT_GE (e.gestures.capacity(), 48u);
    EXPECT_EQ (e.altDir, 1.0);
    EXPECT_EQ (e.rollDir, 1.0);
    EXPECT_FALSE (e.dragActive);
    EXPECT_FALSE (e.slapOn);
    EXPECT_EQ (e.hits, 0);
    EXPECT_EQ (e.jm, &JINGLES[0]);
    EXPECT_EQ (e.hd, &HEADS[0]);
    for (size_t i = 0; i < PARAM_DEFAULTS.size(); ++i)
        EXPECT_EQ (e.params[i], PARAM_DEFAULTS[i].value) << PARAM_DEFAULTS[i].name;
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineAtRate,
                          ::testing::Values (RateCase { 44100, 7 }, RateCase { 48000, 8 }, RateCase { 88200, 15 },
                                             RateCase { 96000, 16 }, RateCase { 192000, 32 }, RateCase { 8000, 1 },
                                             RateCase { 1000, 1 }));

// The constructor's build takes 16 draws for each of 16 discs, 256 in all. Disc 0's coupling has a
// size in [0.5, 1) and is negative when its second draw is below 0.5.
TEST (EngineRandom, IsXorshift32FromTheSeedAndTheDefaultBuildTakesTheFirst256Draws)
{
    BrindolinEngine e (48000);
    ReferenceXorshift ref;
    // The constructor's build: 16 discs, 16 draws each. Disc 0's first three are its
    // coupling size, coupling sign and direction.
    const double r1 = ref.next(), r2 = ref.next(), r3 = ref.next();
    double dc0 = 0.5 + 0.5 * r1;
    if (r2 < 0.5)
        dc0 = -dc0;
    EXPECT_EQ (e.dc[0], dc0);
    EXPECT_EQ (e.dux[0], std::cos (2 * 3.141592653589793 * r3));
    for (int i = 3; i < 256; ++i)
        ref.next();
    EXPECT_EQ (e.seed, ref.state);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (e.rand(), ref.next());
}

// The reference generator is checked against fixed states here, so the engine tests do not rest on
// it alone. Each draw is the state divided by 2^32.
TEST (EngineRandom, FirstDrawsAfterTheSeedAreKnownValues)
{
    // xorshift32 (13, 17, 5) from 0x2545f491, worked out apart from the engine.
    ReferenceXorshift ref;
    const uint32_t states[] = { 0xe124b63au, 0x8b9a74abu, 0x64e1b3acu };
    for (uint32_t s : states)
    {
        EXPECT_EQ (ref.next(), s / 4294967296.0);
        EXPECT_EQ (ref.state, s);
    }
    EXPECT_NEAR (0xe124b63au / 4294967296.0, 0.8794664279557765, 1e-16);
}

// Dividing a 32-bit state by 2^32 keeps every draw below 1.
TEST (EngineRandom, DrawsStayInTheUnitInterval)
{
    BrindolinEngine e (48000);
    for (int i = 0; i < 100000; ++i)
    {
        const double r = e.rand();
        ASSERT_GE (r, 0.0);
        ASSERT_LT (r, 1.0);
    }
}

// The same engine is reconfigured six times. Each configure must take exactly 16 draws per disc,
// whatever the disc count N.
TEST (EngineRandom, EachConfigureDrawsSixteenPerDisc)
{
    BrindolinEngine e (48000);
    for (double slots : { 1.0, 8.0, 16.0 })
        for (double rows : { 1.0, 2.0 })
        {
            EngineConfig c;
            c.slots = slots;
            c.rows = rows;
            const uint32_t before = e.seed;
            e.configure (c);
            // drawsBetween searches at most 2^22 draws forward from the old seed.
            EXPECT_EQ (drawsBetween (before, e.seed), 16 * e.N) << slots << " slots, " << rows << " rows";
        }
}

TEST (EngineRandom, TwoEnginesWithTheSameCallsHaveTheSameDiscs)
{
    BrindolinEngine a (44100), b (44100);
    EngineConfig c;
    c.jingle = "steel";
    a.configure (c);
    b.configure (c);
    EXPECT_EQ (a.ma1, b.ma1);
    EXPECT_EQ (a.mb, b.mb);
    EXPECT_EQ (a.dc, b.dc);
    EXPECT_EQ (a.seed, b.seed);
}

// Names must match exactly, with no case folding or trimming, and a name not in the table is
// ignored. Most stored values take no further effect, but tension retunes the head at once.
TEST (SetParam, MatchesNamesExactlyAndStoresValuesUnchanged)
{
    BrindolinEngine e (48000);
    const auto before = e.params;

    e.setParam ("Tension", 3);
    e.setParam ("room", 0.5);
    e.setParam ("", 1);
    e.setParam ("tension ", 1);
    EXPECT_EQ (e.params, before) << "unknown names change nothing";

    e.setParam ("strokeForce", -5);
    EXPECT_EQ (e.param (P_STROKE_FORCE), -5.0) << "values are not clamped";

    const auto ha1 = e.ha1;
    e.setParam ("hold", 45);
    EXPECT_EQ (e.param (P_HOLD), 45.0);
    EXPECT_EQ (e.ha1, ha1) << "hold only stores";

    e.setParam ("tension", 3);
    EXPECT_EQ (e.param (P_TENSION), 3.0);
    EXPECT_NE (e.ha1, ha1) << "tension retunes the head at once";

    // The loop relies on each name in PARAM_DEFAULTS mapping to the params slot with the same
    // index.
    for (size_t i = 0; i < PARAM_DEFAULTS.size(); ++i)
    {
        e.setParam (PARAM_DEFAULTS[i].name, 0.25 + (double) i);
        EXPECT_EQ (e.params[i], 0.25 + (double) i) << PARAM_DEFAULTS[i].name;
    }
}

// NaN and both infinities are dropped for every name tried. A rejected tension does not retune the
// head either.
TEST (SetParam, RefusesValuesThatAreNoFiniteNumber)
{
    BrindolinEngine e (48000);
    const auto params = e.params;
    const auto ha1 = e.ha1;
    for (const char* name : { "tension", "headDamp", "bend", "master", "strokeForce" })
        for (double v : { std::nan (""), (double) INFINITY, (double) -INFINITY })
            e.setParam (name, v);
    EXPECT_EQ (e.params, params);
    EXPECT_EQ (e.ha1, ha1);
}

// 200 blocks of 64 samples get the head ringing. Bending changes the coefficients but not the
// filter state, and bending back restores the coefficients exactly, so they are computed from the
// parameters rather than built up step by step.
TEST (SetParam, BendRoundTripRestoresTheHeadCoefficientsAndKeepsTheRinging)
{
    BrindolinEngine e (48000);
    e.trigger ("palm", 1, 1);
    float l[64], r[64];
    for (int i = 0; i < 200; ++i)
        e.process (l, r, 64); // past the warm-up: the head rings
    const auto ha1 = e.ha1;
    const auto hb = e.hb;
    const auto hy1 = e.hy1;
    e.setParam ("bend", 2);
    EXPECT_NE (e.ha1, ha1);
    EXPECT_EQ (e.hy1, hy1) << "the ringing state is carried through";
    e.setParam ("bend", 0);
    EXPECT_EQ (e.ha1, ha1);
    EXPECT_EQ (e.hb, hb);
}

// Releasing "choke" sets its parameter to 0. Releasing "roll" clears only the hold and leaves the
// velocity, next time and direction. Any other name, including near matches, changes nothing and
// takes no draw.
TEST (Release, EndsOnlyTheRollAndTheChoke)
{
    BrindolinEngine e (48000);
    e.setParam ("choke", 0.5);
    e.release ("choke");
    EXPECT_EQ (e.param (P_CHOKE), 0.0);

    e.trigger ("roll", 0.7, 1);
    const double rollVel = e.rollVel, rollNext = e.rollNext, rollDir = e.rollDir;
    e.release ("roll");
    EXPECT_EQ (e.roll, 0);
    EXPECT_EQ (e.rollVel, rollVel);
    EXPECT_EQ (e.rollNext, rollNext);
    EXPECT_EQ (e.rollDir, rollDir);

    e.trigger ("roll", 0.7, 1);
    e.setParam ("choke", 1);
    const uint32_t seed = e.seed;
    for (const char* kind : { "palm", "", "Roll", "Choke", "roll " })
        e.release (kind);
    EXPECT_EQ (e.roll, 1);
    EXPECT_EQ (e.param (P_CHOKE), 1.0);
    EXPECT_EQ (e.seed, seed);
}

// Releasing a roll that is not held leaves roll at 0, takes no draw and leaves rollNext at 0.
TEST (Release, OfRollWhenNoneIsHeldChangesNothing)
{
    BrindolinEngine e (48000);
    const uint32_t seed = e.seed;
    e.release ("roll");
    EXPECT_EQ (e.roll, 0);
    EXPECT_EQ (e.seed, seed);
    EXPECT_EQ (e.rollNext, 0.0);
}
} // namespace
