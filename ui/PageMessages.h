// The page's messages to the plug-in (event "toPlugin"): batches started, the room's wet level
// and length, the page's state snapshot, and engine messages played on the live engine.
#pragma once

#include "EngineMessage.h"
#include "PageSession.h"
#include "../plugin/PageStateText.h"
#include "../plugin/ParamEcho.h"
#include "../plugin/WetLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vc
{

template <typename> class Processor;

namespace detail
{
    // A value the page sets itself supersedes the echoes MIDI queued for that parameter before
    // it: the page keeps showing its own value, which the engine now plays. The caller holds
    // engineLock. Echo names share one text (holdEchoName), so removing them frees nothing.
    inline void dropEchoesOf (std::vector<ParamEcho>& echoes, const EngineMessage& m)
    {
        auto setByMessage = [&m] (const ParamEcho& echo)
        {
            if (m.kind == EngineMessage::param)
                return detail::viewOf (echo.name) == m.name;

            for (int i = 0; i < m.count; ++i)
                if (echo.name == PARAM_DEFAULTS[(size_t) m.values[(size_t) i].index].name)
                    return true;
            return false;
        };

        if (m.kind == EngineMessage::params || m.kind == EngineMessage::param)
            echoes.erase (std::remove_if (echoes.begin(), echoes.end(), setByMessage), echoes.end());
    }

    // The names of parameter echoes made here, one shared text each: made once, before any is
    // needed under the lock, where copying one only counts a reference.
    inline const juce::String& echoNameOf (int index)
    {
        static const auto names = []
        {
            std::array<juce::String, NUM_PARAMS> made;
            for (int i = 0; i < NUM_PARAMS; ++i)
                made[(size_t) i] = PARAM_DEFAULTS[(size_t) i].name;
            return made;
        }();
        return names[(size_t) index];
    }

    inline void prepareEchoNames() { echoNameOf (0); }

    // Takes out of a "params" message the parameters MIDI set since the last restore (a bit per
    // parameter in midiSet) and gives their bits. The caller holds engineLock.
    inline std::uint32_t leaveOutWhatMidiSet (EngineMessage& m, std::uint32_t midiSet)
    {
        std::uint32_t kept = 0;
        int count = 0;

        for (int i = 0; i < m.count; ++i)
        {
            const auto& v = m.values[(size_t) i];

            if ((midiSet & (1u << v.index)) != 0)
                kept |= 1u << v.index;
            else
                m.values[(size_t) count++] = v;
        }

        m.count = count;
        return kept;
    }

    // Queues one echo of the engine's value for each parameter in kept, in place of any queued
    // for it: the page shows it and keeps it in its next snapshot. The caller holds engineLock;
    // the queue's reserved 64 are never exceeded.
    template <typename Engine>
    void echoWhatMidiSet (std::vector<ParamEcho>& echoes, std::uint32_t kept, const Engine& engine)
    {
        for (int index = 0; index < NUM_PARAMS; ++index)
        {
            if ((kept & (1u << index)) == 0)
                continue;

            const auto& name = echoNameOf (index);
            echoes.erase (std::remove_if (echoes.begin(), echoes.end(), [&name] (const ParamEcho& e) { return e.name == name; }),
                          echoes.end());

            const ParamEcho echo { name, engine.param ((ParamIndex) index) };

            if (echoes.size() < 64)
                echoes.push_back (echo);
            else
                echoes.back() = echo;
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
        session.echoesWaitForPageStart = true;
        session.pageHidden = false;
    }
    else if (type == "visible")
    {
        // What the web view tells the page: while nobody sees it, it draws nothing.
        session.pageHidden = ! (bool) message["v"];
    }
    else if (type == "copy")
    {
        session.copyText (message["text"].toString());
    }
    else if (type == "wet")
    {
        // The page sends its room setting times 0.9; nothing beyond that range is played.
        proc.wetAmount = wetLevelWithinRoomControl (P::num (message["v"], 0.0));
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
        // A snapshot that holds no state object (none at all, a number, an array) would replace
        // the project's sound with nothing: it is refused, and the saved state stays as it was.
        const auto& snapshot = message["s"];

        // So is one nested deeper than the saved state's reader accepts: every later read of
        // it would fail, serving the page nothing and restoring the default build.
        if (! session.awaitingReload && snapshot.getDynamicObject() != nullptr)
        {
            const auto text = juce::JSON::toString (snapshot, true);

            if (! nestsDeeperThan (text, MAX_PAGE_STATE_DEPTH))
                proc.storeSnapshot (text, session.servedRestores);
        }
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
            bool rebuilt = false;
            {
                const juce::SpinLock::ScopedLockType lock (proc.engineLock);
                proc.currentCfg.swap (build);

                // Every page sends its build as it starts (an opened editor, a page that came
                // back): the drum playing that build is left ringing, its calibration kept.
                rebuilt = ! Glue::isSameBuild (proc.liveEngine->cfg, config);

                if (rebuilt)
                {
                    proc.liveEngine->configure (config);
                    ++proc.liveBuild; // owed the calibration started below
                }
            }

            if (rebuilt)
                proc.startCalibration();
            else
                session.sentLayoutVersion = -1; // the page still gets the layout of what it sent
        }
        else if (! (engineType == "param" && m["name"].toString() == "calib"))
        {
            auto read = readEngineMessage (m, &P::num);

            // The page's start sends the parameters of its last snapshot; what MIDI has set since
            // is newer, and the page is shown MIDI's value instead.
            const bool pageStarts = read.kind == EngineMessage::params && session.echoesWaitForPageStart;

            if (pageStarts)
                detail::prepareEchoNames();

            if (read.kind != EngineMessage::none)
            {
                const juce::SpinLock::ScopedLockType lock (proc.engineLock);
                const auto keptFromMidi = pageStarts ? detail::leaveOutWhatMidiSet (read, proc.midiSetParams) : 0u;
                playEngineMessage (*proc.liveEngine, read);
                detail::dropEchoesOf (proc.paramEchoes, read);
                detail::echoWhatMidiSet (proc.paramEchoes, keptFromMidi, *proc.liveEngine);
            }

            // The page's start has sent its parameters: what MIDI moved before them and they
            // do not name, and everything after them, goes out with the next batch.
            if (read.kind == EngineMessage::params)
                session.echoesWaitForPageStart = false;
        }
    }
}

} // namespace vc
