// Every number the plug-in writes for the page stays JSON whatever locale the host set for the
// whole process: the start-up script's rate, the snapshot the processor keeps, and the batches.
#include "HostLocale.h"
#include "UiTestSupport.h"

#include <sstream>

TEST (HostLocale, TheLocaleOfTheTestWritesDecimalCommasAndGrouping)
{
    const test::HostLocale commas;
    std::ostringstream out;
    out << 48000.0 << ' ' << 0.25;
    EXPECT_EQ (out.str(), "48.000 0,25");
}

TEST (HostLocale, UnderACommaLocaleTheRateTheSnapshotAndTheBatchesAreWrittenAsJson)
{
    test::InstantProcessor p;
    ASSERT_TRUE (test::waitForIdle (p.pool));
    vc::PageSession session;
    session.seenStateGeneration = p.stateGeneration.load();
    vc::EngineView view;
    const test::HostLocale commas;

    // The rate the page builds its room impulse at.
    EXPECT_TRUE (vc::page::startupScript (48000.0, "k", "null").startsWith ("<script>window.__VC__ = { sr: 48000,"));
    EXPECT_TRUE (vc::page::startupScript (44100.5, "k", "null").startsWith ("<script>window.__VC__ = { sr: 44100.5,"));
    EXPECT_TRUE (vc::page::startupScript (1.0e6, "k", "null").startsWith ("<script>window.__VC__ = { sr: 1e+06,"));

    // The snapshot as the host will save it, and as the next page is served it.
    vc::onPageMessage (p, session, test::message (R"({"type": "snap", "s": {"params": {"room": 0.18, "hold": 1234567.5}}})"));
    const auto saved = p.copySavedState();
    const auto state = juce::JSON::parse (saved.text);
    ASSERT_NE (state.getDynamicObject(), nullptr) << saved.text;
    EXPECT_EQ ((double) state["params"]["room"], 0.18) << saved.text;
    EXPECT_EQ ((double) state["params"]["hold"], 1234567.5) << saved.text;
    const auto served = vc::page::savedValueFor (saved.text, saved.hasSnapshot);
    EXPECT_EQ ((double) juce::JSON::parse (served)["params"]["room"], 0.18) << served;

    // A batch as the web view receives it: written as JSON text, then parsed by the page.
    vc::onPageMessage (p, session, test::message (R"({"type": "hello"})"));
    const auto tick = vc::tickPage (p, session, view);
    ASSERT_EQ (tick.kind, vc::PageTick::batch);
    const auto text = juce::JSON::toString (tick.message, true);
    const auto batch = juce::JSON::parse (text);
    ASSERT_EQ (test::itemsOf (batch), "engine:layout,engine:frame,level") << text;
    EXPECT_EQ ((double) batch["list"][0]["m"]["R"], (double) tick.message["list"][0]["m"]["R"]) << text;
}
