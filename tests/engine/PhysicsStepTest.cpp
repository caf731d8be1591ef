// The physics step: its rate, discs at rest and stacked, the strike law and the slot-end
// bounce, the silent warm-up, the roll's reversals, the drag's smoothing and the choke.
#include "PlayingFixtures.h"

#include <limits>

using namespace enginetest;

namespace
{
// A drum settled at rest after its warm-up. With `couple` 0 nothing tips the discs along
// their pins, so they stay where the build laid them out and no collision sounds.
std::unique_ptr<BrindolinEngine> restingEngine (double couple = 0, double hold = 0, const EngineConfig& build = {})
{
    auto e = makeEngine();
    e->setParam ("couple", couple);
    e->setParam ("hold", hold);
    e->configure (build);
    renderPastWarmup (*e, 4800);
    alignToStep (*e);
    return e;
}

double layoutDz (const BrindolinEngine& e, int i)
{
    const int k = i % e.per;
    return (k + 0.5) * e.play / e.per - e.play / 2;
}

// Tipping acceleration along the pin of a disc at rest, held upright.
double tipping (const BrindolinEngine& e, int i, double couple)
{
    return couple * e.dc[(size_t) i] * e.duy[(size_t) i] * -9.81;
}

//==============================================================================
struct RateCase
{
    double rate;
    int sps;
};

class StepRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (StepRate, aStepRunsEverySpsSamplesStartingAtTheFirstAndAdvancesTimeByDt)
{
    const auto [rate, sps] = GetParam();
    auto e = makeEngine (rate);
    ASSERT_EQ (e->sps, sps) << "samples per step at " << rate << " Hz";
    EXPECT_EQ (e->dt, sps / rate) << "dt is sps / sr";

    float l = 0, r = 0;
    double expectedTime = 0;
    for (int k = 0; k < 4 * sps + 1; ++k)
    {
        const double before = e->time;
        e->process (&l, &r, 1);
        const bool stepped = e->time != before;
        EXPECT_EQ (stepped, k % sps == 0) << "sample " << k << " at " << rate << " Hz";
        if (stepped)
            expectedTime += e->dt;
        EXPECT_EQ (e->time, expectedTime) << "time after sample " << k;
    }
    EXPECT_EQ (e->clock, 4 * sps + 1);
}

INSTANTIATE_TEST_SUITE_P (Rates, StepRate,
                          ::testing::Values (RateCase { 48000, 8 }, RateCase { 44100, 7 }, RateCase { 96000, 16 },
                                             RateCase { 88200, 15 }, RateCase { 192000, 32 }, RateCase { 22050, 4 },
                                             RateCase { 9000, 2 }, RateCase { 8999, 1 }, RateCase { 8000, 1 },
                                             RateCase { 4000, 1 }),
                          [] (const auto& tc) { return std::to_string ((int) tc.param.rate) + "Hz"; });

//==============================================================================
class UprightAtRest : public ::testing::TestWithParam<EngineConfig>
{
};

TEST_P (UprightAtRest, withoutCouplingEveryDiscHangsOnItsPinWhereItWasLaidOutAndNothingSounds)
{
    auto e = makeEngine();
    e->setParam ("couple", 0);
    e->configure (GetParam());
    const uint32_t seed = e->seed;

    const Stereo out = render (*e, 2 * 48000);

    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        EXPECT_EQ (e->dox[d], 0) << "disc " << i << " hangs straight down";
        EXPECT_DOUBLE_EQ (e->doy[d], -e->clear) << "disc " << i << " rests on its pin";
        EXPECT_EQ (e->dz[d], layoutDz (*e, i)) << "disc " << i << " keeps its place along the pin";
    }
    EXPECT_EQ (e->hits, 0) << "a drum at rest strikes nothing";
    EXPECT_EQ (e->seed, seed) << "a drum at rest draws nothing";
    EXPECT_EQ (peakOf (out), 0) << "a drum at rest is silent";
}

EngineConfig buildWith (double rows, const char* shape, double slots, double clearance)
{
    EngineConfig c;
    c.rows = rows;
    c.shape = shape;
    c.slots = slots;
    c.clearance = clearance;
    return c;
}

