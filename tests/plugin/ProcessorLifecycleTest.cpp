// The processor's construction, host-facing answers, bus layouts and engine rebuilds.
#include "AudioTestSupport.h"
#include "GatedProcessorTest.h"

#include <cmath>
#include <cstring>
#include <limits>

using test::GatedProcessor;

TEST_F (GatedProcessorTest, AFreshProcessorHoldsItsStartingValues)
{
    // The engine rate is 48000 before any prepareToPlay call, so the constructor builds its engine
    // at that rate.
    EXPECT_EQ (p().engineRate.load(), 48000.0);
    // The comparison is exact, so the processor must round the double product to float just as
    // this cast does.
    EXPECT_EQ (p().wetAmount.load(), (float) (0.18 * 0.9)) << "room 0.18 of DEFAULT_STATE times 0.9";
    EXPECT_EQ (p().roomSizeSeconds.load(), 1.4);
    // Both generation counters start at 1.
    EXPECT_EQ (p().stateGeneration.load(), 1);
    EXPECT_EQ (p().calibrationGeneration.load(), 1);
    EXPECT_EQ (p().pool.getNumJobs(), 1) << "one calibration queued by the constructor";
    EXPECT_EQ (p().peakLevel.load(), 0.0f);

    EXPECT_FALSE (p().hasSnapshot);
    const auto saved = test::savedText (p());
    // The size is asserted first so the memcmp below never reads past the saved text. The saved
    // text must then match DEFAULT_STATE byte for byte.
    ASSERT_EQ (saved.size(), 189u);
    EXPECT_EQ (std::memcmp (saved.data(), BrindolinGlue::DEFAULT_STATE, 189), 0);

    EXPECT_TRUE (p().paramEchoes.empty());
    // The vector is empty but already holds room for 64 echoes, so the first 64 pushes need no
    // reallocation.
    EXPECT_GE (p().paramEchoes.capacity(), 64u);

    // Every held-note slot starts empty, whatever the array's size.
    for (size_t note = 0; note < p().heldNotes.size(); ++note)
        EXPECT_TRUE (p().heldNotes[note].empty()) << "note " << note;

    EXPECT_EQ (p().limiter.length, 0) << "the limiter stays off until prepareToPlay";
    EXPECT_EQ (p().limiter.lookahead, 0);
    EXPECT_EQ (p().limiter.ceiling, 1.0f);
    EXPECT_EQ (p().limiter.gain, 1.0f);
    EXPECT_TRUE (p().limiter.gains.empty());
    EXPECT_EQ (p().roomBuffer.getNumChannels(), 0);
}

TEST_F (GatedProcessorTest, TheConstructorConfiguresTheEngineFromTheDefaultState)
{
    // This is asserted so the dereferences below cannot crash on a missing engine.
    ASSERT_NE (p().liveEngine, nullptr);
    EXPECT_EQ (p().liveEngine->sr, 48000.0);
    EXPECT_EQ ((double) p().currentCfg["diameter"], 10.0);
    EXPECT_EQ (p().currentCfg["head"].toString(), "goat");
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0) << "calib stays 1 until a calibration lands";

    // The gate records the constructor's calibration as measurement 0 and keeps it blocked,
    // because this test releases nothing. The wait gives up after 20 s.
    ASSERT_TRUE (test::gate().waitEntered (1));
    EXPECT_EQ (test::gate().rateAt (0), 48000.0);
    EXPECT_EQ (test::gate().buildAt (0).diameter, 10.0);
    EXPECT_EQ (test::gate().buildAt (0).jingle, "brass");
}

