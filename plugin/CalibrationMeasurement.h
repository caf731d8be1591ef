// Loudness calibration of a drum build: a fixed pattern of palm strokes and alternating
// shakes rendered on a private engine, its RMS level, and the gain that moves the build
// towards a common level. Depends on the engine only, so tools and tests can run it alone.
#pragma once

#include "../engine/EngineConfig.h"

namespace vc
{

// The stroke pattern at one sample rate, in blocks of BLOCK samples.
struct CalibrationPattern
{
    static constexpr int BLOCK = 128;            // render block, samples
    static constexpr double START_SECONDS = 0.3; // strokes and measurement begin after this

    double rate = 0; // Hz
    int blocks = 0;  // pattern length: 1.6 s rounded up to whole blocks
    int every = 1;   // stroke interval in blocks: 0.2 s to the nearest block, at least 1

    // Start time of block b, seconds.
    double blockStart (int b) const { return (double) (BLOCK * b) / rate; }
    // Blocks starting after START_SECONDS are measured (strictly after).
    bool isMeasured (int b) const { return blockStart (b) > START_SECONDS; }
    // A stroke starts on the first sample of block b.
    bool firesStroke (int b) const { return isMeasured (b) && b % every == 0; }
    // The kind of the k-th stroke (k from 0): a palm stroke, then three shakes.
    static const char* strokeKind (int k) { return k % 4 == 0 ? "palm" : "alt"; }
};

// The pattern at rateHz. Unusable rates (not finite, 0 or below) give an empty pattern.
// Below 320 Hz the interval rounds to 0 blocks; it is kept at 1 there so nothing divides
// by zero (the page's script does the same).
CalibrationPattern calibrationPattern (double rateHz);

// Renders the pattern for the build at rateHz and returns the unclamped calibration gain
// (0.1778279410038923 / (rms + 1e-9))^0.7, rms taken at master 1 on the left channel.
// An empty pattern measures silence. Allocates the private engine; never touches another.
double measureCalibrationGain (const EngineConfig& build, double rateHz);

// Bounds a gain to 0.02..60: first at most 60 (not a number becomes 60), then at least 0.02.
double clampCalibrationGain (double gain);

} // namespace vc
