// The seeded room impulse: noise times (1 - i / len)^3.5, faded in over 200 frames, then
// scaled to the loudness a Web Audio convolver would give it.
#include "RoomImpulse.h"

#include <cmath>

namespace vc
{

namespace
{
    constexpr int FADE_IN_FRAMES = 200;

    // The convolver's normalisation: -58 dB (not the rounded 0.00125) at 44100 Hz, and the
    // fixed scale it falls back on below the minimum power.
    constexpr double CALIBRATION_GAIN = 0.0012589254117941675;
    constexpr double CALIBRATION_RATE = 44100.0;
    constexpr double MIN_POWER = 0.000125;
    constexpr double FALLBACK_SCALE = 444148.8852809823;
} // namespace

float roomImpulseScale (double sumOfSquares, int frames, double sampleRate)
{
    const double power = std::sqrt (sumOfSquares / (2.0 * frames));

    // Written so that a NaN power takes the fixed scale as well.
    const double scale = (std::isfinite (power) && power >= MIN_POWER)
                           ? (1.0 / power) * CALIBRATION_GAIN * CALIBRATION_RATE
                           : FALLBACK_SCALE;

    return (float) (scale / sampleRate);
}

juce::AudioBuffer<float> makeRoomImpulse (double roomSeconds, double sampleRate)
{
    // The floor of the double product: 1.4 s at 44100 Hz lands just below 61740, so that
    // room is one frame shorter. At least one frame, so a rate that is not a number (which
    // no caller passes) still gives a buffer the convolution can take.
    const double frames = std::floor (roomSeconds * sampleRate);
    const int len = frames >= 1.0 && frames < 2147483647.0 ? (int) frames : 1;

    juce::AudioBuffer<float> impulse (2, len);
    RoomNoise noise;
    double sum = 0.0;

    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = impulse.getWritePointer (channel);

        for (int i = 0; i < len; ++i)
        {
            const double n = noise.next();
            double e = std::pow (1.0 - (double) i / (double) len, 3.5);

            if (i < FADE_IN_FRAMES)
                e *= (double) i / (double) FADE_IN_FRAMES;

            const double v = n * e;
            out[i] = (float) v;
            sum += v * v; // the unrounded value
        }
    }

    const float scale = roomImpulseScale (sum, len, sampleRate);

    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = impulse.getWritePointer (channel);

        for (int i = 0; i < len; ++i)
            out[i] *= scale;
    }

    return impulse;
}

} // namespace vc
