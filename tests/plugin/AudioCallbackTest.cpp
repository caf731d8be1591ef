// Playback preparation and the audio callback: the latency per rate, what prepareToPlay
// keeps and resets, the impulse reaching the convolution, MIDI rendered sample-accurately
// (checked against an engine rendered directly in pieces), mono folding and extra channels.
#include "AudioTestSupport.h"

#include <chrono>
#include <thread>

using test::EngineCall;

namespace
{

// Scale applied to both engine channels before the reference limiter; the reference output matches
// the processor's only because the processor applies the same factor.
constexpr float trim = 0.96605086f;

// What the processor should give with the room turned off: the engine driven directly,
// trimmed and limited by a limiter of its own.
struct DirectRender
{
    // Prepared at 48 kHz to match SetUp, so this limiter's look-ahead and delay length equal the
    // processor's and the reference lags by the same number of samples.
    DirectRender() { limiter.prepare (48000.0); }

    // Renders [from, to) of a stereo block into its place in left and right.
    void render (juce::AudioBuffer<float>& block, int from, int to)
    {
        // An empty or backwards range renders nothing, so an event at or before the current
        // position is applied without advancing the engine.
        if (to > from)
            engine->process (block.getWritePointer (0) + from, block.getWritePointer (1) + from, to - from);
    }

    // Trims and limits a rendered block, folding it to mono first when asked.
    juce::AudioBuffer<float> finish (juce::AudioBuffer<float>& block, bool mono)
    {
        const int n = block.getNumSamples();
        // The output has one channel when mono and two otherwise, so it has the same shape as the
        // buffer the processor is given.
        juce::AudioBuffer<float> out (mono ? 1 : 2, n);

        for (int i = 0; i < n; ++i)
        {
            const float l = block.getSample (0, i), r = block.getSample (1, i);
            if (mono)
                out.setSample (0, i, (0.0f + (l + r) * 0.5f) * trim);
            else
            {
                out.setSample (0, i, (0.0f + l) * trim);
                out.setSample (1, i, (0.0f + r) * trim);
            }
        }

        // In mono there is no right channel, so nullptr is passed and the limiter works on the
        // left channel alone.
        limiter.process (out.getWritePointer (0), mono ? nullptr : out.getWritePointer (1), n);
        return out;
    }

    // A whole block with the given events applied at the given positions, in order.
    template <typename Apply>
    juce::AudioBuffer<float> block (int n, bool mono, std::vector<std::pair<int, Apply>> events)
    {
        juce::AudioBuffer<float> raw (2, n);
        raw.clear();
        int done = 0;
        // Events must be listed in position order; each one first renders up to its position and
        // then applies to the engine, matching a processor that splits the block at event
        // positions.
        for (auto& [at, apply] : events)
        {
            // Clamping with done makes negative or repeated positions render zero samples, so such
            // events act at the current point. For example, {{-40,a},{512,b}} with n = 512 applies
            // a at sample 0, renders 0..512, applies b, and then renders nothing.
            render (raw, done, std::max (done, at));
            done = std::max (done, at);
            apply (*engine);
        }
        render (raw, done, n);
        return finish (raw, mono);
    }

    juce::AudioBuffer<float> quiet (int n, bool mono = false)
    {
        // The event list is empty, so the Apply type only has to compile; no event is ever called.
        return block<void (*) (BrindolinEngine&)> (n, mono, {});
    }

