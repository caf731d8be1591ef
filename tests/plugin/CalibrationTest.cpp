// The loudness calibration: its stroke pattern, its measurement and clamp, and the
// hand-over from the pool thread with its generation and rate guards.
#include "GatedProcessorTest.h"

#include "../../plugin/CalibrationMeasurement.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using vc::CalibrationPattern;
using vc::calibrationPattern;
using vc::clampCalibrationGain;
using vc::measureCalibrationGain;

namespace
{
// One expected pattern per sample rate. The rows imply blocks of 128 samples: at 48000 Hz, 1.6 s
// is 76800 samples, or 600 blocks, and 0.2 s is 9600 samples, or 75 blocks.
struct PatternCase
{
    double rate;
    int blocks, every, strokes, firstStroke, lastStroke, measured;
};

// Names each case by its rate in gtest's output, so a failing row shows which rate it was.
void PrintTo (const PatternCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

// What one pass over the pattern found: how many strokes fired, the blocks of the first and last,
// how many blocks are measured, and the stroke kinds in order, each followed by a space.
struct Walk
{
    int strokes = 0, firstStroke = -1, lastStroke = -1, measured = 0;
    std::string kinds;
};

// Visits each block from 0 to blocks - 1 once; a block may both fire a stroke and be measured, so
// the two checks are independent.
Walk walk (const CalibrationPattern& pattern)
{
    Walk w;
    for (int b = 0; b < pattern.blocks; ++b)
    {
        if (pattern.firesStroke (b))
        {
            if (w.firstStroke < 0)
                w.firstStroke = b;
            w.lastStroke = b;
            // strokeKind takes the stroke's index, not the block's, so the kinds string depends
            // only on how many strokes fired.
            w.kinds += std::string (CalibrationPattern::strokeKind (w.strokes++)) + " ";
        }

        if (pattern.isMeasured (b))
            ++w.measured;
    }
    return w;
}

using Probe = vc::ProcessorProbe<test::GatedGlue>;
} // namespace

class CalibrationPatternTest : public ::testing::TestWithParam<PatternCase>
{
};

// In every row the first stroke is at twice the interval and later ones at each further interval
// while still inside the pattern. At 22050 Hz the interval is 34, so strokes fall at 68, 102, up
// to 272, seven in all, since 9 × 34 = 306 is past 276. At 48000 Hz the seventh would be 8 × 75 =
// 600, which equals blocks, so six fire.
TEST_P (CalibrationPatternTest, ThePatternStrikesEveryFifthOfASecondAfterThreeTenths)
{
    const auto& c = GetParam();
    const auto pattern = calibrationPattern (c.rate);
    EXPECT_EQ (pattern.blocks, c.blocks) << "1.6 s rounded up to blocks at " << c.rate;
    EXPECT_EQ (pattern.every, c.every) << "0.2 s to the nearest block at " << c.rate;

    const auto w = walk (pattern);
    EXPECT_EQ (w.strokes, c.strokes);
    EXPECT_EQ (w.firstStroke, c.firstStroke);
    EXPECT_EQ (w.lastStroke, c.lastStroke);
    EXPECT_EQ (w.measured, c.measured);

    // The fifth stroke returns to palm; a seventh, which only the 22050 Hz row has, is another
    // alt.
    const std::string six = "palm alt alt alt palm alt ";
    EXPECT_EQ (w.kinds, c.strokes == 7 ? six + "alt " : six);
}

INSTANTIATE_TEST_SUITE_P (CommonRates, CalibrationPatternTest, ::testing::Values (
    PatternCase { 22050, 276, 34, 7, 68, 272, 224 },
    PatternCase { 44100, 552, 69, 6, 138, 483, 448 },
    PatternCase { 48000, 600, 75, 6, 150, 525, 487 },
    PatternCase { 88200, 1103, 138, 6, 276, 966, 896 },
    PatternCase { 96000, 1200, 150, 6, 300, 1050, 974 },
    PatternCase { 192000, 2400, 300, 6, 600, 2100, 1949 }));

// blockStart gives seconds: block 150 at 128 samples is 19200 samples, 0.4 s, and each 75-block
// step adds 0.2 s, up to block 525 at 1.4 s.
TEST (CalibrationPattern, At48kHzStrokesFallOnTheTenthsFromPointFourToOnePointFour)
{
    const auto pattern = calibrationPattern (48000);
    std::vector<double> times;
    for (int b = 0; b < pattern.blocks; ++b)
        if (pattern.firesStroke (b))
            times.push_back (pattern.blockStart (b));

    const std::vector<double> expected { 0.4, 0.6, 0.8, 1.0, 1.2, 1.4 };
    ASSERT_EQ (times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (times[i], expected[i], 1e-12);
}

// Below 320 Hz, 0.2 s is fewer than 64 samples, under half a block, which would round to zero; the
// interval is held at one. At 200 Hz the pattern itself is 320 samples, 2.5 blocks, rounded up to
// 3.
TEST (CalibrationPattern, BelowThreeHundredTwentyHertzTheIntervalIsKeptAtOneBlock)
{
    EXPECT_EQ (calibrationPattern (319).every, 1);
    EXPECT_EQ (calibrationPattern (200).every, 1);
    EXPECT_EQ (calibrationPattern (200).blocks, 3);
    EXPECT_EQ (calibrationPattern (320).every, 1) << "0.5 rounds up to one block";
    EXPECT_EQ (calibrationPattern (1).every, 1);
}

// Zero, negative, NaN and infinite rates all yield no blocks, so walking such a pattern visits
// nothing.
TEST (CalibrationPattern, UnusableRatesGiveAnEmptyPattern)
{
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity() })
        EXPECT_EQ (calibrationPattern (rate).blocks, 0) << rate;
}

