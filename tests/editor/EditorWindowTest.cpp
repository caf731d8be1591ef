// The editor end to end: a real processor, its real editor and JUCE's real web view showing
// the page served from memory, with the page's side driven through the web view's script
// evaluation.
#include "WindowTestSupport.h"
#include "../plugin/ProcessorTestSupport.h"
#include "../ui/HostLocale.h"

#include <string>

namespace
{
const juce::String loaded = "typeof window.__VC__ === 'object' && typeof window.__JUCE__ === 'object'";

// Keeps every "fromPlugin" object the page receives (the newest 400).
const juce::String listen = R"((function () {
  if (!window.__got) {
    window.__got = [];
    window.__JUCE__.backend.addEventListener('fromPlugin', function (o) {
      window.__got.push(o);
      if (window.__got.length > 400) window.__got.shift();
    });
  }
  return true;
})())";

// The page has started (its hello sent) and drawn the engine's layout.
const juce::String started = "typeof state === 'object' && !!state.layout && document.getElementById('start').hidden";

// The index of the first batch received that holds a layout, or -1.
const juce::String firstLayout = "window.__got.findIndex(function (b) { return b.list.some(function (i) { return i.m && i.m.type === 'layout'; }); })";

juce::String send (const juce::String& json)
{
    return "window.__JUCE__.backend.emitEvent('toPlugin', " + json + "); true";
}

int hits (test::Instrument& p)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    return p.liveEngine->hits;
}
} // namespace

TEST (EditorWindow, ThePageLoadsFromTheResourceProviderWithItsStartUpData)
{
    test::Instrument p;
    test::OpenEditor editor (p);

    ASSERT_TRUE (test::waitForScript (*editor, loaded, "true")) << test::evaluate (*editor, "document.documentElement.outerHTML.slice(0, 300)");
    EXPECT_EQ (test::evaluate (*editor, "window.__VC__.sr"), "48000");
    EXPECT_EQ (test::evaluate (*editor, "window.__VC__.userKey"), "\"brindolin.user\"");
    EXPECT_EQ (test::evaluate (*editor, "window.__VC__.saved"), "null") << "no snapshot yet";
    EXPECT_EQ (test::evaluate (*editor, "document.getElementById('engine-src') !== null"), "true") << "the instrument page itself";
    EXPECT_EQ (test::evaluate (*editor, "document.head.firstElementChild.textContent.indexOf('window.__VC__') === 0"), "true")
        << "the start-up script stands first in the head";
    EXPECT_EQ (test::evaluate (*editor, "window.__JUCE__.initialisationData.inDaw[0]"), "true") << "not the standalone wrapper";

    EXPECT_EQ (test::onMessageThread ([&] { return editor->getWidth() * 10000 + editor->getHeight(); }), 1400 * 10000 + 900);
    // The web view fills the editor (once the page's start has had its size refreshed).
    EXPECT_TRUE (test::waitUntil ([&] { return test::onMessageThread ([&] { return test::browserOf (*editor)->getBounds(); })
                                               == juce::Rectangle<int> (0, 0, 1400, 900); }));
}