    // A separate engine at the processor's rate, driven in lockstep with it so exact sample
    // comparisons hold.
    std::unique_ptr<BrindolinEngine> engine = test::defaultEngine (48000.0);
    vc::Limiter limiter;
};

using Action = std::function<void (BrindolinEngine&)>;

// Requires bit-exact equality on every channel of want. got may have more channels, but only the
// first want.getNumChannels() are checked.
void expectSameSamples (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& want, const char* what)
{
    ASSERT_EQ (got.getNumSamples(), want.getNumSamples());
    for (int ch = 0; ch < want.getNumChannels(); ++ch)
        for (int i = 0; i < want.getNumSamples(); ++i)
            ASSERT_EQ (got.getSample (ch, i), want.getSample (ch, i)) << what << ": channel " << ch << " sample " << i;
}

// Used to make sure an exact match was not reached just because both sides were silent.
bool anySound (const juce::AudioBuffer<float>& b)
{
    return b.getMagnitude (0, b.getNumSamples()) > 0.0f;
}

class AudioCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<test::InstantProcessor>();
        // The processor is not prepared until its background pool work has finished, so that work
        // cannot overlap the test.
        ASSERT_TRUE (test::waitForIdle (processor->pool)) << "the constructor's calibration";
        // The room off: what comes out is the engine's sound, trimmed and limited.
        processor->wetAmount = 0.0f;
        // wetAmount is set before preparing, and prepareToPlay starts the wet smoother at that
        // value without a ramp.
        processor->prepareToPlay (48000.0, 512);
    }

    // Both sides through the engine's warm-up silence.
    void warmUp (DirectRender& direct, bool mono = false)
    {
        // Rounds up to whole 512-sample blocks. Each processor block is compared with a quiet
        // reference block, so afterwards both engines have advanced by the same number of samples.
        for (int done = 0; done < test::WARM_UP_48K; done += 512)
        {
            const auto got = test::runBlock (*processor, mono ? 1 : 2, 512);
            expectSameSamples (got, direct.quiet (512, mono), "warm-up");
        }
    }

    test::InstantProcessor& p() { return *processor; }

    std::unique_ptr<test::InstantProcessor> processor;
};

struct RateCase
{
    double rate;
    int latency;
};
// Makes gtest describe a failing case by its rate instead of by raw bytes.
void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class LatencyTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (LatencyTest, PreparingReportsTheLimitersLookAheadAsLatency)
{
    test::InstantProcessor p;
    const auto c = GetParam();
    // A fresh processor, prepared once, so its latency comes from this single preparation.
    p.prepareToPlay (c.rate, 256);

    // Each expected latency is about 1.5 ms at its rate; for example, 48000 × 0.0015 = 72.
    EXPECT_EQ (p.getLatencySamples(), c.latency);
    EXPECT_EQ (p.limiter.lookahead, c.latency);
    // The delay line holds one sample more than the look-ahead, 73 at 48 kHz.
    EXPECT_EQ (p.limiter.length, c.latency + 1);
    EXPECT_EQ (p.engineRate.load(), c.rate);
    EXPECT_EQ (p.liveEngine->sr, c.rate);
    // Waits for any pool work queued during preparation so that none is left when p goes out of
    // scope.
    ASSERT_TRUE (test::waitForIdle (p.pool));
}

INSTANTIATE_TEST_SUITE_P (Rates, LatencyTest, ::testing::Values (
    RateCase { 22050.0, 33 }, RateCase { 44100.0, 66 }, RateCase { 48000.0, 72 },
    RateCase { 88200.0, 132 }, RateCase { 96000.0, 144 }, RateCase { 192000.0, 288 }),
    [] (const auto& i) { return std::to_string ((int) i.param.rate) + "Hz"; });

TEST_F (AudioCallbackTest, PreparingSizesTheRoomBufferAndStartsTheWetLevelWithoutARamp)
{
    p().wetAmount = 0.35f;
    p().prepareToPlay (48000.0, 300);
    EXPECT_EQ (p().roomBuffer.getNumChannels(), 2);
    EXPECT_EQ (p().roomBuffer.getNumSamples(), 300);
    EXPECT_EQ (p().wetSmoother.getCurrentValue(), 0.35f);
    EXPECT_EQ (p().wetSmoother.getTargetValue(), 0.35f);
    EXPECT_FALSE (p().wetSmoother.isSmoothing());

    // A block size of zero or below is clamped so the room buffer always has at least one sample.
    p().prepareToPlay (48000.0, 0);
    EXPECT_EQ (p().roomBuffer.getNumSamples(), 1) << "a block size of 0 counts as 1";
    p().prepareToPlay (48000.0, -5);
    EXPECT_EQ (p().roomBuffer.getNumSamples(), 1);
}

