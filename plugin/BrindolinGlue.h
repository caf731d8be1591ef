// What makes the processor template this instrument: its engine, its name, its default
// page state, its MIDI note map and its page storage key.
#pragma once

#include "../engine/BrindolinEngine.h"
#include "../engine/EngineConfig.h"
#include "CalibrationMeasurement.h"

#include <BinaryData.h>

#include <array>
#include <string_view>

struct BrindolinGlue
{
    using Engine = BrindolinEngine;
    using Config = EngineConfig;

    static constexpr const char* PRODUCT_NAME = "Brindolin";

    // The page's state for a new instrument: the default build and a room level of 0.18.
    static constexpr const char DEFAULT_STATE[] =
        R"({"cfg":{"diameter":10,"headed":true,"head":"goat","frame":"wood","shape":"round",)"
        R"("slots":8,"rows":1,"jingle":"brass","jsize":50,"play":6,"clearance":0.8,"concave":0},)"
        R"("params":{"room":0.18}})";

    // Gesture kind for each note number modulo 12, C first (the page holds the same table).
    static constexpr std::array<const char*, 12> MIDI_PC {
        "flickL", "push", "flickR", "pull", "alt", "knock",
        "palm", "roll", "slap", "choke", "edge", "flick"
    };

    // The page's browser-storage key for its saved sounds.
    static constexpr const char* STORAGE_KEY = "brindolin.user";

    // The instrument page ("index.html") and the bridge script ("bridge.js"), compiled in.
    static std::string_view page() { return { BinaryData::index_html, (size_t) BinaryData::index_htmlSize }; }
    static std::string_view bridge() { return { BinaryData::bridge_js, (size_t) BinaryData::bridge_jsSize }; }

    // The page's build object as an engine build record.
    static Config configFromVar (const juce::var& cfg) { return ::configFromVar (cfg); }

    // Whether two build records make the same drum.
    static bool isSameBuild (const Config& a, const Config& b) { return ::isSameBuild (a, b); }

    // Measures a build's calibration gain (unclamped) at rateHz; runs on the pool thread.
    static double measureCalibration (const Config& build, double rateHz)
    {
        return vc::measureCalibrationGain (build, rateHz);
    }
};

static_assert (sizeof (BrindolinGlue::DEFAULT_STATE) - 1 == 189, "the default page state is 189 bytes");
