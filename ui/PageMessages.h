// The page's messages to the plug-in (event "toPlugin"): batches started, the room's wet level
// and length, the page's state snapshot, and engine messages played on the live engine.
#pragma once

#include "PageSession.h"

#include <cmath>

namespace vc
{

template <typename> class Processor;

namespace detail
{
    // Applies one engine message other than "config"; the caller holds engineLock.
    template <typename Engine, typename Num>
    void playEngineMessage (Engine& engine, const juce::String& type, const juce::var& m, Num num)
    {
        if (type == "params")
        {
            if (auto* values = m["values"].getDynamicObject())
                for (const auto& property : values->getProperties())
                    if (property.name.toString() != "calib")
                        engine.setParam (property.name.toString().toStdString(), num (property.value, 0.0));
        }
        else if (type == "param")
        {
            engine.setParam (m["name"].toString().toStdString(), num (m["value"], 0.0));
        }
        else if (type == "trigger")
        {
            const auto kind = m["kind"].isString() ? m["kind"].toString() : juce::String ("alt");
            engine.trigger (kind.toStdString(), num (m["vel"], 0.8), num (m["sharp"], 1.0));
        }
        else if (type == "release")
        {
            engine.release (m["kind"].isString() ? m["kind"].toString().toStdString() : std::string());
        }
        else if (type == "drag")
        {
            engine.setDrag ((bool) m["active"], num (m["x"], 0.0), num (m["y"], 0.0));
        }
    }
} // namespace detail

// Handles one "toPlugin" message, on the message thread. Unknown types, a message that is not
// an object and missing keys change nothing or take their defaults; nothing is answered.
template <typename Glue>
void onPageMessage (Processor<Glue>& proc, PageSession& session, const juce::var& message)
{
    using P = Processor<Glue>;
    const auto type = message["type"].toString();

    if (type == "hello")
    {
        session.pageReady = true;
        session.sentLayoutVersion = -1;
        session.awaitingReload = false;
    }
    else if (type == "copy")
    {
        session.copyText (message["text"].toString());
    }
    else if (type == "wet")
    {
        // Unclamped; the audio side reads a level that is no finite number as 0.
        proc.wetAmount = (float) P::num (message["v"], 0.0);
    }
    else if (type == "roomSize")
    {
        const double v = P::num (message["v"], 1.4);
        const double r = v >= 0.4 ? std::min (v, 5.0) : 0.4; // not-a-number joins the lower end

        if (std::abs (r - proc.roomSizeSeconds.load()) > 0.001)
        {
            proc.roomSizeSeconds = r;
            const double rateHz = proc.engineRate.load();

            if (rateHz > 0.0)
                proc.makeImpulse (rateHz);
        }
    }
    else if (type == "snap")
    {
        // A snapshot from the page that was showing before a host restore must not undo the
        // restore: none is taken between the restore and the reloaded page's "hello", and the
        // processor refuses one from a page served before the latest restore.
        if (! session.awaitingReload)
            proc.storeSnapshot (juce::JSON::toString (message["s"], true), session.servedRestores);
    }
    else if (type == "engine")
    {
        const auto m = message["m"];
        const auto engineType = m["type"].toString();

        if (engineType == "config")
        {
            // The copy and the build record are made before the lock is taken, and the replaced
            // build is freed after it is released: the audio thread waits only for configure.
            auto build = BuildObject::copyOf (m["cfg"]);
            const auto config = Glue::configFromVar (build.get());
            {
                const juce::SpinLock::ScopedLockType lock (proc.engineLock);
                proc.currentCfg.swap (build);
                proc.liveEngine->configure (config);
            }
            proc.startCalibration();
        }
        else if (! (engineType == "param" && m["name"].toString() == "calib"))
        {
            const juce::SpinLock::ScopedLockType lock (proc.engineLock);
            detail::playEngineMessage (*proc.liveEngine, engineType, m, &P::num);
        }
    }
}

} // namespace vc
