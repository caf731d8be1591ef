// Gestures: what each kind queues, the random draws it takes, the clamps on velocity and
// sharpness, the cap on queued pulses, the alternation of swings, and held gestures.
#include "PlayingFixtures.h"

#include <array>
#include <cctype>
#include <limits>
#include <string>

using namespace enginetest;

namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Googletest names may hold only letters, digits and underscores and may not be empty, so the
// empty kind becomes "empty" and "alt " becomes "alt_".
std::string caseName (std::string kind)
{
    if (kind.empty())
        return "empty";
    for (auto& c : kind)
        if (! std::isalnum ((unsigned char) c))
            c = '_';
    return kind;
}

//==============================================================================
// Random draws per kind, on a drum with a head and on one without.
struct DrawCase
{
    const char* kind;
    int drawsHeaded;
    int drawsHeadless;
    int pulsesQueued;
};

// A headed palm, slap or edge takes 37 draws: the head strike's 33, as HeadHitTest reads them,
// then the stroke's 4, which is why StrokeCase puts their stroke draws at 33; flick takes 5, one
// for its side plus 4. Kinds with the wrong case, empty or padded take no draws and queue nothing,
// as do roll and choke.
const DrawCase DRAW_CASES[] = {
    { "alt", 4, 4, 1 },    { "push", 4, 4, 1 },   { "pull", 4, 4, 1 },     { "flick", 5, 5, 1 },
    { "flickL", 4, 4, 1 }, { "flickR", 4, 4, 1 }, { "knock", 4, 4, 1 },    { "palm", 37, 4, 1 },
    { "slap", 37, 4, 1 },  { "edge", 37, 4, 1 },  { "roll", 0, 0, 0 },     { "choke", 0, 0, 0 },
    { "Palm", 0, 0, 0 },   { "", 0, 0, 0 },       { "flickl", 0, 0, 0 },   { "alt ", 0, 0, 0 },
};

// Quotes make the empty and trailing-space kinds visible in failure messages.
void PrintTo (const DrawCase& c, std::ostream* os) { *os << '"' << c.kind << '"'; }

class GestureDraws : public ::testing::TestWithParam<std::tuple<DrawCase, bool>>
{
};

TEST_P (GestureDraws, eachKindTakesItsOwnNumberOfDrawsAndQueuesItsPulses)
{
    // Not a structured binding: C++17 lets no lambda capture one.
    const DrawCase& c = std::get<0> (GetParam());
    const bool headed = std::get<1> (GetParam());
    auto e = makeEngine();
    if (! headed)
        e->configure (headlessBuild());
    render (*e, 100);

    // The queue size is read just before the trigger, so the expected growth is the kind's own
    // pulse count alone.
    const size_t queuedBefore = e->gestures.size();
    // countDraws reports the random draws taken while the lambda runs.
    const int draws = countDraws (*e, [&] { e->trigger (c.kind, 0.8, 1); });

    EXPECT_EQ (draws, headed ? c.drawsHeaded : c.drawsHeadless)
        << "\"" << c.kind << "\" on a " << (headed ? "headed" : "headless") << " drum";
    EXPECT_EQ (e->gestures.size(), queuedBefore + (size_t) c.pulsesQueued)
        << "\"" << c.kind << "\" should queue " << c.pulsesQueued << " pulse(s)";
}

// Combine crosses every kind with headed and headless, 16 × 2 = 32 tests, named like palm_headed.
INSTANTIATE_TEST_SUITE_P (AllKinds, GestureDraws, ::testing::Combine (::testing::ValuesIn (DRAW_CASES), ::testing::Bool()),
                          [] (const auto& tc) {
                              return caseName (std::get<0> (tc.param).kind) + (std::get<1> (tc.param) ? "_headed" : "_headless");
                          });

TEST (Gestures, aHalfMoonDrawsForItsStrikesAsADrumWithoutAHead)
{
    auto e = makeEngine();
    EngineConfig moon;
    moon.shape = "halfmoon";
    e->configure (moon);
    // A half-moon build takes only the 4 stroke draws for each strike, the headless count, not the
    // headed 37.
    for (const char* kind : { "palm", "slap", "edge" })
        EXPECT_EQ (countDraws (*e, [&] { e->trigger (kind, 1, 1); }), 4) << kind << " on a half-moon";
}

