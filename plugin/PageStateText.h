// Parsing the page's saved state text. JUCE's JSON parser recurses once per nested array or
// object, so a text nested deeply enough (a corrupt or hostile chunk) would overflow the
// stack of whatever thread parses it; such text is refused before any parse.
#pragma once

#include <juce_core/juce_core.h>

namespace vc
{

// The deepest nesting of arrays and objects a page state may have. The page's own state
// nests a handful of levels; this leaves plenty of room and keeps the parse's stack small.
constexpr int MAX_PAGE_STATE_DEPTH = 128;

// True when text holds arrays or objects nested more than maxDepth deep, counted as JUCE's
// parser would meet them: brackets inside quoted strings (double or single quotes, with
// backslash escapes) do not count. Never recurses.
inline bool nestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;
    char quote = 0;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (quote != 0)
        {
            if (*c == '\\')
            {
                if (*++c == 0)
                    break;
            }
            else if (*c == quote)
            {
                quote = 0;
            }
        }
        else if (*c == '"' || *c == '\'')
        {
            quote = *c;
        }
        else if (*c == '[' || *c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if ((*c == ']' || *c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return false;
}

// The page state text parsed as JUCE parses it (an object or an array, else void); text
// nested too deeply counts as unparsable and gives void.
inline juce::var parsePageState (const juce::String& text)
{
    if (nestsDeeperThan (text, MAX_PAGE_STATE_DEPTH))
        return {};

    return juce::JSON::parse (text);
}

} // namespace vc
