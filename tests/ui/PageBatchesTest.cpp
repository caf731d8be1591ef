// The batches the page gets every tick: nothing before "hello", then the layout when the build
// changed, the frame, the parameters MIDI moved and the level, in that order; a host restore
// reloads the page instead.
#include "UiTestSupport.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
using PageBatchesTest = test::PageSessionTest;
} // namespace

TEST_F (PageBatchesTest, NothingIsSentBeforeHelloAndTheMeterAndEchoesWait)
{
    p().peakLevel = 0.25f;
    echo (30);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (tick().kind, vc::PageTick::nothing);
    EXPECT_EQ (p().peakLevel.load(), 0.25f);
    EXPECT_EQ (p().paramEchoes.size(), 1u);

    hello();
    const auto first = batch();
    EXPECT_EQ (test::keysOf (first), "t,list");
    EXPECT_EQ (first["t"].toString(), "batch");
    EXPECT_EQ (test::itemsOf (first), "engine:layout,engine:frame,level") << "the echo waits for the page's parameters";
    EXPECT_EQ ((double) first["list"][2]["v"], 0.25) << "the peak of the whole wait";
    EXPECT_EQ (p().peakLevel.load(), 0.0f);
    EXPECT_EQ (p().paramEchoes.size(), 1u);

    send (R"({"type": "engine", "m": {"type": "params", "values": {"sizzle": 0.6}}})");
    EXPECT_EQ (test::itemsOf (batch()), "engine:frame,sync:hold,level") << "parameters that leave the Hold alone";

    EXPECT_EQ (test::itemsOf (batch()), "engine:frame,level") << "no build change, no echo";
}

TEST_F (PageBatchesTest, TheLayoutAndFrameCarryTheEnginesGeometryAndPoseInTheirKeyOrder)
{
    hello();
    const auto first = batch();
    const auto layout = first["list"][0]["m"];
    const auto frame = first["list"][1]["m"];

    EXPECT_EQ (test::keysOf (first["list"][0]), "t,m");
    EXPECT_EQ (test::keysOf (layout), "type,version,N,per,slotAng,R,depth,headed,play,clear");
    EXPECT_EQ (test::keysOf (frame), "type,version,d,px,py,pz,ax,ay,az,head,hits,choke");
    EXPECT_EQ (test::keysOf (first["list"][2]), "t,v");

    const juce::SpinLock::ScopedLockType lock (p().engineLock);
    const auto& e = *p().liveEngine;
    EXPECT_TRUE (layout["version"].isInt());
    EXPECT_EQ ((int) layout["version"], e.version);
    EXPECT_EQ ((int) frame["version"], e.version);
    EXPECT_EQ ((int) layout["N"], 16);
    EXPECT_EQ ((int) layout["per"], 2);
    ASSERT_EQ (layout["slotAng"].size(), 8);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ ((double) layout["slotAng"][s], e.slotAng[(size_t) s]);
    EXPECT_EQ ((double) layout["R"], e.R);
    EXPECT_EQ ((double) layout["depth"], e.depth);
    EXPECT_TRUE (layout["headed"].isBool());
    EXPECT_EQ ((double) layout["play"], e.play);
    EXPECT_EQ ((double) layout["clear"], e.clear);
    EXPECT_EQ (frame["d"].size(), 64);
    EXPECT_TRUE (frame["hits"].isInt());
}

TEST_F (PageBatchesTest, DiscNumbersArriveInSinglePrecisionAndTheFrameMotionAsItIs)
{
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        auto& e = *p().liveEngine;
        e.dz[3] = 0.1;
        e.dox[3] = -1.0 / 3.0;
        e.den[15] = 1e-3;
        e.px = 0.1;
        e.hy1.fill (0.0);
        e.hy1[0] = -0.25;
        e.hy1[63] = 0.5;
        e.params[P_CHOKE] = 0.75;
    }
    hello();
    const auto frame = batch()["list"][1]["m"];

    EXPECT_EQ ((double) frame["d"][12], (double) 0.1f);
    EXPECT_GT ((double) frame["d"][12], 0.1) << "the float nearest 0.1 lies above it";
    EXPECT_EQ ((double) frame["d"][13], (double) (float) (-1.0 / 3.0));
    EXPECT_EQ ((double) frame["d"][63], (double) 1e-3f);
    EXPECT_EQ ((double) frame["px"], 0.1);
    EXPECT_EQ ((double) frame["head"], 0.75) << "the magnitudes summed";
    EXPECT_EQ ((double) frame["choke"], 0.75);
}