//==============================================================================
// The pulse each stroke kind queues, field by field, predicted from the draws it will take.
struct StrokeCase
{
    const char* kind;
    int strokeDrawsAt; // index of the stroke's first draw among the gesture's draws
    bool flickDirection; // dirX comes from the gesture's first draw
    double dirX, dirY, dirZ;
    // Scale of the three centred draws that set the pulse's twist.
    double twistAmount;
    // A swing queues a pulse with no catch and sets the frame moving at once; a jolt has a catch
    // and leaves the velocities alone.
    bool swing;
    // A2 and T2 from the trigger's own A2 and T2 and the velocity.
    double (*a2) (double A2, double vel);
    // Strikes and knocks replace the trigger's T2 with a fixed length.
    double (*t2) (double T2);
};

double sameA2 (double A2, double) { return A2; }
double flickA2 (double A2, double) { return 0.9 * A2; }
// At velocity 0.7 a palm or slap peaks at 260 × (0.15 + 0.85 × 0.7) = 193.7, whatever the stroke
// force.
double palmA2 (double, double vel) { return 260 * (0.15 + 0.85 * vel); }
double edgeA2 (double, double vel) { return 200 * (0.15 + 0.85 * vel); }
double knockA2 (double, double vel) { return 220 * (0.15 + 0.85 * vel); }
double sameT2 (double T2) { return T2; }
double flickT2 (double T2) { return 0.7 * T2; }
double strikeT2 (double) { return 0.004; }
double knockT2 (double) { return 0.003; }

// flick reads its stroke draws from index 1 because draw 0 picks its side; strikes start at 33
// after the head's draws; the other kinds start at 0.
const StrokeCase STROKE_CASES[] = {
    { "alt", 0, false, 0, 0, -1, 0.5, true, sameA2, sameT2 },
    { "push", 0, false, 0, 0, 1, 0.5, true, sameA2, sameT2 },
    { "pull", 0, false, 0, 0, -1, 0.5, true, sameA2, sameT2 },
    { "flick", 1, true, 0, 0.2, 0.15, 1.4, false, flickA2, flickT2 },
    { "flickL", 0, false, -1, 0.2, 0.15, 1.4, false, flickA2, flickT2 },
    { "flickR", 0, false, 1, 0.2, 0.15, 1.4, false, flickA2, flickT2 },
    { "palm", 33, false, 0, 0, -1, 0.25, false, palmA2, strikeT2 },
    { "slap", 33, false, 0, 0, -1, 0.25, false, palmA2, strikeT2 },
    { "edge", 33, false, 0.3, 0, -1, 0.5, false, edgeA2, strikeT2 },
    { "knock", 0, false, 1, 0, 0.25, 0.6, false, knockA2, knockT2 },
};

void PrintTo (const StrokeCase& c, std::ostream* os) { *os << c.kind; }

class StrokePulse : public ::testing::TestWithParam<StrokeCase>
{
};