// NaN maps to the upper bound and each infinity to its own bound; the bounds themselves and values
// between them pass unchanged.
TEST (CalibrationClamp, TheGainIsBoundedToTwoHundredthsAndSixty)
{
    EXPECT_EQ (clampCalibrationGain (1000), 60.0);
    EXPECT_EQ (clampCalibrationGain (60.0001), 60.0);
    EXPECT_EQ (clampCalibrationGain (std::numeric_limits<double>::infinity()), 60.0);
    EXPECT_EQ (clampCalibrationGain (std::numeric_limits<double>::quiet_NaN()), 60.0) << "not a number becomes 60";
    EXPECT_EQ (clampCalibrationGain (0.001), 0.02);
    EXPECT_EQ (clampCalibrationGain (-5), 0.02);
    EXPECT_EQ (clampCalibrationGain (-std::numeric_limits<double>::infinity()), 0.02);
    EXPECT_EQ (clampCalibrationGain (0.02), 0.02);
    EXPECT_EQ (clampCalibrationGain (60), 60.0);
    EXPECT_EQ (clampCalibrationGain (1.25), 1.25);
}

// Two fresh measurements of the same build and rate must agree exactly, so the measurement keeps
// no state between calls; changing shape, jingle and slots must change the result.
TEST (CalibrationMeasurement, TheDefaultBuildMeasuresTheSameFiniteGainEveryTime)
{
    const double g = measureCalibrationGain (DEFAULT_CFG, 48000);
    EXPECT_TRUE (std::isfinite (g));
    EXPECT_GT (g, 0.0);
    EXPECT_LT (g, 1e6) << "a silent pattern would give about 3.6e5";
    EXPECT_EQ (measureCalibrationGain (DEFAULT_CFG, 48000), g) << "a private engine from scratch each time";

    EngineConfig headless = DEFAULT_CFG;
    headless.shape = "halfmoon";
    headless.jingle = "steel";
    headless.slots = 12;
    EXPECT_NE (measureCalibrationGain (headless, 48000), g) << "another build, another level";
}

// With rate 0 the pattern is empty, so nothing is measured and the result is the power expression
// computed here for silence, far above the bound, which the clamp brings to 60.
TEST (CalibrationMeasurement, AnEmptyPatternMeasuresSilence)
{
    const double silent = std::pow (0.1778279410038923 / 1e-9, 0.7);
    EXPECT_DOUBLE_EQ (measureCalibrationGain (DEFAULT_CFG, 0), silent);
    EXPECT_EQ (clampCalibrationGain (silent), 60.0);
}

// The real processor's constructor starts a measurement on its pool; once the pool is idle, the
// live engine's P_CALIB must equal the clamped measurement of the default build at 48000 Hz,
// recomputed here independently.
TEST (CalibrationEndToEnd, TheLiveEngineGetsTheClampedGainOfItsBuild)
{
    test::RealProcessor processor;
    ASSERT_TRUE (test::waitForIdle (processor.pool));

    const auto cfg = juce::JSON::parse (juce::String (BrindolinGlue::DEFAULT_STATE))["cfg"];
    const double expected = clampCalibrationGain (measureCalibrationGain (configFromVar (cfg), 48000));
    EXPECT_EQ (test::engineParam (processor, P_CALIB), expected);
}

// A call with the current generation and rate applies, so each call here overwrites the last: 1000
// and NaN clamp to 60, 0.001 to 0.02, and 2.5 passes through.
TEST_F (GatedProcessorTest, AGainOutsideTheLimitsIsClampedWhenApplied)
{
    const auto rate = p().engineRate.load();
    const int gen = p().calibrationGeneration.load();

    Probe::finishCalibration (p(), gen, rate, 1000);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 60.0);
    Probe::finishCalibration (p(), gen, rate, 0.001);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 0.02);
    Probe::finishCalibration (p(), gen, rate, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 60.0);
    Probe::finishCalibration (p(), gen, rate, 2.5);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 2.5);
}

// The two rejected calls leave P_CALIB at the 1.0 it holds before any result lands; only the call
// matching both the generation and the engine's rate applies, and coming last it shows a rejected
// result does not block a later valid one.
TEST_F (GatedProcessorTest, AResultForAnOlderGenerationOrAnotherRateIsDropped)
{
    const auto rate = p().engineRate.load();
    const int gen = p().calibrationGeneration.load();

    Probe::finishCalibration (p(), gen - 1, rate, 5);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0) << "stale generation";
    Probe::finishCalibration (p(), gen, 44100, 5);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0) << "the engine is no longer at that rate";
    Probe::finishCalibration (p(), gen, rate, 5);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 5.0);
}

