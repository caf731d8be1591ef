// Head tuning: the recorded drum's modes moved to the build's size, skin, tension and damping.
#include "BrindolinEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double PI = 3.141592653589793;

std::unique_ptr<BrindolinEngine> makeEngine (double rate, double diameter, const char* head, double headDamp)
{
    auto e = std::make_unique<BrindolinEngine> (rate);
    e->setParam ("headDamp", headDamp);
    EngineConfig c;
    c.diameter = diameter;
    c.head = head;
    e->configure (c);
    return e;
}

// Checks every sounding mode against the formulas for a frequency and ring-time factor.
void expectModes (const BrindolinEngine& e, double fs, double Ts, double hi)
{
    // Centre modes fill coefficient slots 0 to 31 and edge modes fill 32 to 63, so edge mode 5
    // sits at q = 37.
    const HeadModeSet* sets[2] = { &FRAME_DRUM.centre, &FRAME_DRUM.edge };
    for (int s = 0; s < 2; ++s)
        for (int m = 0; m < 32; ++m)
        {
            const size_t q = (size_t) (32 * s + m);
            const auto& mode = sets[s]->modes[(size_t) m];
            const double f = mode.f * fs;
            double T = mode.T * Ts;
            // Only modes above 600 Hz are shortened, by (600/f)^hi; with hi 0.3, a mode at 1200 Hz
            // keeps 0.5^0.3 ≈ 0.81 of its ring time.
            if (f > 600)
                T = T * std::pow (600 / f, hi);
            T = std::max (T, 0.02);
            // r raised to the power T·sr is e^−6.91, about 0.001, so each mode falls to a
            // thousandth of its amplitude in T seconds.
            const double r = std::exp (-6.91 / (T * e.sr));
            const double w = 2 * PI * f / e.sr;
            // These are the coefficients of a two-pole resonator with poles at r·e^(±jw), and
            // exact equality needs the engine to do the same arithmetic.
            EXPECT_EQ (e.ha1[q], 2 * r * std::cos (w)) << "mode " << q;
            EXPECT_EQ (e.ha2[q], r * r) << "mode " << q;
            EXPECT_EQ (e.hb[q], std::sin (w)) << "mode " << q;
        }
}
} // namespace

TEST (HeadTuning, SixteenInchGoatHeadKeepsTheRecordedModes)
{
    auto e = makeEngine (48000, 16, "goat", 0);
    expectModes (*e, 1.0, 1.0, 0.0);
    // The longest recorded ring is 3 s, so at 16 inches the lifetime is 144000 samples.
    EXPECT_EQ (e->hLife, 3 * 48000);
}

TEST (HeadTuning, DefaultBuildIsTunedUpByItsSizeAndDampedByTheHand)
{
    BrindolinEngine e (48000); // 10 inches, goat, headDamp 0.3
    // Going from 16 to 10 inches raises the pitch by 12·log2(1.6)·0.9 ≈ 7.32 semitones, so fs =
    // 1.6^0.9 ≈ 1.527.
    const double st = 12 * std::log2 (16.0 / 10) * 0.9;
    const double fs = std::pow (2.0, st / 12);
    // (10/16)^0.7 ≈ 0.720, and damping 0.3 keeps 0.76 of that, giving Ts ≈ 0.547.
    const double Ts = std::pow (10.0 / 16, 0.7) * 1 * (1 - 0.8 * 0.3);
    expectModes (e, fs, Ts, 0.0);
    // 3·Ts ≈ 1.64 s is under the 4 s cap, so hLife comes to about 78.8 thousand samples.
    EXPECT_EQ (e.hLife, (int) std::floor (std::min (4.0, 3 * Ts) * 48000 + 0.5));

    const double w0 = 2 * PI * 122.575 * fs / 48000;
    // ha1 / (2·sqrt(ha2)) = 2r·cos w / 2r = cos w, so acos recovers the angle whatever r is.
    EXPECT_NEAR (std::acos (e.ha1[0] / (2 * std::sqrt (e.ha2[0]))), w0, 1e-12) << "centre mode 0 at 122.575 x fs Hz";
}