TEST_P (StrokePulse, queuesThePulseItsKindDescribesWithTheDrawnJitterAndTwist)
{
    const StrokeCase& c = GetParam();
    auto e = makeEngine();
    e->setParam ("strokeForce", 150);
    e->setParam ("strokeMs", 40);
    render (*e, 1000); // the pulse's t0 should be a time other than 0
    const double vel = 0.7, sharp = 0.8;
    // With the force and length set above, A2base = 150 × (0.12 + 0.88 × 0.7^1.3) ≈ 101.0 and
    // T2base = 40 ms × 0.8 = 0.032 s.
    const double A2base = 150 * (0.12 + 0.88 * std::pow (vel, 1.3));
    const double T2base = 40 * 0.001 * sharp;
    const double A2 = c.a2 (A2base, vel);
    const double T2 = c.t2 (T2base);

    // The next 40 draws are read before the trigger and taken as the ones it will use; 40 covers
    // the 37 of a headed strike.
    const auto r = nextDraws (*e, 40);
    // A flick goes +x when its first draw is under one half and -x otherwise.
    const double dirX = c.flickDirection ? (r[0] < 0.5 ? 1 : -1) : c.dirX;
    // The jitter lies within ±0.175, and each twist within ±twistAmount / 2.
    const double jit = (r[(size_t) c.strokeDrawsAt] - 0.5) * 0.35;
    const double tx = (r[(size_t) c.strokeDrawsAt + 1] - 0.5) * c.twistAmount;
    const double ty = (r[(size_t) c.strokeDrawsAt + 2] - 0.5) * c.twistAmount;
    const double tz = (r[(size_t) c.strokeDrawsAt + 3] - 0.5) * c.twistAmount;

    // Velocities are saved so that both a swing's change and a jolt's lack of change can be
    // checked.
    const double v0[6] = { e->vx, e->vy, e->vz, e->awx, e->awy, e->awz };
    const double time = e->time;
    e->trigger (c.kind, vel, sharp);
    ASSERT_FALSE (e->gestures.empty());
    const Gesture& g = e->gestures.back();

    EXPECT_EQ (g.t0, time) << "a pulse is timed from the engine time when it is queued";
    EXPECT_DOUBLE_EQ (g.T2, T2) << "stroke pulse length";
    EXPECT_DOUBLE_EQ (g.A2, A2) << "stroke pulse peak";
    if (c.swing)
    {
        EXPECT_EQ (g.T1, 0) << "a swing has no catch";
        EXPECT_EQ (g.A1, 0) << "a swing has no catch";
    }
    else
    {
        EXPECT_DOUBLE_EQ (g.T1, 7 * T2) << "a jolt's catch lasts seven times its push";
        EXPECT_DOUBLE_EQ (g.A1, A2 / 7) << "a jolt's catch has the push's area";
    }
    // The jitter tilts the base direction: for alt's (0, 0, -1) this gives dx = -jit, dy = 0.5 jit
    // and dz = -1.
    EXPECT_DOUBLE_EQ (g.dx, dirX + jit * c.dirZ);
    EXPECT_DOUBLE_EQ (g.dy, c.dirY - 0.5 * jit * c.dirZ);
    EXPECT_DOUBLE_EQ (g.dz, c.dirZ + jit * dirX);
    // Twist grows with the pulse peak and shrinks with e->R.
    EXPECT_DOUBLE_EQ (g.rx, tx * A2 / e->R);
    EXPECT_DOUBLE_EQ (g.ry, ty * A2 / e->R);
    EXPECT_DOUBLE_EQ (g.rz, tz * A2 / e->R);

    // A swing moves the frame at once with the speed its stop pulse will take away.
    const double dv = c.swing ? 2 * A2 * T2 / PI : 0;
    // For the alt above, dv = 2 × 101.0 × 0.032 / π ≈ 2.06 along the pulse direction; dw leaves
    // out A2 because the twist components already carry it.
    const double dw = c.swing ? 2 * T2 / PI : 0;
    const double expected[6] = { v0[0] + dv * g.dx, v0[1] + dv * g.dy, v0[2] + dv * g.dz,
                                 v0[3] + dw * g.rx, v0[4] + dw * g.ry, v0[5] + dw * g.rz };
    const double now[6] = { e->vx, e->vy, e->vz, e->awx, e->awy, e->awz };
    const char* names[6] = { "vx", "vy", "vz", "awx", "awy", "awz" };
    for (int k = 0; k < 6; ++k)
    {
        // A swing's velocities get a relative tolerance of 1e-12 so that sums done in another
        // order still pass; a jolt must leave them exactly equal.
        if (c.swing)
            EXPECT_NEAR (now[k], expected[k], 1e-12 * (1 + std::fabs (expected[k]))) << names[k] << " after a swing";
        else
            EXPECT_EQ (now[k], v0[k]) << names[k] << " must not change when a jolt is queued";
    }
}

INSTANTIATE_TEST_SUITE_P (StrokeKinds, StrokePulse, ::testing::ValuesIn (STROKE_CASES),
                          [] (const auto& tc) { return caseName (tc.param.kind); });

//==============================================================================
struct VelocityCase
{
    double given;
    double played;
};

void PrintTo (const VelocityCase& c, std::ostream* os) { *os << "velocity " << c.given; }

class VelocityClamp : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P (VelocityClamp, aVelocityOutsideZeroToOnePlaysAsTheNearestEndAndNaNAsOne)
{
    const auto [given, played] = GetParam();
    auto e = makeEngine();

    e->trigger ("flickR", given, 1);
    // The expected peak takes flickR's 0.9 share of a stroke force of 120, so velocity 0.5 gives
    // 0.9 × 120 × (0.12 + 0.88 × 0.406) ≈ 51.6.
    EXPECT_DOUBLE_EQ (e->gestures.back().A2, 0.9 * 120 * (0.12 + 0.88 * std::pow (played, 1.3)))
        << "velocity " << given << " should push like " << played;