TEST_F (GatedProcessorTest, HostFacingAnswersDescribeOneStereoInstrument)
{
    EXPECT_EQ (p().getName(), "Brindolin");
    EXPECT_EQ (p().getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (p().acceptsMidi());
    EXPECT_FALSE (p().producesMidi());
    EXPECT_TRUE (p().hasEditor());
    EXPECT_EQ (p().getNumPrograms(), 1);
    EXPECT_EQ (p().getCurrentProgram(), 0);
    // An index of 3 is out of range for a single program and is ignored.
    p().setCurrentProgram (3);
    EXPECT_EQ (p().getCurrentProgram(), 0);

    EXPECT_EQ (p().getBusCount (true), 0) << "no input bus";
    ASSERT_EQ (p().getBusCount (false), 1);
    EXPECT_EQ (p().getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p().getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p().getTotalNumOutputChannels(), 2);
}

TEST_F (GatedProcessorTest, EveryProgramIndexIsNamedAfterTheInstrument)
{
    // Negative and far-out-of-range indices get the same name.
    for (const int index : { 0, 1, 2, -1, 127, 100000 })
        EXPECT_EQ (p().getProgramName (index), "Brindolin") << "program " << index;

    // Renaming is ignored.
    p().changeProgramName (0, "Other");
    EXPECT_EQ (p().getProgramName (0), "Brindolin");
}

TEST_F (GatedProcessorTest, CreateEngineAtTheSameRateStillInstallsANewEngine)
{
    const auto* before = p().liveEngine.get();
    {
        // The note is written under engineLock, the same lock the helpers hold to touch the live
        // engine.
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        p().heldNotes[43] = "roll";
    }

    // The rate matches the current one, yet an engine is still built.
    p().createEngine (48000.0);

    EXPECT_NE (p().liveEngine.get(), before);
    EXPECT_TRUE (p().heldNotes[43].empty()) << "a note-off after the swap releases nothing";
    EXPECT_EQ (p().engineRate.load(), 48000.0);
    EXPECT_EQ (p().calibrationGeneration.load(), 2) << "every new engine is calibrated";
}

TEST_F (GatedProcessorTest, CreateEngineEmptiesEveryHeldNote)
{
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        p().heldNotes[55] = "roll";
        p().heldNotes[67] = "roll";
        p().heldNotes[69] = "choke";
    }

    // Here the rate also changes, from 48000 to 44100.
    p().createEngine (44100.0);

    for (size_t note = 0; note < p().heldNotes.size(); ++note)
        EXPECT_TRUE (p().heldNotes[note].empty()) << "note " << note << " still held after the swap";

    EXPECT_EQ (p().engineRate.load(), 44100.0);
    EXPECT_EQ (p().liveEngine->sr, 44100.0);
}

TEST_F (GatedProcessorTest, ANewEngineTakesItsSoundFromSavedStateNotFromTheEngineItReplaces)
{
    // restoreText wraps the JSON in a chunk with flag 0. The saved state then names diameter 12
    // and sizzle 0.2, but neither headDamp nor calib.
    test::restoreText (p(), R"({"cfg":{"diameter":12},"params":{"sizzle":0.2}})");
    test::setEngineParam (p(), "headDamp", 0.9); // a page change not yet snapshotted
    // calib is set on the engine that is about to be replaced.
    test::setEngineParam (p(), "calib", 5.0);

    p().createEngine (48000.0);

    // sizzle comes from the saved state. headDamp falls back to 0.3 because the saved state does
    // not name it.
    EXPECT_EQ (test::engineParam (p(), P_SIZZLE), 0.2);
    EXPECT_EQ (test::engineParam (p(), P_HEAD_DAMP), 0.3) << "the default, not the replaced engine's value";
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0) << "a new engine starts uncalibrated";
    EXPECT_EQ (p().liveEngine->cfg.diameter, 12.0);
}

TEST_F (GatedProcessorTest, PrepareRebuildsTheEngineOnlyWhenTheRateChanges)
{
    const auto* first = p().liveEngine.get();
    // This is the same 48000 Hz rate the constructor used.
    p().prepareToPlay (48000.0, 512);
    EXPECT_EQ (p().liveEngine.get(), first) << "same rate keeps the engine";
    // The generation does not move, so no calibration was started.
    EXPECT_EQ (p().calibrationGeneration.load(), 1);

    p().prepareToPlay (96000.0, 256);
    EXPECT_NE (p().liveEngine.get(), first);
    EXPECT_EQ (p().engineRate.load(), 96000.0);
    EXPECT_EQ (p().calibrationGeneration.load(), 2);
}

