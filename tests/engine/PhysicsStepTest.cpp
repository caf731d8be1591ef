// The physics step: its rate, discs at rest and stacked, hits through the warm-up, the roll's
// reversals, pulses leaving the list, the drag's smoothing and the choke.
#include "PlayingFixtures.h"

#include <limits>

using namespace enginetest;

// A build as CTest lists its cases: the counts, the shape and the looseness.
void PrintTo (const EngineConfig& c, std::ostream* os)
{
    *os << c.slots << " slots of " << c.rows << " rows, " << c.shape << ", clearance " << c.clearance;
}

namespace
{
// Spaces disc k of a slot's `per` discs evenly across the play, centred on 0; with per 2 they sit
// at −play/4 and +play/4.
double layoutDz (const BrindolinEngine& e, int i)
{
    const int k = i % e.per;
    return (k + 0.5) * e.play / e.per - e.play / 2;
}

// Tipping acceleration along the pin of a disc at rest, held upright.
double tipping (const BrindolinEngine& e, int i, double couple)
{
    // A product of the coupling, two per-disc factors and gravity −9.81; its sign tells which end
    // of the pin the disc heads for, and negative means the low end.
    return couple * e.dc[(size_t) i] * e.duy[(size_t) i] * -9.81;
}

//==============================================================================
struct RateCase
{
    double rate;
    int sps;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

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
    // 4·sps + 1 samples include steps at samples 0, sps, 2sps, 3sps and 4sps, five in all.
    for (int k = 0; k < 4 * sps + 1; ++k)
    {
        const double before = e->time;
        e->process (&l, &r, 1);
        const bool stepped = e->time != before;
        EXPECT_EQ (stepped, k % sps == 0) << "sample " << k << " at " << rate << " Hz";
        if (stepped)
            expectedTime += e->dt;
        // Time is compared exactly, so the engine must add dt once per step, the same way as this
        // running sum.
        EXPECT_EQ (e->time, expectedTime) << "time after sample " << k;
    }
    EXPECT_EQ (e->clock, 4 * sps + 1);
}

// Every row fits sps = round(rate / 6000): 88200 gives 14.7 → 15, 9000 gives 1.5 → 2, 8999 gives
// 1.4998 → 1, and 4000 gives 0.67 → 1.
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
    // With coupling off, nothing pushes the discs along their pins, so each should stay at its
    // layoutDz.
    e->setParam ("couple", 0);
    e->configure (GetParam());
    const uint32_t seed = e->seed;