INSTANTIATE_TEST_SUITE_P (Builds, UprightAtRest,
                          ::testing::Values (EngineConfig {}, buildWith (2, "round", 5, 2), buildWith (1, "halfmoon", 16, 0.2)));

TEST (PhysicsStep, heldUprightEachDiscSlidesTheWayItTipsUntilAnEndOrItsNeighbourStopsIt)
{
    const double couple = 0.8;
    auto e = makeEngine();
    e->setParam ("couple", couple);
    e->configure (EngineConfig {});
    render (*e, 5 * 48000);

    const double half = e->play / 2;
    int checked = 0;
    for (int s = 0; s < e->nSlots; ++s)
    {
        const int lo = s * 2, hi = lo + 1;
        const double a0 = tipping (*e, lo, couple), a1 = tipping (*e, hi, couple);
        if (std::fabs (a0) < 0.5 || std::fabs (a1) < 0.5)
            continue; // too gentle a push to be sure it has arrived
        ++checked;
        const double gap = e->dz[(size_t) hi] - e->dz[(size_t) lo] - e->thick;
        for (int i : { lo, hi })
            EXPECT_DOUBLE_EQ (e->doy[(size_t) i], -e->clear) << "disc " << i << " rests on its pin";

        if (a0 < 0 && a1 < 0)
        {
            EXPECT_NEAR (e->dz[(size_t) lo], -half, 1e-5) << "slot " << s << ": both tip down, the lower rests on the low end";
            EXPECT_NEAR (gap, 0, 1e-5) << "slot " << s << ": the upper rests on the lower";
        }
        else if (a0 > 0 && a1 > 0)
        {
            EXPECT_NEAR (e->dz[(size_t) hi], half, 1e-5) << "slot " << s << ": both tip up, the upper rests on the high end";
            EXPECT_NEAR (gap, 0, 1e-5) << "slot " << s << ": the lower rests against the upper";
        }
        else if (a0 < 0 && a1 > 0)
        {
            EXPECT_NEAR (e->dz[(size_t) lo], -half, 1e-5) << "slot " << s << ": the lower slides to the low end";
            EXPECT_NEAR (e->dz[(size_t) hi], half, 1e-5) << "slot " << s << ": the upper slides to the high end";
        }
        else
        {
            EXPECT_LT (gap, 1e-5) << "slot " << s << ": discs tipping toward each other press together";
        }
    }
    EXPECT_GT (checked, 2) << "the default build should have slots whose discs tip firmly";
}

class FlatAtRest : public ::testing::TestWithParam<double>
{
};

