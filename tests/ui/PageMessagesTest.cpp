// The page's messages: every type, key, default and clamp, and what each does to the processor
// and the live engine.
#include "UiTestSupport.h"

#include <limits>

namespace
{
// Written by the session's copyText hook, which captures nothing and so can reach only globals;
// SetUp clears both before every test.
juce::String copied;
int copies = 0;

// Each test gets a fresh RecordingProcessor and a fresh PageSession, and sends its messages
// through the same session, so hello, reload and layout state carry over from one send to the next
// within a test.
class PageMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<test::RecordingProcessor>();
        // Waiting for the pool first means work started by the constructor has finished, so it can
        // no longer record engine calls once the test begins.
        ASSERT_TRUE (test::waitForIdle (processor->pool));
        // Forgetting after the wait, not before, leaves only the calls the test's own messages
        // cause.
        test::forgetCalls (*processor);
        copied = {};
        copies = 0;
        session.copyText = [] (const juce::String& text) { copied = text; ++copies; };
    }

    // Every message goes through the fixture's session, so a later send sees what an earlier one
    // set on it.
    void send (const char* json) { vc::onPageMessage (*processor, session, test::message (json)); }

    test::RecordingProcessor& p() { return *processor; }

    std::vector<test::EngineCall> calls (test::EngineCall::Kind kind) { return test::recorded (p(), kind); }

    // Reads liveEngine under engineLock, as every test here does when it looks at the live engine.
    int version()
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        return p().liveEngine->version;
    }

    std::unique_ptr<test::RecordingProcessor> processor;
    vc::PageSession session;
};

// The expected trigger call: its kind text, velocity and sharpness, compared exactly against the
// recorded call.
struct TriggerCase { const char* json; const char* kind; double vel; double sharp; };
// The engine message alone, without the envelope every case shares.
void PrintTo (const TriggerCase& c, std::ostream* os)
{
    // The rfind at position 0 is a prefix test; on a match, the substr drops the envelope and the
    // final closing brace, so {"type": "engine", "m": {"type": "trigger"}} prints as {"type":
    // "trigger"}, and any other text prints whole.
    const std::string json (c.json), envelope = R"({"type": "engine", "m": )";
    *os << (json.rfind (envelope, 0) == 0 ? json.substr (envelope.size(), json.size() - envelope.size() - 1) : json);
}
class TriggerMessageTest : public PageMessagesTest, public ::testing::WithParamInterface<TriggerCase> {};

// One message and the stored value it should leave, shared by the wet and roomSize suites.
struct NumberCase { const char* json; double want; };
void PrintTo (const NumberCase& c, std::ostream* os) { *os << c.json; }
class WetMessageTest : public PageMessagesTest, public ::testing::WithParamInterface<NumberCase> {};
class RoomSizeMessageTest : public PageMessagesTest, public ::testing::WithParamInterface<NumberCase> {};
} // namespace

TEST_F (PageMessagesTest, HelloMakesThePageReadyAndTheNextBatchCarryTheLayout)
{
    // Seeded with values other than what hello sets, so that the reset to -1 and the cleared flag
    // can be seen.
    session.sentLayoutVersion = 7;
    session.awaitingReload = true;
    send (R"({"type": "hello"})");
    EXPECT_TRUE (session.pageReady);
    EXPECT_EQ (session.sentLayoutVersion, -1);
    EXPECT_FALSE (session.awaitingReload) << "the reloaded page's snapshots count again";

    // A second hello while already ready still resets the version, so a page can ask for the
    // layout again.
    session.sentLayoutVersion = 7;
    send (R"({"type": "hello"})");
    EXPECT_EQ (session.sentLayoutVersion, -1) << "hello again while ready: the layout again";
}

