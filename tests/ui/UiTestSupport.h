// Shared pieces of the editor tests that need no browser: processors with instant or gated
// calibrations, a page of our own, a page's session, and readers for served resources and
// batches.
#pragma once

#include "../plugin/AudioTestSupport.h"
#include "../plugin/GatedProcessorTest.h"

#include "../../ui/PageBatches.h"
#include "../../ui/PageMessages.h"
#include "../../ui/PageServer.h"

#include <string>

namespace test
{

inline std::string textOf (const juce::WebBrowserComponent::Resource& resource)
{
    return std::string (reinterpret_cast<const char*> (resource.data.data()), resource.data.size());
}

// The names of an object's properties, in order, joined by commas.
inline std::string keysOf (const juce::var& object)
{
    std::string keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys += (keys.empty() ? "" : ",") + p.name.toString().toStdString();
    return keys;
}

// What each item of a batch is: "engine:layout", "engine:frame", "sync:hold", "level".
inline std::string itemsOf (const juce::var& batch)
{
    std::string items;
    if (auto* list = batch["list"].getArray())
        for (const auto& item : *list)
        {
            auto what = item["t"].toString().toStdString();
            if (what == "engine")
                what += ":" + item["m"]["type"].toString().toStdString();
            else if (what == "sync")
                what += ":" + item["name"].toString().toStdString();
            items += (items.empty() ? "" : ",") + what;
        }
    return items;
}

inline juce::var message (const char* json) { return juce::JSON::parse (juce::String (json)); }

// A processor with an instant calibration, and the page's session with it: the page's messages
// in, its batches out.
class PageSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<InstantProcessor>();
        ASSERT_TRUE (waitForIdle (processor->pool));
        session.seenStateGeneration = processor->stateGeneration.load();
    }

    InstantProcessor& p() { return *processor; }

    vc::PageTick tick() { return vc::tickPage (p(), session, view); }

    juce::var batch()
    {
        auto t = tick();
        EXPECT_EQ (t.kind, vc::PageTick::batch);
        return t.message;
    }

    void send (const char* json) { vc::onPageMessage (p(), session, message (json)); }
    void hello() { send (R"({"type": "hello"})"); }

    // The page's start: its hello, then (once its room is filled) its parameters.
    void startPage()
    {
        hello();
        send (R"({"type": "engine", "m": {"type": "params", "values": {"sizzle": 0.6}}})");
    }

    // Hold as MIDI moves it, for the next batch to echo.
    void echo (double value)
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        p().paramEchoes.push_back ({ "hold", value });
    }

    std::unique_ptr<InstantProcessor> processor;
    vc::PageSession session;
    vc::EngineView view;
};

} // namespace test
