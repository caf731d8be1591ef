// The room impulse: its length, its seeded noise and envelope, its fade-in, the second
// channel continuing the sequence, and its loudness normalisation.
#include "../../plugin/RoomImpulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The first `count` draws of the generator from the seed, worked out from the drand48
// recurrence itself (kept apart from the code under test).
std::vector<double> draws (size_t count)
{
    std::vector<double> out;
    uint64_t s = 24301;
    for (size_t i = 0; i < count; ++i)
    {
        s = s * 25214903917ull + 11ull;
        out.push_back ((double) (uint32_t) (s >> 16) * 2.3283064365386963e-10 * 2.0 - 1.0);
    }
    return out;
}

// The envelope at frame i of len, with the fade-in.
double envelope (int i, int len)
{
    double e = std::pow (1.0 - (double) i / len, 3.5);
    if (i < 200)
        e *= i / 200.0;
    return e;
}

TEST (RoomImpulseTest, TwoCallsWithTheSameRoomAndRateGiveTheSameImpulseBitForBit)
{
    const auto a = vc::makeRoomImpulse (1.4, 48000.0);
    const auto b = vc::makeRoomImpulse (1.4, 48000.0);

    ASSERT_EQ (a.getNumChannels(), 2);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0)
            << "channel " << ch;
}

struct LengthCase
{
    double seconds;
    double rate;
    int frames;
};
void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.seconds << " s at " << c.rate << " Hz"; }

class RoomImpulseLengthTest : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P (RoomImpulseLengthTest, TheImpulseHoldsTheFloorOfRoomTimesRateFramesPerChannel)
{
    const auto c = GetParam();
    const auto impulse = vc::makeRoomImpulse (c.seconds, c.rate);
    EXPECT_EQ (impulse.getNumChannels(), 2);
    EXPECT_EQ (impulse.getNumSamples(), c.frames);
}

INSTANTIATE_TEST_SUITE_P (Rooms, RoomImpulseLengthTest, ::testing::Values (
    LengthCase { 1.4, 44100.0, 61739 },   // 1.4 * 44100 lands just below 61740
    LengthCase { 1.4, 48000.0, 67200 },
    LengthCase { 0.4, 44100.0, 17640 },
    LengthCase { 0.4, 48000.0, 19200 },
    LengthCase { 5.0, 48000.0, 240000 },
    LengthCase { 5.0, 96000.0, 480000 },
    LengthCase { 0.4, 22050.0, 8820 }),
    [] (const auto& i) { return std::to_string ((int) (i.param.seconds * 1000 + 0.5)) + "ms_at_" + std::to_string ((int) i.param.rate) + "Hz"; });

TEST (RoomImpulseTest, SamplesAreTheSeededNoiseUnderTheEnvelopeAndChannelOneContinuesTheSequence)
{
    const double rate = 48000.0;
    const auto impulse = vc::makeRoomImpulse (0.4, rate);
    const int len = impulse.getNumSamples();
    const auto noise = draws (2 * (size_t) len);

    double sum = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < len; ++i)
        {
            const double v = noise[(size_t) (ch * len + i)] * envelope (i, len);
            sum += v * v;
        }

    const float scale = vc::roomImpulseScale (sum, len, rate);
    int mismatches = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < len; ++i)
        {
            const float expected = (float) (noise[(size_t) (ch * len + i)] * envelope (i, len)) * scale;
            if (impulse.getSample (ch, i) != expected && ++mismatches < 5)
                ADD_FAILURE() << "channel " << ch << " frame " << i << ": " << impulse.getSample (ch, i) << " != " << expected;
        }

    EXPECT_EQ (mismatches, 0);

    // Channel 1 starts at draw len + 1, so it is no copy of channel 0.
    EXPECT_NE (impulse.getSample (1, 1000), impulse.getSample (0, 1000));
}

TEST (RoomImpulseTest, FrameZeroIsSilentAndTheFadeInCoversFramesZeroTo199Only)
{
    const auto impulse = vc::makeRoomImpulse (1.4, 44100.0);
    const int len = impulse.getNumSamples();
    const auto noise = draws (2 * (size_t) len);

    EXPECT_EQ (impulse.getSample (0, 0), 0.0f);
    EXPECT_EQ (impulse.getSample (1, 0), 0.0f);

    // The ratio of a sample to its unfaded noise-times-decay value: i / 200 up to frame 199,
    // exactly the scale from frame 200 on.
    const double scale = impulse.getSample (0, 400) / (float) (noise[400] * std::pow (1.0 - 400.0 / len, 3.5));

    for (const int i : { 1, 100, 199, 200, 201, 5000 })
        for (int ch = 0; ch < 2; ++ch)
        {
            const double unfaded = noise[(size_t) (ch * len + i)] * std::pow (1.0 - (double) i / len, 3.5);
            const double fade = impulse.getSample (ch, i) / (unfaded * scale);
            EXPECT_NEAR (fade, i < 200 ? i / 200.0 : 1.0, 1e-6) << "channel " << ch << " frame " << i;
        }
}

TEST (RoomImpulseTest, TheImpulseIsNormalisedLikeAWebAudioConvolverAtEachRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto impulse = vc::makeRoomImpulse (1.4, rate);
        double sum = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < impulse.getNumSamples(); ++i)
                sum += (double) impulse.getSample (ch, i) * impulse.getSample (ch, i);

        // The power comes out at -58 dB at 44100 Hz, scaled by 44100 / rate.
        const double power = std::sqrt (sum / (2.0 * impulse.getNumSamples()));
        EXPECT_NEAR (power / (0.0012589254117941675 * 44100.0 / rate), 1.0, 1e-5) << rate << " Hz";
    }
}

TEST (RoomImpulseTest, ASilentOrNonFinitePowerTakesTheFixedScale)
{
    const float fixed = (float) (444148.8852809823 / 48000.0);

    EXPECT_EQ (vc::roomImpulseScale (0.0, 1000, 48000.0), fixed);
    EXPECT_EQ (vc::roomImpulseScale (std::nan (""), 1000, 48000.0), fixed);
    EXPECT_EQ (vc::roomImpulseScale (HUGE_VAL, 1000, 48000.0), fixed);
    // Just below the minimum power of 0.000125.
    EXPECT_EQ (vc::roomImpulseScale (2000.0 * 0.0001249 * 0.0001249, 1000, 48000.0), fixed);
    // At a power of 0.5 the formula applies.
    EXPECT_EQ (vc::roomImpulseScale (2000.0 * 0.25, 1000, 48000.0),
               (float) ((1.0 / 0.5) * 0.0012589254117941675 * 44100.0 / 48000.0));
}

} // namespace