TEST_F (GatedProcessorTest, ABlockLeavesNoMidiAndSilencesChannelsPastTheSecond)
{
    p().prepareToPlay (48000.0, 256);

    // There are four channels although the bus is stereo. The extra two stand in for whatever a
    // host might pass.
    juce::AudioBuffer<float> buffer (4, 256);
    buffer.clear();
    // Filling every channel with 0.5 means zeros on channels 2 and 3 can only come from the
    // processor clearing them.
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 256);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 54, (juce::uint8) 100), 10);
    p().processBlock (buffer, midi);

    // The processor empties the MIDI buffer it was handed.
    EXPECT_TRUE (midi.isEmpty());
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
    // The two output channels are checked only for finite values, not for exact samples.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

TEST_F (GatedProcessorTest, AMonoBlockLongerThanPreparedRendersWithoutOverrunning)
{
    // The processor is prepared for 64 samples, but the block below holds 1000.
    p().prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (1, 1000);
    juce::MidiBuffer midi;
    p().processBlock (buffer, midi);

    // roomBuffer grows to fit the block and keeps two channels even for mono output.
    EXPECT_GE (p().roomBuffer.getNumSamples(), 1000);
    EXPECT_EQ (p().roomBuffer.getNumChannels(), 2);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));

    // A buffer with no channels and no samples must pass through without a crash; nothing else is
    // checked.
    juce::AudioBuffer<float> none (0, 0);
    p().processBlock (none, midi);
}

// Bus layouts. Channel sets are named by code, so no JUCE object outlives the tests.
enum class Bus { none, disabled, mono, stereo, lcr, surround51, discrete2 };

// Both none and disabled map to a disabled set, but the test never calls this for none, so no bus
// is added in that case.
juce::AudioChannelSet channelSet (Bus bus)
{
    switch (bus)
    {
        case Bus::mono: return juce::AudioChannelSet::mono();
        case Bus::stereo: return juce::AudioChannelSet::stereo();
        case Bus::lcr: return juce::AudioChannelSet::createLCR();
        case Bus::surround51: return juce::AudioChannelSet::create5point1();
        case Bus::discrete2: return juce::AudioChannelSet::discreteChannels (2);
        case Bus::none:
        case Bus::disabled: break;
    }
    // This return also covers any enum value the switch does not list.
    return juce::AudioChannelSet::disabled();
}

// name is what gtest prints for a case, and supported is the answer isBusesLayoutSupported is
// expected to give.
struct LayoutCase
{
    const char* name;
    Bus output, input;
    bool supported;
};

// Without this, gtest would print each case as raw bytes.
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class BusLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
protected:
    // One processor serves every case in the suite. It is only queried, so the cases cannot affect
    // each other.
    static void SetUpTestSuite() { processor = new test::InstantProcessor(); }
    static void TearDownTestSuite() { delete processor; processor = nullptr; }
    static test::InstantProcessor* processor;
};

test::InstantProcessor* BusLayoutTest::processor = nullptr;

TEST_P (BusLayoutTest, OnlyAStereoOrMonoMainOutputIsSupported)
{
    const auto& c = GetParam();
    juce::AudioProcessor::BusesLayout layout;
    // Bus::none leaves the list empty, while Bus::disabled adds a disabled set. The cases below
    // tell these apart.
    if (c.output != Bus::none)
        layout.outputBuses.add (channelSet (c.output));
    if (c.input != Bus::none)
        layout.inputBuses.add (channelSet (c.input));

    EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported) << c.name;
}