    // fRing has 256 slots indexed by the sample clock, and a knock adds to the slot of the next
    // sample; at clock 255 that is slot 0.
    const size_t slot = (size_t) ((e->clock + 1) & 255);
    const double ringBefore = e->fRing[slot];
    e->trigger ("knock", given, 1);
    // Read as a difference, so whatever that slot already held does not matter.
    EXPECT_DOUBLE_EQ (e->fRing[slot] - ringBefore, played) << "a knock strikes the frame with the clamped velocity";
    EXPECT_DOUBLE_EQ (e->gestures.back().A2, 220 * (0.15 + 0.85 * played));

    e->trigger ("roll", given, 1);
    // Exact equality: the clamp must give exactly 0 or 1, not merely something close.
    EXPECT_EQ (e->rollVel, played) << "the roll keeps the clamped velocity";
}

// Besides NaN, +∞ plays as 1 and -∞ as 0.
INSTANTIATE_TEST_SUITE_P (Velocities, VelocityClamp,
                          ::testing::Values (VelocityCase { 1.5, 1 }, VelocityCase { -0.2, 0 }, VelocityCase { NaN, 1 },
                                             VelocityCase { 0.5, 0.5 }, VelocityCase { 0, 0 }, VelocityCase { 1, 1 },
                                             VelocityCase { std::numeric_limits<double>::infinity(), 1 },
                                             VelocityCase { -std::numeric_limits<double>::infinity(), 0 }));

//==============================================================================
struct SharpCase
{
    double sharp;
    double swingT2; // s, strokeMs 33
    double flickT2;
};

void PrintTo (const SharpCase& c, std::ostream* os) { *os << "sharpness " << c.sharp; }

class Sharpness : public ::testing::TestWithParam<SharpCase>
{
};

TEST_P (Sharpness, scalesTheStrokeLengthDownToAThreeMillisecondFloor)
{
    const auto [sharp, swingT2, flickT2] = GetParam();
    auto e = makeEngine();

    e->trigger ("alt", 1, sharp);
    EXPECT_DOUBLE_EQ (e->gestures.back().T2, swingT2) << "swing length at sharpness " << sharp;
    e->trigger ("flick", 1, sharp);
    EXPECT_DOUBLE_EQ (e->gestures.back().T2, flickT2) << "flick pulse length at sharpness " << sharp;
    // The flick's catch follows the floored length, seven times it.
    EXPECT_DOUBLE_EQ (e->gestures.back().T1, 7 * flickT2);
    e->trigger ("palm", 1, sharp);
    EXPECT_EQ (e->gestures.back().T2, 0.004) << "strikes have a fixed length whatever the sharpness";
}

// Zero, NaN and both infinities play as sharpness 1, 2 doubles the length with no upper clamp, and
// 0.05 or -1 fall to the 3 ms floor; a flick then takes 0.7 of the floored length, 0.0021 s,
// rather than the floor of 0.7 of it.
INSTANTIATE_TEST_SUITE_P (Sharpnesses, Sharpness,
                          ::testing::Values (SharpCase { 0, 0.033, 0.7 * 0.033 }, SharpCase { NaN, 0.033, 0.7 * 0.033 },
                                             SharpCase { 1, 0.033, 0.7 * 0.033 }, SharpCase { 0.05, 0.003, 0.0021 },
                                             SharpCase { 0.1, 0.033 * 0.1, 0.7 * 0.033 * 0.1 },
                                             SharpCase { 2, 0.066, 0.7 * 0.066 }, SharpCase { -1, 0.003, 0.0021 },
                                             SharpCase { INF, 0.033, 0.7 * 0.033 }, SharpCase { -INF, 0.033, 0.7 * 0.033 }));

TEST (Gestures, aStrokeLengthThatIsNotANumberPlaysAtTheThreeMillisecondFloor)
{
    auto e = makeEngine();
    e->params[P_STROKE_MS] = NaN; // setParam would refuse it; the floor must hold all the same
    e->trigger ("alt", 1, 1);
    EXPECT_EQ (e->gestures.back().T2, 0.003) << "a swing";
    e->trigger ("flickR", 1, 0);
    EXPECT_DOUBLE_EQ (e->gestures.back().T2, 0.7 * 0.003) << "a flick, 0.7 of the floor";
}

