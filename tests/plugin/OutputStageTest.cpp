// The output stage: the room signal mixed in at the smoothed wet level, the -0.3 dB trim,
// the wet level's 0.03 s ramp, and the meter holding the largest peak until it is taken.
#include "AudioTestSupport.h"
#include "../../plugin/RoomImpulse.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{

// An engine that renders silence with one click (1 on the left, 0.5 on the right) at a
// chosen sample of its own time, so the room signal shows the impulse itself.
struct ClickEngine : BrindolinEngine
{
    explicit ClickEngine (double sampleRate) : BrindolinEngine (sampleRate) {}

    void process (float* outL, float* outR, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float v = rendered + i == clickAt ? 1.0f : 0.0f;
            outL[i] = v;
            outR[i] = 0.5f * v;
        }
        rendered += n;
    }

    int64_t rendered = 0;
    int64_t clickAt = -1;
};

struct ClickGlue : BrindolinGlue
{
    using Engine = ClickEngine;
    static double measureCalibration (const Config&, double) { return 1.0; }
};

class OutputStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<test::InstantProcessor>();
        ASSERT_TRUE (test::waitForIdle (processor->pool));
    }

    void prepare (float wet)
    {
        processor->wetAmount = wet;
        processor->prepareToPlay (48000.0, 512);
    }

    test::InstantProcessor& p() { return *processor; }

    std::unique_ptr<test::InstantProcessor> processor;
};

TEST_F (OutputStageTest, AWetLevelChangeRampsLinearlyOverThirtyMillisecondsAndTheSameValueDoesNotRestartIt)
{
    prepare (0.2f);
    p().wetAmount = 0.6f;

    // 0.03 s at 48 kHz: 1440 steps, one per sample.
    test::runBlock (p(), 2, 480);
    EXPECT_NEAR (p().wetSmoother.getCurrentValue(), 0.2f + 0.4f * 480 / 1440, 2e-5) << "float steps add up";

    p().wetAmount = 0.6f; // sent again by the page
    test::runBlock (p(), 1, 480); // a mono block steps the smoother as far
    EXPECT_NEAR (p().wetSmoother.getCurrentValue(), 0.2f + 0.4f * 960 / 1440, 2e-5) << "the ramp went on";
    EXPECT_TRUE (p().wetSmoother.isSmoothing());

    test::runBlock (p(), 2, 479);
    EXPECT_TRUE (p().wetSmoother.isSmoothing());
    test::runBlock (p(), 2, 1);
    EXPECT_EQ (p().wetSmoother.getCurrentValue(), 0.6f);
    EXPECT_FALSE (p().wetSmoother.isSmoothing());
}

TEST_F (OutputStageTest, TheOutputIsTheTrimmedSumOfDryAndWetRoomSignalDelayedByTheLookAhead)
{
    prepare (0.5f);

    // Until the room impulse is in, and through the engine's warm-up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int rendered = 0;
    while ((p().convolution.getCurrentIRSize() != 67200 || rendered < test::WARM_UP_48K + 4800)
           && std::chrono::steady_clock::now() < deadline)
    {
        test::runBlock (p(), 2, 512);
        rendered += 512;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    ASSERT_EQ (p().convolution.getCurrentIRSize(), 67200) << "the 1.4 s impulse";

    // The dry signal, from an engine driven the same way.
    auto direct = test::defaultEngine (48000.0);
    {
        std::vector<float> scratchL ((size_t) rendered), scratchR ((size_t) rendered);
        direct->process (scratchL.data(), scratchR.data(), rendered);
    }

    const int n = 4096;
    juce::MidiBuffer midi;
    test::noteOn (midi, 0, 70, 30); // a soft edge hit, well under the ceiling
    auto out = test::runBlock (p(), 2, n, midi);

    juce::AudioBuffer<float> dry (2, n);
    direct->trigger ("edge", 30 / 127.0, 1.0);
    direct->process (dry.getWritePointer (0), dry.getWritePointer (1), n);
    ASSERT_GT (dry.getMagnitude (0, n), 0.01f);

    const float w = 0.5f, trim = 0.96605086f;
    const int lookahead = p().limiter.lookahead;
    ASSERT_EQ (p().limiter.belowCount, 0) << "the limiter left the signal alone";
    ASSERT_EQ (p().limiter.gain, 1.0f);

    // roomBuffer holds the room signal of this block.
    bool wetHeard = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + lookahead < n; ++i)
        {
            const float room = p().roomBuffer.getSample (ch, i);
            const float want = (room * w + dry.getSample (ch, i)) * trim;
            ASSERT_EQ (out.getSample (ch, i + lookahead), want) << "channel " << ch << " sample " << i;
            wetHeard = wetHeard || std::abs (room) > 1e-4f;
        }
    EXPECT_TRUE (wetHeard) << "the room signal is not silent";
}