TEST_P (FlatAtRest, heldFlatTheDiscsOfEachSlotStackOnTheLowEndAThicknessApart)
{
    EngineConfig build;
    build.rows = GetParam();
    auto e = makeEngine();
    e->setParam ("hold", 90);
    e->configure (build);
    render (*e, 48000);

    const double half = e->play / 2;
    for (int i = 0; i < e->N; ++i)
    {
        const int q = i % e->per;
        EXPECT_NEAR (e->dz[(size_t) i], -half + q * e->thick, 2e-6)
            << "disc " << i << " (place " << q << " in its slot) should rest " << q << " thicknesses above the low end";
        EXPECT_NEAR (e->dvz[(size_t) i], 0, 0.01) << "disc " << i << " should be at rest";
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, FlatAtRest, ::testing::Values (1.0, 2.0));

//==============================================================================
// Collisions set up by hand on a resting drum, resolved by one step.
enum class Contact
{
    lowEnd,
    highEnd,
    neighbour,
    hole
};

struct StrikeCase
{
    Contact contact;
    double speed; // m/s, toward the contact
};

double strength (const BrindolinEngine& e, double c)
{
    if (c <= 0.015)
        return 0;
    return std::pow (e.dmass * c * 250, 0.8) * std::min (1.0, (c - 0.015) / (0.12 - 0.015));
}

double ringSum (const BrindolinEngine& e, int disc)
{
    double s = 0;
    for (int k = 0; k < 128; ++k)
        s += e.dring[(size_t) (disc * 128 + k)];
    return s;
}

class StrikeLaw : public ::testing::TestWithParam<StrikeCase>
{
};

TEST_P (StrikeLaw, aCollisionSoundsAbove15mmPerSecondFadingInUpTo120)
{
    const auto [contact, c] = GetParam();
    auto e = restingEngine();
    const double half = e->play / 2;
    const int d = contact == Contact::highEnd ? 1 : 0;
    ASSERT_EQ (ringSum (*e, 0), 0);
    ASSERT_EQ (ringSum (*e, 1), 0);

    double impact = c; // the speed at the moment of contact
    switch (contact)
    {
        case Contact::lowEnd:
            e->dz[0] = -half;
            e->dvz[0] = -c;
            break;
        case Contact::highEnd:
            e->dz[1] = half;
            e->dvz[1] = c;
            break;
        case Contact::neighbour:
            e->dz[0] = -0.0003;
            e->dz[1] = -0.0003 + e->thick;
            e->dvz[0] = c / 2;
            e->dvz[1] = -c / 2;
            break;
        case Contact::hole:
            e->dox[0] = 0;
            e->doy[0] = -e->clear;
            e->dvx[0] = 0;
            e->dvy[0] = -c;
            impact = c + 9.81 * e->dt; // gravity adds its step before the contact
            break;
    }

    const int hits = e->hits;
    const auto r = nextDraws (*e, 5);
    const int64_t clock = e->clock;
    const double chickAmt = e->jm->chick;
    const size_t knockSlot = (size_t) ((clock + 1) & 255);
    const int draws = countDraws (*e, [&] { e->step(); });

    const double a = strength (*e, impact);
    const bool sounds = impact > 0.015;
    const double share = contact == Contact::hole ? 0.5 : contact == Contact::neighbour ? 1 : 0.55;
    const int excited = contact == Contact::neighbour ? 2 : 1;

    EXPECT_EQ (e->hits - hits, sounds ? excited : 0) << "strikes at " << impact << " m/s";
    EXPECT_EQ (draws, sounds ? 2 * excited + 1 : 0) << "draws at " << impact << " m/s";
    if (! sounds)
    {
        EXPECT_EQ (ringSum (*e, d), 0) << "no ring impulse at or below 0.015 m/s";
        EXPECT_EQ (e->fRing[knockSlot], 0);
        return;
    }

    const size_t off = 1 + (size_t) std::trunc (r[0] * e->sps);
    EXPECT_DOUBLE_EQ (e->dring[(size_t) d * 128 + ((size_t) (clock + (int64_t) off) & 127)], share * a * (0.8 + 0.4 * r[1]))
        << "ring impulse of the struck disc, 1 to sps samples ahead";
    EXPECT_DOUBLE_EQ (ringSum (*e, d), share * a * (0.8 + 0.4 * r[1])) << "one impulse only";
    EXPECT_EQ (e->dact[(size_t) d], e->dLife);
    if (contact == Contact::neighbour)
    {
        EXPECT_DOUBLE_EQ (ringSum (*e, 1), a * (0.8 + 0.4 * r[3])) << "both neighbours ring alike";
    }
    const double frameShare = contact == Contact::lowEnd || contact == Contact::highEnd ? 0.25 : 0;
    EXPECT_DOUBLE_EQ (e->fRing[knockSlot], frameShare * a) << "only a slot end knocks the frame";

    const size_t clickAt = (size_t) (clock + 1 + (int64_t) std::trunc (r[(size_t) 2 * excited] * e->sps)) & 255;
    const double clickShare = contact == Contact::neighbour ? 0.6 : 0.2;
    EXPECT_DOUBLE_EQ (e->cRL[clickAt], clickShare * a * chickAmt * e->dgL[0]) << "contact click, left";
    EXPECT_DOUBLE_EQ (e->cRR[clickAt], clickShare * a * chickAmt * e->dgR[0]) << "contact click, right";
}

std::vector<StrikeCase> strikeCases()
{
    std::vector<StrikeCase> cases;
    for (Contact k : { Contact::lowEnd, Contact::highEnd, Contact::neighbour })
        for (double c : { 0.005, 0.015, 0.016, 0.04, 0.0675, 0.1, 0.12, 0.3, 1.0 })
            cases.push_back ({ k, c });
    for (double c : { 0.012, 0.0133, 0.0145, 0.05, 0.2 })
        cases.push_back ({ Contact::hole, c });
    return cases;
}

std::string strikeCaseName (const ::testing::TestParamInfo<StrikeCase>& tc)
{
    const char* contacts[] = { "lowEnd", "highEnd", "neighbour", "hole" };
    return std::string (contacts[(int) tc.param.contact]) + "_" + std::to_string (std::lround (tc.param.speed * 10000)) + "e4";
}

INSTANTIATE_TEST_SUITE_P (Contacts, StrikeLaw, ::testing::ValuesIn (strikeCases()), strikeCaseName);

class SlotEndBounce : public ::testing::TestWithParam<double>
{
};

TEST_P (SlotEndBounce, aDiscStopsDeadAtATenthOfAMetrePerSecondOrLessAndBouncesAtThreeTenthsAbove)
{
    const double c = GetParam();
    auto e = restingEngine();
    const double half = e->play / 2;
    e->dz[0] = -half;
    e->dvz[0] = -c;
    e->dz[1] = half;
    e->dvz[1] = c;
    e->step();
    const double back = c > 0.1 ? 0.3 * c : 0;
    EXPECT_EQ (e->dvz[0], back) << "low end at " << c << " m/s";
    EXPECT_EQ (e->dvz[1], -back) << "high end at " << c << " m/s";
    EXPECT_EQ (e->dz[0], -half) << "the disc is held at its end of range";
    EXPECT_EQ (e->dz[1], half);
}

INSTANTIATE_TEST_SUITE_P (Speeds, SlotEndBounce, ::testing::Values (0.02, 0.05, 0.1, 0.1000001, 0.12, 0.3, 2.0));

TEST (PhysicsStep, duringTheWarmUpCollisionsMoveTheDiscsButMakeNoSound)
{
    auto e = makeEngine();
    e->setParam ("couple", 0);
    e->configure (EngineConfig {});
    ASSERT_GT (e->warm, 0);
    const double half = e->play / 2;
    e->dz[0] = -half;
    e->dvz[0] = -0.5;            // slot end
    e->dz[2] = -0.0003;          // neighbours in slot 1
    e->dz[3] = -0.0003 + e->thick;
    e->dvz[2] = 0.25;
    e->dvz[3] = -0.25;
    e->dvy[4] = -0.5;            // pin hole

    const auto fp = e->fRing;
    const int draws = countDraws (*e, [&] { e->step(); });
    EXPECT_EQ (draws, 0) << "silent collisions draw nothing";
    EXPECT_EQ (e->hits, 0) << "no strikes are counted during the warm-up";
    EXPECT_EQ (e->dvz[0], 0.15) << "the disc still bounces";
    EXPECT_TRUE (e->fRing == fp) << "no frame knock during the warm-up";
    for (int i = 0; i < e->N; ++i)
        EXPECT_EQ (ringSum (*e, i), 0) << "disc " << i << " must not be struck during the warm-up";
    for (size_t k = 0; k < 256; ++k)
        ASSERT_EQ (e->cRL[k], 0) << "no click during the warm-up";
}

TEST (PhysicsStep, playingHardThroughTheWarmUpCountsNoHitsUntilItEnds)
{
    auto e = makeEngine();
    e->setParam ("shakeAmt", 60);
    e->trigger ("roll", 1, 1);
    for (int block = 0; e->warm > 0; ++block)
    {
        if (block % 40 == 0)
        {
            for (const char* kind : { "alt", "flick", "knock", "palm" })
                e->trigger (kind, 1, 0.5);
        }
        render (*e, 8, 8);
        if (e->warm > 0)
        {
            ASSERT_EQ (e->hits, 0) << "hits counted during the warm-up, at sample " << e->clock;
        }
    }
    render (*e, 4800);
    EXPECT_GT (e->hits, 0) << "after the warm-up the same playing should strike the discs";
}

//==============================================================================
TEST (PhysicsStep, atRollRate16AHeldRollReversesEvery53To72msWithOneSixMillisecondTwistEach)
{
    auto e = restingEngine (0.5);
    const double vel = 0.6;
    e->trigger ("roll", vel, 1);
    const double triggeredAt = e->time;

    std::vector<double> reversals;
    for (int k = 0; k < 6000; ++k) // one second of steps, one step per block
    {
        const double t = e->time, dir = e->rollDir, next = e->rollNext;
        const size_t queued = e->gestures.size();
        const auto r = nextDraws (*e, 3);
        render (*e, e->sps, e->sps);

        const bool reversed = e->rollDir != dir;
        EXPECT_EQ (reversed, t >= next) << "a reversal is due exactly when the step's time reaches rollNext";
        if (! reversed)
        {
            EXPECT_LE (e->gestures.size(), queued) << "no twist between reversals";
            continue;
        }
        reversals.push_back (t);
        EXPECT_EQ (e->rollDir, -dir);
        const double A = 160 * (0.25 + 0.75 * vel) * (0.8 + 0.4 * r[0]);
        const double wob = (r[1] - 0.5) * 0.5;
        int twists = 0;
        for (const Gesture& g : e->gestures)
        {
            if (g.t0 != t)
                continue;
            ++twists;
            EXPECT_EQ (g.T2, 0.006) << "a twist stops the turn in 6 ms";
            EXPECT_EQ (g.T1, 0);
            EXPECT_EQ (g.A1, 0);
            EXPECT_DOUBLE_EQ (g.A2, A);
            EXPECT_EQ (g.dx, 0);
            EXPECT_EQ (g.dy, 0);
            EXPECT_EQ (g.dz, 0);
            EXPECT_DOUBLE_EQ (g.rx, wob * A / e->R);
            EXPECT_DOUBLE_EQ (g.ry, e->rollDir * A / e->R);
            EXPECT_EQ (g.rz, 0);
        }
        EXPECT_EQ (twists, 1) << "each reversal queues exactly one twist";
        EXPECT_DOUBLE_EQ (e->rollNext, t + (1.0 / 16) * (0.85 + 0.3 * r[2]));
    }

    ASSERT_GE (reversals.size(), 13u) << "a second of rolling at 16 per second";
    EXPECT_EQ (reversals.front(), triggeredAt) << "the first reversal comes at the first step";
    for (size_t k = 1; k < reversals.size(); ++k)
    {
        const double gap = reversals[k] - reversals[k - 1];
        EXPECT_GE (gap, 0.85 / 16 - 1e-12) << "reversal " << k;
        EXPECT_LE (gap, 1.15 / 16 + e->dt + 1e-12) << "reversal " << k;
    }
}

TEST (PhysicsStep, aRollRateOfZeroReversesOnceAndANegativeRateReversesEveryStep)
{
    for (const double rate : { 0.0, -5.0 })
    {
        auto e = restingEngine (0.5);
        e->setParam ("rollRate", rate);
        e->trigger ("roll", 1, 1);
        const size_t capacity = e->gestures.capacity();
        int reversals = 0;
        for (int k = 0; k < 600; ++k)
        {
            const double dir = e->rollDir;
            render (*e, e->sps, e->sps);
            reversals += e->rollDir != dir;
            ASSERT_LE (e->gestures.size(), 41u);
        }
        EXPECT_EQ (reversals, rate == 0 ? 1 : 600) << "reversals in 600 steps at rollRate " << rate;
        EXPECT_EQ (e->gestures.capacity(), capacity) << "twists stay within the reserve";
    }
}

TEST (PhysicsStep, aPulseLeavesTheListOnceItsPushAndCatchAreOver)
{
    auto e = restingEngine();
    e->trigger ("flickR", 1, 1);
    const Gesture g = e->gestures.back();
    const double end = e->time + g.T2 + g.T1;
    while (e->time <= end + e->dt)
    {
        const bool over = e->time >= end;
        render (*e, e->sps, e->sps);
        if (over)
            break;
        ASSERT_EQ (e->gestures.size(), 1u) << "the pulse is still running at " << e->time;
    }
    EXPECT_TRUE (e->gestures.empty()) << "the pulse should be gone once its time is up";
}

//==============================================================================
TEST (PhysicsStep, aDragStartsItsSmoothedPointAtTheFrameAndASecondStartOnlyMovesTheTarget)
{
    auto e = restingEngine();
    e->trigger ("knock", 1, 1); // set the frame moving so that its position is not 0
    render (*e, 2400);
    const double px = e->px, py = e->py;
    ASSERT_NE (px, 0);

    e->setDrag (true, 0.05, 0.02);
    EXPECT_EQ (e->dragSX, px) << "the smoothed point starts at the frame";
    EXPECT_EQ (e->dragSY, py);
    EXPECT_TRUE (e->dragActive);

    render (*e, e->sps, e->sps);
    const double k = 1 - std::exp (-e->dt * 2 * PI * 25);
    EXPECT_DOUBLE_EQ (e->dragSX, px + (0.05 - px) * k) << "one step of the 25 Hz smoothing";
    EXPECT_DOUBLE_EQ (e->dragSY, py + (0.02 - py) * k);

    render (*e, 480);
    const double sx = e->dragSX, sy = e->dragSY;
    e->setDrag (true, -0.03, 0.01);
    EXPECT_EQ (e->dragSX, sx) << "a drag already under way keeps its smoothed point";
    EXPECT_EQ (e->dragSY, sy);
    EXPECT_EQ (e->dragX, -0.03);
    EXPECT_EQ (e->dragY, 0.01);

    e->setDrag (false, 0, 0);
    EXPECT_FALSE (e->dragActive);
    render (*e, 480);
    const double px2 = e->px;
    e->setDrag (true, 0, 0);
    EXPECT_EQ (e->dragSX, px2) << "a new drag starts again from the frame";
}

TEST (PhysicsStep, aDragEndsEvenWhenItsLastPointIsNotANumber)
{
    auto e = restingEngine();
    e->setDrag (true, 0.02, 0.01);
    render (*e, 480);
    e->setDrag (false, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE (e->dragActive) << "setDrag(false, ...) ends the drag";
    render (*e, 4800);
    for (double v : { e->px, e->py, e->vx, e->vy })
        EXPECT_TRUE (std::isfinite (v)) << "the frame's motion must stay finite";
}

//==============================================================================
class Choke : public ::testing::TestWithParam<double>
{
};

TEST_P (Choke, takesAQuarterOfEveryDiscsSpeedPerStepAtFullGripAndLowersTheRingDamping)
{
    const double choke = GetParam();
    auto e = restingEngine();
    e->setParam ("choke", choke);
    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        e->dox[d] = 0; // in the middle of the hole and of the slot: nothing to hit
        e->doy[d] = 0;
        e->dvx[d] = 0.01 * (i + 1);
        e->dvy[d] = -0.02;
        e->dvz[d] = 0.03 * (i % 2 ? -1 : 1);
    }
    const auto ddm = e->ddm;
    e->step();

    const double keep = 1 - 0.25 * choke;
    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        EXPECT_DOUBLE_EQ (e->dvx[d], 0.01 * (i + 1) * keep) << "disc " << i << " across";
        EXPECT_DOUBLE_EQ (e->dvy[d], (-0.02 - 9.81 * e->dt) * keep) << "disc " << i << " up and down";
        EXPECT_DOUBLE_EQ (e->dvz[d], 0.03 * (i % 2 ? -1 : 1) * keep) << "disc " << i << " along the pin";
        EXPECT_DOUBLE_EQ (e->ddm[d], ddm[d] + ((1 - choke * 0.003) - ddm[d]) * 0.2) << "disc " << i << " ring damping";
    }
}

INSTANTIATE_TEST_SUITE_P (Grips, Choke, ::testing::Values (1.0, 0.4, 0.0));
} // namespace