TEST (HeadTuning, LongRingingSyntheticHeadRingsAtMostFourSeconds)
{
    auto e = makeEngine (48000, 14, "synthetic", 0);
    // 3·(14/16)^0.7·1.6 ≈ 4.37 s, so the lifetime is held at the 4 s cap, 192000 samples.
    EXPECT_GT (3 * std::pow (14.0 / 16, 0.7) * 1.6, 4.0);
    EXPECT_EQ (e->hLife, 4 * 48000);
}

TEST (HeadTuning, ModesAboveTheBandLimitAreSilencedAndAModeExactlyAtItSounds)
{
    // The edge set's last mode, 2650.832 Hz, scaled by the default fs ≈ 1.527, lands near 4047 Hz.
    BrindolinEngine low (8000); // default build: the edge set's last mode lies above 3600 Hz
    EXPECT_EQ (low.hb[63], 0.0);
    EXPECT_EQ (low.ha1[63], 0.0);
    EXPECT_EQ (low.ha2[63], 0.0);
    EXPECT_EQ (low.hA[63], 0.0);
    EXPECT_NE (low.hb[0], 0.0);

    BrindolinEngine e (44100);
    e.setParam ("tension", 12);
    e.setParam ("bend", 2);
    EngineConfig c;
    c.diameter = 6;
    c.head = "fish";
    e.configure (c);
    for (size_t q = 0; q < 64; ++q)
        EXPECT_NE (e.hb[q], 0.0) << "mode " << q << " keeps sounding";
}

TEST (HeadTuning, DampingAboveOneActsAsOneAndBelowZeroLengthensTheRing)
{
    auto one = makeEngine (48000, 10, "goat", 1);
    auto more = makeEngine (48000, 10, "goat", 1.5);
    EXPECT_EQ (one->ha2, more->ha2);
    EXPECT_EQ (one->hLife, more->hLife);

    auto none = makeEngine (48000, 10, "goat", 0);
    // A negative headDamp is not lifted to 0; at −0.5 the factor 1 − 0.8·headDamp becomes 1.4,
    // which lengthens every ring.
    auto negative = makeEngine (48000, 10, "goat", -0.5);
    EXPECT_GT (negative->ha2[0], none->ha2[0]) << "a longer ring has a pole closer to 1";
    EXPECT_GT (negative->hLife, none->hLife);
}

TEST (HeadTuning, StrikeAmplitudesDependOnTheTableAlone)
{
    auto a = makeEngine (48000, 10, "goat", 0.3);
    auto b = makeEngine (96000, 14, "fish", 0.9);
    EXPECT_EQ (a->hA, b->hA);
    EXPECT_EQ (a->hA[0], 0.1136 * std::exp (6.91 * 0.05 / 0.994));
    for (size_t q : { 1u, 10u, 27u, 59u, 62u, 63u })
    {
        const auto& mode = q < 32 ? FRAME_DRUM.centre.modes[q] : FRAME_DRUM.edge.modes[q - 32];
        EXPECT_EQ (a->hA[q], 3 * mode.a) << "short-lived mode " << q << " is capped at three times its amplitude";
    }
}

TEST (HeadTuning, HigherModesDecayFasterOnCalfskin)
{
    // calf: hi 0.3, so a mode above 600 Hz has its ring time shortened by (600/f)^0.3.
    auto e = makeEngine (48000, 16, "calf", 0);
    // Calf at 16 inches is expected to sit two semitones down, 2^(−2/12) ≈ 0.891, with ring times
    // scaled by 0.9.
    const double fs = std::pow (2.0, -2.0 / 12);
    expectModes (*e, fs, 0.9, 0.3);
}

TEST (HeadTuning, ANonPositiveDiameterTunesLikeTheDefaultSize)
{
    auto zero = makeEngine (48000, 0, "goat", 0.3);
    auto negative = makeEngine (48000, -3, "goat", 0.3);
    BrindolinEngine ref (48000);
    EXPECT_EQ (zero->ha1, ref.ha1);
    EXPECT_EQ (negative->ha1, ref.ha1);
    EXPECT_EQ (zero->hLife, ref.hLife);
    EXPECT_EQ (zero->cfg.diameter, 0) << "the build keeps the value it was given";
}