// Case-different types, a number type, an empty object, a top-level array or string, an engine
// message without an object m, and an unknown engine type each leave the session, the engine calls
// and the clipboard untouched.
TEST_F (PageMessagesTest, TypesAreComparedExactlyAndAnythingElseDoesNothing)
{
    for (const char* json : { R"({"type": "Hello"})", R"({"type": 5})", R"({})", R"([1, 2])", R"("hello")",
                              R"({"type": "engine"})", R"({"type": "engine", "m": 5})",
                              R"({"type": "engine", "m": {"type": "explode"}})", R"({"type": "HELLO"})" })
        send (json);

    EXPECT_FALSE (session.pageReady);
    EXPECT_TRUE (calls (test::EngineCall::trigger).empty());
    EXPECT_TRUE (calls (test::EngineCall::setParam).empty());
    EXPECT_EQ (copies, 0);
}

// The hook runs even when text is missing, so copies counts two; a number arrives as its decimal
// text.
TEST_F (PageMessagesTest, CopyPutsItsTextOnTheClipboardAndNoTextAsEmpty)
{
    send (R"({"type": "copy", "text": "a sound"})");
    EXPECT_EQ (copied, "a sound");
    send (R"({"type": "copy"})");
    EXPECT_EQ (copies, 2);
    EXPECT_EQ (copied, "");
    send (R"({"type": "copy", "text": 12.5})");
    EXPECT_EQ (copied, "12.5") << "a number as its decimal text";
}

// The stored value is a float, so the expected double is narrowed the same way before the exact
// compare; a string such as "0.3" is read as its number, and true lands at the top of the range.
TEST_P (WetMessageTest, WetStoresItsLevelWithinWhatTheRoomControlGives)
{
    send (GetParam().json);
    EXPECT_EQ (p().wetAmount.load(), (float) GetParam().want) << GetParam().json;
}

// The room control gives 0 to 0.9; a level beyond it is held at its ends, and one that is no
// finite number plays no room.
INSTANTIATE_TEST_SUITE_P (Values, WetMessageTest, ::testing::Values (
    NumberCase { R"({"type": "wet", "v": 0.45})", 0.45 },
    NumberCase { R"({"type": "wet", "v": 0.9})", 0.9 },
    NumberCase { R"({"type": "wet", "v": 1.7})", 0.9 },
    NumberCase { R"({"type": "wet", "v": -0.2})", 0.0 },
    NumberCase { R"({"type": "wet", "v": "0.3"})", 0.3 },
    NumberCase { R"({"type": "wet", "v": "abc"})", 0.0 },
    NumberCase { R"({"type": "wet", "v": true})", 0.9 },
    NumberCase { R"({"type": "wet", "v": null})", 0.0 },
    NumberCase { R"({"type": "wet"})", 0.0 },
    NumberCase { R"({"type": "wet", "v": "inf"})", 0.0 },
    NumberCase { R"({"type": "wet", "v": "nan"})", 0.0 },
    NumberCase { R"({"type": "wet", "v": 1e300})", 0.9 },
    NumberCase { R"({"type": "wet", "v": -1e300})", 0.0 }),
    [] (const ::testing::TestParamInfo<NumberCase>& param) { return "case" + std::to_string (param.index); });