TEST (EditorWindow, HelloStartsBatchesThatThePageReceivesAndATriggerPlaysTheEngine)
{
    test::Instrument p;
    test::AudioThread audio (p);
    test::OpenEditor editor (p);
    ASSERT_TRUE (test::waitForScript (*editor, loaded, "true"));
    ASSERT_EQ (test::evaluate (*editor, listen), "true");

    // The page starts itself inside the editor: its hello opens the gate and its build arrives.
    ASSERT_TRUE (test::waitForScript (*editor, started, "true")) << "the page never drew a layout";
    // Its start sends the build twice, the second 120 ms after its preset load; its first
    // snapshot, 700 ms after the load, follows both. Then the page holds the engine's layout.
    ASSERT_TRUE (test::waitUntil ([&] { return p.copySavedState().hasSnapshot; })) << "the page sent no snapshot";
    const int built = [&] { const juce::SpinLock::ScopedLockType l (p.engineLock); return (int) p.liveEngine->version; }();
    ASSERT_TRUE (test::waitForScript (*editor, "state.layout.version", juce::String (built)));

    // A second hello (a page that reloads itself) gets the layout again, then frames alone.
    ASSERT_EQ (test::evaluate (*editor, "window.__got.length = 0; " + send ("{type: 'hello'}")), "true");
    ASSERT_TRUE (test::waitForScript (*editor, firstLayout + " >= 0 && window.__got.length > " + firstLayout + " + 1", "true"));

    const juce::String batch = "window.__got[" + firstLayout + "]";
    EXPECT_EQ (test::evaluate (*editor, batch + ".t"), "\"batch\"");
    EXPECT_EQ (test::evaluate (*editor, batch + ".list.map(function (i) { return i.t + ':' + (i.m ? i.m.type : ''); }).join()"),
               "\"engine:layout,engine:frame,level:\"");
    const auto [discs, slots] = [&] { const juce::SpinLock::ScopedLockType l (p.engineLock);
                                      return std::pair<int, int> ((int) p.liveEngine->N, (int) p.liveEngine->slotAng.size()); }();
    EXPECT_EQ (test::evaluate (*editor, batch + ".list[0].m.N + '/' + " + batch + ".list[0].m.slotAng.length"),
               "\"" + juce::String (discs) + "/" + juce::String (slots) + "\"");
    EXPECT_EQ (test::evaluate (*editor, batch + ".list[1].m.d.length"), juce::String (4 * discs));
    EXPECT_EQ (test::evaluate (*editor, "window.__got[" + firstLayout + " + 1].list.map(function (i) { return i.t; }).join()"),
               "\"engine,level\"")
        << "no layout while the build stays";

    // Past the engine's warm-up, a stroke from the page moves the jingles.
    ASSERT_TRUE (test::waitUntil ([&] { return p.liveEngine != nullptr && [&] { const juce::SpinLock::ScopedLockType l (p.engineLock); return p.liveEngine->warm <= 0; }(); }));
    const int before = hits (p);
    ASSERT_EQ (test::evaluate (*editor, send ("{type: 'engine', m: {type: 'trigger', kind: 'alt', vel: 1, sharp: 1}}")), "true");
    ASSERT_TRUE (test::waitUntil ([&] { return hits (p) > before; })) << "the engine's hits stayed at " << before;
    EXPECT_TRUE (test::waitForScript (*editor, "window.__got[window.__got.length - 1].list[0].m.hits > " + juce::String (before), "true"))
        << "the page sees the hits rise in its frames";
}

