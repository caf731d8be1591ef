// Rendering in non-real-time mode, as an export or a bounce does, far faster than real time: a
// block waits for the calibration of the build it plays and for the room impulse on its way,
// so a render is the same to the bit however soon and however fast it runs after a change. A
// real-time block never waits, and a calibration that fails ends the wait.
#include "AudioTestSupport.h"
#include "GatedProcessorTest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

using namespace std::chrono_literals;

namespace
{

constexpr int BLOCK = 512;

// Another build and room than the default: 14 inch, fish skin, metal frame, 12 double bronze
// pairs, room 0.5 and a room of 3 s.
constexpr const char* OTHER_STATE =
    R"({"cfg":{"diameter":14,"headed":true,"head":"fish","frame":"metal","shape":"round","slots":12,"rows":2,)"
    R"("jingle":"bronze","jsize":50,"play":6,"clearance":0.8,"concave":0},"params":{"room":0.5},"roomSize":3})";

// Blocks first to first + count - 1, appended to out (left, then right, block by block); a
// palm stroke starts blocks 30, 70, 110 and so on, the first once the warm-up of a new engine
// is over. The first pauseBlocks of them are rendered 2 ms apart, as a slower render would.
template <typename P>
void render (P& p, int first, int count, std::vector<float>& out, int pauseBlocks = 0)
{
    juce::AudioBuffer<float> buffer (2, BLOCK);
    juce::MidiBuffer midi;

    for (int b = first; b < first + count; ++b)
    {
        buffer.clear();
        midi.clear();
        if (b % 40 == 30)
            test::noteOn (midi, 0, 66, 100);
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + BLOCK);

        if (b - first < pauseBlocks)
            std::this_thread::sleep_for (2ms);
    }
}

// A calibration that takes about as long as a real one and gives each build and rate a gain of
// its own.
struct SlowGlue : BrindolinGlue
{
    static double measureCalibration (const Config& build, double rateHz)
    {
        std::this_thread::sleep_for (40ms);
        return build.diameter / 8.0 * 48000.0 / rateHz;
    }
};

using SlowProcessor = vc::Processor<SlowGlue>;

// Until the calibration and the convolution's loader are surely done.
template <typename P>
void letEverythingSettle (P& p)
{
    ASSERT_TRUE (test::waitForIdle (p.pool));
    std::this_thread::sleep_for (300ms);
}

struct ChangeCase
{
    const char* name;
    void (*change) (SlowProcessor&, vc::PageSession&);
};
void PrintTo (const ChangeCase& c, std::ostream* os) { *os << c.name; }

class OfflineChangeTest : public ::testing::TestWithParam<ChangeCase>
{
protected:
    // A render in non-real-time mode: 50 blocks once all has settled,
    // the change, then 120 blocks, either at once and as fast as they go, or once all has
    // settled again and the first 20 of them slowly.
    static std::vector<float> renderAround (bool late)
    {
        SlowProcessor p;
        vc::PageSession session;
        p.setNonRealtime (true);
        p.prepareToPlay (48000.0, BLOCK);
        letEverythingSettle (p);

        std::vector<float> out;
        render (p, 0, 50, out); // the drum rings when the change comes
        GetParam().change (p, session);

        if (late)
            letEverythingSettle (p);

        render (p, 50, 120, out, late ? 20 : 0);
        EXPECT_TRUE (test::waitForIdle (p.pool));
        return out;
    }
};

TEST_P (OfflineChangeTest, ARenderRightAfterTheChangeIsTheRenderStartedLaterToTheBit)
{
    const auto early = renderAround (false);
    const auto late = renderAround (true);
    ASSERT_EQ (early.size(), late.size());

    float largest = 0;
    size_t first = early.size();
    for (size_t i = 0; i < early.size(); ++i)
    {
        const float d = std::abs (early[i] - late[i]);
        if (d > 0 && first == early.size())
            first = i;
        largest = std::max (largest, d);
    }

    EXPECT_EQ (largest, 0.0f) << "the renders differ by up to " << largest << " from block " << first / (2 * BLOCK) << " on";
    EXPECT_GT (*std::max_element (late.begin(), late.end()), 0.05f) << "the strokes sound";
}

