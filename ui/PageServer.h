// The page server's rules: which resource a web view request names, the start-up script that
// hands the page its sample rate, storage key and saved state, and the page with that script
// put in right after its "<head>".
#pragma once

#include "PageSession.h"
#include "../engine/EngineConfig.h"
#include "../engine/EngineParams.h"
#include "../plugin/PageStateText.h"
#include "../plugin/PlayingOnlyParams.h"
#include "../plugin/WetLevel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

namespace vc
{
template <typename> class Processor;
}

namespace vc::page
{

enum class Request { page, bridge, none };

// Which file a request path names: the query dropped, then the last path segment only, so
// the root, "index.html" under any folder or with a query, and a folder path ending in "/"
// all name the page. Names are case-sensitive.
inline Request requestFor (const juce::String& path)
{
    const auto name = path.upToFirstOccurrenceOf ("?", false, false)
                          .fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty() || name == "index.html")
        return Request::page;

    if (name == "bridge.js")
        return Request::bridge;

    return Request::none;
}

// The saved value the page gets: the snapshot when the processor holds one that parses to
// an object, written on one line, else "null". Inside the start-up script, "</" is written
// "<\/" so no text can close the script early, and "<!--" is written "<\!--" so no text can
// send the HTML parser into the escaped script states where the script's own closing tag
// stops counting; both still read as the same characters in a JavaScript string. Every
// character beyond ASCII is written as its escape, so the page stays ASCII throughout: its
// charset is declared after this script, which can push the declaration past the start where
// a browser looks for it, and a name must read the same whatever the page is decoded as.
inline juce::String scriptValueOf (const juce::var& state)
{
    // An array counts as an object to juce::var; only a JSON object is a snapshot.
    if (state.getDynamicObject() == nullptr)
        return "null";

    const auto asciiOnOneLine = juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::singleLine)
                                                          .withEncoding (juce::JSON::Encoding::ascii);
    return juce::JSON::toString (state, asciiOnOneLine)
        .replace ("</", "<\\/")
        .replace ("<!--", "<\\!--");
}

inline juce::String savedValueFor (const juce::String& savedText, bool hasSnapshot)
{
    return hasSnapshot ? scriptValueOf (parsePageState (savedText)) : juce::String ("null");
}

// A build record as the page's build object, its twelve keys in the page's order.
inline juce::var buildObjectOf (const EngineConfig& build)
{
    auto* cfg = new juce::DynamicObject();
    cfg->setProperty ("diameter", build.diameter);
    cfg->setProperty ("headed", build.headed);
    cfg->setProperty ("head", juce::String (build.head));
    cfg->setProperty ("frame", juce::String (build.frame));
    cfg->setProperty ("shape", juce::String (build.shape));
    cfg->setProperty ("slots", build.slots);
    cfg->setProperty ("rows", build.rows);
    cfg->setProperty ("jingle", juce::String (build.jingle));
    cfg->setProperty ("jsize", build.jsize);
    cfg->setProperty ("play", build.play);
    cfg->setProperty ("clearance", build.clearance);
    cfg->setProperty ("concave", build.concave);
    return juce::var (cfg);
}

/*  The page state a page is given when the processor holds no snapshot of the page's: what the
    drum plays (its build, every parameter as the engine holds it, the room), so that opening the
    editor changes nothing in the sound. Neither the choke nor the bend is part of it: only
    playing sets them. It names no preset, is marked edited and says it is what the processor
    plays ("played"): the page shows it as the factory preset it is, when it is one, else keeps
    its first preset selected and offers to go back to it. The other keys of the processor's text
    (saved sounds, a name, the octave) come with it. The room level is the text's, else the one
    the processor plays.
*/
template <typename Glue>
juce::var playingStateFor (Processor<Glue>& proc, const juce::String& savedText)
{
    EngineConfig build;
    std::array<double, NUM_PARAMS> values {};
    {
        const juce::SpinLock::ScopedLockType lock (proc.engineLock);
        build = proc.liveEngine->cfg;
        for (int i = 0; i < NUM_PARAMS; ++i)
            values[(size_t) i] = proc.liveEngine->param ((ParamIndex) i);
    }

    const auto text = parsePageState (savedText);
    auto* saved = text.getDynamicObject();

    auto* params = new juce::DynamicObject();
    if (saved != nullptr)
        if (auto* savedParams = saved->getProperty ("params").getDynamicObject())
            for (const auto& property : savedParams->getProperties())
                if (! isPlayingOnly (PARAM_FIELDS (property.name.toString().toRawUTF8())))
                    params->setProperty (property.name, property.value);

    for (int i = 0; i < NUM_PARAMS; ++i)
        if (i != P_CALIB && ! isPlayingOnly (i))
            params->setProperty (PARAM_DEFAULTS[(size_t) i].name, values[(size_t) i]);

    if (! params->hasProperty ("room"))
        params->setProperty ("room", (double) proc.wetAmount.load() / FULL_ROOM_WET);

    auto* state = new juce::DynamicObject();
    state->setProperty ("cfg", buildObjectOf (build));
    state->setProperty ("params", juce::var (params));
    state->setProperty ("sel", juce::var());
    state->setProperty ("edited", true);

    if (saved != nullptr)
        for (const auto& property : saved->getProperties())
            if (! state->hasProperty (property.name))
                state->setProperty (property.name, property.value);

    state->setProperty ("roomSize", proc.roomSizeSeconds.load());
    state->setProperty ("played", true);
    return juce::var (state);
}

