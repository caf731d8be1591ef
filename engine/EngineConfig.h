// The drum's build: the twelve choices the player makes on the page.
#pragma once

#include <string>

namespace juce { class var; }

struct EngineConfig
{
    double diameter = 10;       // inches
    bool headed = true;         // a half-moon never has a head
    std::string head = "goat";  // a key of HEADS
    std::string frame = "wood"; // a key of FRAMES
    std::string shape = "round"; // "halfmoon", anything else is round
    double slots = 8;           // jingle slots
    double rows = 1;            // pairs of jingles per slot
    std::string jingle = "brass"; // a key of JINGLES
    double jsize = 50;          // jingle diameter, mm
    double play = 6;            // free travel along the pin, mm
    double clearance = 0.8;     // looseness of the hole around the pin, mm
    double concave = 0;         // cupping, 0 flat to 1
};

// A default-made record holds the default build.
extern const EngineConfig DEFAULT_CFG;

// Reads the page's build object. Missing or unusable keys keep their defaults; values
// are stored as read, neither clamped nor rounded. Never throws anything of its own.
EngineConfig configFromVar (const juce::var& cfg);
