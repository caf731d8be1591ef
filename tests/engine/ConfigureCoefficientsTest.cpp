// configure's coefficients on builds and rates other than the default, worked out here from
// the formulas with the draws predicted from the seed, and with the table rows written out
// again: every disc's coupling and its six modes (the size law, the detune, the cap, the
// cupping), the disc mass and ring length, the frame modes, the click and noise filters.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr double PI = 3.141592653589793;

struct MetalRow
{
    double f, T, rho;
};

struct CoefficientCase
{
    const char* name;
    double rate;
    EngineConfig build;           // all twelve fields, in their order
    MetalRow metal;               // the build's JINGLES row
    std::array<double, 4> frameF; // the build's FRAMES row
    double frameT;
};

void PrintTo (const CoefficientCase& c, std::ostream* os) { *os << c.name << " at " << c.rate << " Hz"; }

const CoefficientCase CASES[] = {
    // Small glass discs: modes 2 to 5 run into the cap at 0.45 x 44100 Hz.
    { "smallGlassOnMetal", 44100, { 12, true, "fish", "metal", "round", 5, 2, "glass", 30, 9, 1.3, 0.4 },
      { 5300, 0.85, 2.5 }, { 880, 2300, 4100, 6200 }, 0.3 },
    { "largeTitaniumHalfMoon", 96000, { 7, true, "calf", "plastic", "halfmoon", 7, 1, "titanium", 62, 3, 0.4, 0.8 },
      { 4700, 1.6, 4.5 }, { 760, 1700, 2950, 4400 }, 0.04 },
    // At 22050 Hz the top noise band is silenced and the frame's top mode is capped.
    { "boneOnWoodAtLowRate", 22050, { 6, true, "synthetic", "wood", "round", 16, 2, "bone", 45, 6, 0.8, 1 },
      { 2500, 0.06, 1.9 }, { 520, 1210, 2140, 3300 }, 0.07 },
};

const double RATIOS[6] = { 1, 1.64, 2.28, 2.83, 3.64, 4.41 };
const double GAINS[6] = { 1, 0.85, 0.75, 0.6, 0.5, 0.4 };
const double BAND_CENTRE[6] = { 1341.64, 2323.79, 3674.23, 5612.49, 8774.96, 14071.25 };
const double BAND_Q[6] = { 1.677, 1.936, 2.449, 2.245, 2.194, 2.01 };
const double BAND_GAIN[6] = { 10.8346, 8.7381, 7.9826, 6.3581, 5.4967, 5.1267 };

class ConfigureCoefficients : public ::testing::TestWithParam<CoefficientCase> {};

TEST_P (ConfigureCoefficients, followTheFormulasWithTheDrawsInTheirOrder)
{
    const CoefficientCase& c = GetParam();
    const double sr = c.rate;
    BrindolinEngine e (sr);
    ReferenceXorshift draw (e.seed);
    e.configure (c.build);
    const int per = c.build.rows >= 2 ? 4 : 2;
    ASSERT_EQ (e.N, (int) c.build.slots * per);

    // The discs: a size law of (1 / dScale)^1.6 on the frequencies, the cupping on the ring.
    const double dScale = c.build.jsize / 50;
    const double Tj = c.metal.T * (1 - 0.6 * c.build.concave);
    EXPECT_DOUBLE_EQ (e.dmass, 0.004 * dScale * dScale * c.metal.rho / 8.5);
    EXPECT_EQ (e.dLife, (int) std::floor (1.5 * Tj * sr + 0.5));
    int capped = 0;
    for (int i = 0; i < e.N; ++i)
    {
        const double r1 = draw.next(), r2 = draw.next(), r3 = draw.next(), r4 = draw.next();
        const size_t d = (size_t) i;
        EXPECT_EQ (e.dc[d], (r2 < 0.5 ? -1 : 1) * (0.5 + 0.5 * r1)) << "disc " << i;
        EXPECT_EQ (e.dux[d], std::cos (2 * PI * r3)) << "disc " << i;
        EXPECT_EQ (e.duy[d], std::sin (2 * PI * r3)) << "disc " << i;
        const double detune = 0.86 + 0.28 * r4;
        for (int m = 0; m < 6; ++m)
        {
            const double rf = draw.next(), rg = draw.next();
            double f = c.metal.f * std::pow (1 / dScale, 1.6) * RATIOS[m] * detune * (0.9 + 0.2 * rf);
            if (f > 0.45 * sr)
            {
                f = 0.45 * sr;
                ++capped;
            }
            const double w = 2 * PI * f / sr;
            const double r = std::exp (-6.91 / (Tj / (1 + 0.25 * m) * sr));
            const size_t q = BrindolinEngine::modeIndex (i, m);
            EXPECT_DOUBLE_EQ (e.ma1[q], 2 * r * std::cos (w)) << "disc " << i << " mode " << m;
            EXPECT_DOUBLE_EQ (e.ma2[q], r * r) << "disc " << i << " mode " << m;
            EXPECT_DOUBLE_EQ (e.mb[q], std::sin (w) * GAINS[m] * (0.8 + 0.4 * rg)) << "disc " << i << " mode " << m;
        }
    }
    EXPECT_EQ (e.seed, draw.state) << "16 draws a disc and no other";
    if (std::string (c.name) == "smallGlassOnMetal")
    {
        EXPECT_GT (capped, 0) << "the case should reach the cap";
    }

    // The frame: a 10-inch frame's modes moved to the diameter, capped at 0.45 x the rate.
    for (size_t m = 0; m < 4; ++m)
    {
        const double f = std::min (0.45 * sr, c.frameF[m] * 10 / c.build.diameter);
        const double w = 2 * PI * f / sr;
        const double r = std::exp (-6.91 / (c.frameT / (1 + 0.3 * (double) m) * sr));
        EXPECT_DOUBLE_EQ (e.fa1[m], 2 * r * std::cos (w)) << "frame mode " << m;
        EXPECT_DOUBLE_EQ (e.fa2[m], r * r) << "frame mode " << m;
        EXPECT_DOUBLE_EQ (e.fb[m], std::sin (w) / (1 + 0.4 * (double) m)) << "frame mode " << m;
    }

    // The clicks: a 2500 Hz high-pass after a low-pass at 14 kHz or 0.45 x the rate.
    EXPECT_DOUBLE_EQ (e.cHp, std::exp (-2 * PI * 2500 / sr));
    EXPECT_DOUBLE_EQ (e.cLp, 1 - std::exp (-2 * PI * std::min (14000.0, 0.45 * sr) / sr));

    // The hand noise: band-passes normalised by a0, centres held at 0.42 x the rate, bands
    // above 0.45 x the rate silent.
    for (size_t b = 0; b < 6; ++b)
    {
        const double w0 = 2 * PI * std::min (BAND_CENTRE[b], 0.42 * sr) / sr;
        const double al = std::sin (w0) / (2 * BAND_Q[b]);
        const double a0 = 1 + al;
        const double want[5] = { al / a0, 0, -al / a0, -2 * std::cos (w0) / a0, (1 - al) / a0 };
        for (size_t k = 0; k < 5; ++k)
            EXPECT_DOUBLE_EQ (e.nbC[5 * b + k], want[k]) << "band " << b << " coefficient " << k;
        EXPECT_DOUBLE_EQ (e.nbG[b], BAND_CENTRE[b] > 0.45 * sr ? 0 : BAND_GAIN[b] * std::sqrt (sr / 48000)) << "band " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (Builds, ConfigureCoefficients, ::testing::ValuesIn (CASES),
                          [] (const auto& tc) { return std::string (tc.param.name); });
} // namespace