TEST_F (OutputStageTest, TheMeterHoldsTheLargerPeakOfTwoBlocksUntilItIsTaken)
{
    prepare (0.18f * 0.9f);
    for (int done = 0; done < test::WARM_UP_48K; done += 512)
        test::runBlock (p(), 2, 512);

    juce::MidiBuffer midi;
    test::noteOn (midi, 0, 70, 127);
    const auto loud = test::runBlock (p(), 2, 2048, midi);
    const float loudPeak = std::max (loud.getMagnitude (0, 0, 2048), loud.getMagnitude (1, 0, 2048));
    ASSERT_GT (loudPeak, 0.0f);
    EXPECT_EQ (p().peakLevel.load(), loudPeak);

    for (int b = 0; b < 200; ++b)
        test::runBlock (p(), 2, 512); // the hit dies away
    const auto quiet = test::runBlock (p(), 2, 512);
    const float quietPeak = std::max (quiet.getMagnitude (0, 0, 512), quiet.getMagnitude (1, 0, 512));
    ASSERT_LT (quietPeak, loudPeak);
    EXPECT_EQ (p().peakLevel.load(), loudPeak) << "the earlier, larger peak stays";

    // The editor takes it; the next block starts from 0.
    EXPECT_EQ (p().peakLevel.exchange (0.0f), loudPeak);
    const auto next = test::runBlock (p(), 1, 512);
    EXPECT_EQ (p().peakLevel.load(), next.getMagnitude (0, 0, 512)) << "a mono block measures its one channel";
}

TEST (OutputStageRoomTest, TheRoomSignalOfAClickIsTheRoomImpulseAsMadeNeitherTrimmedNorNormalised)
{
    vc::Processor<ClickGlue> p;
    p.wetAmount = 1.0f;
    p.roomSizeSeconds = 0.4;
    p.prepareToPlay (48000.0, 256);

    // Until the convolution runs on the 0.4 s impulse alone, past its 50 ms cross-fade.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (p.convolution.getCurrentIRSize() != 19200 && std::chrono::steady_clock::now() < deadline)
    {
        test::runBlock (p, 2, 256);
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    ASSERT_EQ (p.convolution.getCurrentIRSize(), 19200) << "all 0.4 s, untrimmed";
    for (int b = 0; b < 20; ++b)
        test::runBlock (p, 2, 256);

    const auto impulse = vc::makeRoomImpulse (0.4, 48000.0);
    int64_t start = 0;
    {
        const juce::SpinLock::ScopedLockType lock (p.engineLock);
        start = p.liveEngine->rendered;
        p.liveEngine->clickAt = start + 10;
    }

    double worst = 0;
    for (int b = 0; b < 40; ++b)
    {
        test::runBlock (p, 2, 256);
        for (int i = 0; i < 256; ++i)
        {
            const int64_t k = start + b * 256 + i - (start + 10);
            const float want0 = k >= 0 ? impulse.getSample (0, (int) k) : 0.0f;
            const float want1 = k >= 0 ? 0.5f * impulse.getSample (1, (int) k) : 0.0f;
            worst = std::max ({ worst, (double) std::abs (p.roomBuffer.getSample (0, i) - want0),
                                       (double) std::abs (p.roomBuffer.getSample (1, i) - want1) });
        }
    }

    // The impulse's samples are of the order of 1e-3; the FFT's rounding stays far below.
    EXPECT_LT (worst, 1e-6) << "the room signal differs from the impulse by up to " << worst;
    EXPECT_GT (impulse.getMagnitude (0, 0, 10240), 1e-3f);
}

} // namespace

