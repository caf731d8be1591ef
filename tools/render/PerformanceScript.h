// A scripted performance: a rate, a build, parameter settings and timed gestures,
// releases, drags, parameter changes and builds, rendered block by block.
#pragma once

#include "BrindolinEngine.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

struct ScriptEvent
{
    int64_t sample = 0;   // floor(at * sampleRate + 0.5)
    juce::var message;    // the event object as written
};

struct PerformanceScript
{
    double sampleRate = 48000;
    int64_t frames = 48000; // floor(seconds * sampleRate + 0.5)
    int block = 128;
    juce::var cfg;          // applied right after construction when it is an object
    juce::var params;       // set in object order after the build
    std::vector<ScriptEvent> events; // stably sorted by sample
};

// Reads a script object; missing values take the defaults above. Returns false with a
// reason for a text that is no JSON object or a non-positive rate or block.
bool parsePerformanceScript (const juce::var& json, PerformanceScript& script, juce::String& error);

// Makes the engine the script starts from: built at the rate, then cfg, then params.
std::unique_ptr<BrindolinEngine> makeScriptEngine (const PerformanceScript& script);

// Applies one event object to the engine ("trigger", "release", "param", "drag", "config").
void applyScriptEvent (BrindolinEngine& engine, const juce::var& event);

// Renders the whole script into left and right (resized to script.frames): blocks of
// script.block samples, split at every event, events applied before the sample they name
// (those past the end after the last sample). afterPiece, when given, sees the engine after
// every process call.
void renderPerformance (BrindolinEngine& engine, const PerformanceScript& script,
                        std::vector<float>& left, std::vector<float>& right,
                        const std::function<void (const BrindolinEngine&)>& afterPiece = {});

// How many draws the engine's generator has made since its seed: the number of xorshift
// steps from the construction seed to the current one.
int64_t countDraws (uint32_t seed);