INSTANTIATE_TEST_SUITE_P (Changes, OfflineChangeTest, ::testing::Values (
    ChangeCase { "a state with another build and room",
                 [] (SlowProcessor& p, vc::PageSession&) { test::restoreText (p, OTHER_STATE); } },
    ChangeCase { "a prepare at another rate",
                 [] (SlowProcessor& p, vc::PageSession&) { p.prepareToPlay (44100.0, BLOCK); } },
    ChangeCase { "a build from the page",
                 [] (SlowProcessor& p, vc::PageSession& s)
                 {
                     vc::onPageMessage (p, s, juce::JSON::parse (R"({"type": "engine", "m": {"type": "config",
                         "cfg": {"diameter": 14, "head": "fish", "frame": "metal", "slots": 12, "rows": 2, "jingle": "bronze"}}})"));
                 } },
    ChangeCase { "a room size from the page",
                 [] (SlowProcessor& p, vc::PageSession& s)
                 {
                     vc::onPageMessage (p, s, juce::JSON::parse (R"({"type": "roomSize", "v": 3})"));
                 } }));

// What a block waits for is held or made on another thread while it looks.
class OfflineWaitTest : public GatedProcessorTest
{
protected:
    void SetUp() override
    {
        GatedProcessorTest::SetUp();
        p().prepareToPlay (48000.0, BLOCK);
    }

    bool calibrationOwed()
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        return p().calibratedBuild != p().liveBuild;
    }
};

TEST_F (OfflineWaitTest, ANonRealTimeBlockWaitsForTheCalibrationOfItsBuildAndARealTimeOneNever)
{
    // The constructor's calibration is held at the gate.
    test::runBlock (p(), 2, BLOCK);
    EXPECT_TRUE (calibrationOwed()) << "the real-time block rendered without waiting for it";
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0);

    p().setNonRealtime (true);
    std::atomic<bool> rendered { false };
    std::thread audio ([&] {
        test::runBlock (p(), 2, BLOCK);
        rendered = true;
    });

    // Waiting longer only makes this surer.
    std::this_thread::sleep_for (100ms);
    EXPECT_FALSE (rendered.load()) << "the non-real-time block did not wait";
    {
        const juce::SpinLock::ScopedTryLockType probe (p().engineLock);
        EXPECT_TRUE (probe.isLocked()) << "it waits holding the engine lock, which the calibration needs";
    }

    test::gate().queueResults ({ 2.5 });
    test::gate().release (1);
    audio.join();
    EXPECT_FALSE (calibrationOwed());
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 2.5) << "applied before the block rendered";
}

TEST_F (OfflineWaitTest, ANonRealTimeBlockPlaysTheNewestImpulseFromItsFirstSampleOnAndWaitsForOneBeingMade)
{
    test::gate().openAll();
    p().setNonRealtime (true);

    test::runBlock (p(), 2, BLOCK);
    EXPECT_EQ (p().convolution.getCurrentIRSize(), 67200) << "the 1.4 s room that prepareToPlay made";

    // The longest room takes a while to make on the page's thread.
    p().roomSizeSeconds = 5.0;
    std::thread page ([this] { p().makeImpulse (48000.0); });
    while (p().impulsesBeingMade.load() == 0 && ! p().roomImpulse.isPending())
        std::this_thread::yield();

    test::runBlock (p(), 2, BLOCK);
    page.join();
    EXPECT_EQ (p().convolution.getCurrentIRSize(), 240000) << "5 s, in for the block that began while it was made";
    EXPECT_FALSE (p().roomImpulse.isPending());
}

// A calibration whose private engine cannot be allocated.
struct FailingGlue : BrindolinGlue
{
    static double measureCalibration (const Config&, double) { throw std::bad_alloc(); }
};

TEST (OfflineFailedCalibrationTest, ACalibrationThatFailsEndsTheWaitAndLeavesCalibAsItWas)
{
    vc::Processor<FailingGlue> p;
    ASSERT_TRUE (test::waitForIdle (p.pool));
    {
        const juce::SpinLock::ScopedLockType lock (p.engineLock);
        EXPECT_EQ (p.calibratedBuild, p.liveBuild) << "a non-real-time block would still wait for it";
    }

    p.setNonRealtime (true);
    p.prepareToPlay (48000.0, BLOCK);
    const auto block = test::runBlock (p, 2, BLOCK);
    EXPECT_EQ (test::engineParam (p, P_CALIB), 1.0);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, BLOCK)));
}

} // namespace
