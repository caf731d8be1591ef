// Building the drum: layout, disc constants, warm-up, clamps, half-moons, look-ups and bands.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double PI = 3.141592653589793;

// A default build with only slots, rows and shape changed; every other field keeps its default.
EngineConfig build (double slots, double rows, const char* shape = "round")
{
    EngineConfig c;
    c.slots = slots;
    c.rows = rows;
    c.shape = shape;
    return c;
}
} // namespace

// The constructor configures once, so version starts at 1. Round slots take nSlots + 1 equal steps
// of the circle from -π/2 and leave the first step empty: with 8 slots, slot j sits at -90 + 40j
// degrees, from -50° to 230°. R is the radius in metres, 10 × 0.0254 / 2 = 0.127. dLife is 1.5 ×
// 0.35 × 48000 = 25200 samples. warm is a quarter second, 12000 samples. The two discs of a slot
// sit at z ∓0.0015 and share that slot's drx.
TEST (Configure, DefaultBuildLayoutAndDiscConstants)
{
    BrindolinEngine e (48000);
    EXPECT_EQ (e.nSlots, 8);
    EXPECT_EQ (e.per, 2);
    EXPECT_EQ (e.N, 16);
    EXPECT_EQ (e.version, 1);
    ASSERT_EQ (e.slotAng.size(), 8u);
    for (int j = 1; j <= 8; ++j)
    {
        EXPECT_EQ (e.slotAng[(size_t) j - 1], -PI / 2 + j * 2 * PI / 9);
        EXPECT_NEAR (e.slotAng[(size_t) j - 1] * 180 / PI, -90 + 40 * j, 1e-9);
    }
    EXPECT_EQ (e.R, 10 * 0.0254 / 2);
    EXPECT_DOUBLE_EQ (e.depth, 0.06);
    EXPECT_TRUE (e.headed);
    EXPECT_EQ (e.dmass, 0.004);
    EXPECT_EQ (e.thick, 0.0006);
    EXPECT_EQ (e.play, 0.006);
    EXPECT_EQ (e.clear, 0.0008);
    EXPECT_EQ (e.dLife, (int) std::floor (1.5 * 0.35 * 48000 + 0.5));
    EXPECT_EQ (e.warm, 12000);
    for (int i = 0; i < e.N; ++i)
    {
        EXPECT_NEAR (e.dz[(size_t) i], i % 2 == 0 ? -0.0015 : 0.0015, 1e-15);
        EXPECT_EQ (e.doy[(size_t) i], -0.0008);
        EXPECT_EQ (e.dox[(size_t) i], 0.0);
        EXPECT_EQ (e.ddm[(size_t) i], 1.0);
        EXPECT_EQ (e.drx[(size_t) i], e.R * std::cos (e.slotAng[(size_t) i / 2]));
    }
}

TEST (Configure, FirstDiscTakesTheFirstDrawsAfterTheSeed)
{
    BrindolinEngine e (48000);
    ReferenceXorshift ref;
    const double r1 = ref.next(), r2 = ref.next(), r3 = ref.next(), r4 = ref.next(), rf = ref.next();
    const double dc = (r2 < 0.5 ? -1 : 1) * (0.5 + 0.5 * r1);
    EXPECT_EQ (e.dc[0], dc);
    EXPECT_EQ (e.duy[0], std::sin (2 * PI * r3));
    const double detune = 0.86 + 0.28 * r4;
    const double f = 3400 * std::pow (1.0, 1.6) * 1 * detune * (0.9 + 0.2 * rf);
    const double w = 2 * PI * f / 48000;
    const double r = std::exp (-6.91 / (0.35 * 48000));
    EXPECT_EQ (e.ma1[0], 2 * r * std::cos (w)) << "first mode at 3400 x detune x (0.9 + 0.2 x fifth draw) Hz";
    EXPECT_EQ (e.ma2[0], r * r);
    const double rg = ref.next();
    EXPECT_EQ (e.mb[0], std::sin (w) * 1 * (0.8 + 0.4 * rg));
}