// Seeded at 3.3 so a missing v is shown to set the default of 1.4 rather than leave the value
// alone; 0.3 rises to 0.4, 7 falls to 5, and "nan" lands at the bottom, 0.4, not at the default.
TEST_P (RoomSizeMessageTest, RoomSizeIsClampedToItsRange)
{
    p().roomSizeSeconds = 3.3;
    send (GetParam().json);
    EXPECT_EQ (p().roomSizeSeconds.load(), GetParam().want) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P (Values, RoomSizeMessageTest, ::testing::Values (
    NumberCase { R"({"type": "roomSize", "v": 0.3})", 0.4 },
    NumberCase { R"({"type": "roomSize", "v": 7})", 5.0 },
    NumberCase { R"({"type": "roomSize", "v": "2.5"})", 2.5 },
    NumberCase { R"({"type": "roomSize"})", 1.4 },
    NumberCase { R"({"type": "roomSize", "v": "nan"})", 0.4 },
    NumberCase { R"({"type": "roomSize", "v": 1.25})", 1.25 }),
    [] (const ::testing::TestParamInfo<NumberCase>& param) { return "case" + std::to_string (param.index); });

TEST_F (PageMessagesTest, RoomSizeActsOnlyBeyondAMillisecondAndBuildsAnImpulseOnlyWithARate)
{
    p().roomSizeSeconds = 1.4;
    p().prepareToPlay (48000.0, 256); // takes up the impulse it builds
    // The baseline: nothing pending once prepareToPlay has taken up its own impulse.
    ASSERT_FALSE (p().roomImpulse.isPending());

    // 1.4005 differs from 1.4 by 0.0005 s, so neither the stored size nor the impulse changes.
    send (R"({"type": "roomSize", "v": 1.4005})");
    EXPECT_EQ (p().roomSizeSeconds.load(), 1.4);
    EXPECT_FALSE (p().roomImpulse.isPending()) << "half a millisecond changes nothing";

    // 1.402 differs by 0.002 s, beyond a millisecond, so the size is stored and a rebuild is
    // queued.
    send (R"({"type": "roomSize", "v": 1.402})");
    EXPECT_EQ (p().roomSizeSeconds.load(), 1.402);
    EXPECT_TRUE (p().roomImpulse.isPending()) << "two milliseconds rebuild the impulse";

    // Taking the pending impulse and moving it into a local empties the slot, so the check that
    // follows starts with nothing pending.
    p().roomImpulse.take ([] (juce::AudioBuffer<float>&& impulse, double) { juce::AudioBuffer<float> taken (std::move (impulse)); });
    // With no engine rate there is nothing to build an impulse for.
    p().engineRate = 0.0;
    send (R"({"type": "roomSize", "v": 2})");
    EXPECT_EQ (p().roomSizeSeconds.load(), 2.0) << "stored";
    EXPECT_FALSE (p().roomImpulse.isPending()) << "but no impulse without a rate";
}

TEST_F (PageMessagesTest, SnapStoresTheSnapshotAsOneLineOfJsonEvenBeforeHelloAndEvenWhenUnchanged)
{
    // The page's snapshot is stored before any hello, and the expected text is the object written
    // back as one-line JSON.
    send (R"({"type": "snap", "s": {"cfg": {"slots": 4}, "name": "x"}})");
    EXPECT_EQ (p().copySavedState().text, R"({"cfg": {"slots": 4}, "name": "x"})");
    EXPECT_TRUE (p().copySavedState().hasSnapshot);
    EXPECT_FALSE (session.pageReady);

    {
        const juce::SpinLock::ScopedLockType lock (p().stateLock);
        // Clearing the flag under stateLock shows that sending the identical snapshot stores it
        // again rather than skipping it.
        p().hasSnapshot = false;
    }
    send (R"({"type": "snap", "s": {"cfg": {"slots": 4}, "name": "x"}})");
    EXPECT_TRUE (p().copySavedState().hasSnapshot) << "the same text is stored again";
}

TEST_F (PageMessagesTest, ASnapThatHoldsNoStateObjectLeavesTheSavedStateAsItWas)
{
    send (R"({"type": "snap", "s": {"cfg": {"slots": 6}, "name": "kept"}})");
    const auto kept = p().copySavedState();
    ASSERT_TRUE (kept.hasSnapshot);

    // Missing, number, array, null, boolean and empty-array values, and even a string holding
    // JSON, are not objects, so each leaves the kept text.
    for (const char* json : { R"({"type": "snap"})", R"({"type": "snap", "s": 5})", R"({"type": "snap", "s": [1]})",
                              R"({"type": "snap", "s": null})", R"({"type": "snap", "s": "{\"cfg\": {}}"})",
                              R"({"type": "snap", "s": true})", R"({"type": "snap", "s": []})" })
    {
        send (json);
        EXPECT_EQ (p().copySavedState().text, kept.text) << json;
    }

    // Nor does one before any snapshot raise the flag over the default state.
    test::RecordingProcessor fresh;
    vc::PageSession freshSession;
    vc::onPageMessage (fresh, freshSession, test::message (R"({"type": "snap", "s": 5})"));
    EXPECT_FALSE (fresh.copySavedState().hasSnapshot);
    EXPECT_EQ (fresh.copySavedState().text, BrindolinGlue::DEFAULT_STATE);
}

