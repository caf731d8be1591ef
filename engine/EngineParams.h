// The engine's 21 sound parameters: names, storage order and defaults.
#pragma once

#include <array>
#include <string_view>

struct ParamDefault
{
    const char* name;
    double value;
};

constexpr int NUM_PARAMS = 21;

// Storage order of BrindolinEngine::params.
enum ParamIndex
{
    P_STROKE_FORCE, // m/s^2, peak acceleration of a stroke at full velocity
    P_STROKE_MS,    // ms, length of a stroke's push
    P_SHAKE_AMT,    // m/s^2, continuous shake; 0 is off
    P_SHAKE_RATE,   // shakes per second
    P_SHAKE_AXIAL,  // 0..1, share of the shake along the drum's axis
    P_SNAP,         // 0..1, how square the shake is
    P_HOLD,         // degrees, 0 upright, 90 flat
    P_TENSION,      // semitones
    P_HEAD_DAMP,    // 0..1
    P_ROLL_RATE,    // reversals per second
    P_COUPLE,       // 0..1
    P_SIZZLE,       // 0..1
    P_CHOKE,        // 0..1
    P_BEND,         // semitones
    P_HEAD_LEVEL,
    P_JINGLE_LEVEL,
    P_FRAME_LEVEL,
    P_AIR,          // 0..1, brightness
    P_MASTER,
    P_CALIB,        // loudness calibration gain
    P_PAN,          // -1 left .. +1 right
};

extern const std::array<ParamDefault, NUM_PARAMS> PARAM_DEFAULTS;

// Name to storage index, matched exactly and case-sensitively; -1 for no parameter.
int PARAM_FIELDS (std::string_view name);