// With three round slots the step is 2π / 4, so slot 0 lands on 0 rad. There the pan position is
// 0.5 + 0.42 = 0.92, and the sine of 1.5708 × 0.92 is about 0.990. Slot 1 at π/2 gives position
// 0.5, and its gains agree only to within 1e-4 because 1.5708 is not exactly π/2. Disc 2 is the
// first disc of slot 1.
TEST (Configure, PanGainsFollowTheSlotAngle)
{
    BrindolinEngine e (48000);
    e.configure (build (3, 1));
    // The first of three round slots lies at 0 rad, on the right: nearly all right.
    EXPECT_EQ (e.slotAng[0], 0.0);
    for (size_t d : { 0u, 1u })
    {
        EXPECT_EQ (e.dgL[d], std::cos (1.5708 * (0.5 + 0.42)));
        EXPECT_EQ (e.dgR[d], std::sin (1.5708 * (0.5 + 0.42)));
        EXPECT_GT (e.dgR[d], 0.99);
    }
    // The top slot sends the same gain to both sides.
    EXPECT_NEAR (e.slotAng[1], PI / 2, 1e-15);
    EXPECT_NEAR (e.dgL[2], e.dgR[2], 1e-4);
}

struct SlotCase
{
    double slots;
    int expected;
};

void PrintTo (const SlotCase& c, std::ostream* os) { *os << "slots " << c.slots; }

class SlotClamp : public ::testing::TestWithParam<SlotCase> {};

// slots is truncated toward zero and kept within 1 to 16, so 0.7 gives 1, 8.9 gives 8 and
// ±INFINITY gives 16 or 1, while NaN keeps the default 8. Per-disc arrays hold N entries. Ring and
// mode arrays are rounded up to whole groups of LANES discs, with 128 ring samples and six modes
// for each.
TEST_P (SlotClamp, TruncatesAndKeepsOneToSixteenSlots)
{
    BrindolinEngine e (48000);
    e.configure (build (GetParam().slots, 1));
    EXPECT_EQ (e.nSlots, GetParam().expected);
    EXPECT_EQ (e.N, GetParam().expected * 2);
    EXPECT_EQ (e.slotAng.size(), (size_t) GetParam().expected);
    EXPECT_EQ (e.dz.size(), (size_t) e.N);
    // Rings and modes for every disc, in whole groups of lanes.
    const size_t groups = (size_t) (e.N + BrindolinEngine::LANES - 1) / BrindolinEngine::LANES;
    EXPECT_EQ (e.dring.size(), groups * BrindolinEngine::LANES * 128);
    EXPECT_EQ (e.ma1.size(), groups * BrindolinEngine::LANES * 6);
}

INSTANTIATE_TEST_SUITE_P (Counts, SlotClamp,
                          ::testing::Values (SlotCase { 0, 1 }, SlotCase { -3, 1 }, SlotCase { 0.7, 1 },
                                             SlotCase { 8.9, 8 }, SlotCase { 16, 16 }, SlotCase { 17, 16 },
                                             SlotCase { 40, 16 }, SlotCase { INFINITY, 16 }, SlotCase { -INFINITY, 1 },
                                             SlotCase { NAN, 8 }));

// One round slot takes a half-circle step from -π/2 and lands at π/2. The half-moon spread divides
// by the slot count less one, yet a single half-moon slot must still sit exactly at π/2.
TEST (Configure, ASingleSlotSitsAtTheTopForBothShapes)
{
    BrindolinEngine e (48000);
    e.configure (build (0, 1));
    EXPECT_NEAR (e.slotAng[0], PI / 2, 1e-15);
    e.configure (build (1, 1, "halfmoon"));
    EXPECT_EQ (e.slotAng[0], PI / 2);
}

struct RowCase
{
    double rows;
    int per;
};

void PrintTo (const RowCase& c, std::ostream* os) { *os << "rows " << c.rows; }

