// The mechanics at about 6 kHz, second half: every disc moves under gravity and the frame's
// acceleration in its pin hole (four discs a lane, the strikes then made in disc order) and
// along its pin, and collides with the pin, the slot ends and its neighbours. A template over
// the lane type, compiled into each of the engine's render paths.
#pragma once

#include "BrindolinEngine.h"
#include "BuildValues.h"
#include "EngineMath.h"
#include "RenderKernels.h"

#include <algorithm>
#include <cmath>

template <typename L>
BRINDOLIN_ALWAYS_INLINE void BrindolinEngine::stepWith()
{
    using namespace engine_math;
    using render_kernels::loadDiscs;
    using render_kernels::storeDiscs;
    constexpr int W = lanes::WIDTH;

    // The frame moves first; A and W are its accelerations, springs included.
    const FrameAccel f = moveFrame();
    const double Ax = f.Ax, Ay = f.Ay, Az = f.Az, Wx = f.Wx, Wy = f.Wy, Wz = f.Wz;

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

    // 8. Each disc in its pin hole, four discs a lane.
    const auto vAx = L::splat (Ax), vAy = L::splat (Ay), vAz = L::splat (Az);
    const auto vWx = L::splat (Wx), vWy = L::splat (Wy), vWz = L::splat (Wz);
    const auto vGy = L::splat (gy), vGz = L::splat (gz), vCouple = L::splat (couple), vDt = L::splat (dt);
    const auto vDamp = L::splat (cdamp), vClear = L::splat (clearance), vClear2 = L::splat (clearance * clearance);
    const auto zero = L::splat (0), outward = L::splat (0.015);
    for (int first = 0; first < discs; first += W)
    {
        const int count = discs - first < W ? discs - first : W;
        const auto sx = loadDiscs<L> (drxP + first, count);
        const auto sy = loadDiscs<L> (dryP + first, count);

        const auto apx = L::sub (vAx, L::mul (vWz, sy));
        const auto apy = L::add (vAy, L::mul (vWz, sx));
        const auto apz = L::sub (L::add (vAz, L::mul (vWx, sy)), L::mul (vWy, sx));
        const auto gx = L::neg (apx);
        const auto gyy = L::sub (vGy, apy);
        // Side-to-side motion tips the disc into its neighbours.
        const auto tip = L::add (L::mul (gx, loadDiscs<L> (duxP + first, count)), L::mul (gyy, loadDiscs<L> (duyP + first, count)));
        const auto gzz = L::add (L::sub (vGz, apz), L::mul (L::mul (vCouple, loadDiscs<L> (dcP + first, count)), tip));

        auto vxs = L::mul (L::add (loadDiscs<L> (dvxP + first, count), L::mul (gx, vDt)), vDamp);
        auto vys = L::mul (L::add (loadDiscs<L> (dvyP + first, count), L::mul (gyy, vDt)), vDamp);
        const auto vzs = L::mul (L::add (loadDiscs<L> (dvzP + first, count), L::mul (gzz, vDt)), vDamp);
        auto ox = L::add (loadDiscs<L> (doxP + first, count), L::mul (vxs, vDt));
        auto oy = L::add (loadDiscs<L> (doyP + first, count), L::mul (vys, vDt));
        storeDiscs<L> (dzP + first, L::add (loadDiscs<L> (dzP + first, count), L::mul (vzs, vDt)), count);
        storeDiscs<L> (dvzP + first, vzs, count);

        // Out of its hole: back onto the circle, the outward part of its speed reversed at 0.2
        // and the part along the circle kept at 0.9.
        const auto r2 = L::add (L::mul (ox, ox), L::mul (oy, oy));
        const auto outside = L::greater (r2, vClear2);
        typename L::V vn = zero;
        typename L::Mask struck = L::greater (zero, zero);
        if (L::any (outside))
        {
            const auto o = L::sqrt (r2);
            const auto nx = L::div (ox, o);
            const auto ny = L::div (oy, o);
            ox = L::select (outside, L::mul (vClear, nx), ox);
            oy = L::select (outside, L::mul (vClear, ny), oy);
            vn = L::add (L::mul (vxs, nx), L::mul (vys, ny));
            struck = L::both (outside, L::greater (vn, zero));
            const auto c9 = L::splat (0.9), c2 = L::splat (0.2);
            const auto bx = L::sub (L::mul (c9, L::sub (vxs, L::mul (vn, nx))), L::mul (L::mul (c2, vn), nx));
            const auto by = L::sub (L::mul (c9, L::sub (vys, L::mul (vn, ny))), L::mul (L::mul (c2, vn), ny));
            vxs = L::select (struck, bx, vxs);
            vys = L::select (struck, by, vys);
            struck = L::both (struck, L::greater (vn, outward));
        }
        storeDiscs<L> (dvxP + first, vxs, count);
        storeDiscs<L> (dvyP + first, vys, count);
        storeDiscs<L> (doxP + first, ox, count);
        storeDiscs<L> (doyP + first, oy, count);

        // The strikes, in disc order: they write only the rings, the clicks and the counters.
        if (! silent && L::any (struck))
        {
            for (int j = 0; j < count; ++j)
            {
                if (! L::on (struck, j))
                    continue;
                const double a = strength (L::lane (vn, j));
                exciteDisc (first + j, 0.5 * a);
                chick (first + j, 0.2 * a * chickAmt);
            }
        }
    }

    // 9. Along the pins, slot by slot; the second pass settles what the first left. Each place
    // q of a slot has its range: room for the discs beneath and above it.
    double loOf[4], hiOf[4];
    for (int q = 0; q < perSlot; ++q)
    {
        loOf[q] = -half + q * thickness;
        hiOf[q] = half - (perSlot - 1 - q) * thickness;
    }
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
                const double lo = loOf[q];
                const double hi = hiOf[q];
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
    }

    // Contact for the sizzle and contact damping, four discs a lane. A disc reads only its own
    // slot's discs and no strike reads what these write, so they follow all slots' passes.
    // A group of lanes starts a slot (per is 2 or 4), so lane j is place j mod per.
    double loTouch[W], hiTouch[W], hasBelowOf[W], hasAboveOf[W];
    for (int j = 0; j < W; ++j)
    {
        const int q = j % perSlot;
        loTouch[j] = -half + q * thickness + 1e-5;
        hiTouch[j] = half - (perSlot - 1 - q) * thickness - 1e-5;
        hasBelowOf[j] = q > 0 ? 1 : 0;
        hasAboveOf[j] = q < perSlot - 1 ? 1 : 0;
    }
    const auto vLoTouch = L::load (loTouch), vHiTouch = L::load (hiTouch);
    const auto hasBelow = L::nonZero (L::load (hasBelowOf)), hasAbove = L::nonZero (L::load (hasAboveOf));
    const auto vThick = L::splat (thickness), tiny = L::splat (1e-5), near = L::splat (2e-5);
    const auto one = L::splat (1), endShare = L::splat (0.5), neighbourShare = L::splat (0.6);
    const auto vChoke = L::splat (choke * 0.003);
    for (int first = 0; first < discs; first += W)
    {
        const int count = discs - first < W ? discs - first : W;
        const auto z = loadDiscs<L> (dzP + first, count);
        const auto gapAbove = L::sub (L::sub (L::next (z), z), vThick);
        const auto gapBelow = L::sub (L::sub (z, L::prev (z)), vThick);

        // Contact with the disc above, smoothed.
        const auto pt = loadDiscs<L> (ptouchP + first, count);
        const auto lying = L::select (L::greater (near, gapAbove), one, zero);
        storeDiscs<L> (ptouchP + first, L::select (hasAbove, L::add (pt, L::mul (L::sub (lying, pt), L::splat (0.3))), pt), count);

        // A disc resting on an end or a neighbour rings less and comes to rest.
        auto touching = L::select (L::either (L::notLess (vLoTouch, z), L::notLess (z, vHiTouch)), endShare, zero);
        touching = L::select (L::both (hasBelow, L::greater (tiny, gapBelow)), L::add (touching, neighbourShare), touching);
        touching = L::select (L::both (hasAbove, L::greater (tiny, gapAbove)), L::add (touching, neighbourShare), touching);
        const auto share = L::select (L::greater (one, touching), touching, one);
        const auto target = L::sub (L::sub (one, L::mul (share, L::splat (0.00022))), vChoke);
        const auto dm = loadDiscs<L> (ddmP + first, count);
        storeDiscs<L> (ddmP + first, L::add (dm, L::mul (L::sub (target, dm), L::splat (0.2))), count);
        const auto along = loadDiscs<L> (dvzP + first, count);
        const auto resting = L::both (L::greater (touching, zero), L::greater (L::splat (0.01), L::abs (along)));
        storeDiscs<L> (dvzP + first, L::select (resting, L::mul (along, L::splat (0.9)), along), count);
    }

    // 10.
    if (warm > 0)
        warm -= sps;
    time += dt;
}