TEST_F (AudioCallbackTest, PreparingAgainAtTheSameRateKeepsTheEngineAndItsHeldNotesButResetsTheLimiter)
{
    juce::MidiBuffer midi;
    test::noteOn (midi, 0, 67, 100);
    // Thirty blocks of 512 samples, with the note-on for 67 in the MIDI buffer, so the roll is
    // sounding when preparation runs again.
    for (int b = 0; b < 30; ++b)
        test::runBlock (p(), 2, 512, midi);

    const auto* engine = p().liveEngine.get();
    // Gain and delay contents are changed by hand so that the reset done by prepareToPlay can be
    // seen.
    p().limiter.gain = 0.7f;
    p().limiter.delayL.assign (p().limiter.delayL.size(), 0.5f);

    p().prepareToPlay (48000.0, 1024);

    EXPECT_EQ (p().liveEngine.get(), engine) << "notes ring on";
    EXPECT_EQ (p().heldNotes[67], "roll");
    EXPECT_EQ (p().liveEngine->roll, 1);
    EXPECT_EQ (p().limiter.gain, 1.0f);
    EXPECT_EQ (p().limiter.writePos, 0);
    EXPECT_EQ (p().limiter.delayL, std::vector<float> (73, 0.0f)) << "old output in the rings is dropped";

    // The next block starts with lookahead samples of silence.
    const auto out = test::runBlock (p(), 2, 512);
    // The zeroed delay line makes the first 72 samples, the look-ahead, exactly silent. The check
    // below covers samples 72 to 511, which is 440 samples.
    EXPECT_EQ (out.getMagnitude (0, 72), 0.0f);
    EXPECT_GT (out.getMagnitude (72, 440), 0.0f) << "the roll still sounds";

    // A different rate makes the processor rebuild the engine, so the held notes are cleared.
    p().prepareToPlay (44100.0, 512);
    EXPECT_NE (p().liveEngine->sr, 48000.0) << "another rate builds another engine";
    EXPECT_EQ (p().heldNotes[67], "") << "and empties the held notes";
    ASSERT_TRUE (test::waitForIdle (p().pool));
}

