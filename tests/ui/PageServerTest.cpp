// The page server: which requests get the page or the bridge, and the start-up script that the
// page gets right after its "<head>".
#include "UiTestSupport.h"

#include <algorithm>

namespace
{
using vc::page::Request;

// A request path and which resource it should name.
struct PathCase { const char* path; Request want; };
void PrintTo (const PathCase& c, std::ostream* os) { *os << "path '" << c.path << "'"; }

class RequestPathTest : public ::testing::TestWithParam<PathCase> {};

// Any query is cut first, so "/?x=/bridge.js" still names the page. The last segment is matched
// case-sensitively, and an empty segment, from "", "/" or a trailing slash, counts as the page.
TEST_P (RequestPathTest, OnlyTheLastPathSegmentWithoutTheQueryNamesTheFile)
{
    EXPECT_EQ (vc::page::requestFor (GetParam().path), GetParam().want) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P (Paths, RequestPathTest, ::testing::Values (
    PathCase { "/", Request::page },
    PathCase { "", Request::page },
    PathCase { "index.html", Request::page },
    PathCase { "/index.html?v=3", Request::page },
    PathCase { "/a/b/index.html", Request::page },
    PathCase { "/folder/", Request::page },
    PathCase { "/index.html/", Request::page },
    PathCase { "/?x=/bridge.js", Request::page },
    PathCase { "bridge.js", Request::bridge },
    PathCase { "/bridge.js?v=2", Request::bridge },
    PathCase { "/js/bridge.js", Request::bridge },
    PathCase { "/INDEX.HTML", Request::none },
    PathCase { "/Bridge.js", Request::none },
    PathCase { "/index.htm", Request::none },
    PathCase { "/engine.js", Request::none },
    PathCase { "/favicon.ico", Request::none }),
    [] (const ::testing::TestParamInfo<PathCase>& param) { return "case" + std::to_string (param.index); });

// The page holds two head tags, so the tests show the script goes only after the first;
// calibration returns 1.0 at once.
struct TestPageGlue : BrindolinGlue
{
    static std::string_view page() { return "<!DOCTYPE html><html><head>\n<title>T</title></head><head></html>"; }
    static std::string_view bridge() { return "// the bridge\n"; }
    static double measureCalibration (const Config&, double) { return 1.0; }
};

// A page with no head tag, to show where the script goes then.
struct HeadlessPageGlue : TestPageGlue
{
    static std::string_view page() { return "<html><body>no head here</body></html>"; }
};

// Each call uses a new session and expects an HTML resource, returning its text.
template <typename Glue>
std::string servedPage (vc::Processor<Glue>& p, const char* path = "/")
{
    vc::PageSession session;
    const auto resource = vc::page::serve (p, session, path);
    EXPECT_TRUE (resource.has_value());
    EXPECT_EQ (resource->mimeType, "text/html");
    return test::textOf (*resource);
}

// The expected start-up script; sr and saved go in as raw text, so the caller passes them already
// written as JSON.
std::string scriptWith (const std::string& sr, const std::string& saved)
{
    return "<script>window.__VC__ = { sr: " + sr + ", userKey: \"brindolin.user\", saved: " + saved
         + " };</script><script src=\"bridge.js\"></script>";
}

// The test page split at the end of its first head tag, where the script is placed.
const std::string before = "<!DOCTYPE html><html><head>";
const std::string after = "\n<title>T</title></head><head></html>";
} // namespace

TEST (PageServer, AFreshProcessorServesTheStartUpScriptRightAfterTheFirstHeadWithNoSavedState)
{
    vc::Processor<TestPageGlue> p;
    // Before prepareToPlay the rate is 48000, and a fresh processor holds no saved state.
    EXPECT_EQ (servedPage (p), before + scriptWith ("48000", "null") + after);
    EXPECT_EQ (servedPage (p, "/a/index.html?x=1"), before + scriptWith ("48000", "null") + after);
}

TEST (PageServer, TheRateIsWrittenAsJuceWritesADouble)
{
    vc::Processor<TestPageGlue> p;
    p.prepareToPlay (44100.0, 256);
    // A whole-number rate is written without a decimal point.
    EXPECT_EQ (servedPage (p), before + scriptWith ("44100", "null") + after);

    p.prepareToPlay (44100.5, 256);
    EXPECT_EQ (servedPage (p), before + scriptWith ("44100.5", "null") + after);

    EXPECT_EQ (vc::page::startupScript (88200.123456, "k", "null").toStdString(),
               "<script>window.__VC__ = { sr: 88200.1, userKey: \"k\", saved: null };</script><script src=\"bridge.js\"></script>")
        << "six significant digits";
    EXPECT_TRUE (vc::page::startupScript (1.0e6, "k", "null").contains ("sr: 1e+06,"));
}

TEST (PageServer, TheSnapshotIsServedOnlyOnceThePageHasSentOneAndOnlyWhenItIsAnObject)
{
    vc::Processor<TestPageGlue> p;
    EXPECT_TRUE (servedPage (p).find ("saved: null") != std::string::npos) << "the default state is no snapshot";

    ASSERT_TRUE (p.storeSnapshot (R"({"cfg": {"slots": 4}, "name": "Mine"})", 0));
    EXPECT_EQ (servedPage (p), before + scriptWith ("48000", R"({"cfg": {"slots": 4}, "name": "Mine"})") + after);

    // An array, plain words, empty text and cut-off JSON are all stored but none parses as an
    // object, so each is served as null.
    for (const char* notAnObject : { "[1,2]", "nonsense", "", "{\"cut\": " })
    {
        ASSERT_TRUE (p.storeSnapshot (notAnObject, 0));
        EXPECT_EQ (servedPage (p), before + scriptWith ("48000", "null") + after) << notAnObject;
    }
}

TEST (PageServer, NoTextInTheSnapshotCanCloseTheScriptOrHideItsClosingTag)
{
    vc::Processor<TestPageGlue> p;
    ASSERT_TRUE (p.storeSnapshot (R"({"name": "</script><script>alert(1)</script>", "user": "<!--<script>"})", 0));

    // Each "</" in the saved text is written as "<\/", and "<!--" as "<\!--".
    EXPECT_EQ (servedPage (p), before
                                   + scriptWith ("48000", R"({"name": "<\/script><script>alert(1)<\/script>", "user": "<\!--<script>"})")
                                   + after);
}

TEST (PageServer, APageWithoutAHeadGetsTheScriptFirst)
{
    vc::Processor<HeadlessPageGlue> p;
    // With no head tag the script goes at the very start of the page.
    EXPECT_EQ (servedPage (p), scriptWith ("48000", "null") + "<html><body>no head here</body></html>");
}

TEST (PageServer, TheBridgeIsServedByteForByteAndAnythingElseNotAtAll)
{
    vc::Processor<TestPageGlue> p;
    vc::PageSession session;

    const auto bridge = vc::page::serve (p, session, "/bridge.js?v=1");
    ASSERT_TRUE (bridge.has_value());
    EXPECT_EQ (bridge->mimeType, "text/javascript");
    EXPECT_EQ (test::textOf (*bridge), "// the bridge\n");

    // A request for any other file gives no resource.
    EXPECT_FALSE (vc::page::serve (p, session, "/style.css").has_value());
}

TEST (PageServer, TheServedPageIsTheBuiltPageWithTheScriptAfterItsHead)
{
    vc::Processor<BrindolinGlue> p;
    const std::string page (BrindolinGlue::page());
    const auto served = servedPage (p);
    // Adding the six characters of "<head>" gives the point just after the first head tag.
    const auto head = page.find ("<head>") + 6;

    EXPECT_EQ (served, page.substr (0, head) + scriptWith ("48000", "null") + page.substr (head));
    EXPECT_EQ (page.find ("<head>", head), std::string::npos) << "the page holds one <head>";
}

// servedRestores records the processor's restore count only when the page itself is served.
TEST (PageServer, EachServedPageRecordsTheRestoreItWasServedFrom)
{
    vc::Processor<TestPageGlue> p;
    vc::PageSession session;

    vc::page::serve (p, session, "/");
    EXPECT_EQ (session.servedRestores, 0);

    test::restoreText (p, "{}");
    vc::page::serve (p, session, "/bridge.js");
    EXPECT_EQ (session.servedRestores, 0) << "the bridge is no new page";
    vc::page::serve (p, session, "/");
    EXPECT_EQ (session.servedRestores, 1);
}

TEST (PageServer, ServingThePageAgainStopsTheBatchesUntilTheNewPageSaysHello)
{
    vc::Processor<TestPageGlue> p;
    vc::PageSession session;
    vc::EngineView view;
    // Synced so that the tick after hello yields a batch instead of reporting a state change.
    session.seenStateGeneration = p.stateGeneration.load();

    vc::page::serve (p, session, "/");
    vc::onPageMessage (p, session, test::message (R"({"type":"hello"})"));
    ASSERT_EQ (vc::tickPage (p, session, view).kind, vc::PageTick::batch);

    // The web view loads the page again by itself, as after its web process ended.
    vc::page::serve (p, session, "/bridge.js");
    EXPECT_EQ (vc::tickPage (p, session, view).kind, vc::PageTick::batch) << "the bridge is no new page";
    vc::page::serve (p, session, "/");
    // Serving the page again resets readiness, so ticks give nothing until the new page's hello.
    EXPECT_EQ (vc::tickPage (p, session, view).kind, vc::PageTick::nothing);

    vc::onPageMessage (p, session, test::message (R"({"type":"hello"})"));
    EXPECT_EQ (vc::tickPage (p, session, view).kind, vc::PageTick::batch);
}

namespace
{
// The saved value a page is served with, parsed back.
template <typename Glue>
juce::var servedSaved (vc::Processor<Glue>& p)
{
    const auto page = servedPage (p);
    // The saved value lies between "saved: ", seven characters, and " };</script>", and is parsed
    // back as JSON.
    const auto at = page.find ("saved: ") + 7, end = page.find (" };</script>");
    return juce::JSON::parse (juce::String (page.substr (at, end - at)));
}
} // namespace

// A processor holding no snapshot of the page's that plays anything but a new instrument gives
// the page what it plays: the page restores that, and its start changes nothing in the sound.
TEST (PageServer, AStateWithoutASnapshotIsServedAsWhatThePluginPlays)
{
    vc::Processor<TestPageGlue> untouched;
    EXPECT_TRUE (servedSaved (untouched).isVoid()) << "a new instrument that played nothing starts from the first preset";

    vc::Processor<TestPageGlue> played;
    played.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    test::noteOn (midi, 0, 62, 100);
    test::controller (midi, 1, 1, 127);
    test::controller (midi, 2, 64, 127);         // the pedal down
    test::addMessage (midi, 3, { 0xe0, 0, 96 }); // a bend of 1 semitone
    test::runBlock (played, 2, 128, midi);
    // After notes, controllers and a bend have played, the served state is built from what the
    // processor plays.
    const auto shown = servedSaved (played);
    EXPECT_EQ (test::keysOf (shown), "cfg,params,sel,edited,roomSize,played");
    EXPECT_TRUE ((bool) shown["played"]) << "what the processor plays, for the page to name";
    // The build written out in full, every key with its value.
    EXPECT_EQ (juce::JSON::toString (shown["cfg"], true),
               R"({"diameter": 10.0, "headed": true, "head": "goat", "frame": "wood", "shape": "round", "slots": 8.0, "rows": 1.0, )"
               R"("jingle": "brass", "jsize": 50.0, "play": 6.0, "clearance": 0.8, "concave": 0.0})");
    EXPECT_TRUE (shown["sel"].isVoid());
    EXPECT_TRUE ((bool) shown["edited"]) << "no preset is claimed unchanged";
    EXPECT_EQ ((double) shown["params"]["hold"], 90.0) << "the mod wheel's Hold";
    EXPECT_EQ ((double) shown["params"]["room"], 0.18);
    EXPECT_EQ ((double) shown["params"]["sizzle"], 0.6);
    EXPECT_FALSE (shown["params"].hasProperty ("calib")) << "the processor's own";
    EXPECT_FALSE (shown["params"].hasProperty ("choke")) << "only playing holds the choke";
    EXPECT_FALSE (shown["params"].hasProperty ("bend")) << "only playing holds the bend";
    EXPECT_EQ ((double) shown["roomSize"], 1.4);

    // A state a host set with the flag 0: its build as the engine reads it, its sound, and the
    // keys only the page uses.
    vc::Processor<TestPageGlue> set;
    // A host state whose slots arrive as text, with choke and bend in its params and a sel the
    // processor will not keep.
    test::restoreText (set, R"({"cfg": {"slots": "4", "jingle": "steel"}, "params": {"sizzle": 0.25, "room": 0.5, "choke": 1, "bend": 2}, "sel": {"user": true, "i": 0},)"
                            R"( "edited": false, "roomSize": 2.5, "name": "</script>", "user": "[]"})");
    const auto restored = servedSaved (set);
    EXPECT_EQ (test::keysOf (restored), "cfg,params,sel,edited,roomSize,name,user,played");
    EXPECT_FALSE (restored["params"].hasProperty ("choke") || restored["params"].hasProperty ("bend")) << "nor the text's choke and bend";
    // Slots come back as the number 4, and keys the state left out, such as head, are filled in
    // with their defaults.
    EXPECT_EQ ((double) restored["cfg"]["slots"], 4.0);
    EXPECT_EQ (restored["cfg"]["jingle"].toString(), "steel");
    EXPECT_EQ (restored["cfg"]["head"].toString(), "goat");
    EXPECT_EQ ((double) restored["params"]["sizzle"], 0.25);
    EXPECT_EQ ((double) restored["params"]["room"], 0.5);
    EXPECT_TRUE (restored["sel"].isVoid()) << "a saved sound it may not play unchanged";
    EXPECT_TRUE ((bool) restored["edited"]);
    EXPECT_EQ ((double) restored["roomSize"], 2.5);
    EXPECT_EQ (restored["user"].toString(), "[]");
    EXPECT_TRUE (servedPage (set).find (R"("name": "<\/script>")") != std::string::npos) << "written as safely as a snapshot";
}

// Its charset is declared after the script, which a long saved state pushes past where a browser
// looks for it: every character beyond ASCII reaches the page as its escape, and reads the same.
TEST (PageServer, TextBeyondAsciiIsServedAsItsEscapesAndReadsTheSame)
{
    vc::Processor<TestPageGlue> p;
    // Text holding characters beyond ASCII, including one outside the Basic Multilingual Plane.
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0 \xf0\x9f\xa5\x81");
    ASSERT_TRUE (p.storeSnapshot (R"({"name": ")" + name + R"("})", 0));

    const auto page = servedPage (p);
    // No byte of the served page may be 0x80 or higher.
    EXPECT_EQ (std::count_if (page.begin(), page.end(), [] (char c) { return (unsigned char) c >= 0x80; }), 0) << page;
    EXPECT_TRUE (page.find (R"("name": "Caf\u00e9 \u30c9\u30e9\u30e0 \ud83e\udd41")") != std::string::npos) << page;
    // Parsing the served value gives back the original characters.
    EXPECT_EQ (servedSaved (p)["name"].toString(), name) << "the same characters";
}