    const Stereo out = render (*e, 2 * 48000);

    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        EXPECT_EQ (e->dox[d], 0) << "disc " << i << " hangs straight down";
        // doy is compared to within a few ulps, while dz below must match exactly, so a resting
        // disc may not drift by even one rounding step along its pin.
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

// Three builds: the default, two rows of five round slots with clearance 2, and one row of sixteen
// halfmoon slots with clearance 0.2.
INSTANTIATE_TEST_SUITE_P (Builds, UprightAtRest,
                          ::testing::Values (EngineConfig {}, buildWith (2, "round", 5, 2), buildWith (1, "halfmoon", 16, 0.2)));

TEST (PhysicsStep, heldUprightEachDiscSlidesTheWayItTipsUntilAnEndOrItsNeighbourStopsIt)
{
    const double couple = 0.8;
    auto e = makeEngine();
    e->setParam ("couple", couple);
    e->configure (EngineConfig {});
    // Five seconds gives the tipped discs time to reach an end or a neighbour.
    render (*e, 5 * 48000);

    const double half = e->play / 2;
    int checked = 0;
    for (int s = 0; s < e->nSlots; ++s)
    {
        // Slot s holds discs 2s and 2s + 1, the lower and the upper along its pin, which assumes
        // two discs per slot in the default build.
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
            // For discs tipping toward each other, the test only requires the gap to be at most
            // 1e-5; where the pair rests along the pin is left open.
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
    // In each slot the q-th disc should rest q thicknesses above −play/2; the second, for example,
    // rests at −play/2 + thick.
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

TEST (PhysicsStep, playingHardThroughTheWarmUpCountsNoHitsUntilItEnds)
{
    auto e = makeEngine();
    e->setParam ("shakeAmt", 60);
    e->trigger ("roll", 1, 1);
    // The loop runs until warm reaches 0 and renders blocks of 8 samples, so the hit count is
    // checked between steps.
    for (int block = 0; e->warm > 0; ++block)
    {
        // Every 40 blocks, which is 320 samples, all four gestures are fired again, so hard
        // playing goes on throughout the warm-up.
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
    // 4800 samples, a tenth of a second, must then register at least one hit.
    render (*e, 4800);
    EXPECT_GT (e->hits, 0) << "after the warm-up the same playing should strike the discs";
}

//==============================================================================
TEST (PhysicsStep, atRollRate16AHeldRollReversesEvery53To72msWithOneSixMillisecondTwistEach)
{
    auto e = restingDrum (0.5);
    const double vel = 0.6;
    e->trigger ("roll", vel, 1);
    const double triggeredAt = e->time;

    std::vector<double> reversals;
    for (int k = 0; k < 6000; ++k) // one second of steps, one step per block
    {
        // The step's time, direction and due time are read before rendering, because the step
        // changes them.
        const double t = e->time, dir = e->rollDir, next = e->rollNext;
        const size_t queued = e->gestures.size();
        // Three draws are predicted from the seed: r[0] scales the twist's amplitude, r[1] sets
        // its wobble, and r[2] sets the wait until the next reversal, as the expectations below
        // use them.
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
        // At vel 0.6, 160·(0.25 + 0.45) = 112, scaled by 0.8 to 1.2, so A lies between 89.6 and
        // 134.4.
        const double A = 160 * (0.25 + 0.75 * vel) * (0.8 + 0.4 * r[0]);
        const double wob = (r[1] - 0.5) * 0.5;
        int twists = 0;
        for (const Gesture& g : e->gestures)
        {
            // Twists queued by earlier reversals may still be running, so only the one started at
            // this step's time is checked.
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
            // The y term carries the new direction's sign and the x term carries the wobble, each
            // as a share of A divided by R.
            EXPECT_DOUBLE_EQ (g.ry, e->rollDir * A / e->R);
            EXPECT_EQ (g.rz, 0);
        }
        EXPECT_EQ (twists, 1) << "each reversal queues exactly one twist";
        // The next reversal is set 1/16 s times 0.85 to 1.15 ahead, between about 53.1 ms and 71.9
        // ms.
        EXPECT_DOUBLE_EQ (e->rollNext, t + (1.0 / 16) * (0.85 + 0.3 * r[2]));
    }

    // Gaps of at most about 72 ms fit at least 13 reversals into one second.
    ASSERT_GE (reversals.size(), 13u) << "a second of rolling at 16 per second";
    EXPECT_EQ (reversals.front(), triggeredAt) << "the first reversal comes at the first step";
    for (size_t k = 1; k < reversals.size(); ++k)
    {
        const double gap = reversals[k] - reversals[k - 1];
        EXPECT_GE (gap, 0.85 / 16 - 1e-12) << "reversal " << k;
        // A reversal waits for the first step at or after rollNext, so a gap can exceed 1.15/16 s
        // by up to one dt.
        EXPECT_LE (gap, 1.15 / 16 + e->dt + 1e-12) << "reversal " << k;
    }
}

TEST (PhysicsStep, aRollRateOfZeroReversesOnceAndANegativeRateReversesEveryStep)
{
    for (const double rate : { 0.0, -5.0 })
    {
        auto e = restingDrum (0.5);
        e->setParam ("rollRate", rate);
        e->trigger ("roll", 1, 1);
        const size_t capacity = e->gestures.capacity();
        int reversals = 0;
        for (int k = 0; k < 600; ++k)
        {
            const double dir = e->rollDir;
            render (*e, e->sps, e->sps);
            reversals += e->rollDir != dir;
            // A negative rate queues one 6 ms twist per step; at dt = 1/6000 s that is 36 steps,
            // so about 37 twists are alive at once, which stays under 41.
            ASSERT_LE (e->gestures.size(), 41u);
        }
        EXPECT_EQ (reversals, rate == 0 ? 1 : 600) << "reversals in 600 steps at rollRate " << rate;
        EXPECT_EQ (e->gestures.capacity(), capacity) << "twists stay within the reserve";
    }
}

TEST (PhysicsStep, releasingARollStopsItsReversalsAndLetsTheLastTwistFinish)
{
    auto e = restingDrum (0.5);
    e->trigger ("roll", 1, 1);
    render (*e, e->sps, e->sps); // the first reversal queues a twist
    ASSERT_EQ (e->gestures.size(), 1u);
    const Gesture twist = e->gestures.back();
    e->release ("roll");
    const double dir = e->rollDir;
    for (int k = 0; k < 600; ++k)
    {
        const double tau = e->time - twist.t0; // the age at which this step evaluates the twist
        render (*e, e->sps, e->sps);
        // The twist stays while its age at the step is under 6 ms and is gone after the step that
        // sees it reach that age.
        EXPECT_EQ (e->gestures.size(), tau < twist.T2 ? 1u : 0u) << "step " << k << ": the twist runs its 6 ms out";
        ASSERT_EQ (e->rollDir, dir) << "no reversal after the release, step " << k;
    }
}

TEST (PhysicsStep, aPulseLeavesTheListOnceItsPushAndCatchAreOver)
{
    auto e = restingDrum();
    e->trigger ("flickR", 1, 1);
    const Gesture g = e->gestures.back();
    // The pulse ends at its start plus both of its phases, T1 and T2.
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
    auto e = restingDrum();
    e->trigger ("knock", 1, 1); // set the frame moving so that its position is not 0
    render (*e, 2400);
    const double px = e->px, py = e->py;
    ASSERT_NE (px, 0);

    e->setDrag (true, 0.05, 0.02);
    EXPECT_EQ (e->dragSX, px) << "the smoothed point starts at the frame";
    EXPECT_EQ (e->dragSY, py);
    EXPECT_TRUE (e->dragActive);

    render (*e, e->sps, e->sps);
    // One-pole smoothing at 25 Hz; at dt = 1/6000 s, k = 1 − e^(−0.02618) ≈ 0.0258 of the
    // remaining distance per step.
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
    auto e = restingDrum();
    e->setDrag (true, 0.02, 0.01);
    render (*e, 480);
    // Ending with NaN coordinates must still clear dragActive and leave no NaN in the frame's
    // motion over the next 4800 samples.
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
    auto e = restingDrum();
    e->setParam ("choke", choke);
    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        // With the offsets at 0 no disc touches anything this step, so only gravity and the choke
        // change the velocities.
        e->dox[d] = 0; // in the middle of the hole and of the slot: nothing to hit
        e->doy[d] = 0;
        e->dvx[d] = 0.01 * (i + 1);
        e->dvy[d] = -0.02;
        e->dvz[d] = 0.03 * (i % 2 ? -1 : 1);
    }
    const auto ddm = e->ddm;
    e->step();

    // keep is 0.75 at full grip, 0.9 at 0.4 and 1 with no choke.
    const double keep = 1 - 0.25 * choke;
    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        EXPECT_DOUBLE_EQ (e->dvx[d], 0.01 * (i + 1) * keep) << "disc " << i << " across";
        // Gravity's 9.81·dt is added before the choke scales the speed, so at full grip the choke
        // also takes a quarter of that.
        EXPECT_DOUBLE_EQ (e->dvy[d], (-0.02 - 9.81 * e->dt) * keep) << "disc " << i << " up and down";
        EXPECT_DOUBLE_EQ (e->dvz[d], 0.03 * (i % 2 ? -1 : 1) * keep) << "disc " << i << " along the pin";
        // ddm moves a fifth of the way toward 1 − 0.003·choke per step; at full grip the target is
        // 0.997, and with no choke it is 1.
        EXPECT_DOUBLE_EQ (e->ddm[d], ddm[d] + ((1 - choke * 0.003) - ddm[d]) * 0.2) << "disc " << i << " ring damping";
    }
}

INSTANTIATE_TEST_SUITE_P (Grips, Choke, ::testing::Values (1.0, 0.4, 0.0));
} // namespace
