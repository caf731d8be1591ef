// One engine message from the page ("params", "param", "trigger", "release", "drag"), read in
// two halves: the message is taken apart into plain values before the engine lock is taken,
// and only those values are played on the engine under it. The audio thread spins on that
// lock, so under it nothing is converted, allocated or walked beyond the engine's own
// parameters, however long a name or however many entries a message holds.
#pragma once

#include "../engine/EngineParams.h"
#include "../plugin/PlayingOnlyParams.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace vc
{

struct EngineMessage
{
    enum Kind { none, params, param, trigger, release, drag } kind = none;

    // "params": the engine parameters it sets, in the message's order, each at most once;
    // entries that name no engine parameter (and calib) are left out, since the engine would
    // ignore them anyway, and so are the choke and the bend: the page's start sends its state,
    // which never holds what only playing sets.
    struct Value
    {
        int index = 0; // into PARAM_DEFAULTS
        double value = 0;
    };
    std::array<Value, NUM_PARAMS> values {};
    int count = 0;

    // "param": the parameter name; "trigger" and "release": the gesture kind. The view reads
    // the owner's characters.
    juce::String text;
    std::string_view name;

    double a = 0, b = 0; // trigger: velocity, sharpness; param: value (a); drag: x, y
    bool active = false; // drag
};

namespace detail
{
    // A juce::String's UTF-8 text ends at its first zero byte: strlen counts it much faster
    // than getNumBytesAsUTF8, which walks it character by character.
    inline std::string_view viewOf (const juce::String& text)
    {
        const char* chars = text.toRawUTF8();
        return { chars, std::strlen (chars) };
    }
} // namespace detail

// Takes an engine message apart. Num is the page's number reader (value, default).
template <typename Num>
EngineMessage readEngineMessage (const juce::var& m, Num num)
{
    EngineMessage read;
    const auto type = m["type"].toString();

    if (type == "params")
    {
        read.kind = EngineMessage::params;

        if (auto* values = m["values"].getDynamicObject())
        {
            for (const auto& property : values->getProperties())
            {
                const int index = PARAM_FIELDS (detail::viewOf (property.name.toString()));

                if (index < 0 || index == P_CALIB || isPlayingOnly (index))
                    continue;

                // An object's names are unique, so this stays within the engine's parameters;
                // a repeated one still only replaces its value.
                auto* end = read.values.begin() + read.count;
                auto* same = std::find_if (read.values.begin(), end, [index] (const auto& v) { return v.index == index; });

                if (same != end)
                    same->value = num (property.value, 0.0);
                else
                    read.values[(size_t) read.count++] = { index, num (property.value, 0.0) };
            }
        }
    }
    else if (type == "param")
    {
        read.kind = EngineMessage::param;
        read.text = m["name"].toString();
        read.a = num (m["value"], 0.0);
    }
    else if (type == "trigger")
    {
        read.kind = EngineMessage::trigger;
        read.text = m["kind"].isString() ? m["kind"].toString() : juce::String ("alt");
        read.a = num (m["vel"], 0.8);
        read.b = num (m["sharp"], 1.0);
    }
    else if (type == "release")
    {
        read.kind = EngineMessage::release;
        read.text = m["kind"].isString() ? m["kind"].toString() : juce::String();
    }
    else if (type == "drag")
    {
        read.kind = EngineMessage::drag;
        read.active = (bool) m["active"];
        read.a = num (m["x"], 0.0);
        read.b = num (m["y"], 0.0);
    }

    read.name = detail::viewOf (read.text);
    return read;
}

// Plays a message taken apart by readEngineMessage; the caller holds engineLock.
template <typename Engine>
void playEngineMessage (Engine& engine, const EngineMessage& m)
{
    switch (m.kind)
    {
        case EngineMessage::params:
            for (int i = 0; i < m.count; ++i)
                engine.setParam (PARAM_DEFAULTS[(size_t) m.values[(size_t) i].index].name, m.values[(size_t) i].value);
            break;
        case EngineMessage::param:   engine.setParam (m.name, m.a); break;
        case EngineMessage::trigger: engine.trigger (m.name, m.a, m.b); break;
        case EngineMessage::release: engine.release (m.name); break;
        case EngineMessage::drag:    engine.setDrag (m.active, m.a, m.b); break;
        case EngineMessage::none:    break;
    }
}

} // namespace vc
