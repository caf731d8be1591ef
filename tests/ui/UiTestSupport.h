// Shared pieces of the editor tests that need no browser: processors with instant or gated
// calibrations, a page of our own, and readers for served resources and batches.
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

} // namespace test
