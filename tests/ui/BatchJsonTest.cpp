// The batch's text is what JUCE's own JSON writer gives for it, byte for byte, whether its
// numbers were written before or not, and the script hands it to the page as JUCE's own event
// emitter would.
#include "UiTestSupport.h"

#include "../../ui/BatchJson.h"

#include <cmath>
#include <limits>

namespace
{
// What juce::WebBrowserComponent::emitEventIfBrowserIsVisible runs for an event.
juce::String juceEventScript (const juce::String& eventId, const juce::var& v)
{
    const auto escaped = juce::JSON::toString (v, true).replace ("\\", "\\\\").replace ("'", "\\'");
    return "window.__JUCE__.backend.emitByBackend(" + juce::Identifier (eventId).toString().quoted() + ", "
           + escaped.quoted ('\'') + ");";
}

class BatchJsonTest : public test::PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        startPage();
    }

    void expectAsJuceWrites (const juce::var& v, const char* what)
    {
        EXPECT_EQ (json.textOf (v), juce::JSON::toString (v, true)) << what;
        EXPECT_EQ (json.eventScript ("fromPlugin", v), juceEventScript ("fromPlugin", v)) << what;
    }

    vc::BatchJson json;
};
} // namespace

TEST_F (BatchJsonTest, BatchesOfAPlayedDrumAreWrittenAsJuceWritesThem)
{
    p().prepareToPlay (48000.0, 128);
    expectAsJuceWrites (batch(), "the first batch, with the layout");

    // A drum at rest, then played, then another build, with MIDI's Hold between: the same
    // numbers again and new ones alike.
    send (R"({"type": "engine", "m": {"type": "trigger", "kind": "flick", "vel": 1}})");
    for (int n = 0; n < 60; ++n)
    {
        test::runBlock (p(), 2, 1600);
        if (n == 20)
            send (R"({"type": "engine", "m": {"type": "config", "cfg": {"slots": 16, "rows": 2, "diameter": 14}}})");
        if (n % 7 == 0)
            echo (n * 1.37);
        expectAsJuceWrites (batch(), "a batch of the played drum");
    }
}

TEST_F (BatchJsonTest, EveryKindOfValueIsWrittenAsJuceWritesIt)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("whole", 3.0);
    o->setProperty ("tiny", 1.5e-9);
    o->setProperty ("huge", 3.4028234663852886e38);
    o->setProperty ("negative", -0.000965136918239);
    o->setProperty ("minus zero", -0.0);
    o->setProperty ("not finite", std::numeric_limits<double>::infinity());
    o->setProperty ("not a number", std::numeric_limits<double>::quiet_NaN());
    o->setProperty ("integer", 42);
    o->setProperty ("large integer", (juce::int64) 1 << 40);
    o->setProperty ("yes", true);
    o->setProperty ("text", "a \"quoted\" back\\slash, it's \xc3\xa9 and a\nline");
    o->setProperty ("none", juce::var());
    o->setProperty ("empty list", juce::Array<juce::var>());
    o->setProperty ("empty object", new juce::DynamicObject());
    juce::Array<juce::var> inner;
    inner.add (1.25);
    inner.add ("x");
    juce::Array<juce::var> nested;
    nested.add (0.1);
    nested.add (0.1);
    nested.add (juce::var (new juce::DynamicObject()));
    nested.add (inner);
    o->setProperty ("nested", nested);
    const juce::var v (o);

    // Twice: the second time every number's text is the one kept.
    expectAsJuceWrites (v, "written afresh");
    expectAsJuceWrites (v, "written again");
}