TEST_F (PageBatchesTest, DiscNumbersBeyondTheFloatRangeArriveAtItsEnds)
{
    // The engine keeps a parameter as it is set: two strokes this strong drive the discs'
    // ringing beyond what single precision holds, while the engine's output stays finite.
    p().prepareToPlay (48000.0, 128);
    startPage();
    send (R"({"type": "engine", "m": {"type": "param", "name": "strokeForce", "value": 1e300}})");
    send (R"({"type": "engine", "m": {"type": "trigger", "kind": "push", "vel": 1}})");
    send (R"({"type": "engine", "m": {"type": "trigger", "kind": "pull", "vel": 1}})");

    constexpr double largest = std::numeric_limits<float>::max();
    auto largestRinging = [this]
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        double most = 0;
        for (int i = 0; i < p().liveEngine->N; ++i)
            most = std::max (most, std::abs (p().liveEngine->den[(size_t) i]));
        return most;
    };
    for (int block = 0; block < 400 && ! (largestRinging() > largest); ++block)
        test::runBlock (p(), 2, 128);
    ASSERT_GT (largestRinging(), largest) << "the discs ring beyond the float range";

    const auto d = batch()["list"][1]["m"]["d"];
    double most = 0;
    for (const auto& number : *d.getArray())
    {
        ASSERT_TRUE (std::isfinite ((double) number)) << "every number of the frame is finite";
        most = std::max (most, std::abs ((double) number));
    }
    EXPECT_EQ (most, largest) << "held at the float range's end";
}

TEST_F (PageBatchesTest, ABuildChangeSendsANewLayoutWhoseVersionTheFrameShares)
{
    hello();
    const int first = (int) batch()["list"][0]["m"]["version"];

    vc::onPageMessage (p(), session, test::message (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 16, "rows": 2}}})"));
    const auto next = batch();
    EXPECT_EQ (test::itemsOf (next), "engine:layout,engine:frame,level");
    const auto layout = next["list"][0]["m"];
    EXPECT_EQ ((int) layout["version"], first + 1);
    EXPECT_EQ ((int) next["list"][1]["m"]["version"], first + 1);
    EXPECT_EQ ((int) layout["N"], 64);
    EXPECT_EQ ((int) layout["per"], 4);
    EXPECT_EQ (layout["slotAng"].size(), 16);
    EXPECT_EQ (next["list"][1]["m"]["d"].size(), 256);

    EXPECT_EQ (test::itemsOf (batch()), "engine:frame,level");
}

TEST_F (PageBatchesTest, EchoesGoOutInQueueOrderAndLeaveTheQueueEmptyWithItsRoom)
{
    startPage();
    batch();
    echo (10);
    echo (45);
    echo (90);
    const auto next = batch();
    EXPECT_EQ (test::itemsOf (next), "engine:frame,sync:hold,sync:hold,sync:hold,level");
    EXPECT_EQ (test::keysOf (next["list"][1]), "t,name,value");
    EXPECT_EQ ((double) next["list"][1]["value"], 10.0);
    EXPECT_EQ ((double) next["list"][2]["value"], 45.0);
    EXPECT_EQ ((double) next["list"][3]["value"], 90.0);
    EXPECT_TRUE (p().paramEchoes.empty());
    EXPECT_GE (p().paramEchoes.capacity(), 64u);

    // A full queue of 64.
    for (int i = 0; i < 64; ++i)
        echo (i);
    EXPECT_EQ (batch()["list"].size(), 1 + 64 + 1);
}

TEST_F (PageBatchesTest, TheLevelIsThePeakSinceTheLastBatchAndTakingItResetsTheMeter)
{
    hello();
    EXPECT_EQ ((double) batch()["list"][2]["v"], 0.0) << "silence";
    p().peakLevel = 0.6f;
    EXPECT_EQ ((double) batch()["list"][1]["v"], (double) 0.6f);
    EXPECT_EQ ((double) batch()["list"][1]["v"], 0.0) << "only what came later";
}

