// The output limiter: its set-up per rate, the exact look-ahead delay, the gain that brings a
// peak out at the ceiling, the release, one gain for both channels, mono, and the bound.
#include "../../plugin/Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

// The ceiling prepare sets; tests compare against it exactly, so it must match the limiter's own
// float bit for bit.
constexpr float ceiling = 0.8912509f;

// A rate and the look-ahead in samples that prepare should derive from it.
struct RateCase
{
    double rate;
    int lookahead;
};
void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class LimiterRateTest : public ::testing::TestWithParam<RateCase>
{
};

// The ring holds lookahead + 1 samples, and prepare resets every field: gains and minima to 1,
// delays to silence, position and count to 0. The release coefficient is checked with the same
// float expression, so computing it in double would fail the exact comparison.
TEST_P (LimiterRateTest, TheLookAheadIsOnePointFiveMillisecondsRoundedToTheNearestSample)
{
    const auto c = GetParam();
    vc::Limiter limiter;
    limiter.prepare (c.rate);

    EXPECT_EQ (limiter.lookahead, c.lookahead);
    EXPECT_EQ (limiter.length, c.lookahead + 1);
    EXPECT_EQ (limiter.writePos, 0);
    EXPECT_EQ (limiter.belowCount, 0);
    EXPECT_EQ (limiter.ceiling, ceiling);
    EXPECT_EQ (limiter.gain, 1.0f);
    EXPECT_EQ (limiter.release, 1.0f - std::exp (-1.0f / ((float) c.rate * 0.1f))) << "0.1 s, in single precision";
    EXPECT_EQ (limiter.delayL, std::vector<float> ((size_t) limiter.length, 0.0f));
    EXPECT_EQ (limiter.delayR, std::vector<float> ((size_t) limiter.length, 0.0f));
    EXPECT_EQ (limiter.gains, std::vector<float> ((size_t) limiter.length, 1.0f));
    EXPECT_EQ (limiter.minima, std::vector<float> ((size_t) limiter.length, 1.0f));
}

// Rounding cases: 22050 × 0.0015 = 33.075 gives 33, 1000 Hz gives 1.5 which rounds to 2, and 300
// Hz gives 0.45, which would round to 0 but is held at 1, as is 1 Hz. The lambda names each case
// like 48000Hz.
INSTANTIATE_TEST_SUITE_P (Rates, LimiterRateTest, ::testing::Values (
    RateCase { 22050.0, 33 }, RateCase { 44100.0, 66 }, RateCase { 48000.0, 72 },
    RateCase { 88200.0, 132 }, RateCase { 96000.0, 144 }, RateCase { 192000.0, 288 },
    RateCase { 1000.0, 2 }, RateCase { 300.0, 1 }, RateCase { 1.0, 1 }),
    [] (const auto& i) { return std::to_string ((int) i.param.rate) + "Hz"; });

// Without prepare there is no delay line, so samples, even far above the ceiling, come back
// unchanged and undelayed.
TEST (LimiterTest, AnUnpreparedLimiterPassesTheSignalUntouched)
{
    vc::Limiter limiter;
    float left[] = { 3.0f, -2.0f, 0.5f };
    float right[] = { -7.0f, 1.0f, 0.25f };
    limiter.process (left, right, 3);
    EXPECT_EQ (left[0], 3.0f);
    EXPECT_EQ (right[0], -7.0f);
    EXPECT_EQ (left[2], 0.5f);
}

// Runs a stereo signal through in blocks of the given sizes, cycling.
void runInBlocks (vc::Limiter& limiter, std::vector<float>& left, std::vector<float>& right, std::vector<int> sizes)
{
    // Block sizes cycle through the list and the last block is cut to what remains, so a size
    // larger than the rest never reads past the end.
    size_t at = 0, k = 0;
    while (at < left.size())
    {
        const int n = (int) std::min<size_t> ((size_t) sizes[k++ % sizes.size()], left.size() - at);
        limiter.process (left.data() + at, right.data() + at, n);
        at += (size_t) n;
    }
}

