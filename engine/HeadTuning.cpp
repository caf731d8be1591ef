// The head: the recorded 16-inch drum's 64 modes moved to this build's size, skin,
// tension, damping and pitch bend.
#include "BrindolinEngine.h"

#include "BuildValues.h"
#include "EngineMath.h"

#include <algorithm>
#include <cmath>

using namespace engine_math;

void BrindolinEngine::updateHead()
{
    const double d = usableDiameter (cfg);
    const double tension = params[P_TENSION];
    const double bend = params[P_BEND];
    const double headDamp = params[P_HEAD_DAMP];

    // A smaller drum is tuned up by 0.9 times the semitones of its size ratio.
    const double st = 12 * std::log2 (DRUM_INCHES / d) * 0.9 + hd->st + tension + bend;
    const double fs = std::pow (2.0, st / 12);
    const double k = std::min (headDamp, 1.0);
    const double Ts = std::pow (d / DRUM_INCHES, 0.7) * hd->Tmul * (1 - 0.8 * k);

    const HeadModeSet* sets[2] = { &FRAME_DRUM.centre, &FRAME_DRUM.edge };
    for (int s = 0; s < 2; ++s)
    {
        for (int m = 0; m < 32; ++m)
        {
            const size_t q = (size_t) (32 * s + m);
            const HeadMode& mode = sets[s]->modes[(size_t) m];
            const double f = mode.f * fs;

            if (f > 0.45 * sr)
            {
                hb[q] = 0;
                ha1[q] = 0;
                ha2[q] = 0;
                hA[q] = 0;
                continue;
            }

            double T = mode.T * Ts;
            if (f > 600)
                T = T * std::pow (600 / f, hd->hi);
            T = std::max (T, 0.02);

            const double w = 2 * PI * f / sr;
            const double r = std::exp (-6.91 / (T * sr));
            ha1[q] = 2 * r * std::cos (w);
            ha2[q] = r * r;
            hb[q] = std::sin (w);
            // Back from 50 ms after the strike to the strike, with the table's own ring time.
            hA[q] = mode.a * std::min (3.0, std::exp (6.91 * 0.05 / std::max (0.05, mode.T)));
        }
    }

    hLife = roundHalfUp (std::min (4.0, FRAME_DRUM_LONGEST_T * Ts) * sr);
}