TEST (EditorWindow, AHostRestoreReloadsThePageWithTheRestoredSnapshotAndTheOldPagesLateSnapshotsAreRefused)
{
    test::Instrument p;
    test::OpenEditor editor (p);
    ASSERT_TRUE (test::waitForScript (*editor, loaded, "true"));
    ASSERT_EQ (test::evaluate (*editor, send ("{type: 'hello'}")), "true");

    // The old page keeps sending snapshots, as a snapshot timer firing late would.
    ASSERT_EQ (test::evaluate (*editor, "setInterval(function () { window.__JUCE__.backend.emitEvent('toPlugin', "
                                        "{type: 'snap', s: {cfg: {slots: 12}, name: 'old page'}}); }, 3); true"), "true");
    ASSERT_TRUE (test::waitUntil ([&] { return p.copySavedState().text.contains ("old page"); }));

    const std::string restored = R"({"cfg":{"slots":4,"rows":2},"params":{"room":0.5},"roomSize":2.5,"name":"Restored"})";
    std::thread host ([&] { const auto chunk = test::chunkOf (restored, 1); p.setStateInformation (chunk.data(), (int) chunk.size()); });
    host.join();

    ASSERT_TRUE (test::waitForScript (*editor, "window.__VC__ && window.__VC__.saved && window.__VC__.saved.name", "\"Restored\""));
    EXPECT_EQ (test::evaluate (*editor, "window.__VC__.saved.cfg.slots + '/' + window.__VC__.saved.roomSize"), "\"4/2.5\"");
    // The reloaded page says hello and may snapshot the restored state in its own words; no
    // late snapshot of the old page gets in meanwhile.
    ASSERT_TRUE (test::waitForScript (*editor, started, "true"));
    for (int i = 0; i < 20; ++i)
    {
        const auto saved = p.copySavedState();
        ASSERT_FALSE (saved.text.contains ("old page")) << saved.text;
        ASSERT_TRUE (saved.hasSnapshot);
        const auto parsed = juce::JSON::parse (saved.text);
        ASSERT_EQ (parsed["name"].toString(), "Restored") << saved.text;
        ASSERT_EQ ((int) parsed["cfg"]["slots"], 4) << saved.text;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    // The reloaded page's own snapshots are taken again.
    ASSERT_EQ (test::evaluate (*editor, send ("{type: 'snap', s: {cfg: {slots: 4, rows: 2}, name: 'new page'}}")), "true");
    EXPECT_TRUE (test::waitUntil ([&] { return p.copySavedState().text.contains ("new page"); }));
}

TEST (EditorWindow, UnderAHostsCommaLocaleThePageGetsItsRateAndItsSnapshotsStayJson)
{
    const test::HostLocale commas;
    test::Instrument p;
    test::AudioThread audio (p);
    test::OpenEditor editor (p);
    ASSERT_TRUE (test::waitForScript (*editor, loaded, "true"));
    EXPECT_EQ (test::evaluate (*editor, "String(window.__VC__.sr)"), "\"48000\"");

    // The page starts, sends its room and snapshots what it plays; the host saves that.
    ASSERT_TRUE (test::waitUntil ([&] { return p.copySavedState().hasSnapshot; })) << "the page sent no snapshot";
    const auto saved = p.copySavedState();
    const auto state = juce::JSON::parse (saved.text);
    ASSERT_NE (state.getDynamicObject(), nullptr) << saved.text;
    EXPECT_EQ ((int) state["cfg"]["slots"], 8) << saved.text;
    EXPECT_EQ ((double) state["params"]["room"], 0.18) << saved.text;
}

TEST (EditorWindow, ASnapWithoutAStateFromThePageLeavesTheSavedStateAsThePageLastSentIt)
{
    test::Instrument p;
    test::OpenEditor editor (p);
    ASSERT_TRUE (test::waitForScript (*editor, loaded, "true"));
    ASSERT_TRUE (test::waitUntil ([&] { return p.copySavedState().hasSnapshot; })) << "the page sent no snapshot";

    for (const char* empty : { "{type: 'snap'}", "{type: 'snap', s: 5}", "{type: 'snap', s: [1]}", "{type: 'snap', s: null}" })
        ASSERT_EQ (test::evaluate (*editor, send (empty)), "true") << empty;
    // A message sent after them has been handled once its effect shows.
    ASSERT_EQ (test::evaluate (*editor, send ("{type: 'engine', m: {type: 'param', name: 'sizzle', value: 0.35}}")), "true");
    ASSERT_TRUE (test::waitUntil ([&] { const juce::SpinLock::ScopedLockType l (p.engineLock);
                                        return p.liveEngine->param (P_SIZZLE) == 0.35; }));

    const auto saved = p.copySavedState();
    EXPECT_TRUE (saved.hasSnapshot);
    EXPECT_EQ ((int) juce::JSON::parse (saved.text)["cfg"]["slots"], 8) << saved.text;
}

TEST (EditorWindow, OpeningAndClosingTheEditorFiftyTimesWhileItRunsLeavesNothingBehind)
{
    test::Instrument p;
    test::AudioThread audio (p);

    for (int i = 0; i < 50; ++i)
    {
        test::OpenEditor editor (p);

        // Every seventh, the host saves and restores the project from a thread of its own while
        // the page loads, as hosts do around their own saves.
        std::thread host;
        if (i % 7 == 3)
            host = std::thread ([&p, i]
            {
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                const auto chunk = test::chunkOf (R"({"cfg":{"slots":6},"name":"Project )" + std::to_string (i) + "\"}", 1);
                p.setStateInformation (chunk.data(), (int) chunk.size());
                p.setStateInformation (saved.getData(), (int) saved.getSize());
            });

        // Most editors go while their page is still loading; every fifth plays first.
        if (i % 5 != 4)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (i % 3 == 0 ? 0 : 150));
            if (host.joinable())
                host.join();
            continue;
        }

        // Once the page has started, so that its own parameters come before the ones sent here.
        ASSERT_TRUE (test::waitForScript (*editor, started, "true")) << "editor " << i;
        test::evaluate (*editor, send ("{type: 'hello'}"));
        test::evaluate (*editor, send ("{type: 'engine', m: {type: 'trigger', kind: 'palm', vel: 0.7}}"));
        test::evaluate (*editor, send ("{type: 'engine', m: {type: 'param', name: 'sizzle', value: 0.3}}"));
        test::evaluate (*editor, send ("{type: 'engine', m: {type: 'drag', active: true, x: 0.01, y: 0}}"));
        std::this_thread::sleep_for (std::chrono::milliseconds (70));
        if (host.joinable())
            host.join();
    }

    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    EXPECT_EQ (p.liveEngine->param (P_SIZZLE), 0.3);
}