TEST_F (AudioCallbackTest, AnImpulseMadeOnAnotherThreadWaitsForTheNextBlockAndReachesTheConvolution)
{
    EXPECT_FALSE (p().roomImpulse.isPending()) << "prepareToPlay loads its own impulse directly";

    p().roomSizeSeconds = 0.5;
    // The thread is joined before the check, so the impulse is sitting in the pending slot with no
    // audio block yet run.
    std::thread maker ([this] { p().makeImpulse (48000.0); });
    maker.join();
    EXPECT_TRUE (p().roomImpulse.isPending());

    // Any audio block takes the pending impulse and hands it to the convolution.
    test::runBlock (p(), 2, 128);
    EXPECT_FALSE (p().roomImpulse.isPending()) << "taken by the block";

    // The convolution's loader builds it and the convolution switches to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // The convolution loads the impulse in the background and only switches during processing, so
    // blocks keep running until the new size appears or 20 s pass.
    while (p().convolution.getCurrentIRSize() != 24000 && std::chrono::steady_clock::now() < deadline)
    {
        test::runBlock (p(), 2, 128);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // 0.5 s × 48000 Hz = 24000 frames.
    EXPECT_EQ (p().convolution.getCurrentIRSize(), 24000) << "0.5 s at 48 kHz";
}

TEST_F (AudioCallbackTest, AnImpulseNotYetTakenIsReplacedByANewerOne)
{
    p().roomSizeSeconds = 0.5;
    // Two impulses are made with no block in between, so the second replaces the first in the
    // single pending slot.
    p().makeImpulse (48000.0);
    p().roomSizeSeconds = 2.0;
    p().makeImpulse (48000.0);

    int loads = 0;
    double rate = 0;
    int frames = 0;
    p().roomImpulse.take ([&] (juce::AudioBuffer<float>&& impulse, double rateHz)
    {
        ++loads;
        rate = rateHz;
        frames = impulse.getNumSamples();
        // Moving the buffer into a local takes ownership of it, and it is freed when the lambda
        // returns.
        juce::AudioBuffer<float> taken (std::move (impulse));
    });

    EXPECT_EQ (loads, 1);
    EXPECT_EQ (frames, 96000) << "the newer, 2 s impulse";
    EXPECT_EQ (rate, 48000.0);
    // After a take, the slot is empty, so a second take calls nothing and returns false.
    EXPECT_FALSE (p().roomImpulse.take ([] (juce::AudioBuffer<float>&&, double) {}));
}

TEST_F (AudioCallbackTest, ALongerBlockThanPreparedGrowsTheRoomBufferAndIsRenderedWhole)
{
    // 2000 samples is more than the 512 prepared, so the room buffer grows for this block.
    const auto out = test::runBlock (p(), 2, 2000);
    EXPECT_EQ (p().roomBuffer.getNumSamples(), 2000);
    EXPECT_EQ (out.getNumSamples(), 2000);
    test::runBlock (p(), 2, 100);
    EXPECT_EQ (p().roomBuffer.getNumSamples(), 2000) << "it never shrinks";
}

TEST_F (AudioCallbackTest, AnEventAtSampleKActsAtSampleKOfTheEngineLikeADirectRenderInTwoPieces)
{
    DirectRender direct;
    warmUp (direct);

    // Positions 1 and 511 check the first and last sample offsets inside a 512-sample block.
    for (const int k : { 1, 137, 300, 511 })
    {
        juce::MidiBuffer midi;
        test::noteOn (midi, k, 70, 110); // an edge hit
        const auto got = test::runBlock (p(), 2, 512, midi);
        // The reference renders [0, k), triggers the edge note at velocity 110/127, and then
        // renders [k, 512). This is the expected effect of note 70.
        const auto want = direct.block<Action> (512, false, { { k, [] (BrindolinEngine& e) { e.trigger ("edge", 110 / 127.0, 1.0); } } });
        expectSameSamples (got, want, "the block with the note");

        // And while it rings.
        for (int b = 0; b < 8; ++b)
            expectSameSamples (test::runBlock (p(), 2, 512), direct.quiet (512), "the blocks after");
    }
}

TEST_F (AudioCallbackTest, TheStrokeIsHeardFromItsPositionOnWithinTheEnginesStepGrid)
{
    // direct is used only during warm-up; untouched keeps advancing with no note and gives the
    // silent baseline to compare against.
    DirectRender direct, untouched;
    warmUp (direct);
    for (int done = 0; done < test::WARM_UP_48K; done += 512)
        untouched.quiet (512);

    const int k = 203;
    juce::MidiBuffer midi;
    test::noteOn (midi, k, 68, 127); // a slap on the head
    auto got = test::runBlock (p(), 2, 512, midi);
    auto silent = untouched.quiet (512);

    int first = -1;
    // Finds the first sample on either channel that differs from the baseline.
    for (int i = 0; i < 512 && first < 0; ++i)
        if (got.getSample (0, i) != silent.getSample (0, i) || got.getSample (1, i) != silent.getSample (1, i))
            first = i;

    // The output lags by the limiter's look-ahead; the engine steps every 8 samples at 48 kHz.
    const int lookahead = p().limiter.lookahead;
    ASSERT_GE (first, 0) << "the slap is heard in its block";
    EXPECT_GE (first, k + lookahead) << "nothing before its position";
    // With k = 203 and a look-ahead of 72, the first audible change must fall in [275, 291): no
    // earlier than its position, and within two 8-sample engine steps.
    EXPECT_LT (first, k + lookahead + 2 * 8) << "heard within the step grid";
}

TEST_F (AudioCallbackTest, EventsBeyondTheBlockActAfterItAndEventsBeforeItAheadOfItsFirstSample)
{
    DirectRender direct;
    warmUp (direct);

    juce::MidiBuffer midi;
    // A negative position acts before sample 0, and position 900 lies past the 512-sample block.
    test::noteOn (midi, -40, 70, 100);
    test::noteOn (midi, 900, 68, 90);
    const auto got = test::runBlock (p(), 2, 512, midi);
    const auto want = direct.block<Action> (512, false, {
        { 0, [] (BrindolinEngine& e) { e.trigger ("edge", 100 / 127.0, 1.0); } },
        { 512, [] (BrindolinEngine& e) { e.trigger ("slap", 90 / 127.0, 1.0); } } });
    expectSameSamples (got, want, "the block");

    for (int b = 0; b < 6; ++b)
        expectSameSamples (test::runBlock (p(), 2, 512), direct.quiet (512), "the blocks after");
}

TEST_F (AudioCallbackTest, EventsAtOnePositionActInTheBuffersOrderWithNoRenderingBetween)
{
    DirectRender direct;
    warmUp (direct);

    juce::MidiBuffer midi;
    // Four events share sample 100. The engine must see all of them in order with no samples
    // rendered between them.
    test::noteOn (midi, 100, 67, 120); // roll on ...
    test::controller (midi, 100, 1, 40);
    test::noteOff (midi, 100, 67);     // ... and off at the same sample
    test::controller (midi, 100, 1, 90);
    const auto got = test::runBlock (p(), 2, 512, midi);
    const auto want = direct.block<Action> (512, false, { { 100, [] (BrindolinEngine& e)
    {
        e.trigger ("roll", 120 / 127.0, 1.0);
        // CC 1 is expected to set hold scaled from 0 to 90, so 40 gives 40/127 × 90.
        e.setParam ("hold", 40 / 127.0 * 90.0);
        e.release ("roll");
        e.setParam ("hold", 90 / 127.0 * 90.0);
    } } });
    expectSameSamples (got, want, "the block");
    // After the note-off, no roll is active, and hold takes the last controller value.
    EXPECT_EQ (p().liveEngine->roll, 0);
    EXPECT_EQ (test::engineParam (p(), P_HOLD), 90 / 127.0 * 90.0);
}

TEST (AudioCallbackSplitTest, TheBlockIsRenderedInOnePiecePerDistinctEventPosition)
{
    test::RecordingProcessor p;
    p.prepareToPlay (48000.0, 64);
    test::forgetCalls (p);

    juce::MidiBuffer midi;
    test::controller (midi, -5, 1, 1);
    test::controller (midi, 10, 1, 2);
    test::controller (midi, 10, 1, 3);
    test::controller (midi, 30, 1, 4);
    test::controller (midi, 30, 1, 5);
    test::controller (midi, 70, 1, 6);
    test::runBlock (p, 2, 64, midi);

    std::vector<int> pieces;
    for (const auto& call : test::recorded (p, EngineCall::process))
        pieces.push_back (call.n);
    EXPECT_EQ (pieces, (std::vector<int> { 10, 20, 34 })) << "six events, three positions in the block";
    ASSERT_TRUE (test::waitForIdle (p.pool));
}

TEST_F (AudioCallbackTest, AMonoBufferGetsTheAverageOfTheEnginesTwoChannelsBeforeTheLimiter)
{
    DirectRender direct;
    // The warm-up also runs in mono, so the reference limiter's state matches a processor that has
    // only seen one-channel buffers.
    warmUp (direct, true);

    juce::MidiBuffer midi;
    // Note 60 is expected to trigger flickL and note 70 to trigger edge, both at full velocity.
    test::noteOn (midi, 50, 60, 127);  // a flick, panned by the engine's pan law
    test::noteOn (midi, 400, 70, 127);
    auto got = test::runBlock (p(), 1, 512, midi);
    auto want = direct.block<Action> (512, true, {
        { 50, [] (BrindolinEngine& e) { e.trigger ("flickL", 1.0, 1.0); } },
        { 400, [] (BrindolinEngine& e) { e.trigger ("edge", 1.0, 1.0); } } });
    expectSameSamples (got, want, "the block with the notes");

    bool heard = false;
    for (int b = 0; b < 10; ++b)
    {
        got = test::runBlock (p(), 1, 512);
        want = direct.quiet (512, true);
        expectSameSamples (got, want, "the blocks after");
        // Checks that some block after the notes is not silent, so the exact matches are not
        // trivially true.
        heard = heard || anySound (got);
    }
    EXPECT_TRUE (heard);
}

TEST_F (AudioCallbackTest, AFourChannelBufferCarriesTheStereoOutputOnItsFirstTwoAndSilenceOnTheRest)
{
    DirectRender direct;
    warmUp (direct);

    bool heard = false;
    for (int b = 0; b < 10; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            test::noteOn (midi, 10, 70, 127);

        juce::AudioBuffer<float> buffer (4, 512);
        for (int ch = 0; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 512);
        p().processBlock (buffer, midi);

        const auto want = b == 0 ? direct.block<Action> (512, false, { { 10, [] (BrindolinEngine& e) { e.trigger ("edge", 1.0, 1.0); } } })
                                 : direct.quiet (512);
        // Refers to the first two channels of buffer without copying them, so only the stereo part
        // is compared.
        juce::AudioBuffer<float> front (buffer.getArrayOfWritePointers(), 2, 512);
        expectSameSamples (front, want, "channels 1 and 2");
        heard = heard || anySound (front);

        // Channels beyond the stereo pair must be exactly zero on every block, whether or not a
        // note was played.
        for (int ch = 2; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "channel " << ch + 1 << " sample " << i;
    }
    EXPECT_TRUE (heard);
}

} // namespace
