// Collisions of the discs, set up by hand on a resting drum and resolved by one step: the
// strike law, the slot ends, neighbours, the pin hole, the silent warm-up and contact damping.
#include "PlayingFixtures.h"

#include <string>

using namespace enginetest;

namespace
{
// The position in this enum indexes the name arrays in PrintTo and strikeCaseName, so the four
// must stay in the same order there.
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

// Sums all 128 ring slots of one disc, so an impulse queued in any slot shows up. A zero sum means
// nothing is queued.
double ringSum (const BrindolinEngine& e, int disc)
{
    double s = 0;
    for (int k = 0; k < 128; ++k)
        s += e.dring[BrindolinEngine::ringIndex (disc, k)];
    return s;
}

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to print the case in failure
// messages.
void PrintTo (const StrikeCase& c, std::ostream* os)
{
    const char* contacts[] = { "low end", "high end", "neighbour", "hole" };
    *os << contacts[(int) c.contact] << " at " << c.speed << " m/s";
}

class StrikeLaw : public ::testing::TestWithParam<StrikeCase>
{
};

// Each case places a disc exactly at its contact, moving into it, then runs one step. Strike
// count, random draws, ring impulse, frame knock and click are all compared with the law worked
// out here.
TEST_P (StrikeLaw, aCollisionSoundsAbove15mmPerSecondFadingInUpTo120)
{
    const auto [contact, c] = GetParam();
    auto e = restingDrum();
    const double half = e->play / 2;
    // d is the disc whose ring is checked: disc 1 for the high end, disc 0 in every other case.
    const int d = contact == Contact::highEnd ? 1 : 0;
    // Both rings must be empty beforehand, so any impulse found afterwards comes from this step.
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
        // The discs sit exactly one thickness apart and each moves toward the other at c/2, so
        // they close at c.
        case Contact::neighbour:
            e->dz[0] = -0.0003;
            e->dz[1] = -0.0003 + e->thick;
            e->dvz[0] = c / 2;
            e->dvz[1] = -c / 2;
            break;
        // The disc sits at the bottom of its hole circle, offset −clear in y, and moves straight
        // down.
        case Contact::hole:
            e->dox[0] = 0;
            e->doy[0] = -e->clear;
            e->dvx[0] = 0;
            e->dvy[0] = -c;
            impact = c + 9.81 * e->dt; // gravity adds its step before the contact
            break;
    }

    const int hits = e->hits;
    // These are the next five draws, read from the engine before the step that takes them. r[0]
    // and r[1] are the struck disc's delay and gain, and the click delay follows the struck discs'
    // draws.
    const auto r = nextDraws (*e, 5);
    const int64_t clock = e->clock;
    const double chickAmt = e->jm->chick;
    // The frame ring has 256 slots, so the knock queued for the next clock is masked with 255.
    const size_t knockSlot = (size_t) ((clock + 1) & 255);
    const int draws = countDraws (*e, [&] { e->step(); });

    const double a = strength (*e, impact);
    const bool sounds = impact > 0.015;
    // Share of the strength that goes to the struck disc's ring: 0.55 at a slot end, 0.5 in the
    // hole, and all of it for each neighbour.
    const double share = contact == Contact::hole ? 0.5 : contact == Contact::neighbour ? 1 : 0.55;
    const int excited = contact == Contact::neighbour ? 2 : 1;

    EXPECT_EQ (e->hits - hits, sounds ? excited : 0) << "strikes at " << impact << " m/s";
    // Each struck disc takes two draws, delay and gain, and one more is taken for the click. One
    // struck disc therefore draws 3 and a neighbour pair draws 5.
    EXPECT_EQ (draws, sounds ? 2 * excited + 1 : 0) << "draws at " << impact << " m/s";
    if (! sounds)
    {
        EXPECT_EQ (ringSum (*e, d), 0) << "no ring impulse at or below 0.015 m/s";
        EXPECT_EQ (e->fRing[knockSlot], 0);
        return;
    }

