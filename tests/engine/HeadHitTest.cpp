// Head hits: the inputs of the struck and the other mode set, the ring life, the frame's share,
// the hand-noise bands and their restart, and strikes on a drum without a head.
#include "PlayingFixtures.h"

#include <array>
#include <string>

using namespace enginetest;

namespace
{
struct NoiseRow
{
    // Levels in dB and times in seconds; each row is one of the six hand-noise bands, and the
    // centre or edge table is chosen by where the head is hit.
    double peakDb, peakTime, rise, decay, tailDb;
};

const NoiseRow CENTRE_NOISE[6] = {
    { -31.734, 0.0007, 0.0007, 0.03, -8 },    { -37.235, 0.0003, 0.0003, 0.03, -8 },
    { -36.185, 0.0003, 0.0003, 0.0025, -45 }, { -37.457, 0.0003, 0.0003, 0.0034, -45 },
    { -37.245, 0.0003, 0.0003, 0.001, -45 },  { -35.493, 0.0003, 0.0003, 0.001, -45 },
};

const NoiseRow EDGE_NOISE[6] = {
    { -21.065, 0.003, 0.003, 0.018, -35.919 }, { -26.797, 0.003, 0.003, 0.03, -15.866 },
    { -33.145, 0.003, 0.003, 0.03, -11.359 },  { -38.309, 0.003, 0.003, 0.024, -45 },
    { -33.962, 0.0008, 0.0005, 0.0011, -45 },  { -38.125, 0.0008, 0.0005, 0.002, -45 },
};

struct HeadHitCase
{
    const char* kind;
    const char* head;
    bool edge;
    double noise; // the skin's hand-noise level
    // Share of the velocity that the frame receives on the next sample.
    double knockShare;
};

void PrintTo (const HeadHitCase& c, std::ostream* os) { *os << c.kind << " on " << c.head; }

class HeadHit : public ::testing::TestWithParam<HeadHitCase>
{
};

TEST_P (HeadHit, feedsTheStruckSetWithDrawnLevelsTheOtherAtFifteenPercentAndStartsTheBands)
{
    const HeadHitCase& c = GetParam();
    auto e = makeEngine();
    EngineConfig build;
    build.head = c.head;
    e->configure (build);
    render (*e, 200);
    const double vel = 0.6;
    // 33 draws: the first sets the hit level, and the next 32 give one each to the struck modes.
    const auto r = nextDraws (*e, 33);
    // At velocity 0.6 the drawn level v lies between 0.51 and 0.69.
    const double v = vel * (0.85 + 0.3 * r[0]);
    // The 64 head modes form two sets of 32, centre from 0 and edge from 32; the hit drives one
    // set with a draw per mode, and the other takes a flat 15 percent of v.
    const size_t struck = c.edge ? 32 : 0, other = c.edge ? 0 : 32;
    const size_t knockSlot = (size_t) ((e->clock + 1) & 255);

    e->trigger (c.kind, vel, 1);

    for (size_t m = 0; m < 32; ++m)
    {
        EXPECT_DOUBLE_EQ (e->hin[struck + m], e->hA[struck + m] * v * (0.8 + 0.4 * r[1 + m])) << "struck mode " << struck + m;
        EXPECT_DOUBLE_EQ (e->hin[other + m], e->hA[other + m] * v * 0.15) << "other set's mode " << other + m;
    }
    EXPECT_GT (e->hA[struck], 0) << "the struck set should have strike amplitudes";
    EXPECT_EQ (e->hAct, e->hLife) << "a hit starts the head's ring life";
    // 12000 and 28800 samples are 0.25 s and 0.6 s at the default 48000 Hz.
    EXPECT_EQ (e->nbOn, 12000) << "hand noise runs a quarter of a second";
    EXPECT_DOUBLE_EQ (e->fRing[knockSlot], vel * c.knockShare) << "the frame takes its share of the hit on the next sample";
    EXPECT_EQ (e->fAct, 28800) << "the frame rings 0.6 s after a knock";

    const NoiseRow* rows = c.edge ? EDGE_NOISE : CENTRE_NOISE;
    for (size_t b = 0; b < 6; ++b)
    {
        // A band's peak is its dB level made linear and scaled by v and the skin's noise; centre
        // band 0 gives 10^(-31.734 / 20) ≈ 0.0259 × v × noise.
        EXPECT_DOUBLE_EQ (e->nbPk[b], std::pow (10.0, rows[b].peakDb / 20) * v * c.noise) << "band " << b << " peak";
        EXPECT_EQ (e->nbPt[b], rows[b].peakTime) << "band " << b << " peak time";
        // Rise is floored at 0.2 ms; every row here is above that floor, so it leaves them
        // unchanged.
        EXPECT_EQ (e->nbRise[b], std::max (0.0002, rows[b].rise)) << "band " << b << " rise";
        EXPECT_EQ (e->nbD[b], rows[b].decay) << "band " << b << " decay";
        EXPECT_DOUBLE_EQ (e->nbTail[b], std::pow (10.0, rows[b].tailDb / 20)) << "band " << b << " tail";
        EXPECT_EQ (e->nbT[b], 0) << "band " << b << " starts again";
    }
}

INSTANTIATE_TEST_SUITE_P (Strikes, HeadHit,
                          ::testing::Values (HeadHitCase { "palm", "goat", false, 1, 0.15 },
                                             HeadHitCase { "slap", "goat", false, 1, 0.15 },
                                             HeadHitCase { "edge", "goat", true, 1, 0.3 },
                                             HeadHitCase { "edge", "fish", true, 1.2, 0.3 },
                                             HeadHitCase { "palm", "calf", false, 0.9, 0.15 }),
                          [] (const auto& tc) { return std::string (tc.param.kind) + "_" + tc.param.head; });

TEST (HeadHits, strikesOnADrumWithoutAHeadOnlyKnockTheFrameHarder)
{
    // Without a head the strike's whole share goes to the frame, 0.9 for palm and slap and 0.7 for
    // edge, against 0.15 and 0.3 with a head.
    const std::pair<const char*, double> strikes[] = { { "palm", 0.9 }, { "slap", 0.9 }, { "edge", 0.7 } };
    for (const auto& [kind, share] : strikes)
    {
        auto e = makeEngine();
        e->configure (headlessBuild());
        const size_t knockSlot = (size_t) ((e->clock + 1) & 255);
        e->trigger (kind, 0.5, 1);
        EXPECT_DOUBLE_EQ (e->fRing[knockSlot], 0.5 * share) << kind << " on a headless drum";
        EXPECT_EQ (e->hAct, 0) << kind << " must not start the head";
        EXPECT_EQ (e->nbOn, 0) << kind << " must not start the hand noise";
        for (size_t m = 0; m < 64; ++m)
            ASSERT_EQ (e->hin[m], 0) << kind << " must not feed head mode " << m;
        for (size_t b = 0; b < 6; ++b)
            EXPECT_EQ (e->nbT[b], 1) << kind << " must leave hand-noise band " << b << " idle";
    }
}

TEST (HeadHits, aSecondEdgeRestartsOnlyTheBandsItWouldMakeLouder)
{
    auto e = makeEngine();
    e->trigger ("edge", 1, 1);
    render (*e, 480); // 10 ms: the two fast bands have died away, the slow ones have not

    const auto r = nextDraws (*e, 1);
    // The second edge at velocity 0.3 draws only its level, so r[0] is enough to predict every
    // band's fresh peak.
    const double v = 0.3 * (0.85 + 0.3 * r[0]);
    std::array<double, 6> pk, t, left;
    for (size_t b = 0; b < 6; ++b)
    {
        pk[b] = e->nbPk[b];
        t[b] = e->nbT[b];
        // What a band has left is its peak decayed over its elapsed time, with the decay time
        // floored at 1 ms.
        left[b] = e->nbPk[b] * std::exp (-e->nbT[b] / std::max (0.001, e->nbD[b]));
    }

    e->trigger ("edge", 0.3, 1);

    int restarted = 0, kept = 0;
    for (size_t b = 0; b < 6; ++b)
    {
        const double fresh = std::pow (10.0, EDGE_NOISE[b].peakDb / 20) * v;
        // A band restarts only when its fresh peak is louder than what it has left.
        if (fresh > left[b])
        {
            ++restarted;
            EXPECT_DOUBLE_EQ (e->nbPk[b], fresh) << "band " << b << ": the new peak is louder than what is left";
            EXPECT_EQ (e->nbT[b], 0) << "band " << b << " should start again";
        }
        else
        {
            ++kept;
            EXPECT_EQ (e->nbPk[b], pk[b]) << "band " << b << ": what is left is louder, so it keeps its envelope";
            EXPECT_EQ (e->nbT[b], t[b]) << "band " << b << " should keep its time";
        }
    }
    // Both counts must be non-zero so that each branch above is exercised.
    EXPECT_GT (restarted, 0) << "the case should restart some bands";
    EXPECT_GT (kept, 0) << "the case should keep some bands";
}

} // namespace