// Peaks of 0.85 stay under the ceiling, so the gain stays exactly 1 and each output equals the
// input 72 samples earlier, the first 72 being zeros. Block sizes of 72 and 73 straddle the ring
// length to exercise the wrap.
TEST (LimiterTest, ASignalUnderTheCeilingLeavesDelayedByExactlyTheLookAhead)
{
    vc::Limiter limiter;
    limiter.prepare (48000.0);

    std::vector<float> inL (5000), inR (5000);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = 0.85f * (float) std::sin (0.01 * (double) i);
        inR[i] = -0.6f * (float) std::cos (0.013 * (double) i);
    }

    auto outL = inL, outR = inR;
    runInBlocks (limiter, outL, outR, { 1, 17, 72, 73, 128, 500 });

    for (size_t i = 0; i < outL.size(); ++i)
    {
        const float wantL = i < 72 ? 0.0f : inL[i - 72];
        const float wantR = i < 72 ? 0.0f : inR[i - 72];
        ASSERT_EQ (outL[i], wantL) << "sample " << i;
        ASSERT_EQ (outR[i], wantR) << "sample " << i;
    }

    EXPECT_EQ (limiter.gain, 1.0f);
    EXPECT_EQ (limiter.belowCount, 0);
    EXPECT_EQ (limiter.gains, std::vector<float> (73, 1.0f));
    EXPECT_EQ (limiter.minima, std::vector<float> (73, 1.0f));
}

// The peak, twice the ceiling, needs gain 0.5, reached exactly when it leaves 72 samples later at
// 272. Over the 73 samples from its arrival the gain falls by 0.5 / 73 per sample: at k = 72 it is
// 1 − 0.5 × 73 / 73 = 0.5.
TEST (LimiterTest, APeakAtTwiceTheCeilingLeavesAtTheCeilingWithGainExactlyOneHalfThenRecovers)
{
    vc::Limiter limiter;
    limiter.prepare (48000.0);
    const int peakAt = 200, lookahead = limiter.lookahead, length = limiter.length;

    std::vector<float> gains, out;
    for (int i = 0; i < 1200; ++i)
    {
        float x = i == peakAt ? 2.0f * ceiling : 0.1f;
        float y = x;
        limiter.process (&x, &y, 1);
        gains.push_back (limiter.gain);
        out.push_back (x);
    }

    EXPECT_EQ (out[(size_t) (peakAt + lookahead)], ceiling) << "the peak leaves at the ceiling";
    EXPECT_EQ (gains[(size_t) (peakAt + lookahead)], 0.5f);

    // While the peak travels through the delay the gain falls in equal steps.
    EXPECT_EQ (gains[(size_t) peakAt - 1], 1.0f);
    for (int k = 0; k < length; ++k)
        EXPECT_NEAR (gains[(size_t) (peakAt + k)], 1.0 - 0.5 * (k + 1) / length, 1e-6) << "step " << k;

    // The samples around it are scaled by the same falling gain.
    EXPECT_NEAR (out[(size_t) (peakAt + lookahead - 1)], 0.1f * gains[(size_t) (peakAt + lookahead - 1)], 1e-7);

    // Then the 0.1 s release: still about 0.53 some 320 samples later.
    const float later = gains[(size_t) (peakAt + lookahead + 320)];
    // At 48000 Hz the 0.1 s release is 4800 samples, so 320 samples on the gain is about 1 − 0.5 ×
    // exp(−320/4800) ≈ 0.532, still rising and not yet back to 1 by the last sample.
    EXPECT_NEAR (later, 0.53f, 0.01f);
    EXPECT_GT (later, gains[(size_t) (peakAt + lookahead + 100)]);
    EXPECT_LT (gains.back(), 1.0f);
}

