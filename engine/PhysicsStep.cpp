// The mechanics at about 6 kHz, first half: gesture pulses, shake, roll and the hand move and
// tilt the frame; the hand's drag, and the strikes and clicks that the discs' collisions make.
#include "BrindolinEngine.h"

#include "BuildValues.h"
#include "EngineMath.h"

#include <algorithm>
#include <cmath>

using namespace engine_math;

void BrindolinEngine::setDrag (bool active, double x, double y)
{
    if (active && ! dragActive)
    {
        dragSX = px;
        dragSY = py;
    }
    dragActive = active;
    // A target that is no finite number would carry into the frame's motion: the last one stays.
    if (std::isfinite (x) && std::isfinite (y))
    {
        dragX = x;
        dragY = y;
    }
}

void BrindolinEngine::exciteDisc (int i, double amp)
{
    // Lands 1 to sps samples ahead, spread over the next step's span.
    const int off = 1 + truncToInt (rand() * sps);
    dring[ringIndex (i, (int) ((clock + off) & JM))] += amp * (0.8 + 0.4 * rand());
    dact[(size_t) i] = dLife;
    hits = (int32_t) ((uint32_t) hits + 1u);
}

void BrindolinEngine::chick (int i, double amp)
{
    const size_t idx = (size_t) ((clock + 1 + truncToInt (rand() * sps)) & CM);
    cRL[idx] += amp * dgL[(size_t) i];
    cRR[idx] += amp * dgR[(size_t) i];
}

BrindolinEngine::FrameAccel BrindolinEngine::moveFrame()
{
    const double t = time;
    double Ax = 0, Ay = 0, Az = 0;
    double Wx = 0, Wy = 0, Wz = 0;

    // 1. Gesture pulses, newest first; finished ones leave the list.
    for (size_t idx = gestures.size(); idx-- > 0;)
    {
        const Gesture& g = gestures[idx];
        const double tau = t - g.t0;
        double u;
        if (tau < g.T2)
            u = -g.A2 * std::sin (PI * tau / g.T2);
        else if (tau < g.T2 + g.T1)
            u = g.A1 * std::sin (PI * (tau - g.T2) / g.T1);
        else
        {
            gestures.erase (gestures.begin() + (std::ptrdiff_t) idx);
            continue;
        }
        Ax += u * g.dx;
        Ay += u * g.dy;
        Az += u * g.dz;
        // A pulse of zero force turns nothing (and u / A2 would have no value).
        const double turn = g.A2 != 0 ? u / g.A2 : 0.0;
        Wx += turn * g.rx;
        Wy += turn * g.ry;
        Wz += turn * g.rz;
    }

    // 2. Continuous shake
    const double shakeAmt = params[P_SHAKE_AMT];
    if (shakeAmt > 0)
    {
        shakePhase += 2 * PI * params[P_SHAKE_RATE] * dt;
        if (shakePhase > 6.283185307)
            shakePhase -= 6.283185307;
        const double s = std::sin (shakePhase);
        const double w = (s < 0 ? -1.0 : 1.0) * std::pow (std::fabs (s), 1 / (1 + 3 * params[P_SNAP]));
        const double sa = shakeAmt * w;
        const double axial = params[P_SHAKE_AXIAL];
        Az += sa * axial;
        Ax += sa * (1 - axial);
        Wz += 0.3 * sa * std::sin (0.5 * shakePhase + 1) / R; // a little wrist roll
    }

    // 3. Roll reversal: the wrist turns the frame about the handle and stops it sharply.
    if (roll != 0 && t >= rollNext)
    {
        rollDir = -rollDir;
        const double amplitude = 160 * (0.25 + 0.75 * rollVel) * (0.8 + 0.4 * rand());
        const double wob = (rand() - 0.5) * 0.5;
        twist (rollDir, amplitude, 0.006, wob);
        // A rate of 0 puts the next reversal infinitely far away: the roll stops reversing.
        rollNext = t + (1 / params[P_ROLL_RATE]) * (0.85 + 0.3 * rand());
    }

    // 4. The hand's spring, towards home or the smoothed drag point.
    double targetX = 0, targetY = 0;
    double omega = 2 * PI * 1.2;
    if (dragActive)
    {
        const double k = 1 - std::exp (-dt * 2 * PI * 25);
        dragSX += (dragX - dragSX) * k;
        dragSY += (dragY - dragSY) * k;
        targetX = dragSX;
        targetY = dragSY;
        omega = 2 * PI * 9;
    }
    const double omegaZ = 2 * PI * 1.2;
    Ax += -omega * omega * (px - targetX) - 2 * omega * vx;
    Ay += -omega * omega * (py - targetY) - 2 * omega * vy;
    Az += -omegaZ * omegaZ * pz - 2 * omegaZ * vz;

    // 5. Frame motion
    vx += Ax * dt;
    vy += Ay * dt;
    vz += Az * dt;
    px += vx * dt;
    py += vy * dt;
    pz += vz * dt;

    // 6. Frame tilt
    const double omegaR = 2 * PI * 2;
    Wx += -omegaR * omegaR * ax - 2 * omegaR * awx;
    Wy += -omegaR * omegaR * ay - 2 * omegaR * awy;
    Wz += -omegaR * omegaR * az - 2 * omegaR * awz;
    awx += Wx * dt;
    awy += Wy * dt;
    awz += Wz * dt;
    ax += awx * dt;
    ay += awy * dt;
    az += awz * dt;

    return { Ax, Ay, Az, Wx, Wy, Wz };
}
