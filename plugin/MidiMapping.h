// What one MIDI message does to the drum: notes to gestures and their releases, pitch bend,
// the modulation wheel and the sustain pedal to parameters and the choke, all-sound-off and
// all-notes-off to the end of rolls and chokes.
#pragma once

#include "ParamEcho.h"
#include "../engine/EngineParams.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vc
{

// The name of every modulation-wheel echo. Copying a juce::String only counts a reference,
// so appending an echo allocates nothing on the audio thread once this exists.
inline const juce::String& holdEchoName()
{
    static const juce::String name ("hold");
    return name;
}

// The note-on sharpness: 2^((5 - octave) / 2), octave = note / 12 (integer division); 1 for
// notes 60 to 71, sharper above, softer below.
inline double noteSharpness (int note)
{
    return std::pow (2.0, (5 - note / 12) * 0.5);
}

// What one message did: whether the drum took anything from it (a gesture fired or let go, a
// parameter moved to another value), and which parameters it set (a bit per parameter index).
// Controllers the drum ignores, and housekeeping that changes nothing (a stray note-off, the
// pedal let go with no choke held, a bend or wheel at the value it has), take nothing.
struct MidiEffect
{
    bool acted = false;
    std::uint32_t setParams = 0;
};

// Applies one message (bytes as the MIDI buffer holds them) to the engine; the caller holds
// the engine lock. Only the status nibble counts, so every channel acts alike. A message
// shorter than its kind needs, or with a data byte of 128 or more, is malformed and ignored,
// so no note number reaches past the 128 slots of heldNotes. Never allocates: gesture kinds
// and held-note texts fit std::string's short storage, and echoes never grow past the 64
// reserved.
template <typename Engine, typename Kinds>
MidiEffect applyMidiMessage (const uint8_t* data, int size, Engine& engine, const Kinds& noteKinds,
                             std::array<std::string, 128>& heldNotes, std::vector<ParamEcho>& paramEchoes)
{
    MidiEffect effect;

    if (size < 2)
        return effect;

    const int status = data[0] & 0xf0;

    // Every message mapped here has two data bytes.
    if (status != 0x80 && status != 0x90 && status != 0xb0 && status != 0xe0)
        return effect;

    if (size < 3 || data[1] >= 0x80 || data[2] >= 0x80)
        return effect;

    const int first = data[1];
    const int second = data[2];

    // True when the note held a gesture, which it lets go.
    auto noteOff = [&] (int note)
    {
        auto& slot = heldNotes[(size_t) note];

        if (slot.empty())
            return false;

        engine.release (slot); // "roll" clears the roll flag, "choke" the choke parameter
        slot.clear();
        return true;
    };

    switch (status)
    {
        case 0x90:
            if (second == 0)
            {
                effect.acted = noteOff (first);
                break;
            }
            {
                const char* kind = noteKinds[(size_t) (first % 12)];
                engine.trigger (kind, second / 127.0, noteSharpness (first));
                effect.acted = true;

                const std::string_view k (kind);
                if (k == "roll" || k == "choke")
                    heldNotes[(size_t) first] = kind;
            }
            break;

        case 0x80:
            effect.acted = noteOff (first);
            break;

        case 0xe0:
        {
            const double bend = ((second * 128 + first) - 8192) / 8192.0 * 2.0;
            effect.acted = bend != engine.param (P_BEND);
            engine.setParam ("bend", bend);
            effect.setParams |= 1u << P_BEND;
            break;
        }

        case 0xb0:
            if (first == 1)
            {
                const double hold = second / 127.0 * 90.0;
                effect.acted = hold != engine.param (P_HOLD);
                engine.setParam ("hold", hold);
                effect.setParams |= 1u << P_HOLD;

                // The reserved 64 are never exceeded. Once they are full the last one takes the
                // newest value, so the page always ends on the value the engine plays.
                if (paramEchoes.size() < 64)
                    paramEchoes.push_back ({ holdEchoName(), hold });
                else
                    paramEchoes.back() = { holdEchoName(), hold };
            }
            else if (first == 64)
            {
                // No pedal state is kept: every message acts anew.
                effect.acted = second >= 64 || engine.param (P_CHOKE) != 0.0;

                if (second >= 64)
                    engine.trigger ("choke", 1.0, 1.0);
                else
                    engine.release ("choke");
            }
            else if (first == 120 || first == 123)
            {
                // heldNotes stays: a held note's note-off still empties its slot later. They end
                // only what a note or the pedal started, which the drum took already; hosts send
                // them at every stop, also to a drum nobody played, so they take nothing.
                engine.release ("roll");
                engine.release ("choke");
            }
            break;

        default:
            break;
    }

    return effect;
}

} // namespace vc