// Any input, including six channels or a disabled one, is accepted alongside a mono or stereo
// output. A disabled, missing, three-channel, six-channel or two-discrete-channel output is
// rejected.
INSTANTIATE_TEST_SUITE_P (Layouts, BusLayoutTest, ::testing::Values (
    LayoutCase { "stereo", Bus::stereo, Bus::none, true },
    LayoutCase { "mono", Bus::mono, Bus::none, true },
    LayoutCase { "stereo with stereo input", Bus::stereo, Bus::stereo, true },
    LayoutCase { "mono with mono input", Bus::mono, Bus::mono, true },
    LayoutCase { "stereo with six-channel input", Bus::stereo, Bus::surround51, true },
    LayoutCase { "mono with three-channel input", Bus::mono, Bus::lcr, true },
    LayoutCase { "stereo with disabled input", Bus::stereo, Bus::disabled, true },
    LayoutCase { "disabled output", Bus::disabled, Bus::none, false },
    LayoutCase { "disabled output, stereo input", Bus::disabled, Bus::stereo, false },
    LayoutCase { "no output bus", Bus::none, Bus::none, false },
    LayoutCase { "no output bus, stereo input", Bus::none, Bus::stereo, false },
    LayoutCase { "three channels", Bus::lcr, Bus::none, false },
    LayoutCase { "three channels with stereo input", Bus::lcr, Bus::stereo, false },
    LayoutCase { "six channels", Bus::surround51, Bus::none, false },
    LayoutCase { "six channels with mono input", Bus::surround51, Bus::mono, false },
    LayoutCase { "two discrete channels", Bus::discrete2, Bus::none, false }));

TEST (PluginEntry, CreatePluginFilterMakesTheBrindolinProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // The dynamic_cast checks that the entry point builds the processor with the real glue.
    ASSERT_NE (dynamic_cast<test::RealProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->getName(), "Brindolin");
}

namespace
{
class UnusableRateTest : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (UnusableRateTest, APrepareAtARateThatIsNoPositiveNumberKeepsTheProcessorSilentAndItsStateIntact)
{
    // Each rate gets its own processor, so no case sees another's engine.
    test::InstantProcessor p;
    // The test waits for the constructor's calibration job, so it cannot change the state captured
    // below.
    ASSERT_TRUE (test::waitForIdle (p.pool));
    test::restoreText (p, R"({"cfg":{"slots":4},"params":{"room":0.5,"sizzle":0.2},"roomSize":2})");
    p.prepareToPlay (44100.0, 256);
    // The chunk, latency and engine pointer are captured as the baseline that the unusable rate
    // must leave unchanged.
    const auto chunk = test::chunkFrom (p);
    const int latency = p.getLatencySamples();
    const BrindolinEngine* engine = p.liveEngine.get();

    // The cases are 0, -44100, NaN, infinity and -0.
    p.prepareToPlay (GetParam(), 256);

    EXPECT_EQ (p.liveEngine.get(), engine) << "the engine stays";
    EXPECT_EQ (p.engineRate.load(), 44100.0);
    EXPECT_EQ (test::chunkFrom (p), chunk);
    EXPECT_EQ (p.getLatencySamples(), latency);

    // Each of four blocks carries a full-velocity note-on, and all four must stay silent.
    for (int b = 0; b < 4; ++b)
    {
        juce::MidiBuffer midi;
        test::noteOn (midi, 0, 66, 127);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 3, 0.7f); // whatever the host left in it
        p.processBlock (buffer, midi);
        // The magnitude covers the whole block, so the 0.7 the host left behind must have been
        // overwritten with zero.
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f) << "block " << b;
        EXPECT_TRUE (midi.isEmpty());
    }

    // A usable rate afterwards plays again.
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.engineRate.load(), 48000.0);
    // Over 200 blocks of 256 samples, about 1.07 s at 48 kHz, a note-on arrives every 16 blocks,
    // 13 in all.
    float peak = 0;
    for (int b = 0; b < 200; ++b)
    {
        juce::MidiBuffer midi;
        if (b % 16 == 0)
            test::noteOn (midi, 0, 66, 127);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        p.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 256));
    }
    // Any nonzero peak shows the processor plays again.
    EXPECT_GT (peak, 0.0f);
}

namespace
{
// The name is picked by the parameter's position, so it must follow the order of the Values list
// in the suite.
std::string rateName (const ::testing::TestParamInfo<double>& param)
{
    const char* const names[] = { "Zero", "Negative", "NaN", "Infinity", "MinusZero" };
    return names[param.index];
}
} // namespace

// -0.0 compares equal to 0.0 but is listed as its own case. NaN fails every ordered comparison, so
// a check like rate > 0 rejects it.
INSTANTIATE_TEST_SUITE_P (Rates, UnusableRateTest,
                          ::testing::Values (0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(), -0.0),
                          rateName);
