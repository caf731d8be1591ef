// The output stage: the room signal mixed in at the smoothed wet level, the -0.3 dB trim,
// the wet level's 0.03 s ramp, and the meter holding the largest peak until it is taken.
#include "AudioTestSupport.h"

#include <chrono>
#include <thread>

namespace
{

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

} // namespace
