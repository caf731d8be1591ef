// Gestures of the player's hand: swings and jolts of the frame, strikes on the head and
// the frame, the held roll and choke. A gesture only queues work for the physics step
// and the renderer.
#include "BrindolinEngine.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

using namespace engine_math;

void BrindolinEngine::addGesture (const Gesture& g)
{
    // The oldest gives way; erasing shifts the rest down in place within the reserve.
    if (gestures.size() > (size_t) (MAX_GESTURES - 1))
        gestures.erase (gestures.begin());
    gestures.push_back (g);
}

void BrindolinEngine::trigger (std::string_view kind, double vel, double sharp)
{
    // fmin/fmax pass over a NaN: a NaN velocity plays as 1.
    vel = std::fmax (std::fmin (vel, 1.0), 0.0);
    // A sharpness of 0 or one that is no finite number plays as 1: an infinite one would
    // make an infinitely long swing, whose stop takes an infinite speed (and then NaN)
    // into the frame's motion, which every later build keeps.
    if (sharp == 0 || ! std::isfinite (sharp))
        sharp = 1;

    const double A2 = params[P_STROKE_FORCE] * (0.12 + 0.88 * std::pow (vel, 1.3));
    const double pulse = params[P_STROKE_MS] * 0.001 * sharp;
    const double T2 = pulse > 0.003 ? pulse : 0.003; // also for a NaN product

    if (kind == "alt")
    {
        altDir = -altDir;
        stroke (0, 0, altDir, A2, T2, 0.5, true);
    }
    else if (kind == "push")
    {
        altDir = 1;
        stroke (0, 0, 1, A2, T2, 0.5, true);
    }
    else if (kind == "pull")
    {
        altDir = -1;
        stroke (0, 0, -1, A2, T2, 0.5, true);
    }
    else if (kind == "flick")
    {
        const double x = rand() < 0.5 ? 1 : -1;
        stroke (x, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
    }
    else if (kind == "flickL")
    {
        stroke (-1, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
    }
    else if (kind == "flickR")
    {
        stroke (1, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
    }
    else if (kind == "palm" || kind == "slap")
    {
        const bool h = headHit ("centre", vel);
        knockFrame (vel * (h ? 0.15 : 0.9));
        stroke (0, 0, -1, 260 * (0.15 + 0.85 * vel), 0.004, 0.25, false);
        slapOn = kind == "slap"; // a slap leaves the hand on the head
        slapDelay = roundHalfUp (0.03 * sr);
    }
    else if (kind == "edge")
    {
        const bool h = headHit ("edge", vel);
        knockFrame (vel * (h ? 0.3 : 0.7));
        stroke (0.3, 0, -1, 200 * (0.15 + 0.85 * vel), 0.004, 0.5, false);
    }
    else if (kind == "knock")
    {
        knockFrame (vel);
        stroke (1, 0, 0.25, 220 * (0.15 + 0.85 * vel), 0.003, 0.6, false);
    }
    else if (kind == "roll")
    {
        roll = 1;
        rollVel = vel;
        rollNext = time; // the first reversal comes at the next step
    }
    else if (kind == "choke")
    {
        params[P_CHOKE] = 1;
    }
}

void BrindolinEngine::stroke (double dirX, double dirY, double dirZ, double A2, double T2, double twistAmount, bool swing)
{
    const double jit = (rand() - 0.5) * 0.35;
    const double tx = (rand() - 0.5) * twistAmount;
    const double ty = (rand() - 0.5) * twistAmount;
    const double tz = (rand() - 0.5) * twistAmount;

    Gesture g;
    g.t0 = time;
    g.T1 = swing ? 0 : 7 * T2;
    g.T2 = T2;
    // A jolt's catch has the stroke's area with the opposite sign: the frame keeps its speed.
    g.A1 = swing ? 0 : A2 * T2 / g.T1;
    g.A2 = A2;
    // The jittered direction is not normalised.
    g.dx = dirX + jit * dirZ;
    g.dy = dirY - 0.5 * jit * dirZ;
    g.dz = dirZ + jit * dirX;
    g.rx = tx * A2 / R;
    g.ry = ty * A2 / R;
    g.rz = tz * A2 / R;
    addGesture (g);

    if (swing)
    {
        // The frame already moves with the speed that the stop pulse takes away.
        const double dv = 2 * A2 * T2 / PI;
        const double dw = 2 * T2 / PI;
        vx += dv * g.dx;
        vy += dv * g.dy;
        vz += dv * g.dz;
        awx += dw * g.rx;
        awy += dw * g.ry;
        awz += dw * g.rz;
    }
}

void BrindolinEngine::twist (double dir, double A, double T, double wob)
{
    Gesture g;
    g.t0 = time;
    g.T1 = 0;
    g.T2 = T;
    g.A1 = 0;
    g.A2 = A;
    g.dx = 0;
    g.dy = 0;
    g.dz = 0;
    g.rx = wob * A / R;
    g.ry = dir * A / R;
    g.rz = 0;
    addGesture (g);

    const double dw = 2 * T / PI;
    awx += dw * g.rx;
    awy += dw * g.ry;
}

void BrindolinEngine::knockFrame (double amp)
{
    fRing[(size_t) ((clock + 1) & CM)] += amp; // sounds from the next sample
    fAct = roundHalfUp (0.6 * sr);
}

bool BrindolinEngine::headHit (std::string_view which, double vel)
{
    if (! headed)
        return false;

    const bool edge = which == "edge";
    const size_t struck = edge ? 32 : 0;
    const size_t other = edge ? 0 : 32;
    const HeadModeSet& set = edge ? FRAME_DRUM.edge : FRAME_DRUM.centre;

    const double v = vel * (0.85 + 0.3 * rand());
    for (size_t m = 0; m < 32; ++m)
    {
        hin[struck + m] += hA[struck + m] * v * (0.8 + 0.4 * rand());
        hin[other + m] += hA[other + m] * v * 0.15; // a real hit is never purely one
    }
    hAct = hLife;

    for (size_t b = 0; b < 6; ++b)
    {
        const NoiseEnvelope& nb = set.nb[b];
        const double pk = std::pow (10.0, nb.peakDb / 20) * v * hd->noise;
        // Restart only a band whose new peak is louder than what is left of the old one.
        if (pk > nbPk[b] * std::exp (-nbT[b] / std::max (0.001, nbD[b])))
        {
            nbPk[b] = pk;
            nbPt[b] = nb.peakTime;
            nbRise[b] = std::max (0.0002, nb.rise);
            nbD[b] = nb.decay;
            nbTail[b] = std::pow (10.0, nb.tailDb / 20);
            nbT[b] = 0;
        }
    }
    nbOn = roundHalfUp (0.25 * sr);
    return true;
}