//==============================================================================
TEST (Gestures, fortyFiveFlicksLeaveTheNewestFortyOneInOrderWithinTheReserve)
{
    auto e = makeEngine();
    // Capacity and buffer address are saved to prove later that no pulse made the vector
    // reallocate.
    const size_t capacity = e->gestures.capacity();
    const Gesture* storage = e->gestures.data();
    EXPECT_GE (capacity, 48u) << "room for 48 pulses is reserved when the engine is made";

    std::vector<double> a2;
    // Velocities rise from 0 to 1 over the 45 flicks, so every peak differs and the queue's order
    // can be read from A2.
    for (int k = 0; k < 45; ++k)
    {
        const double vel = k / 44.0;
        a2.push_back (0.9 * 120 * (0.12 + 0.88 * std::pow (vel, 1.3)));
        e->trigger ("flickR", vel, 1);
        EXPECT_LE (e->gestures.size(), 41u) << "after flick " << k + 1;
    }

    // Of 45 flicks only the newest 41 stay; the first four were dropped, so entry i is flick i +
    // 5, at a2[i + 4].
    ASSERT_EQ (e->gestures.size(), 41u);
    for (size_t i = 0; i < 41; ++i)
        EXPECT_DOUBLE_EQ (e->gestures[i].A2, a2[i + 4]) << "queue entry " << i << " should be flick " << i + 5;
    EXPECT_EQ (e->gestures.capacity(), capacity) << "the list must never grow past its reserve";
    EXPECT_EQ (e->gestures.data(), storage) << "the list must not reallocate while playing";
}

//==============================================================================
TEST (Gestures, unknownKindsChangeNothingAndDrawNothing)
{
    auto e = makeEngine();
    e->trigger ("alt", 1, 1);
    e->trigger ("palm", 0.7, 1);
    render (*e, 500);

    // One fingerprint is taken up front and every unknown trigger and release is compared with it,
    // so a change by any one of them fails its own line.
    const auto before = stateFingerprint (*e);
    // Each kind differs from a known one by case, spacing or an extra letter.
    for (const char* kind : { "Palm", "", "ALT", "flick ", "rolls", "Choke", "centre" })
    {
        e->trigger (kind, 1, 1);
        EXPECT_TRUE (sameState (before, stateFingerprint (*e))) << "trigger \"" << kind << "\"";
    }
    for (const char* kind : { "flick", "Roll", "", "palm", "CHOKE" })
    {
        e->release (kind);
        EXPECT_TRUE (sameState (before, stateFingerprint (*e))) << "release \"" << kind << "\"";
    }
}

//==============================================================================
struct AltCase
{
    std::vector<std::string> kinds;
    std::vector<double> directions; // along z, of each swing in turn
};

void PrintTo (const AltCase& c, std::ostream* os)
{
    for (const auto& k : c.kinds)
        *os << k << " ";
}

class AlternatingSwing : public ::testing::TestWithParam<AltCase>
{
};

TEST_P (AlternatingSwing, goesTheOtherWayFromTheLastSwing)
{
    const AltCase& c = GetParam();
    auto e = makeEngine();
    for (size_t k = 0; k < c.kinds.size(); ++k)
    {
        const double vzBefore = e->vz;
        e->trigger (c.kinds[k], 1, 1);
        // Swings have dirX 0, so the jitter leaves dz at exactly ±1 and EXPECT_EQ can compare it.
        EXPECT_EQ (e->gestures.back().dz, c.directions[k]) << "swing " << k + 1 << " (\"" << c.kinds[k] << "\")";
        EXPECT_EQ (e->altDir, c.directions[k]) << "altDir after swing " << k + 1;
        // The product is positive only when vz moved in the swing's own direction.
        EXPECT_GT ((e->vz - vzBefore) * c.directions[k], 0) << "the frame is set moving the swing's way";
        // Some samples play between swings, so each swing starts from a frame that is already
        // moving.
        render (*e, 64);
    }
}

