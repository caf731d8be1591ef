// The drum's build: the twelve choices the player makes on the page.
#pragma once

#include <string>

namespace juce { class var; }

// The default build as compile-time constants: the engine reads these, never DEFAULT_CFG's
// strings, so that an engine made while the program starts (before DEFAULT_CFG itself may have
// been constructed) is the default drum all the same.
namespace default_build
{
constexpr double diameter = 10;
constexpr bool headed = true;
constexpr const char* head = "goat";
constexpr const char* frame = "wood";
constexpr const char* shape = "round";
constexpr double slots = 8;
constexpr double rows = 1;
constexpr const char* jingle = "brass";
constexpr double jsize = 50;
constexpr double play = 6;
constexpr double clearance = 0.8;
constexpr double concave = 0;
} // namespace default_build

struct EngineConfig
{
    double diameter = default_build::diameter;     // inches
    bool headed = default_build::headed;           // a half-moon never has a head
    std::string head = default_build::head;        // a key of HEADS
    std::string frame = default_build::frame;      // a key of FRAMES
    std::string shape = default_build::shape;      // "halfmoon", anything else is round
    double slots = default_build::slots;           // jingle slots
    double rows = default_build::rows;             // pairs of jingles per slot
    std::string jingle = default_build::jingle;    // a key of JINGLES
    double jsize = default_build::jsize;           // jingle diameter, mm
    double play = default_build::play;             // free travel along the pin, mm
    double clearance = default_build::clearance;   // looseness of the hole around the pin, mm
    double concave = default_build::concave;       // cupping, 0 flat to 1
};

// A default-made record holds the default build. Constructed during static initialisation
// like any object with strings: code that may run before main uses EngineConfig {} instead.
extern const EngineConfig DEFAULT_CFG;

// Whether two records make the same drum: every field the same, numbers bit for bit (so a
// not-a-number matches itself, and 0 and -0 differ).
bool isSameBuild (const EngineConfig& a, const EngineConfig& b);

// Reads the page's build object. Missing or unusable keys keep their defaults; values
// are stored as read, neither clamped nor rounded. Never throws anything of its own.
EngineConfig configFromVar (const juce::var& cfg);
