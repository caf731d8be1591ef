// State of the output's look-ahead peak limiter: delay rings, per-sample gains and the
// running gain. A default-made limiter is off (length 0), so output passes unlimited
// until playback is prepared.
#pragma once

#include <vector>

namespace vc
{

struct Limiter
{
    int lookahead = 0;  // output delay, samples; reported to the host as latency
    int length = 0;     // entries of each ring (lookahead + 1); 0 means off
    int writePos = 0;   // ring index of the current input sample, 0..length-1
    int belowCount = 0; // entries of gains below 1
    float ceiling = 1.0f; // largest output magnitude, linear
    float release = 0.0f; // one-pole release coefficient per sample, 0..1
    float gain = 1.0f;    // gain applied to the delayed signal
    std::vector<float> delayL; // delay ring, left input
    std::vector<float> delayR; // delay ring, right input (left again in a mono block)
    std::vector<float> gains;  // per input sample, the gain that keeps it under the ceiling
    std::vector<float> minima; // per position, the smallest of gains when it was written

    // Sets the limiter up for rateHz (positive): lookahead max(1, lround(0.0015 * rateHz))
    // samples, ceiling -1 dBFS, release time constant 0.1 s, rings cleared, gain 1.
    // Allocates the rings; call it while no block is processed.
    void prepare (double rateHz);

    // Limits n samples in place: left and right together (one gain for both), or left
    // alone when right is null (mono). Delays them by lookahead samples and bounds every
    // output sample by the ceiling; a sample that is not a finite number counts as silence.
    // Does nothing while the limiter is off. Never allocates.
    void process (float* left, float* right, int n) noexcept;
};

} // namespace vc
