// A parameter change made by MIDI that the page must show, queued by the audio thread.
#pragma once

#include <juce_core/juce_core.h>

namespace vc
{

struct ParamEcho
{
    juce::String name; // an engine parameter name, e.g. "hold"
    double value = 0;  // the value the engine now holds
};

} // namespace vc
