// Rendering: silence through the warm-up, the output bound, the pan law, absent channels,
// empty calls, block-rate parameters, gestures heard from the next call, and the sizzle's draws.
#include "PlayingFixtures.h"

#include <climits>
#include <cmath>
#include <string>

using namespace enginetest;

namespace
{
// The engine's last stage is x / (1 + 0.12 |x|); undoing it gives what left the limiter.
double unsaturate (float y)
{
    // Inverse of y = x / (1 + 0.12 |x|), giving x = y / (1 - 0.12 |y|). For example, y = 0.5 gives
    // back 0.532.
    return y / (1 - 0.12 * std::fabs ((double) y));
}

// A drum at rest after its warm-up, silent, with a step due at the next sample.
std::unique_ptr<BrindolinEngine> silentDrum (const EngineConfig& build = {})
{
    auto e = makeEngine();
    e->setParam ("couple", 0);
    e->configure (build);
    renderPastWarmup (*e, 2400);
    // Rendering past the warm-up leaves the step phase arbitrary; aligning it puts a step on the
    // next sample.
    alignToStep (*e);
    return e;
}

// A short performance after the warm-up: head, frame and jingles all sounding.
void playPhrase (BrindolinEngine& e)
{
    renderPastWarmup (e);
    e.trigger ("palm", 0.8, 1);
    e.trigger ("flickR", 1, 1);
    render (e, 1500);
    e.trigger ("knock", 0.6, 1);
    e.trigger ("alt", 0.9, 1);
    render (e, 700);
    e.trigger ("edge", 0.5, 1);
}

//==============================================================================
struct WarmupCase
{
    double rate;
    int firstAudible; // the sample whose step brings the warm-up to an end
};

void PrintTo (const WarmupCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class WarmupSilence : public ::testing::TestWithParam<WarmupCase>
{
};

TEST_P (WarmupSilence, theOutputIsExactlyZeroUntilTheStepThatEndsTheWarmUpHoweverHardItIsPlayed)
{
    const auto [rate, firstAudible] = GetParam();
    auto e = makeEngine (rate);
    // Every level is at its maximum and a roll is running, so any sound inside the warm-up would
    // show.
    for (const char* name : { "master", "headLevel", "jingleLevel", "frameLevel" })
        e->setParam (name, 2);
    e->setParam ("shakeAmt", 80);
    e->setParam ("sizzle", 1);
    e->trigger ("roll", 1, 1);

    Stereo out;
    std::vector<float> l (100), r (100);
    while ((int) out.size() < firstAudible + 200)
    {
        const int at = (int) out.size();
        // Strokes every 1000 samples, and 100 samples before the warm-up ends, so the head is
        // ringing when the output opens.
        if (at % 1000 == 0 || at == firstAudible - 100)
            for (const char* kind : { "palm", "edge", "knock", "flick", "alt", "slap" })
                e->trigger (kind, 1, 0.5);
        e->process (l.data(), r.data(), 100);
        out.left.insert (out.left.end(), l.begin(), l.end());
        out.right.insert (out.right.end(), r.begin(), r.end());
    }

    // Every sample before the step that ends the warm-up must be exactly zero, not just quiet.
    for (int k = 0; k < firstAudible; ++k)
    {
        ASSERT_EQ (out.left[(size_t) k], 0.0f) << "left sample " << k << " at " << rate << " Hz is inside the warm-up";
        ASSERT_EQ (out.right[(size_t) k], 0.0f) << "right sample " << k << " at " << rate << " Hz is inside the warm-up";
    }
    EXPECT_NE (out.left[(size_t) firstAudible], 0.0f) << "the ringing head should be heard from sample " << firstAudible;
}

INSTANTIATE_TEST_SUITE_P (Rates, WarmupSilence,
                          ::testing::Values (WarmupCase { 48000, 11992 }, WarmupCase { 44100, 11018 },
                                             WarmupCase { 96000, 23984 }, WarmupCase { 22050, 5512 }),
                          [] (const auto& tc) { return std::to_string ((int) tc.param.rate) + "Hz"; });

TEST (Rendering, aNewBuildOnASoundingDrumIsSilentForItsWarmUp)
{
    auto e = silentDrum();
    // The drum is sounding when it is rebuilt, to check that the new build also silences what was
    // already ringing.
    e->trigger ("roll", 1, 1);
    e->trigger ("palm", 1, 1);
    render (*e, 3000);

    e->configure (EngineConfig {});
    // The warm-up ends with the 1500th step from here; the first is due after stepCount - 1 samples.
    const int firstAudible = (e->stepCount - 1) + 1499 * e->sps;
    // Renders until 100 samples before the drum opens, then strikes, so sound is pending when the
    // warm-up ends.
    Stereo out = render (*e, firstAudible - 100);
    e->trigger ("palm", 1, 1);
    const Stereo tail = render (*e, 200);
    out.left.insert (out.left.end(), tail.left.begin(), tail.left.end());

    for (int k = 0; k < firstAudible; ++k)
        ASSERT_EQ (out.left[(size_t) k], 0.0f) << "sample " << k << " after the new build is inside its warm-up";
    EXPECT_NE (out.left[(size_t) firstAudible], 0.0f) << "the drum should sound again at sample " << firstAudible;
}

//==============================================================================
class OutputBound : public ::testing::TestWithParam<double>
{
protected:
    // The hardest playing: every level high, a wild shake, a roll and two strokes every block.
    // Returns the loudest sample; stops at the first sample that is not finite or above `bound`.
    double playHard (double bound)
    {
        auto e = makeEngine();
        const std::pair<const char*, double> loud[] = { { "master", 2 }, { "calib", 2 }, { "headLevel", 1.5 },
                                                        { "jingleLevel", 1.5 }, { "frameLevel", 1.5 }, { "sizzle", 1 },
                                                        { "air", 1 }, { "shakeAmt", 80 }, { "shakeRate", 15 },
                                                        { "snap", 1 }, { "headDamp", 0 }, { "pan", GetParam() } };
        for (const auto& [name, value] : loud)
            e->setParam (name, value);
        renderPastWarmup (*e);
        e->trigger ("roll", 1, 1);

        const char* kinds[] = { "palm", "edge", "knock", "flick", "alt", "slap", "flickL", "flickR", "push", "pull" };
        double peak = 0;
        // 3 * 48000 / 128 = 1125 blocks of 128 samples.
        for (int block = 0; block < 3 * 48000 / 128; ++block)
        {
            // Two strokes per block from different kinds. Block 0 plays palm at 0.3 and flick at
            // 1.
            e->trigger (kinds[block % 10], 1, 0.3);
            e->trigger (kinds[(block * 7 + 3) % 10], 1, 1);
            const Stereo out = render (*e, 128);
            for (size_t k = 0; k < out.size(); ++k)
            {
                for (float s : { out.left[k], out.right[k] })
                {
                    EXPECT_TRUE (std::isfinite (s)) << "block " << block << " sample " << k;
                    EXPECT_LE (std::fabs (s), (float) bound) << "block " << block << " sample " << k;
                    // Stops at the first bad sample so one fault does not flood the log with
                    // failures.
                    if (! std::isfinite (s) || std::fabs (s) > (float) bound)
                        return peak;
                    peak = std::max (peak, (double) std::fabs (s));
                }
            }
        }
        return peak;
    }
};

TEST_P (OutputBound, noSampleEverExceedsTheLimiterCeilingAfterTheSoftClip)
{
    EXPECT_GT (playHard (OUTPUT_BOUND), 0.7) << "the playing should be loud enough to drive the limiter";
}

TEST_P (OutputBound, noSampleExceedsTheCeilingByMoreThanOneReleaseStep)
{
    // A looser ceiling: even a limiter whose envelope lagged the peak by one release step
    // would let no more than 0.89 / limRel through.
    const double limRel = std::exp (-1 / (0.06 * RATE));
    // The bound applies to the output, so the loose ceiling is passed through the soft clip before
    // it is compared.
    const double ceiling = 0.89 / limRel;
    EXPECT_GT (playHard (ceiling / (1 + 0.12 * ceiling)), 0.7) << "the playing should be loud enough to drive the limiter";
}

INSTANTIATE_TEST_SUITE_P (Pans, OutputBound, ::testing::Values (0.0, 1.0, -1.0));

TEST (Rendering, quietMaterialPassesTheLimiterUntouchedAndIsShapedOnlyByTheSoftClip)
{
    auto quiet = makeEngine();
    auto louder = makeEngine();
    quiet->setParam ("master", 0.2);
    louder->setParam ("master", 0.4);
    playPhrase (*quiet);
    playPhrase (*louder);
    const Stereo a = render (*quiet, 9600);
    const Stereo b = render (*louder, 9600);
    // An output peak of 0.7 unsaturates to about 0.764, below the limiter's 0.89, so the limiter
    // never acts.
    ASSERT_LT (peakOf (b), 0.7) << "the louder render must stay below the limiter's threshold";
    ASSERT_GT (peakOf (b), 0.01) << "the phrase should be audible";

    // Below the threshold everything before the soft clip is linear in the master gain.
    for (size_t k = 0; k < a.size(); ++k)
    {
        const double qa = unsaturate (a.left[k]), qb = unsaturate (b.left[k]);
        // Relative tolerance, plus a tiny absolute term for samples that are zero in both renders.
        ASSERT_NEAR (qb, 2 * qa, 1e-6 * std::fabs (qb) + 1e-12) << "sample " << k;
    }
}

//==============================================================================
class PanLaw : public ::testing::TestWithParam<double>
{
};

TEST_P (PanLaw, theFarSideFoldsIntoTheNearOneWithEqualPower)
{
    const double pan = GetParam();
    auto centre = makeEngine();
    auto panned = makeEngine();
    for (auto* e : { centre.get(), panned.get() })
        e->setParam ("master", 0.3);
    panned->setParam ("pan", pan);
    playPhrase (*centre);
    playPhrase (*panned);
    const Stereo a = render (*centre, 9600);
    const Stereo b = render (*panned, 9600);
    ASSERT_LT (std::max (peakOf (a), peakOf (b)), 0.7) << "the renders must stay below the limiter's threshold";
    // Pan acts only on the output, so both engines take the same draws.
    EXPECT_EQ (panned->seed, centre->seed) << "the pan changes nothing but the output";

    const double angle = std::fabs (pan) * 1.5707963;
    const double keep = std::cos (angle), fold = std::sin (angle);
    int compared = 0;
    for (size_t k = 0; k < a.size(); ++k)
    {
        const double aL = unsaturate (a.left[k]), aR = unsaturate (a.right[k]);
        const double bL = unsaturate (b.left[k]), bR = unsaturate (b.right[k]);
        // A positive pan makes right the near side and left the far side; a negative pan does the
        // opposite.
        const double nearA = pan > 0 ? aR : aL, farA = pan > 0 ? aL : aR;
        const double nearB = pan > 0 ? bR : bL, farB = pan > 0 ? bL : bR;
        ASSERT_NEAR (farB, keep * farA, 1e-6 * std::fabs (keep * farA)) << "far side keeps cos of itself, sample " << k;
        ASSERT_NEAR (nearB, nearA + fold * farA, 1e-6 * (std::fabs (nearA) + std::fabs (farA)) + 1e-15)
            << "near side gains sin of the far side, sample " << k;
        compared += farA != 0;
    }
    EXPECT_GT (compared, 1000) << "the phrase should sound on both sides";
}

INSTANTIATE_TEST_SUITE_P (Pans, PanLaw, ::testing::Values (1.0, -1.0, 0.5, -0.25),
                          [] (const auto& tc) {
                              // 0.5 is named right50 and -0.25 is named left25.
                              return std::string (tc.param < 0 ? "left" : "right") + std::to_string ((int) std::lround (std::fabs (tc.param) * 100));
                          });

TEST (Rendering, fullPanLeavesTheFarSideAResidueOfCos1point5707963)
{
    auto centre = makeEngine();
    auto panned = makeEngine();
    panned->setParam ("pan", 1);
    playPhrase (*centre);
    playPhrase (*panned);
    const Stereo a = render (*centre, 4800);
    const Stereo b = render (*panned, 4800);
    const double residue = std::cos (1.5707963); // about 2.68e-8, not the 6e-17 of pi / 2
    int checked = 0;
    for (size_t k = 0; k < a.size(); ++k)
    {
        // Quiet samples are skipped because their ratio would be imprecise.
        if (std::fabs (a.left[k]) < 1e-3f)
            continue;
        ++checked;
        // The far side is so small that the soft clip leaves it practically linear. That is why
        // the raw panned sample is divided by the unsaturated centre sample.
        ASSERT_NEAR (b.left[k] / unsaturate (a.left[k]), residue, 1e-3 * residue) << "sample " << k;
    }
    EXPECT_GT (checked, 100);
}

//==============================================================================
enum class Absent
{
    left,
    right,
    both
};

void PrintTo (Absent a, std::ostream* os) { *os << (a == Absent::left ? "left" : a == Absent::right ? "right" : "both"); }

class AbsentChannel : public ::testing::TestWithParam<Absent>
{
};

TEST_P (AbsentChannel, advancesTheStateExactlyAsARenderOfBothChannels)
{
    const Absent absent = GetParam();
    auto both = makeEngine();
    auto one = makeEngine();
    const char* kinds[] = { "palm", "flick", "knock", "alt", "edge", "roll" };
    // The second engine's buffers are prefilled with 7, so any write to an absent channel would
    // show.
    std::vector<float> l1 (333), r1 (333), l2 (333, 7.0f), r2 (333, 7.0f);

    for (int block = 0; block < 80; ++block)
    {
        for (auto* e : { both.get(), one.get() })
            e->trigger (kinds[block % 6], 0.9, 1);
        both->process (l1.data(), r1.data(), 333);
        // A null pointer marks the absent channel.
        float* L = absent == Absent::left || absent == Absent::both ? nullptr : l2.data();
        float* R = absent == Absent::right || absent == Absent::both ? nullptr : r2.data();
        one->process (L, R, 333);
        if (L != nullptr)
        {
            ASSERT_EQ (l2, l1) << "left channel, block " << block;
        }
        if (R != nullptr)
        {
            ASSERT_EQ (r2, r1) << "right channel, block " << block;
        }
    }
    // l2[0] still holds 7 only when the left channel was absent, which covers both the left and
    // the both cases.
    EXPECT_EQ (l2[0] == 7.0f, absent != Absent::right) << "an absent channel's buffer is not written";

    // Afterwards both render the same samples: nothing was skipped.
    for (int block = 0; block < 20; ++block)
    {
        both->process (l1.data(), r1.data(), 333);
        one->process (l2.data(), r2.data(), 333);
        ASSERT_EQ (l2, l1) << "left after, block " << block;
        ASSERT_EQ (r2, r1) << "right after, block " << block;
    }
    EXPECT_EQ (one->seed, both->seed);
    EXPECT_TRUE (sameState (stateFingerprint (*both), stateFingerprint (*one)));
}

INSTANTIATE_TEST_SUITE_P (Channels, AbsentChannel, ::testing::Values (Absent::left, Absent::right, Absent::both),
                          [] (const auto& tc) {
                              return std::string (tc.param == Absent::left ? "left" : tc.param == Absent::right ? "right" : "both");
                          });

class EmptyCall : public ::testing::TestWithParam<int>
{
};

TEST_P (EmptyCall, aCallForNoSamplesOrFewerChangesNothing)
{
    auto e = makeEngine();
    playPhrase (*e);
    const auto before = stateFingerprint (*e);
    std::vector<float> l (16, 7.0f), r (16, 7.0f);
    // Zero, negative and INT_MIN counts are each tried, with real buffers and with null ones.
    e->process (l.data(), r.data(), GetParam());
    e->process (nullptr, nullptr, GetParam());
    EXPECT_TRUE (sameState (before, stateFingerprint (*e))) << "process with n = " << GetParam();
    EXPECT_EQ (l, std::vector<float> (16, 7.0f)) << "nothing is written";
    EXPECT_EQ (r, std::vector<float> (16, 7.0f)) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P (Counts, EmptyCall, ::testing::Values (0, -1, -4096, INT_MIN));

//==============================================================================
struct ParamChange
{
    const char* name;
    double value;
};

void PrintTo (const ParamChange& c, std::ostream* os) { *os << c.name << " = " << c.value; }

class BlockRateParam : public ::testing::TestWithParam<ParamChange>
{
};

TEST_P (BlockRateParam, aChangeBetweenCallsActsFromTheFirstSampleOfTheNextCallWithoutRamping)
{
    const auto [name, value] = GetParam();
    // whole and split must agree sample for sample, and unchanged shows whether the change is
    // heard at all.
    auto whole = makeEngine();    // the change, then one call
    auto split = makeEngine();    // the change, then one sample, then the rest
    auto unchanged = makeEngine(); // no change
    for (auto* e : { whole.get(), split.get(), unchanged.get() })
    {
        e->setParam ("sizzle", 1);
        playPhrase (*e);
        // 64 more samples, so the change falls inside the ringing phrase.
        render (*e, 64);
    }
    whole->setParam (name, value);
    split->setParam (name, value);

    const Stereo a = render (*whole, 1200, 1200);
    Stereo b = render (*split, 1);
    const Stereo rest = render (*split, 1199, 1199);
    b.left.insert (b.left.end(), rest.left.begin(), rest.left.end());
    b.right.insert (b.right.end(), rest.right.begin(), rest.right.end());
    const Stereo c = render (*unchanged, 1200, 1200);

    // -1 means the renders never differ.
    EXPECT_EQ (firstDifference (a, b), -1) << name << ": how a call is split must not matter (no ramp, no lag)";
    const long heard = firstDifference (a, c);
    // A sizzle of zero may leave some spans unchanged but stops the chatter draws, so a different
    // seed also counts as heard.
    if (std::string (name) == "sizzle")
        EXPECT_TRUE (heard >= 0 || whole->seed != unchanged->seed) << "the new sizzle should change the chatter";
    else
        EXPECT_EQ (heard, 0) << name << " should act from the first sample of the next call";
}

INSTANTIATE_TEST_SUITE_P (Levels, BlockRateParam,
                          ::testing::Values (ParamChange { "headLevel", 1.4 }, ParamChange { "jingleLevel", 0.2 },
                                             ParamChange { "frameLevel", 1.5 }, ParamChange { "air", 1 },
                                             ParamChange { "sizzle", 0 }, ParamChange { "master", 0.5 },
                                             ParamChange { "calib", 1.7 }, ParamChange { "pan", 0.7 }),
                          [] (const auto& tc) { return std::string (tc.param.name); });

struct HeardCase
{
    const char* kind;
    int firstSound; // index in the next call
};

void PrintTo (const HeardCase& c, std::ostream* os) { *os << c.kind; }

class NextCall : public ::testing::TestWithParam<HeardCase>
{
};

TEST_P (NextCall, aGestureBetweenCallsIsHeardInTheNextCall)
{
    const auto [kind, firstSound] = GetParam();
    auto e = silentDrum();
    ASSERT_EQ (peakOf (render (*e, 800)), 0) << "the resting drum should be silent";
    // The 800 silent samples moved the step phase, so it is realigned before the gesture.
    alignToStep (*e);
    e->trigger (kind, 1, 1);
    const Stereo out = render (*e, 8);
    for (int k = 0; k < firstSound; ++k)
        EXPECT_EQ (out.left[(size_t) k], 0.0f) << kind << ": sample " << k;
    // Palm and edge sound from sample 0 of the next call, and knock from sample 1.
    EXPECT_NE (out.left[(size_t) firstSound], 0.0f) << kind << " should sound at sample " << firstSound << " of the next call";
}

INSTANTIATE_TEST_SUITE_P (Strikes, NextCall,
                          ::testing::Values (HeardCase { "palm", 0 }, HeardCase { "edge", 0 }, HeardCase { "knock", 1 }),
                          [] (const auto& tc) { return std::string (tc.param.kind); });

//==============================================================================
// Ringing discs lying on each other, with no collision and no hand noise to draw for.
std::unique_ptr<BrindolinEngine> ringingStack (double hold, double sizzle)
{
    auto e = makeEngine();
    e->setParam ("couple", 0);
    e->setParam ("hold", hold);
    e->setParam ("sizzle", sizzle);
    e->configure (EngineConfig {});
    // 9600 samples at rest, then every disc is excited so that all the stacked neighbours ring.
    renderPastWarmup (*e, 9600);
    for (int i = 0; i < e->N; ++i)
        e->exciteDisc (i, 1);
    return e;
}

struct SizzleCase
{
    double hold;
    double sizzle;
    bool chatters;
};

void PrintTo (const SizzleCase& c, std::ostream* os) { *os << "hold " << c.hold << ", sizzle " << c.sizzle; }

class SizzleDraws : public ::testing::TestWithParam<SizzleCase>
{
};

TEST_P (SizzleDraws, onlyRingingDiscsThatTouchChatterAndOnlyWithSizzleAboveZero)
{
    const auto [hold, sizzle, chatters] = GetParam();
    auto e = ringingStack (hold, sizzle);
    // The same 0.02 contact threshold that decides, in the rendering, which pairs may chatter.
    const bool touching = e->ptouch[0] >= 0.02;
    ASSERT_EQ (touching, hold == 90) << "discs stacked flat should touch, hanging upright they should not";

    const int hits = e->hits;
    const int draws = countDraws (*e, [&] { render (*e, 2400); });
    ASSERT_EQ (e->hits, hits) << "the case should have no collisions to draw for";
    if (chatters)
    {
        EXPECT_GT (draws, 0) << "touching, ringing discs should chatter at sizzle " << sizzle;
        // Each chatter takes two draws, one for its value and one for its tripling.
        EXPECT_EQ (draws % 2, 0) << "each chatter takes two draws";
    }
    else
    {
        EXPECT_EQ (draws, 0) << "no chatter, so no draws, at sizzle " << sizzle << " and hold " << hold;
        // Without chatter, nothing reaches the left click ring.
        for (size_t k = 0; k < 256; ++k)
            ASSERT_EQ (e->cRL[k], 0) << "no chatter reaches the click ring";
    }
}

// A negative sizzle does not chatter, because chatter needs a sizzle above zero. Hold 0 hangs the
// discs upright, so they do not touch.
INSTANTIATE_TEST_SUITE_P (Cases, SizzleDraws,
                          ::testing::Values (SizzleCase { 90, 0, false }, SizzleCase { 90, -0.5, false },
                                             SizzleCase { 90, 1, true }, SizzleCase { 0, 1, false }));
} // namespace