class RowClamp : public ::testing::TestWithParam<RowCase> {};

// Two or more rows give four discs a slot and anything less gives two. NaN fails the comparison
// and gives two, and +INFINITY gives four.
TEST_P (RowClamp, GivesTwoOrFourDiscsASlot)
{
    BrindolinEngine e (48000);
    e.configure (build (8, GetParam().rows));
    EXPECT_EQ (e.per, GetParam().per);
}

INSTANTIATE_TEST_SUITE_P (Counts, RowClamp,
                          ::testing::Values (RowCase { 0, 2 }, RowCase { 1, 2 }, RowCase { 1.9, 2 }, RowCase { 2, 4 },
                                             RowCase { 3, 4 }, RowCase { 7, 4 }, RowCase { -1, 2 }, RowCase { INFINITY, 4 },
                                             RowCase { -INFINITY, 2 }, RowCase { NAN, 2 }));

// A half-moon never has a head, whatever the build says. Its slots are spread evenly over 2.6 rad
// centred on the top, so slot i sits at π/2 + (i/9 - 0.5) × 2.6, from π/2 - 1.3 to π/2 + 1.3. Only
// the exact text "halfmoon" selects it: the near misses lay out round, putting the first of ten
// slots at -π/2 + 2π/11.
TEST (Configure, HalfMoonHasNoHeadAndAnArcOfSlotsAcrossTheTop)
{
    BrindolinEngine e (48000);
    EngineConfig c = build (10, 2, "halfmoon");
    c.headed = true;
    e.configure (c);
    EXPECT_FALSE (e.headed);
    ASSERT_EQ (e.slotAng.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (e.slotAng[(size_t) i], PI / 2 + ((double) i / 9 - 0.5) * 2.6);
    EXPECT_NEAR (e.slotAng[0], PI / 2 - 1.3, 1e-15);
    EXPECT_NEAR (e.slotAng[9], PI / 2 + 1.3, 1e-15);

    for (const char* notQuite : { "Halfmoon", "halfmoon ", "half moon", "" })
    {
        EngineConfig d = build (10, 1, notQuite);
        e.configure (d);
        EXPECT_TRUE (e.headed) << notQuite;
        EXPECT_EQ (e.slotAng[0], -PI / 2 + 2 * PI / 11) << notQuite << " lays out round";
    }
}

// Look-ups match keys exactly. An unknown or differently cased jingle, head or frame falls back to
// the first row of its table, and the frame's coefficients then equal those of the default wood
// build. Known keys select their own rows.
TEST (Configure, UnknownKeysFallBackToTheFirstRows)
{
    BrindolinEngine e (48000);
    EngineConfig c;
    c.jingle = "Brass";
    c.head = "metal";
    c.frame = "steel";
    e.configure (c);
    EXPECT_EQ (e.jm, &JINGLES[0]);
    EXPECT_EQ (e.hd, &HEADS[0]);
    BrindolinEngine wood (48000);
    EXPECT_EQ (e.fa1, wood.fa1);

    c.jingle = "titanium";
    c.head = "fish";
    c.frame = "metal";
    e.configure (c);
    EXPECT_STREQ (e.jm->key, "titanium");
    EXPECT_STREQ (e.hd->key, "fish");
    EXPECT_NE (e.fa1, wood.fa1);
}

// The layout depends only on the build, but each configure draws new disc values from the seed
// where the last one left it. version counts the calls to configure.
TEST (Configure, TheSameBuildTwiceGivesTheSameLayoutAndNewDiscs)
{
    BrindolinEngine e (48000);
    const auto slotAng = e.slotAng;
    const auto dc = e.dc, mb = e.mb, ma1 = e.ma1;
    e.configure (EngineConfig {});
    EXPECT_EQ (e.slotAng, slotAng);
    EXPECT_NE (e.dc, dc);
    EXPECT_NE (e.mb, mb);
    EXPECT_NE (e.ma1, ma1);
    EXPECT_EQ (e.version, 2);
    e.configure (EngineConfig {});
    EXPECT_EQ (e.version, 3);
}

// The 150 blocks (19200 samples) run the constructor's warm-up out before playing. configure keeps
// everything about the hand and what it is playing: roll, the choke parameter, drag, clock, time,
// position and velocity, queued gestures and hits. It zeroes the head, frame and disc state and
// resets every nbT to 1. The next 93 blocks (11904 samples) stay inside the new 12000-sample
// warm-up, and they must stay silent although the roll goes on.
TEST (Configure, KeepsTheHandAndSilencesEverythingElse)
{
    BrindolinEngine e (48000);
    float l[128], r[128];
    for (int i = 0; i < 150; ++i)
        e.process (l, r, 128);
    e.trigger ("roll", 0.8, 1);
    e.trigger ("choke", 1, 1);
    e.trigger ("palm", 1, 1);
    e.setDrag (true, 0.01, 0.0);
    for (int i = 0; i < 10; ++i)
        e.process (l, r, 128);

    const auto clock = e.clock;
    const double time = e.time, vx = e.vx, px = e.px;
    const auto gestures = e.gestures.size();
    const int hits = e.hits;
    e.configure (EngineConfig {});

    EXPECT_EQ (e.roll, 1);
    EXPECT_EQ (e.param (P_CHOKE), 1.0);
    EXPECT_TRUE (e.dragActive);
    EXPECT_EQ (e.clock, clock);
    EXPECT_EQ (e.time, time);
    EXPECT_EQ (e.vx, vx);
    EXPECT_EQ (e.px, px);
    EXPECT_EQ (e.gestures.size(), gestures);
    EXPECT_EQ (e.hits, hits);
    EXPECT_EQ (e.hAct, 0);
    EXPECT_EQ (e.fAct, 0);
    EXPECT_EQ (e.nbOn, 0);
    for (double v : e.hy1)
        EXPECT_EQ (v, 0.0);
    for (double v : e.dring)
        EXPECT_EQ (v, 0.0);
    for (double v : e.nbT)
        EXPECT_EQ (v, 1.0);

    // Silent for the warm-up, however the hand goes on playing.
    bool silent = true;
    for (int i = 0; i < 12000 / 128; ++i)
    {
        e.process (l, r, 128);
        for (int k = 0; k < 128; ++k)
            silent = silent && l[k] == 0 && r[k] == 0;
    }
    EXPECT_TRUE (silent);
}

// With jsize 30, dScale is 0.6 and the size law is (1 / 0.6)^1.6 ≈ 2.264. Even at the lowest
// detune and spread, 0.86 × 0.9, mode 4 reaches 3400 × 2.264 × 3.64 × 0.774 ≈ 21690 Hz. That is
// above the cap of 0.45 × 48000 = 21600 Hz, so modes 4 and 5 of every disc sit at the cap. Capped
// modes still take their draws, 4 + 2 × 6 = 16 a disc.
TEST (Configure, SmallDiscModesAreCappedAndStillDrawn)
{
    BrindolinEngine e (48000);
    EngineConfig c;
    c.jsize = 30;
    const uint32_t before = e.seed;
    e.configure (c);
    EXPECT_EQ (drawsBetween (before, e.seed), 16 * e.N);
    const double wCap = 2 * PI * 21600 / 48000;
    for (int i = 0; i < e.N; ++i)
        for (int m : { 4, 5 })
        {
            const size_t q = BrindolinEngine::modeIndex (i, m);
            const double r = std::sqrt (e.ma2[q]);
            EXPECT_EQ (e.ma1[q], 2 * r * std::cos (wCap)) << "disc " << i << " mode " << m << " sits at 21600 Hz";
        }
}

struct BandCase
{
    double rate;
    std::array<bool, 6> sounding;
};

void PrintTo (const BandCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class NoiseBands : public ::testing::TestWithParam<BandCase> {};

// Each band's gain is its NBK scaled by the square root of rate / 48000, and it is zero when the
// band's centre lies above 0.45 × the rate. At 8000 Hz the limit is 3600, so only the 1341.64 and
// 2323.79 Hz bands sound. At 22050 Hz the limit is 9922.5, so only the 14071.25 Hz band is silent.
// The second coefficient of each band, b1, is always 0.
TEST_P (NoiseBands, GainsScaleWithTheRateAndBandsAboveTheLimitAreSilenced)
{
    const auto& [rate, sounding] = GetParam();
    BrindolinEngine e (rate);
    for (size_t b = 0; b < 6; ++b)
    {
        if (sounding[b])
            EXPECT_EQ (e.nbG[b], FRAME_DRUM.NBK[b] * std::sqrt (rate / 48000)) << "band " << b;
        else
            EXPECT_EQ (e.nbG[b], 0.0) << "band " << b;
        EXPECT_EQ (e.nbT[b], 1.0);
        EXPECT_EQ (e.nbC[5 * b + 1], 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, NoiseBands,
                          ::testing::Values (BandCase { 8000, { true, true, false, false, false, false } },
                                             BandCase { 22050, { true, true, true, true, true, false } },
                                             BandCase { 24000, { true, true, true, true, true, false } },
                                             BandCase { 32000, { true, true, true, true, true, true } },
                                             BandCase { 44100, { true, true, true, true, true, true } },
                                             BandCase { 96000, { true, true, true, true, true, true } }));

// At 32000 Hz the 14071.25 Hz band lies under the 14400 Hz silencing limit but over the 0.42 ×
// 32000 = 13440 Hz filter limit, so it is filtered at 13440 Hz and keeps its gain. At 24000 Hz the
// 8774.96 Hz band lies below 10080 Hz and keeps its centre. warm is a quarter of the rate rounded
// half up, so 22050 / 4 = 5512.5 gives 5513.
TEST (Configure, BandCentresAboveTheFilterLimitMoveDownButKeepTheirGain)
{
    BrindolinEngine e (32000);
    const double w0 = 2 * PI * (0.42 * 32000) / 32000;
    const double al = std::sin (w0) / (2 * 2.01);
    EXPECT_EQ (e.nbC[25], al / (1 + al)) << "the 14071.25 Hz band is centred at 0.42 x 32000 Hz";
    EXPECT_EQ (e.nbG[5], 5.1267 * std::sqrt (32000.0 / 48000));

    BrindolinEngine f (24000);
    const double w4 = 2 * PI * 8774.96 / 24000;
    const double al4 = std::sin (w4) / (2 * 2.194);
    EXPECT_EQ (f.nbC[20], al4 / (1 + al4)) << "the 8774.96 Hz band keeps its centre";
    EXPECT_EQ (f.nbG[5], 0.0);

    BrindolinEngine g (96000);
    EXPECT_EQ (g.warm, 24000);
    BrindolinEngine odd (22050); // a quarter ends in one half
    EXPECT_EQ (odd.warm, 5513);
}

// A zero diameter, a negative jsize, a NaN play and an infinite concave each make configure fall
// back to the default for that size, so these values match a default engine's. cfg still keeps the
// values it was given.
TEST (Configure, ABuildThatCannotBeModelledPlaysTheDefaultSizes)
{
    BrindolinEngine e (48000);
    EngineConfig c;
    c.diameter = 0;
    c.jsize = -4;
    c.play = NAN;
    c.concave = INFINITY;
    e.configure (c);
    BrindolinEngine ref (48000);
    EXPECT_EQ (e.R, ref.R);
    EXPECT_EQ (e.dmass, ref.dmass);
    EXPECT_EQ (e.play, ref.play);
    EXPECT_EQ (e.dLife, ref.dLife);
    EXPECT_EQ (e.fa1, ref.fa1);
    EXPECT_EQ (e.cfg.diameter, 0) << "the stored build keeps what it was given";
    EXPECT_EQ (e.cfg.jsize, -4);
}