TEST_F (PageMessagesTest, ASnapNestedDeeperThanTheSavedStateIsReadBackIsRefused)
{
    send (R"({"type": "snap", "s": {"cfg": {"slots": 6}, "name": "kept"}})");
    const auto kept = p().copySavedState();

    // A state whose "user" nests arrays: depth levels in all, its own object the first.
    auto snapOfDepth = [] (int depth)
    {
        // Example: depth 3 gives {"user": [[]]}, the state object plus two arrays, three levels in
        // all.
        const auto arrays = (size_t) depth - 1;
        return R"({"type": "snap", "s": {"user": )" + std::string (arrays, '[') + std::string (arrays, ']') + "}}";
    };

    // One level past MAX_PAGE_STATE_DEPTH is refused, so the kept text stays.
    send (snapOfDepth (vc::MAX_PAGE_STATE_DEPTH + 1).c_str());
    EXPECT_EQ (p().copySavedState().text, kept.text) << "a state the processor could never read back";

    send (snapOfDepth (vc::MAX_PAGE_STATE_DEPTH).c_str());
    const auto stored = p().copySavedState().text;
    EXPECT_NE (stored, kept.text) << "the deepest state it reads is stored";
    // The stored text at the limit still parses back to an object.
    EXPECT_TRUE (vc::parsePageState (stored).getDynamicObject() != nullptr);
}

TEST_F (PageMessagesTest, NoSnapshotIsTakenAfterARestoreUntilTheReloadedPageSaysHello)
{
    // Restoring text moves the processor's restore count on, so a page served before it is out of
    // date.
    test::restoreText (p(), R"({"cfg":{"slots":6}})");

    // The page shown before the restore was served from restore count 0.
    send (R"({"type": "snap", "s": {"old": true}})");
    EXPECT_EQ (p().copySavedState().text, R"({"cfg":{"slots":6}})") << "refused by the processor";

    // The reload: the new page is served from count 1, yet the old page may still be talking.
    session.awaitingReload = true;
    session.servedRestores = 1;
    send (R"({"type": "snap", "s": {"old": true}})");
    EXPECT_EQ (p().copySavedState().text, R"({"cfg":{"slots":6}})") << "held until hello";

    // Hello clears awaitingReload, so the next snap is stored.
    send (R"({"type": "hello"})");
    send (R"({"type": "snap", "s": {"new": true}})");
    EXPECT_EQ (p().copySavedState().text, R"({"new": true})");
}

// A config message replaces currentCfg, builds a new live engine one version on, and moves
// calibrationGeneration on by one.
TEST_F (PageMessagesTest, ConfigReplacesTheBuildReconfiguresTheEngineAndStartsACalibration)
{
    const int v = version();
    const int calibrations = p().calibrationGeneration.load();

    send (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 4, "rows": 2, "jingle": "steel"}}})");
    EXPECT_EQ (version(), v + 1);
    EXPECT_EQ ((int) p().currentCfg["slots"], 4);
    EXPECT_EQ (p().calibrationGeneration.load(), calibrations + 1);
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        // For this build N is 16, and the jingle text reaches the engine's cfg.
        EXPECT_EQ (p().liveEngine->N, 16);
        EXPECT_EQ (p().liveEngine->cfg.jingle, "steel");
    }

    // A cfg that is no object still counts as a new build: the version goes up and currentCfg
    // keeps the 7, while the engine plays the default build.
    send (R"({"type": "engine", "m": {"type": "config", "cfg": 7}})");
    EXPECT_EQ (version(), v + 2);
    EXPECT_EQ ((int) p().currentCfg.get(), 7) << "kept whatever it is";
    const juce::SpinLock::ScopedLockType lock (p().engineLock);
    EXPECT_EQ (p().liveEngine->N, 16) << "a build that is not an object plays the default";
}