// The constructor's job is held at the gate; queueResults gives it 1000 to return and release lets
// one job through, so the pool finishes with the clamped 60.
TEST_F (GatedProcessorTest, TheJobsResultReachesCalibThroughTheClamp)
{
    test::gate().queueResults ({ 1000.0 });
    test::gate().release (1);
    ASSERT_TRUE (test::waitForIdle (p().pool));
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 60.0);
}

// openAll lets every held job run; the last one to enter must have copied the restored build
// (diameter 7, silver jingle, 2 rows) and the 44100 Hz rate set after it.
TEST_F (GatedProcessorTest, AStartCopiesTheCurrentBuildAndRate)
{
    test::restoreText (p(), R"({"cfg":{"diameter":7,"jingle":"silver","rows":2}})");
    p().prepareToPlay (44100, 512);

    test::gate().openAll();
    ASSERT_TRUE (test::waitForIdle (p().pool));

    const int calls = test::gate().enteredCount();
    ASSERT_GE (calls, 1);
    const auto last = test::gate().buildAt ((size_t) calls - 1);
    EXPECT_EQ (last.diameter, 7.0);
    EXPECT_EQ (last.jingle, "silver");
    EXPECT_EQ (last.rows, 2.0);
    EXPECT_EQ (test::gate().rateAt ((size_t) calls - 1), 44100.0);
}

// Generation 1 is inside the measurement while 2 and 3 wait. Releasing it returns 7.0, dropped
// because the generation is now 3; generation 2's job then returns without entering, so the second
// job to enter is generation 3, measuring diameter 11 and getting 9.0 applied. Only two entries
// happen in all.
TEST_F (GatedProcessorTest, StaleQueuedJobsReturnWithoutMeasuringAndStaleResultsAreDropped)
{
    ASSERT_TRUE (test::gate().waitEntered (1)); // the constructor's job is measuring
    test::restoreText (p(), R"({"cfg":{"diameter":9}})");  // generation 2, queued
    test::restoreText (p(), R"({"cfg":{"diameter":11}})"); // generation 3, queued
    test::gate().queueResults ({ 7.0, 9.0 });

    test::gate().release (1);
    ASSERT_TRUE (test::gate().waitEntered (2)) << "the newest job starts measuring";
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0) << "the first job's result is stale";
    EXPECT_EQ (test::gate().buildAt (1).diameter, 11.0) << "generation 2 never measured";

    test::gate().release (1);
    ASSERT_TRUE (test::waitForIdle (p().pool));
    EXPECT_EQ (test::gate().enteredCount(), 2);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 9.0);
}

// The 48 kHz job is mid-measurement when the rate changes to 44100 Hz. Its 7.0 is dropped by the
// rate guard, a new job at 44100 Hz enters and its 3.0 lands; the engine pointer taken after the
// rate change is still live, so applying a result sets a parameter rather than replacing the
// engine.
TEST_F (GatedProcessorTest, ARateChangeWhileAJobMeasuresDropsItsResult)
{
    ASSERT_TRUE (test::gate().waitEntered (1));
    EXPECT_EQ (test::gate().rateAt (0), 48000.0);

    p().prepareToPlay (44100, 256);
    const auto* engine = p().liveEngine.get();
    test::gate().queueResults ({ 7.0, 3.0 });

    test::gate().release (1);
    ASSERT_TRUE (test::gate().waitEntered (2));
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0) << "the 48 kHz result must not reach the 44.1 kHz engine";
    EXPECT_EQ (test::gate().rateAt (1), 44100.0);

    test::gate().release (1);
    ASSERT_TRUE (test::waitForIdle (p().pool));
    EXPECT_EQ (p().liveEngine.get(), engine);
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 3.0);
}

// The processor is deleted on another thread so this one can observe the destructor blocked while
// the gate holds the constructor's job.
TEST (CalibrationShutdown, DestroyingTheProcessorWaitsForARunningJob)
{
    test::gate().reset();
    auto* processor = new test::GatedProcessor();
    ASSERT_TRUE (test::gate().waitEntered (1));
    test::restoreText (*processor, "{}"); // a queued job, removed by the destructor

    std::atomic<bool> destroyed { false };
    std::thread deleter ([&] {
        delete processor;
        destroyed = true;
    });

    // While the measurement is held the destructor cannot finish; waiting longer only
    // makes this surer, so a slow machine cannot fail it.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (destroyed.load()) << "the destructor went on while a job was running";
    EXPECT_EQ (test::gate().enteredCount(), 1);

    // Releasing the held job lets the destructor finish; the queued restore job never entered, so
    // the count stays at one.
    test::gate().release (1);
    deleter.join();
    EXPECT_TRUE (destroyed.load());
    EXPECT_TRUE (test::gate().waitReturned (1));
    EXPECT_EQ (test::gate().enteredCount(), 1) << "the queued job was removed, not run";
}