    // The delay is 1 to sps samples ahead, and the ring index wraps at 128.
    const size_t off = 1 + (size_t) std::trunc (r[0] * e->sps);
    // The gain factor 0.8 + 0.4·r lies in [0.8, 1.2).
    EXPECT_DOUBLE_EQ (e->dring[BrindolinEngine::ringIndex (d, (int) ((clock + (int64_t) off) & 127))], share * a * (0.8 + 0.4 * r[1]))
        << "ring impulse of the struck disc, 1 to sps samples ahead";
    EXPECT_DOUBLE_EQ (ringSum (*e, d), share * a * (0.8 + 0.4 * r[1])) << "one impulse only";
    EXPECT_EQ (e->dact[(size_t) d], e->dLife);
    if (contact == Contact::neighbour)
    {
        EXPECT_DOUBLE_EQ (ringSum (*e, 1), a * (0.8 + 0.4 * r[3])) << "both neighbours ring alike";
    }
    // Only a slot-end contact queues a knock on the frame, at a quarter of the strength.
    const double frameShare = contact == Contact::lowEnd || contact == Contact::highEnd ? 0.25 : 0;
    EXPECT_DOUBLE_EQ (e->fRing[knockSlot], frameShare * a) << "only a slot end knocks the frame";

    // The click delay uses r[2] for a single disc and r[4] for a pair, because each struck disc
    // has already taken two draws. The click ring has 256 slots.
    const size_t clickAt = (size_t) (clock + 1 + (int64_t) std::trunc (r[(size_t) 2 * excited] * e->sps)) & 255;
    const double clickShare = contact == Contact::neighbour ? 0.6 : 0.2;
    // The click scales with the jingle model's chick amount and disc 0's left and right gains. A
    // pair clicks at 0.6 of the strength, any other contact at 0.2.
    EXPECT_DOUBLE_EQ (e->cRL[clickAt], clickShare * a * chickAmt * e->dgL[0]) << "contact click, left";
    EXPECT_DOUBLE_EQ (e->cRR[clickAt], clickShare * a * chickAmt * e->dgR[0]) << "contact click, right";
}

// Speeds for slot ends and neighbours straddle both thresholds of the law, 0.015 and 0.12. Hole
// speeds sit near and below 0.015, because gravity's one-step gain is added to them before the law
// applies.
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

// Test names may hold only letters, digits and underscores, so the speed is written ×10000 and
// rounded. For example, 0.0675 becomes "lowEnd_675e4".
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
    auto e = restingDrum();
    const double half = e->play / 2;
    e->dz[0] = -half;
    e->dvz[0] = -c;
    e->dz[1] = half;
    e->dvz[1] = c;
    e->step();
    const double back = c > 0.1 ? 0.3 * c : 0;
    EXPECT_EQ (e->dvz[0], back) << "low end at " << c << " m/s";
    EXPECT_EQ (e->dvz[1], -back) << "high end at " << c << " m/s";
    // The disc is held exactly at the end of its range, whether it bounced or stopped.
    EXPECT_EQ (e->dz[0], -half) << "the disc is held at its end of range";
    EXPECT_EQ (e->dz[1], half);
}

INSTANTIATE_TEST_SUITE_P (Speeds, SlotEndBounce, ::testing::Values (0.02, 0.05, 0.1, 0.1000001, 0.12, 0.3, 2.0));

// Setting couple to 0 takes effect through configure, which also starts a warm-up (warm > 0).
// Discs 0, 2 with 3, and 4 are set on a slot end, a neighbour pair and a pin-hole contact.
TEST (DiscCollision, duringTheWarmUpCollisionsMoveTheDiscsButMakeNoSound)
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

    // Copy of the frame ring, to prove the step queues no knock.
    const auto fp = e->fRing;
    const int draws = countDraws (*e, [&] { e->step(); });
    EXPECT_EQ (draws, 0) << "silent collisions draw nothing";
    EXPECT_EQ (e->hits, 0) << "no strikes are counted during the warm-up";
    // 0.3 of the 0.5 m/s impact, so the bounce law still runs during the warm-up.
    EXPECT_EQ (e->dvz[0], 0.15) << "the disc still bounces";
    EXPECT_TRUE (e->fRing == fp) << "no frame knock during the warm-up";
    for (int i = 0; i < e->N; ++i)
        EXPECT_EQ (ringSum (*e, i), 0) << "disc " << i << " must not be struck during the warm-up";
    for (size_t k = 0; k < 256; ++k)
        ASSERT_EQ (e->cRL[k], 0) << "no click during the warm-up";
}