namespace
{
// A build given as JSON and whether sending it must rebuild. Keys written out at their default
// values, numbers as text and unknown keys all match the playing build; another jingle or slot
// count, a jsize off by 1e-9, or a concave of -0.0 against 0 does not.
struct SameBuildCase { const char* name; const char* cfg; bool rebuilds; };
void PrintTo (const SameBuildCase& c, std::ostream* os) { *os << c.name; }
class SameBuildTest : public PageMessagesTest, public ::testing::WithParamInterface<SameBuildCase> {};
} // namespace

// Every page sends its build as it starts: the one playing is left ringing, and only a build
// that makes another drum rebuilds it.
TEST_P (SameBuildTest, ABuildThatMakesTheDrumPlayingRebuildsNothing)
{
    const std::string json = std::string (R"({"type": "engine", "m": {"type": "config", "cfg": )") + GetParam().cfg + "}}";
    // Sets the playing build, readies the page and syncs seenStateGeneration, so the ticks that
    // follow produce batches from that build alone.
    send (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 6, "jingle": "steel"}}})");
    send (R"({"type": "hello"})");
    session.seenStateGeneration = p().stateGeneration.load();
    vc::EngineView view;
    // The first batch after hello carries the layout, so the second shows the plain frame and
    // level items.
    ASSERT_EQ (vc::tickPage (p(), session, view).kind, vc::PageTick::batch);
    ASSERT_EQ (test::itemsOf (vc::tickPage (p(), session, view).message), "engine:frame,level");
    const int v = version();
    const int calibrations = p().calibrationGeneration.load();

    send (json.c_str());
    // Version and calibration move only when the build differs.
    EXPECT_EQ (version(), GetParam().rebuilds ? v + 1 : v);
    EXPECT_EQ (p().calibrationGeneration.load(), GetParam().rebuilds ? calibrations + 1 : calibrations);
    EXPECT_EQ (test::itemsOf (vc::tickPage (p(), session, view).message), "engine:layout,engine:frame,level")
        << "the page gets the layout of the build it sent either way";
}

INSTANTIATE_TEST_SUITE_P (Builds, SameBuildTest, ::testing::Values (
    SameBuildCase { "TheSameKeys", R"({"slots": 6, "jingle": "steel"})", false },
    SameBuildCase { "EveryKeyWritten", R"({"diameter": 10, "headed": true, "head": "goat", "frame": "wood", "shape": "round",
        "slots": 6, "rows": 1, "jingle": "steel", "jsize": 50, "play": 6, "clearance": 0.8, "concave": 0})", false },
    SameBuildCase { "NumbersAsTextAndKeysOfItsOwn", R"({"slots": "6", "jingle": "steel", "colour": "red"})", false },
    SameBuildCase { "AnotherJingle", R"({"slots": 6, "jingle": "brass"})", true },
    SameBuildCase { "AnotherSlotCount", R"({"slots": 7, "jingle": "steel"})", true },
    SameBuildCase { "AHairLarger", R"({"slots": 6, "jingle": "steel", "jsize": 50.000000001})", true },
    SameBuildCase { "MinusZeroCupping", R"({"slots": 6, "jingle": "steel", "concave": -0.0})", true }),
    [] (const ::testing::TestParamInfo<SameBuildCase>& param) { return std::string (param.param.name); });