TEST_F (PageBatchesTest, AHostRestoreMakesTheTickReloadAndNothingIsSentUntilTheNewHello)
{
    hello();
    batch();
    test::restoreText (p(), R"({"cfg":{"slots":4}})");

    EXPECT_EQ (tick().kind, vc::PageTick::reload);
    EXPECT_FALSE (session.pageReady);
    EXPECT_TRUE (session.awaitingReload);
    EXPECT_EQ (session.seenStateGeneration, p().stateGeneration.load());

    p().peakLevel = 0.4f;
    EXPECT_EQ (tick().kind, vc::PageTick::nothing);
    EXPECT_EQ (tick().kind, vc::PageTick::nothing);

    hello();
    const auto after = batch();
    EXPECT_EQ (test::itemsOf (after), "engine:layout,engine:frame,level") << "the layout again";
    EXPECT_EQ ((double) after["list"][2]["v"], (double) 0.4f);
}

TEST_F (PageBatchesTest, ANewEngineForAnotherRateSendsTheLayoutAgainWhenItsVersionDiffers)
{
    hello();
    const int before = (int) batch()["list"][0]["m"]["version"];
    p().prepareToPlay (44100.0, 256);
    const int now = [this] { const juce::SpinLock::ScopedLockType l (p().engineLock); return p().liveEngine->version; }();

    const auto next = batch();
    if (now != before)
    {
        EXPECT_EQ (test::itemsOf (next), "engine:layout,engine:frame,level");
    }
    else
    {
        EXPECT_EQ (test::itemsOf (next), "engine:frame,level") << "the same counter value: no layout";
    }
}

namespace
{
// The values of the sync items of a batch, by name.
std::map<std::string, double> syncsOf (const juce::var& batch)
{
    std::map<std::string, double> values;
    for (const auto& item : *batch["list"].getArray())
        if (item["t"].toString() == "sync")
            values[item["name"].toString().toStdString()] = (double) item["value"];
    return values;
}
} // namespace

// A page that starts sends the parameters of its last snapshot. The Hold that MIDI set since is
// newer: the engine keeps it, and the page is shown it, as it is shown any move. The bend and the
// choke are never the page's to set: its parameters leave them as playing left them.
TEST_F (PageBatchesTest, WhatMidiSetWhileNoPageShowedOutlastsThePagesStart)
{
    p().prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    test::controller (midi, 0, 1, 127);          // Hold 90
    test::addMessage (midi, 1, { 0xe0, 0, 96 }); // a bend of 1 semitone
    test::controller (midi, 2, 64, 127);         // the pedal down
    test::runBlock (p(), 2, 128, midi);

    hello();
    send (R"({"type": "engine", "m": {"type": "params", "values": {"hold": 20, "bend": 0, "choke": 0, "sizzle": 0.3}}})");
    EXPECT_EQ (test::engineParam (p(), P_HOLD), 90.0);
    EXPECT_EQ (test::engineParam (p(), P_BEND), 1.0);
    EXPECT_EQ (test::engineParam (p(), P_CHOKE), 1.0) << "the pedal is still down";
    EXPECT_EQ (test::engineParam (p(), P_SIZZLE), 0.3) << "what MIDI did not set is the page's";
    EXPECT_EQ (syncsOf (batch()), (std::map<std::string, double> { { "hold", 90.0 } }));

    // Once started, the page's own moves set Hold as before, and its parameters still never
    // the bend or the choke.
    send (R"({"type": "engine", "m": {"type": "param", "name": "hold", "value": 30}})");
    EXPECT_EQ (test::engineParam (p(), P_HOLD), 30.0);
    send (R"({"type": "engine", "m": {"type": "params", "values": {"bend": -1, "choke": 0}}})");
    EXPECT_EQ (test::engineParam (p(), P_BEND), 1.0);
    EXPECT_EQ (test::engineParam (p(), P_CHOKE), 1.0);
    EXPECT_TRUE (syncsOf (batch()).empty());
}

TEST_F (PageBatchesTest, AHostRestoreIsNewerThanAnyMidiMoveBeforeIt)
{
    p().prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    test::controller (midi, 0, 1, 127);
    test::runBlock (p(), 2, 128, midi);
    test::restoreText (p(), R"({"params": {"hold": 10}})");
    session.seenStateGeneration = p().stateGeneration.load();

    hello();
    send (R"({"type": "engine", "m": {"type": "params", "values": {"hold": 10, "sizzle": 0.3}}})");
    EXPECT_EQ (test::engineParam (p(), P_HOLD), 10.0);
    EXPECT_TRUE (syncsOf (batch()).empty()) << "the restored Hold stands";

    // A move after the restore is newer than the page's snapshot again.
    juce::MidiBuffer later;
    test::controller (later, 0, 1, 0);
    test::runBlock (p(), 2, 128, later);
    hello();
    send (R"({"type": "engine", "m": {"type": "params", "values": {"hold": 10}}})");
    EXPECT_EQ (test::engineParam (p(), P_HOLD), 0.0);
}