//==============================================================================
TEST (DiscCollision, aDiscLeavingItsHoleIsPutBackOnTheCircleWithItsOutwardSpeedReversedAtAFifth)
{
    // Four discs sit on their hole circles at different angles, moving 0.3 m/s outward and 0.1 m/s
    // along the circle.
    auto e = restingDrum();
    const double clear = e->clear;
    const double angles[] = { -2.0, -0.4, 0.9, 2.6 };
    for (int i = 0; i < 4; ++i)
    {
        const size_t d = (size_t) i;
        e->dox[d] = clear * std::cos (angles[i]);
        e->doy[d] = clear * std::sin (angles[i]);
        e->dvx[d] = 0.3 * std::cos (angles[i]) - 0.1 * std::sin (angles[i]); // outward and along the circle
        e->dvy[d] = 0.3 * std::sin (angles[i]) + 0.1 * std::cos (angles[i]);
    }
    // Predicts the free step: gravity changes vy first, then position moves with the new velocity.
    // The contact is then judged at the predicted offset.
    std::vector<double> vx (4), vy (4), ox (4), oy (4);
    for (size_t d = 0; d < 4; ++d)
    {
        vx[d] = e->dvx[d];
        vy[d] = e->dvy[d] - 9.81 * e->dt; // gravity's step comes first
        ox[d] = e->dox[d] + vx[d] * e->dt;
        oy[d] = e->doy[d] + vy[d] * e->dt;
    }
    e->step();
    for (size_t d = 0; d < 4; ++d)
    {
        // The normal comes from the predicted offset. A positive outward speed vn is what makes
        // the disc meet the rim.
        const double o = std::sqrt (ox[d] * ox[d] + oy[d] * oy[d]);
        const double nx = ox[d] / o, ny = oy[d] / o;
        const double vn = vx[d] * nx + vy[d] * ny;
        ASSERT_GT (vn, 0);
        EXPECT_DOUBLE_EQ (e->dox[d], clear * nx) << "disc " << d << " is put back on the circle";
        EXPECT_DOUBLE_EQ (e->doy[d], clear * ny) << "disc " << d;
        // The along-circle part keeps 0.9 and the outward part is reversed at 0.2. For example, vn
        // = 0.3 leaves −0.06 along the normal.
        EXPECT_NEAR (e->dvx[d], 0.9 * (vx[d] - vn * nx) - 0.2 * vn * nx, 1e-15) << "disc " << d << ": along kept at 0.9, outward back at 0.2";
        EXPECT_NEAR (e->dvy[d], 0.9 * (vy[d] - vn * ny) - 0.2 * vn * ny, 1e-15) << "disc " << d;
    }
    EXPECT_EQ (e->hits, 4) << "each of the four strikes its ring";
}

class NeighbourCollision : public ::testing::TestWithParam<double>
{
};

// The pair closes at c with equal masses, so each disc takes an impulse J = (1 + e)·c/2. For
// example, c = 0.2 gives e = 0.35, J = 0.135 and lower disc speed −0.035. With no bounce (c ≤ 0.1)
// the leftover speeds are also multiplied by 0.9.
TEST_P (NeighbourCollision, closingNeighboursShareTheOverlapBounceAbove0point1AndSlideTowardEachOther)
{
    const double c = GetParam();
    auto e = restingDrum();
    e->dz[0] = -0.0003;
    e->dz[1] = -0.0003 + e->thick;
    e->dvz[0] = c / 2;
    e->dvz[1] = -c / 2;
    e->dvx[0] = 0.02;
    e->dvx[1] = -0.01;
    e->dox[0] = e->doy[0] = e->dox[1] = e->doy[1] = 0; // free in their holes
    // Positions after the free step. The negative gap is the overlap, which the step splits half
    // and half.
    const double z0 = e->dz[0] + c / 2 * e->dt, z1 = e->dz[1] - c / 2 * e->dt;
    const double gap = z1 - z0 - e->thick;
    e->step();

    const double restitution = c > 0.1 ? 0.35 : 0;
    const double J = (1 + restitution) * c / 2;
    double v0 = c / 2 - J, v1 = -c / 2 + J;
    if (restitution == 0) // at rest against each other, the contact slows what is left
    {
        v0 *= 0.9;
        v1 *= 0.9;
    }
    EXPECT_NEAR (e->dvz[0], v0, 1e-15) << "lower disc after a closing speed of " << c;
    EXPECT_NEAR (e->dvz[1], v1, 1e-15) << "upper disc after a closing speed of " << c;
    EXPECT_NEAR (e->dz[0], z0 + gap / 2, 1e-15) << "the overlap is shared half and half";
    EXPECT_NEAR (e->dz[1], z1 - gap / 2, 1e-15);
    const double mx = 0.005; // mean of 0.02 and -0.01
    // Each sideways speed keeps 0.7 of its difference from the mean. For disc 0 that is 0.005 +
    // 0.7·0.015 = 0.0155.
    EXPECT_NEAR (e->dvx[0], mx + 0.7 * (0.02 - mx), 1e-15) << "sideways speeds pulled 30 % toward their mean";
    EXPECT_NEAR (e->dvx[1], mx + 0.7 * (-0.01 - mx), 1e-15);
}