TEST_F (GatedProcessorTest, TwoConfigsGiveTwoVersionsAndOnlyTheSecondCalibrationApplies)
{
    // The constructor's calibration job is held at the gate, and the queued results are handed out
    // in the order jobs reach it.
    ASSERT_TRUE (test::gate().waitEntered (1));
    test::gate().queueResults ({ 1.0, 5.0, 7.0 });
    vc::PageSession session;
    const int v = [this] { const juce::SpinLock::ScopedLockType l (p().engineLock); return p().liveEngine->version; }();

    vc::onPageMessage (p(), session, test::message (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 4}}})"));
    vc::onPageMessage (p(), session, test::message (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 6}}})"));
    // Each config builds an engine at once, two versions on, while the calibration jobs wait.
    EXPECT_EQ ([this] { const juce::SpinLock::ScopedLockType l (p().engineLock); return p().liveEngine->version; }(), v + 2);

    // The constructor's calibration, then the first config's (stale while queued), then the second's.
    test::gate().openAll();
    ASSERT_TRUE (test::waitForIdle (p().pool));
    // Only the constructor's job and the second config's reach the gate; the first config's job is
    // already stale when it runs and returns without measuring.
    EXPECT_EQ (test::gate().enteredCount(), 2) << "the first config's job never measured";
    EXPECT_EQ (test::gate().buildAt (1).slots, 6.0);
    // The second measured job takes the second queued result, 5.0, and it is applied because it is
    // current; the 7.0 is never used.
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 5.0);
}

TEST_F (PageMessagesTest, ParamsSetEveryValueInOrderButCalib)
{
    // calib is skipped and room never reaches the engine; "0.5" is read as a number and null
    // becomes 0, and the rest are set in the order they appear.
    send (R"({"type": "engine", "m": {"type": "params", "values": {"calib": 3, "sizzle": 0.2, "master": "0.5", "tension": null, "room": 0.9}}})");
    const auto set = calls (test::EngineCall::setParam);
    ASSERT_EQ (set.size(), 3u) << "room is the page's own, no engine parameter";
    EXPECT_EQ (set[0].what(), "sizzle");
    EXPECT_EQ (set[0].a, 0.2);
    EXPECT_EQ (set[1].what(), "master");
    EXPECT_EQ (set[1].a, 0.5);
    EXPECT_EQ (set[2].what(), "tension");
    EXPECT_EQ (set[2].a, 0.0) << "each value defaults to 0";
    // P_CALIB stays at its starting 1.0 although the message asked for 3.
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0);

    // An array of values and a missing values key both set nothing.
    send (R"({"type": "engine", "m": {"type": "params", "values": [0.1, 0.2]}})");
    send (R"({"type": "engine", "m": {"type": "params"}})");
    EXPECT_EQ (calls (test::EngineCall::setParam).size(), 3u) << "values that are not an object set nothing";
}

TEST_F (PageMessagesTest, ParamSetsOneValueAndNeverCalib)
{
    // calib is refused by name: nothing is recorded and P_CALIB keeps 1.0.
    send (R"({"type": "engine", "m": {"type": "param", "name": "calib", "value": 3}})");
    EXPECT_TRUE (calls (test::EngineCall::setParam).empty());
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 1.0);

    send (R"({"type": "engine", "m": {"type": "param", "name": "sizzle", "value": 0.25}})");
    // A missing value is sent as 0.
    send (R"({"type": "engine", "m": {"type": "param", "name": "hold"}})");
    const auto set = calls (test::EngineCall::setParam);
    ASSERT_EQ (set.size(), 2u);
    EXPECT_EQ (test::engineParam (p(), P_SIZZLE), 0.25);
    EXPECT_EQ (set[1].what(), "hold");
    EXPECT_EQ (set[1].a, 0.0);
}

// A missing or non-text kind plays "alt"; velocity defaults to 0.8 and sharpness to 1.0; values
// outside 0 to 1 pass unclamped, text is read as a number, and the kind's case is kept.
TEST_P (TriggerMessageTest, TriggerPlaysItsKindWithTheVelocityAndSharpnessAsRead)
{
    send (GetParam().json);
    const auto played = calls (test::EngineCall::trigger);
    ASSERT_EQ (played.size(), 1u) << GetParam().json;
    EXPECT_EQ (played[0].what(), GetParam().kind);
    EXPECT_EQ (played[0].a, GetParam().vel);
    EXPECT_EQ (played[0].b, GetParam().sharp);
}

