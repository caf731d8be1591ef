// Renders the calibration pattern on a private engine and measures its level.
#include "CalibrationMeasurement.h"

#include "../engine/BrindolinEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vc
{

namespace
{
    constexpr double MASTER = 0.02;                  // keeps the engine's own limiter out of play
    constexpr double TARGET_RMS = 0.1778279410038923; // -15 dB re a full-scale RMS of 1
    constexpr double EXPONENT = 0.7;                 // corrects 70 % of the difference in dB
    constexpr double RMS_OFFSET = 1e-9;
    constexpr double MIN_GAIN = 0.02;
    constexpr double MAX_GAIN = 60.0;

    // Truncates towards zero; keeps absurd rates from overflowing the block counter.
    int toBlocks (double value)
    {
        return (int) std::clamp (value, 0.0, (double) (1 << 23));
    }
}

CalibrationPattern calibrationPattern (double rateHz)
{
    CalibrationPattern pattern;
    pattern.rate = rateHz;

    if (! std::isfinite (rateHz) || rateHz <= 0)
        return pattern;

    pattern.blocks = toBlocks (std::ceil (1.6 * rateHz * 0.0078125));
    pattern.every = std::max (1, toBlocks (std::floor (0.2 * rateHz * 0.0078125 + 0.5)));
    return pattern;
}

double measureCalibrationGain (const EngineConfig& build, double rateHz)
{
    const auto pattern = calibrationPattern (rateHz);
    double sum = 0;
    int count = 0;

    if (pattern.blocks > 0)
    {
        BrindolinEngine engine (rateHz);
        engine.configure (build);
        engine.setParam ("master", MASTER);

        std::array<float, CalibrationPattern::BLOCK> left {}, right {};
        int strokes = 0;

        for (int b = 0; b < pattern.blocks; ++b)
        {
            if (pattern.firesStroke (b))
                engine.trigger (CalibrationPattern::strokeKind (strokes++), 0.8, 1.0);

            engine.process (left.data(), right.data(), CalibrationPattern::BLOCK);

            if (pattern.isMeasured (b))
            {
                // Undo master in double precision: the level is that at master 1.
                for (const float sample : left)
                {
                    const double v = (double) sample / MASTER;
                    sum += v * v;
                }

                count += CalibrationPattern::BLOCK;
            }
        }
    }

    const double rms = std::sqrt (sum / std::max (count, 1));
    return std::pow (TARGET_RMS / (rms + RMS_OFFSET), EXPONENT);
}

double clampCalibrationGain (double gain)
{
    // A NaN fails every comparison, so the upper bound is written to catch it.
    const double upper = gain < MAX_GAIN ? gain : MAX_GAIN;
    return std::max (MIN_GAIN, upper);
}

} // namespace vc