/*  The saved value a page is served with: the page's last snapshot when there is one; else,
    once the processor plays something a new instrument would not (a host set its state, or
    MIDI played it), what it plays; else, for a new instrument, none: the page starts from its
    first preset.
*/
template <typename Glue>
juce::String savedValueServed (Processor<Glue>& proc, const typename Processor<Glue>::SavedStateCopy& saved)
{
    if (saved.hasSnapshot)
        return savedValueFor (saved.text, true);

    const bool played = [&proc]
    {
        const juce::SpinLock::ScopedLockType lock (proc.engineLock);
        return proc.playedFromMidi;
    }();

    if (saved.restores == 0 && ! played)
        return "null";

    return scriptValueOf (playingStateFor (proc, saved.text));
}

// The sample rate as the page reads it: the general form with six significant digits, as
// juce::String writes a double ("48000", "44100.5", "1e+06"), but always with a decimal point
// and no grouping, whatever locale the host set for the whole process.
inline juce::String rateText (double rateHz)
{
    char text[32];
    const auto written = std::to_chars (text, text + sizeof (text), rateHz, std::chars_format::general, 6);
    return written.ec == std::errc() ? juce::String (text, (size_t) (written.ptr - text)) : juce::String ("48000");
}

// The start-up script: window.__VC__ with the sample rate, the saved sounds' storage key and
// the saved value, then the bridge script.
inline juce::String startupScript (double rateHz, const char* userKey, const juce::String& savedValue)
{
    return "<script>window.__VC__ = { sr: " + rateText (rateHz)
         + ", userKey: \"" + juce::String (userKey) + "\", saved: " + savedValue
         + " };</script><script src=\"bridge.js\"></script>";
}

// The page with the script right after its first "<head>"; a page without one gets the script
// in front of everything.
inline std::string assemblePage (std::string_view page, const juce::String& script)
{
    const std::string_view head = "<head>";
    const std::string_view inserted (script.toRawUTF8(), script.getNumBytesAsUTF8());
    const auto at = page.find (head);

    std::string result;
    result.reserve (page.size() + inserted.size());

    if (at == std::string_view::npos)
    {
        result.append (inserted).append (page);
    }
    else
    {
        const auto split = at + head.size();
        result.append (page.substr (0, split)).append (inserted).append (page.substr (split));
    }

    return result;
}

inline juce::WebBrowserComponent::Resource resourceOf (std::string_view bytes, const char* mimeType)
{
    juce::WebBrowserComponent::Resource resource;
    const auto* first = reinterpret_cast<const std::byte*> (bytes.data());
    resource.data.assign (first, first + bytes.size());
    resource.mimeType = mimeType;
    return resource;
}

// Answers one request under the resource-provider root with the processor's state of this
// moment; the session remembers which restore the page was served from.
template <typename Glue>
std::optional<juce::WebBrowserComponent::Resource> serve (Processor<Glue>& proc, PageSession& session, const juce::String& path)
{
    switch (requestFor (path))
    {
        case Request::page:
        {
            // A new page replaces the one that said "hello", also when the web view loads it
            // again by itself (after its web process or its helper ended): no batch goes out
            // until the new page says "hello" in its turn.
            session.pageReady = false;

            const auto saved = proc.copySavedState();
            session.servedRestores = saved.restores;
            const auto script = startupScript (proc.engineRate.load(), Glue::STORAGE_KEY, savedValueServed (proc, saved));
            return resourceOf (assemblePage (Glue::page(), script), "text/html");
        }
        case Request::bridge:
            return resourceOf (Glue::bridge(), "text/javascript");
        case Request::none:
            break;
    }
    return std::nullopt;
}

} // namespace vc::page