// The first alt goes -z; push and pull set the direction that the next alt turns away from, as the
// last case shows with two pulls in a row.
INSTANTIATE_TEST_SUITE_P (Sequences, AlternatingSwing,
                          ::testing::Values (AltCase { { "alt", "alt" }, { -1, 1 } }, AltCase { { "push", "alt" }, { 1, -1 } },
                                             AltCase { { "pull", "alt" }, { -1, 1 } },
                                             AltCase { { "alt", "alt", "alt" }, { -1, 1, -1 } },
                                             AltCase { { "alt", "push", "alt", "pull", "pull", "alt" }, { -1, 1, -1, -1, -1, 1 } }));

TEST (Gestures, aNewBuildKeepsTheAlternationGoing)
{
    auto e = makeEngine();
    e->trigger ("alt", 1, 1);
    // A configure between the two alts must not reset altDir.
    e->configure (EngineConfig {});
    e->trigger ("alt", 1, 1);
    EXPECT_EQ (e->gestures.back().dz, 1) << "the second alt after a configure still swings +z";
}

//==============================================================================
TEST (Gestures, aRollIsHeldUntilReleasedAndASecondOneBringsTheReversalForward)
{
    auto e = makeEngine();
    e->trigger ("roll", 0.4, 1);
    EXPECT_EQ (e->roll, 1);
    EXPECT_EQ (e->rollVel, 0.4);
    // rollNext equal to the current time means the reversal is due at once.
    EXPECT_EQ (e->rollNext, e->time) << "the first reversal comes at the next step";

    render (*e, 800);
    EXPECT_GT (e->rollNext, e->time) << "the roll should have reversed and set its next reversal ahead";
    // A retrigger while held keeps roll on but replaces rollVel and resets rollNext.
    e->trigger ("roll", 0.9, 1);
    EXPECT_EQ (e->rollVel, 0.9) << "a second roll replaces the velocity";
    EXPECT_EQ (e->rollNext, e->time) << "a second roll brings the reversal forward";

    const double vel = e->rollVel, next = e->rollNext, dir = e->rollDir;
    // Release clears only the held flag; rollVel, rollNext and rollDir keep their values.
    e->release ("roll");
    EXPECT_EQ (e->roll, 0);
    EXPECT_EQ (e->rollVel, vel);
    EXPECT_EQ (e->rollNext, next);
    EXPECT_EQ (e->rollDir, dir);
}

TEST (Gestures, aChokeHoldsTheChokeAtOneAndItsReleaseClearsItWhateverSetIt)
{
    auto e = makeEngine();
    e->trigger ("choke", 0.2, 1);
    EXPECT_EQ (e->param (P_CHOKE), 1) << "a choke grips fully whatever its velocity";
    e->release ("choke");
    EXPECT_EQ (e->param (P_CHOKE), 0);
    // A choke set through setParam is cleared by the same release.
    e->setParam ("choke", 0.5);
    e->release ("choke");
    EXPECT_EQ (e->param (P_CHOKE), 0) << "release clears a choke that setParam gave";
}

TEST (Gestures, aSlapLeavesTheHandOnTheHeadAndAPalmLiftsIt)
{
    auto e = makeEngine();
    e->trigger ("slap", 1, 1);
    EXPECT_TRUE (e->slapOn);
    // 1440 samples are 30 ms at the default engine's 48000 Hz.
    EXPECT_EQ (e->slapDelay, 1440) << "the hand damps the head after 30 ms";
    render (*e, 100);
    e->trigger ("palm", 1, 1);
    EXPECT_FALSE (e->slapOn) << "a palm lifts the hand at once";
    // Lifting the hand leaves slapDelay as it was.
    EXPECT_EQ (e->slapDelay, 1440);
}

TEST (Gestures, theSlappingHandLeavesWhenTheHeadFallsSilent)
{
    auto e = makeEngine();
    e->setParam ("headDamp", 1); // a short ring
    e->trigger ("slap", 1, 1);
    // hAct counts the head's remaining ring in samples, so playing life - 1 of them leaves exactly
    // one.
    const int life = e->hAct;
    render (*e, life - 1);
    EXPECT_TRUE (e->slapOn) << "the hand stays while the head rings";
    EXPECT_EQ (e->hAct, 1);
    render (*e, 1);
    EXPECT_EQ (e->hAct, 0);
    EXPECT_FALSE (e->slapOn) << "the hand leaves with the head's last sample";
    // All 64 head modes must be zeroed once the ring ends, not merely left to decay.
    for (size_t m = 0; m < 64; ++m)
        ASSERT_EQ (e->hy1[m], 0) << "the head starts from silence again, mode " << m;
}
} // namespace
