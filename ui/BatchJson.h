// A batch's JSON text, byte for byte what juce::JSON::toString writes for it all on one line,
// and the script that hands it to the page's listeners of one event, as
// juce::WebBrowserComponent::emitEventIfBrowserIsVisible writes it. Thirty batches a second
// carry a hundred numbers or so each, most of them the same as the batch before while the drum
// rests, and writing a double as JUCE does is what such a batch costs most: so the text of each
// number written is kept, and the same number is not written anew.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace vc
{

class BatchJson
{
public:
    // The JSON text of v, as juce::JSON::toString (v, true) gives it.
    juce::String textOf (const juce::var& v)
    {
        juce::MemoryOutputStream out (4096);
        write (out, v);
        return out.toUTF8();
    }

    // The script that emits v as the event eventId to the page's listeners.
    juce::String eventScript (const juce::String& eventId, const juce::var& v)
    {
        // As JUCE escapes the payload: its backslashes and single quotes, inside single quotes.
        const auto escaped = textOf (v).replace ("\\", "\\\\").replace ("'", "\\'");
        return "window.__JUCE__.backend.emitByBackend(" + eventId.quoted() + ", " + escaped.quoted ('\'') + ");";
    }

private:
    void write (juce::OutputStream& out, const juce::var& v)
    {
        if (v.isDouble())
        {
            out << numberText (static_cast<double> (v));
        }
        else if (auto* object = v.getDynamicObject())
        {
            out << '{';
            const auto& properties = object->getProperties();

            for (int i = 0; i < properties.size(); ++i)
            {
                if (i > 0)
                    out << ", ";

                out << juce::JSON::toString (properties.getName (i).toString()) << ": ";
                write (out, properties.getValueAt (i));
            }

            out << '}';
        }
        else if (auto* array = v.getArray())
        {
            out << '[';

            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ", ";

                write (out, array->getReference (i));
            }

            out << ']';
        }
        else
        {
            // Texts, integers, booleans and the rest, as JUCE writes them.
            out << juce::JSON::toString (v, true);
        }
    }

    const juce::String& numberText (double d)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &d, sizeof (bits));

        if (auto found = numbers.find (bits); found != numbers.end())
            return found->second;

        // The numbers of a moving drum are new at every batch: the memory stays bounded.
        if (numbers.size() >= maxNumbers)
            numbers.clear();

        return numbers.emplace (bits, juce::JSON::toString (juce::var (d), true)).first->second;
    }

    static constexpr size_t maxNumbers = 4096;
    std::unordered_map<std::uint64_t, juce::String> numbers;
};

} // namespace vc
