// The drum's constant tables: jingle metals, head skins, frame materials, the jingle
// disc's mode ratios and gains, and the measured modes of a recorded 16-inch frame drum.
#pragma once

#include <array>
#include <string_view>

struct JingleMetal
{
    const char* key;
    double f;     // first mode of a 50 mm disc, Hz
    double T;     // ring time of the first mode of a free, flat disc, s
    double rho;   // density; only its ratio to brass's 8.5 is used
    double chick; // level of the contact click
};

struct HeadMaterial
{
    const char* key;
    double st;    // pitch offset, semitones
    double Tmul;  // factor on the ring times
    double hi;    // exponent of the extra decay above 600 Hz
    double noise; // level of the hand noise
};

struct FrameMaterial
{
    const char* key;
    std::array<double, 4> f; // ring modes of a 10-inch frame, Hz
    double T;                // ring time of the first mode, s
};

struct HeadMode
{
    double f; // Hz
    double T; // time to fall by 60 dB, s
    double a; // amplitude 50 ms after the strike
};

// One hand-noise band's envelope as measured from a hit.
struct NoiseEnvelope
{
    double peakDb;
    double peakTime; // s
    double rise;     // s
    double decay;    // s
    double tailDb;   // level of the slower tail relative to the peak
};

struct NoiseBand
{
    double centre; // Hz
    double q;
};

struct HeadModeSet
{
    std::array<HeadMode, 32> modes;
    std::array<NoiseEnvelope, 6> nb;
};

struct FrameDrumRecording
{
    std::array<NoiseBand, 6> NB;
    std::array<double, 6> NBK; // gain of each band
    HeadModeSet centre;
    HeadModeSet edge;
};

extern const std::array<JingleMetal, 12> JINGLES;
extern const std::array<HeadMaterial, 4> HEADS;
extern const std::array<FrameMaterial, 3> FRAMES;
extern const std::array<double, 6> JRATIOS;
extern const std::array<double, 6> JGAINS;
extern const FrameDrumRecording FRAME_DRUM;
// The longest ring time in both mode sets of FRAME_DRUM (3 s, centre mode 7).
extern const double FRAME_DRUM_LONGEST_T;
constexpr double DRUM_INCHES = 16.0;

// Look-ups by exact, case-sensitive key; an unknown key gives the table's first row.
const JingleMetal& findJingle (std::string_view key);
const HeadMaterial& findHead (std::string_view key);
const FrameMaterial& findFrame (std::string_view key);