namespace
{
// The page's start and what comes between its steps. Steps: "hello", "tick" (one timer tick),
// "wheel" (the mod wheel moved while the page starts), "params" (the page's parameters, its
// Hold 30 among them), "paramsNoHold", "param" (the Hold alone).
struct HoldCase
{
    const char* name;
    std::vector<std::string> steps;
};

void PrintTo (const HoldCase& c, std::ostream* os) { *os << c.name; }

class HoldAgreementTest : public PageBatchesTest, public ::testing::WithParamInterface<HoldCase>
{
protected:
    void wheel (int from, int count)
    {
        juce::MidiBuffer midi;
        for (int v = 0; v < count; ++v)
            test::controller (midi, v, 1, from + v);
        test::runBlock (p(), 2, 128, midi);
    }
};
} // namespace

TEST_P (HoldAgreementTest, AfterTheEditorOpensThePageShowsTheHoldTheEnginePlays)
{
    // With the editor closed, a hundred mod-wheel moves queue their echoes.
    p().prepareToPlay (48000.0, 128);
    wheel (27, 100);

    // The page shows its own Hold, 30, from its start on. It is busy starting until it has sent
    // its parameters, so every batch sent meanwhile is applied after them: whatever the ticks
    // in between, the page ends on the last Hold the batches carried, or on its own.
    double pageHold = 30.0;
    std::string seen;
    for (const auto& step : GetParam().steps)
    {
        if (step == "hello")
            hello();
        else if (step == "wheel")
            wheel (5, 3);
        else if (step == "params")
            send (R"({"type": "engine", "m": {"type": "params", "values": {"hold": 30, "sizzle": 0.6}}})");
        else if (step == "paramsNoHold")
            send (R"({"type": "engine", "m": {"type": "params", "values": {"sizzle": 0.6}}})");
        else if (step == "param")
            send (R"({"type": "engine", "m": {"type": "param", "name": "hold", "value": 30}})");
        else if (step == "tick")
        {
            const auto sent = batch();
            seen += test::itemsOf (sent) + "; ";
            for (const auto& item : *sent["list"].getArray())
                if (item["t"].toString() == "sync" && item["name"].toString() == "hold")
                    pageHold = (double) item["value"];
        }
    }

    EXPECT_EQ (pageHold, test::engineParam (p(), P_HOLD)) << seen;
}

INSTANTIATE_TEST_SUITE_P (Openings, HoldAgreementTest, ::testing::Values (
    HoldCase { "ParamsBeforeTheTick", { "hello", "params", "tick" } },
    HoldCase { "TickBeforeTheParams", { "hello", "tick", "params", "tick" } },
    HoldCase { "WheelWhileThePageStarts", { "hello", "wheel", "tick", "params", "tick" } },
    HoldCase { "WheelAfterThePageStarted", { "hello", "params", "tick", "wheel", "tick" } },
    HoldCase { "ParamsThatLeaveTheHold", { "hello", "tick", "paramsNoHold", "tick" } },
    HoldCase { "OneParam", { "hello", "param", "tick" } }),
    [] (const ::testing::TestParamInfo<HoldCase>& param) { return std::string (param.param.name); });

// A page nobody sees gets no frame, layout or level: only the parameters MIDI moved, which its
// state and snapshots hold. Seen again, it gets everything, the layout due among it.
TEST_F (PageBatchesTest, APageNobodySeesGetsOnlyWhatKeepsItsStateTrue)
{
    startPage();
    batch();
    send (R"({"type": "visible", "v": false})");
    EXPECT_EQ (tick().kind, vc::PageTick::nothing) << "nothing to keep true";

    echo (45);
    send (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 4}}})");
    EXPECT_EQ (test::itemsOf (batch()), "sync:hold");
    EXPECT_EQ (tick().kind, vc::PageTick::nothing);

    send (R"({"type": "visible", "v": true})");
    EXPECT_EQ (test::itemsOf (batch()), "engine:layout,engine:frame,level");

    send (R"({"type": "visible", "v": false})");
    hello();
    EXPECT_EQ (tick().kind, vc::PageTick::batch) << "a new page is seen until it says otherwise";
}
