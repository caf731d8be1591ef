// The output's look-ahead peak limiter: the gain drops ahead of a peak along a moving
// average of the needed gains and recovers with a one-pole release.
#include "Limiter.h"

#include <algorithm>
#include <cmath>

namespace vc
{

namespace
{
    constexpr float CEILING = 0.8912509f;      // 10^(-1/20): -1 dBFS
    constexpr float RELEASE_SECONDS = 0.1f;
    constexpr double LOOKAHEAD_SECONDS = 0.0015;
} // namespace

void Limiter::prepare (double rateHz)
{
    // lround rounds halves away from zero; a rate that is not a positive number (which no
    // host sends) still leaves a working limiter of one sample.
    const long ahead = rateHz > 0.0 && std::isfinite (rateHz) ? std::lround (LOOKAHEAD_SECONDS * rateHz) : 1;

    lookahead = (int) std::max (1L, ahead);
    length = lookahead + 1;
    writePos = 0;
    belowCount = 0;
    ceiling = CEILING;
    // All in single precision, like the rest of the limiter but the running sum.
    release = 1.0f - std::exp (-1.0f / ((float) rateHz * RELEASE_SECONDS));
    gain = 1.0f;

    delayL.assign ((size_t) length, 0.0f);
    delayR.assign ((size_t) length, 0.0f);
    gains.assign ((size_t) length, 1.0f);
    minima.assign ((size_t) length, 1.0f);
}


void Limiter::process (float* left, float* right, int n) noexcept
{
    if (length == 0)
        return;

    // Rebuilt at every block start so the running sum's rounding never accumulates.
    double sum = 0.0;

    for (const float m : minima)
        sum += m;

    const bool stereo = right != nullptr;
    float* const dl = delayL.data();
    float* const dr = delayR.data();
    float* const gs = gains.data();
    float* const mins = minima.data();
    const float ceil = ceiling;
    const float rel = release;
    const int len = length;
    int w = writePos;
    int below = belowCount;
    float g = gain;

    for (int i = 0; i < n; ++i)
    {
        // A sample that is not a finite number would make the gain, and so the output, NaN;
        // it passes as silence.
        const float x = std::isfinite (left[i]) ? left[i] : 0.0f;
        const float y = stereo ? (std::isfinite (right[i]) ? right[i] : 0.0f) : x;
        const float p = std::max (std::abs (x), std::abs (y));
        const float need = p > ceil ? ceil / p : 1.0f;

        below += (need < 1.0f ? 1 : 0) - (gs[w] < 1.0f ? 1 : 0);
        gs[w] = need;
        dl[w] = x;
        dr[w] = y;

        // The full scan runs only while some gain in the window is below 1.
        float m = 1.0f;

        if (below > 0)
            for (int j = 0; j < len; ++j)
                m = std::min (m, gs[j]);

        sum += (double) (m - mins[w]); // the difference in single precision, the sum in double
        mins[w] = m;

        const auto a = (float) std::min (1.0, sum / len);

        if (g > a)
            g = a; // instant attack
        else
            g += (a - g) * rel;

        if (++w == len)
            w = 0;

        // The entry at w was written length - 1 samples ago: the output lags by lookahead.
        left[i] = std::clamp (g * dl[w], -ceil, ceil);

        if (stereo)
            right[i] = std::clamp (g * dr[w], -ceil, ceil);
    }

    writePos = w;
    belowCount = below;
    gain = g;
}

} // namespace vc