// A right peak of four times the ceiling sets gain 0.25 for both channels, so at sample 172 the
// left's 0.2 becomes 0.05; since both inputs are otherwise equal, the outputs match everywhere
// else after the delay.
TEST (LimiterTest, APeakOnTheRightAloneLowersBothChannelsAlike)
{
    vc::Limiter limiter;
    limiter.prepare (48000.0);

    std::vector<float> left (400, 0.2f), right (400, 0.2f);
    right[100] = 4.0f * ceiling;
    runInBlocks (limiter, left, right, { 64 });

    const size_t out = 100 + 72;
    EXPECT_EQ (right[out], ceiling);
    EXPECT_EQ (left[out], 0.2f * 0.25f) << "the left channel takes the right's gain";
    for (size_t i = 72; i < left.size(); ++i)
    {
        if (i != out)
        {
            EXPECT_EQ (left[i], right[i]) << "sample " << i;
        }
    }
}

// A null right pointer makes the block mono: only the left buffer is written, and the right delay
// ring receives the left's samples, so both rings end identical.
TEST (LimiterTest, AMonoBlockLimitsTheLeftAloneAndFillsTheRightRingWithItsCopies)
{
    vc::Limiter limiter;
    limiter.prepare (48000.0);

    std::vector<float> mono (300, 0.3f);
    mono[50] = 2.0f * ceiling;
    limiter.process (mono.data(), nullptr, (int) mono.size());

    EXPECT_EQ (mono[50 + 72], ceiling);
    EXPECT_EQ (limiter.delayR, limiter.delayL);
}

// At 44100 Hz the look-ahead is 66 samples, so samples 0 to 65 come out as the silence the second
// prepare put in the ring, and sample 66 is the first input.
TEST (LimiterTest, TheFirstLookAheadSamplesAfterPreparingAreSilent)
{
    vc::Limiter limiter;
    limiter.prepare (44100.0);
    limiter.prepare (44100.0); // a second set-up clears again

    std::vector<float> left (200, 0.5f), right (200, -0.5f);
    limiter.process (left.data(), right.data(), 200);

    for (int i = 0; i < 66; ++i)
        ASSERT_EQ (left[(size_t) i], 0.0f) << "sample " << i;
    EXPECT_EQ (left[66], 0.5f);
    EXPECT_EQ (right[66], -0.5f);
}

// Levels reach 12, over thirteen times the ceiling, in bursts of ten blocks alternating with quiet
// ones, at three rates and in block sizes from 0 to 300. After every block belowCount must equal
// the number of ring gains below 1 and writePos must stay within the ring.
TEST (LimiterTest, LoudNoiseInAnyBlockSizesNeverLeavesAboveTheCeilingAndTheCountStaysTrue)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-12.0f, 12.0f);
    std::uniform_int_distribution<int> size (0, 300);

    for (const double rate : { 22050.0, 48000.0, 192000.0 })
    {
        vc::Limiter limiter;
        limiter.prepare (rate);

        for (int block = 0; block < 200; ++block)
        {
            std::vector<float> left ((size_t) size (random)), right (left.size());
            for (size_t i = 0; i < left.size(); ++i)
            {
                // Loud bursts among quiet stretches.
                const bool loud = (block / 10) % 2 == 0;
                left[i] = loud ? level (random) : 0.01f * level (random);
                right[i] = loud ? level (random) : 0.01f * level (random);
            }

            limiter.process (left.data(), right.data(), (int) left.size());

            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_LE (std::abs (left[i]), ceiling);
                ASSERT_LE (std::abs (right[i]), ceiling);
            }

            const auto below = std::count_if (limiter.gains.begin(), limiter.gains.end(), [] (float g) { return g < 1.0f; });
            ASSERT_EQ (limiter.belowCount, below) << rate << " Hz, block " << block;
            ASSERT_GE (limiter.writePos, 0);
            ASSERT_LT (limiter.writePos, limiter.length);
        }
    }
}

} // namespace
