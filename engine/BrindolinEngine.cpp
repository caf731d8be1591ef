// Construction, the random sequence and the parameters of the drum engine.
#include "BrindolinEngine.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

using namespace engine_math;

BrindolinEngine::BrindolinEngine (double sampleRate)
    : sr (sampleRate),
      cfg(),
      sps (1), dt (0), stepCount (0), clock (0), time (0), seed (0x2545f491u),
      px (0), py (0), pz (0), vx (0), vy (0), vz (0),
      ax (0), ay (0), az (0), awx (0), awy (0), awz (0),
      altDir (1), shakePhase (0), roll (0), rollVel (0), rollNext (0), rollDir (1),
      dragActive (false), dragX (0), dragY (0), dragSX (0), dragSY (0),
      hits (0), limEnv (0), slapOn (false), slapDelay (0),
      R (0), depth (0), headed (true), N (0), per (2), nSlots (0),
      jm (&JINGLES[0]), play (0), clear (0), thick (0.0006), dmass (0), dLife (0),
      cRL {}, cRR {}, fRing {}, cHp (0), cLp (0), cs {}, fa1 {}, fa2 {}, fb {}, fy1 {}, fy2 {}, fAct (0),
      hd (&HEADS[0]), ha1 {}, ha2 {}, hb {}, hy1 {}, hy2 {}, hin {}, hA {}, hAct (0), hLife (0),
      nbC {}, nbG {}, nbS {}, nbT {}, nbPk {}, nbPt {}, nbRise {}, nbD {}, nbTail {}, nbOn (0),
      prevL (0), prevR (0), dcL (0), dcR (0), dcxL (0), dcxR (0), clL (0), clR (0),
      warm (0), version (0), renderPath (fastestRenderPath())
{
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = PARAM_DEFAULTS[i].value;

    // The physics runs near 6 kHz: a whole number of samples per step.
    sps = std::max (1, roundHalfUp (sr / 6000.0));
    dt = sps / sr;

    gestures.reserve (GESTURE_RESERVE);
    configure (EngineConfig {});
}

void BrindolinEngine::setParam (std::string_view name, double value)
{
    const int index = PARAM_FIELDS (name);
    if (index < 0)
        return;

    // A value that is no finite number is refused: it would reach the coefficients and
    // the motion, and from there every later sample.
    if (! std::isfinite (value))
        return;

    params[(size_t) index] = value;

    if (index == P_TENSION || index == P_HEAD_DAMP || index == P_BEND)
        updateHead();
}

void BrindolinEngine::release (std::string_view kind)
{
    if (kind == "roll")
        roll = 0;
    else if (kind == "choke")
        params[P_CHOKE] = 0;
}