INSTANTIATE_TEST_SUITE_P (Messages, TriggerMessageTest, ::testing::Values (
    TriggerCase { R"({"type": "engine", "m": {"type": "trigger"}})", "alt", 0.8, 1.0 },
    TriggerCase { R"({"type": "engine", "m": {"type": "trigger", "kind": 5}})", "alt", 0.8, 1.0 },
    TriggerCase { R"({"type": "engine", "m": {"type": "trigger", "kind": "palm", "vel": 0.3, "sharp": 0.5}})", "palm", 0.3, 0.5 },
    TriggerCase { R"({"type": "engine", "m": {"type": "trigger", "kind": "knock", "vel": 4, "sharp": -2}})", "knock", 4.0, -2.0 },
    TriggerCase { R"({"type": "engine", "m": {"type": "trigger", "kind": "Roll", "vel": "0.6"}})", "Roll", 0.6, 1.0 }),
    [] (const ::testing::TestParamInfo<TriggerCase>& param) { return "case" + std::to_string (param.index); });

TEST_F (PageMessagesTest, ReleaseEndsOnlyTheHeldKindItNamesExactly)
{
    // Each release below is still passed to the engine, but only a kind that matches the held
    // "roll" exactly ends it.
    send (R"({"type": "engine", "m": {"type": "trigger", "kind": "roll", "vel": 0.7}})");
    send (R"({"type": "engine", "m": {"type": "release", "kind": "ROLL"}})");
    send (R"({"type": "engine", "m": {"type": "release"}})");
    send (R"({"type": "engine", "m": {"type": "release", "kind": 1}})");
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        EXPECT_NE (p().liveEngine->roll, 0) << "still rolling";
    }

    send (R"({"type": "engine", "m": {"type": "release", "kind": "roll"}})");
    const auto released = calls (test::EngineCall::release);
    // Four releases are recorded: "ROLL", two empty kinds and "roll".
    ASSERT_EQ (released.size(), 4u);
    EXPECT_EQ (released[1].what(), "") << "no kind: the empty text";
    EXPECT_EQ (released[2].what(), "") << "a kind that is no text: the empty text";
    const juce::SpinLock::ScopedLockType lock (p().engineLock);
    EXPECT_EQ (p().liveEngine->roll, 0);
}

TEST_F (PageMessagesTest, DragStartsAtTheFramesPositionThenMovesOnlyTheTarget)
{
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        // A known frame position, to show where the drag starts from.
        p().liveEngine->px = 0.002;
        p().liveEngine->py = -0.001;
    }

    // The first active drag copies the frame's px and py into the start point; y given as text is
    // read as a number.
    send (R"({"type": "engine", "m": {"type": "drag", "active": true, "x": 0.01, "y": "0.02"}})");
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        const auto& e = *p().liveEngine;
        EXPECT_TRUE (e.dragActive);
        EXPECT_EQ (e.dragSX, 0.002);
        EXPECT_EQ (e.dragSY, -0.001);
        EXPECT_EQ (e.dragX, 0.01);
        EXPECT_EQ (e.dragY, 0.02);
    }

    // An active drag while one is held moves only the target.
    send (R"({"type": "engine", "m": {"type": "drag", "active": true}})");
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        EXPECT_EQ (p().liveEngine->dragSX, 0.002) << "the smoothed point stays";
        EXPECT_EQ (p().liveEngine->dragX, 0.0) << "x defaults to 0";
    }

    // An inactive drag clears the flag.
    send (R"({"type": "engine", "m": {"type": "drag", "active": false}})");
    const juce::SpinLock::ScopedLockType lock (p().engineLock);
    EXPECT_FALSE (p().liveEngine->dragActive);
}