namespace
{
class UnusableWetLevelTest : public ::testing::TestWithParam<float> {};

// Every sample of a block finite and within the limiter's ceiling; the number of samples
// that are not silent.
int checkBlock (const juce::AudioBuffer<float>& block, float wet, int b)
{
    int sounding = 0;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float v = block.getSample (ch, i);
            EXPECT_TRUE (std::isfinite (v) && std::abs (v) <= 0.8912509f)
                << "wet " << wet << ", block " << b << ", channel " << ch << ", sample " << i << ": " << v;
            sounding += v != 0.0f ? 1 : 0;
            if (! std::isfinite (v))
                return sounding;
        }
    return sounding;
}
} // namespace

TEST_P (UnusableWetLevelTest, AWetLevelThatIsNoFiniteNumberOrAbsurdlyLargeNeverReachesTheOutputAsNaN)
{
    const float wet = GetParam();
    test::InstantProcessor p;
    ASSERT_TRUE (test::waitForIdle (p.pool));

    // Set before prepare too: the smoother starts from it.
    p.wetAmount = wet;
    p.prepareToPlay (48000.0, 512);

    int sounding = 0;
    for (int b = 0; b < 120; ++b)
    {
        juce::MidiBuffer midi;
        if (b % 8 == 0)
            test::noteOn (midi, 7, 66, 127); // a palm stroke
        if (b == 60)
            p.wetAmount = wet; // as the page sends it again, mid-play
        sounding += checkBlock (test::runBlock (p, 2, 512, midi), wet, b);
        if (HasFailure())
            return;
    }

    // A usable level afterwards plays as before: nothing stuck in the smoother.
    p.wetAmount = 0.3f;
    for (int b = 0; b < 20; ++b)
        sounding += checkBlock (test::runBlock (p, 2, 512), 0.3f, b);
    EXPECT_GT (sounding, 0) << "the drum still sounds";
    EXPECT_TRUE (std::isfinite (p.wetSmoother.getCurrentValue()));
}

namespace
{
std::string levelName (const ::testing::TestParamInfo<float>& param)
{
    const char* const names[] = { "NaN", "PlusInfinity", "MinusInfinity", "OneE37", "MinusOneE37" };
    return names[param.index];
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Levels, UnusableWetLevelTest,
                          ::testing::Values (std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             1e37f, -1e37f),
                          levelName);
TEST (LimiterInput, SamplesThatAreNoFiniteNumberLeaveAsSilenceAndTheGainRecovers)
{
    vc::Limiter limiter;
    limiter.prepare (48000.0);

    std::vector<float> left (256, 0.5f), right (256, -0.5f);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    right[11] = std::numeric_limits<float>::infinity();
    left[12] = -std::numeric_limits<float>::infinity();
    limiter.process (left.data(), right.data(), 256);

    const int d = limiter.lookahead;
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << "sample " << i;
        const bool unusable = i - d == 10 || i - d == 12;
        if (i >= d && ! unusable)
        {
            EXPECT_EQ (left[(size_t) i], 0.5f) << "sample " << i;
        }
    }
    EXPECT_EQ (left[(size_t) d + 10], 0.0f);
    EXPECT_EQ (right[(size_t) d + 10], -0.5f);
    EXPECT_EQ (right[(size_t) d + 11], 0.0f);
    EXPECT_EQ (left[(size_t) d + 12], 0.0f);
    EXPECT_EQ (limiter.gain, 1.0f) << "no limiting was needed for any usable sample";
}