INSTANTIATE_TEST_SUITE_P (Speeds, NeighbourCollision, ::testing::Values (0.05, 0.1, 0.2, 0.6));

TEST (DiscCollision, aContactFoundOnlyInTheSettlingPassIsSilent)
{
    EngineConfig twoRows;
    twoRows.rows = 2;
    // With two rows, the test assumes stacks of four discs per slot, which the next check
    // confirms.
    auto e = restingDrum (0, 0, twoRows);
    ASSERT_EQ (e->per, 4);
    // Disc 1 bounces off disc 2 in the first pass, and sharing their overlap drives it into
    // disc 0, which only the second pass finds: that contact is resolved without a sound.
    e->dz[0] = -0.00121;
    e->dvz[0] = 0;
    e->dz[1] = -0.0006;
    e->dvz[1] = 0.25;
    e->dz[2] = -0.00005;
    e->dvz[2] = -0.25;
    e->dz[3] = 0.002;
    e->dvz[3] = 0;
    const int hits = e->hits;
    const int draws = countDraws (*e, [&] { e->step(); });
    // Disc 1 and disc 2 close at 0.5 m/s, so only they count as strikes. Two strikes and one click
    // make 5 draws.
    EXPECT_EQ (e->hits - hits, 2) << "only the pair met in the first pass strikes";
    EXPECT_EQ (draws, 5) << "two strikes and a click";
    // Disc 1 rebounds at 0.25 − 1.35·0.25 = −0.0875, and the silent settling pass gives disc 0
    // half of that, −0.04375.
    EXPECT_NEAR (e->dvz[0], -0.0875 / 2, 1e-12) << "disc 0 takes half of disc 1's rebound in the settling pass";
}

// After a second of settling, each disc's damping comes from what it touches: 0.5 for resting at
// an end of its range and 0.6 for each touching neighbour, capped at 1, with ddm = 1 −
// touching·0.00022. A bottom disc touching the one above gives 1.1, capped to 1, so ddm = 0.99978.
TEST (DiscCollision, restingDiscsAreDampedByWhatTheyTouchAndTouchingPairsRegisterForTheSizzle)
{
    EngineConfig twoRows;
    twoRows.rows = 2;
    auto flat = restingDrum (0, 90, twoRows);
    render (*flat, 48000);
    const double half = flat->play / 2, thick = flat->thick;
    for (int i = 0; i < flat->N; ++i)
    {
        const int q = i % 4;
        const double z = flat->dz[(size_t) i];
        // Every disc of a stack lies at the low end of its own range and against a neighbour.
        double touching = z <= -half + q * thick + 1e-5 || z >= half - (3 - q) * thick - 1e-5 ? 0.5 : 0;
        if (q > 0 && z - flat->dz[(size_t) i - 1] - thick < 1e-5)
            touching += 0.6;
        if (q < 3 && flat->dz[(size_t) i + 1] - z - thick < 1e-5)
            touching += 0.6;
        EXPECT_GE (touching, 1) << "disc " << i << " rests in its stack";
        touching = std::min (1.0, touching);
        EXPECT_NEAR (flat->ddm[(size_t) i], 1 - touching * 0.00022, 1e-12) << "disc " << i << " (place " << q << ")";
        // ptouch marks contact with the disc above, so the top disc of each stack (place 3) has
        // none.
        EXPECT_NEAR (flat->ptouch[(size_t) i], q < 3 ? 1 : 0, 1e-12) << "disc " << i << " and the one above";
    }

    // With the default resting drum no disc touches anything, so damping stays at exactly 1.
    auto upright = restingDrum();
    for (int i = 0; i < upright->N; ++i)
    {
        EXPECT_EQ (upright->ddm[(size_t) i], 1) << "hanging free, disc " << i << " rings undamped";
        EXPECT_EQ (upright->ptouch[(size_t) i], 0) << "hanging apart, disc " << i << " touches nothing";
    }
}
} // namespace
