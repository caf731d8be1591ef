// The page server's rules: which resource a web view request names, the start-up script that
// hands the page its sample rate, storage key and saved state, and the page with that script
// put in right after its "<head>".
#pragma once

#include "PageSession.h"
#include "../plugin/PageStateText.h"

#include <juce_gui_extra/juce_gui_extra.h>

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
// stops counting; both still read as the same characters in a JavaScript string.
inline juce::String savedValueFor (const juce::String& savedText, bool hasSnapshot)
{
    if (! hasSnapshot)
        return "null";

    const auto state = parsePageState (savedText);

    // An array counts as an object to juce::var; only a JSON object is a snapshot.
    if (state.getDynamicObject() == nullptr)
        return "null";

    return juce::JSON::toString (state, true)
        .replace ("</", "<\\/")
        .replace ("<!--", "<\\!--");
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
            const auto script = startupScript (proc.engineRate.load(), Glue::STORAGE_KEY,
                                               savedValueFor (saved.text, saved.hasSnapshot));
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
