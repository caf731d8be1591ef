// The mechanics at about 6 kHz: gesture pulses, shake, roll and the hand move and tilt
// the frame; every disc moves under gravity and the frame's acceleration in its pin
// hole and along its pin, and collides with the pin, the slot ends and its neighbours.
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

void BrindolinEngine::step()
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

    // 7. Per-step values
    const double h = params[P_HOLD] * PI / 180;
    const double gy = -9.81 * std::cos (h);
    const double gz = -9.81 * std::sin (h);
    const double choke = params[P_CHOKE];
    const double cdamp = 1 - 0.25 * choke;
    const double couple = params[P_COUPLE];
    const bool silent = warm > 0;
    const double half = play / 2;
    const double chickAmt = jm->chick * (1 + 1.5 * usableConcave (cfg));
    const double strengthK = 1 / (0.12 - 0.015);
    const double massK = dmass;
    auto strength = [massK, strengthK] (double c) {
        return std::pow (massK * c * 250, 0.8) * std::min (1.0, (c - 0.015) * strengthK);
    };

    // Unaliased views of the disc arrays: the strikes below write only rings and counters.
    double* const __restrict dzP = dz.data();
    double* const __restrict dvzP = dvz.data();
    double* const __restrict doxP = dox.data();
    double* const __restrict doyP = doy.data();
    double* const __restrict dvxP = dvx.data();
    double* const __restrict dvyP = dvy.data();
    double* const __restrict ptouchP = ptouch.data();
    double* const __restrict ddmP = ddm.data();
    const double* const __restrict dcP = dc.data();
    const double* const __restrict duxP = dux.data();
    const double* const __restrict duyP = duy.data();
    const double* const __restrict drxP = drx.data();
    const double* const __restrict dryP = dry.data();
    const int discs = N;
    const int perSlot = per;
    const int slots = nSlots;
    const double clearance = clear;
    const double thickness = thick;

    // 8. Each disc in its pin hole.
    for (int i = 0; i < discs; ++i)
    {
        const size_t d = (size_t) i;
        const double sx = drxP[d];
        const double sy = dryP[d];

        const double apx = Ax - Wz * sy;
        const double apy = Ay + Wz * sx;
        const double apz = Az + Wx * sy - Wy * sx;
        const double gx = -apx;
        const double gyy = gy - apy;
        // Side-to-side motion tips the disc into its neighbours.
        const double gzz = gz - apz + couple * dcP[d] * (gx * duxP[d] + gyy * duyP[d]);

        dvxP[d] = (dvxP[d] + gx * dt) * cdamp;
        dvyP[d] = (dvyP[d] + gyy * dt) * cdamp;
        dvzP[d] = (dvzP[d] + gzz * dt) * cdamp;
        doxP[d] += dvxP[d] * dt;
        doyP[d] += dvyP[d] * dt;
        dzP[d] += dvzP[d] * dt;

        if (doxP[d] * doxP[d] + doyP[d] * doyP[d] > clearance * clearance)
        {
            const double o = std::sqrt (doxP[d] * doxP[d] + doyP[d] * doyP[d]);
            const double nx = doxP[d] / o;
            const double ny = doyP[d] / o;
            doxP[d] = clearance * nx;
            doyP[d] = clearance * ny;
            const double vn = dvxP[d] * nx + dvyP[d] * ny;
            if (vn > 0)
            {
                // Outward part reversed at 0.2, the part along the circle kept at 0.9.
                dvxP[d] = 0.9 * (dvxP[d] - vn * nx) - 0.2 * vn * nx;
                dvyP[d] = 0.9 * (dvyP[d] - vn * ny) - 0.2 * vn * ny;
                if (! silent && vn > 0.015)
                {
                    const double a = strength (vn);
                    exciteDisc (i, 0.5 * a);
                    chick (i, 0.2 * a * chickAmt);
                }
            }
        }
    }

    // 9. Along the pins, slot by slot; the second pass settles what the first left.
    for (int s = 0; s < slots; ++s)
    {
        const int b = s * perSlot;
        for (int pass = 0; pass < 2; ++pass)
        {
            const bool sound = pass == 0 && ! silent;

            for (int q = 0; q < perSlot; ++q)
            {
                const int di = b + q;
                const size_t d = (size_t) di;
                const double lo = -half + q * thickness;
                const double hi = half - (perSlot - 1 - q) * thickness;
                double c = 0;
                bool hit = false;
                if (dzP[d] < lo)
                {
                    dzP[d] = lo;
                    if (dvzP[d] < 0)
                    {
                        c = -dvzP[d];
                        dvzP[d] = c * (c > 0.1 ? 0.3 : 0);
                        hit = true;
                    }
                }
                else if (dzP[d] > hi)
                {
                    dzP[d] = hi;
                    if (dvzP[d] > 0)
                    {
                        c = dvzP[d];
                        dvzP[d] = -c * (c > 0.1 ? 0.3 : 0);
                        hit = true;
                    }
                }
                if (hit && sound && c > 0.015)
                {
                    const double a = strength (c);
                    exciteDisc (di, 0.55 * a);
                    knockFrame (0.25 * a);
                    chick (di, 0.2 * a * chickAmt);
                }
            }

            for (int q = 0; q < perSlot - 1; ++q)
            {
                const int li = b + q;
                const size_t l = (size_t) li;
                const size_t u = l + 1;
                const double gap = dzP[u] - dzP[l] - thickness;
                if (gap < 0)
                {
                    dzP[l] += gap / 2;
                    dzP[u] -= gap / 2;
                    const double vr = dvzP[u] - dvzP[l];
                    if (vr < 0)
                    {
                        const double e = -vr > 0.1 ? 0.35 : 0;
                        const double J = -(1 + e) * vr / 2;
                        dvzP[l] -= J;
                        dvzP[u] += J;
                        // The faces slide on each other.
                        const double mx = (dvxP[l] + dvxP[u]) / 2;
                        dvxP[l] = mx + 0.7 * (dvxP[l] - mx);
                        dvxP[u] = mx + 0.7 * (dvxP[u] - mx);
                        const double my = (dvyP[l] + dvyP[u]) / 2;
                        dvyP[l] = my + 0.7 * (dvyP[l] - my);
                        dvyP[u] = my + 0.7 * (dvyP[u] - my);
                        if (sound && -vr > 0.015)
                        {
                            const double a = strength (-vr);
                            exciteDisc (li, a);
                            exciteDisc (li + 1, a);
                            chick (li, 0.6 * a * chickAmt);
                        }
                    }
                }
            }
        }

        // Contact with the disc above, for the sizzle.
        for (int q = 0; q < perSlot - 1; ++q)
        {
            const size_t p = (size_t) (b + q);
            const double target = dzP[p + 1] - dzP[p] - thickness < 2e-5 ? 1 : 0;
            ptouchP[p] += (target - ptouchP[p]) * 0.3;
        }

        // Contact damping: a disc resting on an end or a neighbour rings less.
        for (int q = 0; q < perSlot; ++q)
        {
            const size_t d = (size_t) (b + q);
            double touching = dzP[d] <= -half + q * thickness + 1e-5 || dzP[d] >= half - (perSlot - 1 - q) * thickness - 1e-5 ? 0.5 : 0;
            if (q > 0 && dzP[d] - dzP[d - 1] - thickness < 1e-5)
                touching += 0.6;
            if (q < perSlot - 1 && dzP[d + 1] - dzP[d] - thickness < 1e-5)
                touching += 0.6;
            const double target = 1 - std::min (1.0, touching) * 0.00022 - choke * 0.003;
            ddmP[d] += (target - ddmP[d]) * 0.2;
            if (touching > 0 && std::fabs (dvzP[d]) < 0.01)
                dvzP[d] *= 0.9; // comes to rest
        }
    }

    // 10.
    if (warm > 0)
        warm -= sps;
    time += dt;
}
