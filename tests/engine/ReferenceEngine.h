// The engine's physics step and per-sample rendering written out again, plainly and in the
// documented order, to run in lockstep with the engine. It takes its starting state from an
// engine and, after every call made on the engine (a gesture, a parameter, a drag), takes
// over what that call set; from there it steps, collides, draws and renders on its own.
#pragma once

#include "PlayingFixtures.h"

#include <array>
#include <string>
#include <vector>

namespace enginetest
{
// Keeps a full copy of the engine's state in three groups: the rate and build constants are copied
// once, the fields calls may set are refreshed by takeCall, and the rest are evolved only by step
// and sample, so that sameMotion can hold them against the engine's.
struct ReferenceEngine
{
    // Constants of the rate and the build.
    double sr, dt, R, play, clear, thick, dmass, chickAmt, cHp, cLp;
    // per is the number of discs stacked in one slot, and N counts all discs. The slot loops in
    // step take discs b = s * per up to b + per - 1.
    int32_t sps, N, per, nSlots, dLife;
    // Per-disc arrays. Mode coefficients and mode states hold six entries per disc at 6 * i + m.
    // dring holds a 128-sample ring per disc at i * 128 + slot. Both come through the fixtures'
    // disc-order helpers.
    std::vector<double> drx, dry, dc, dux, duy, dgL, dgR, ma1, ma2, mb;
    std::array<double, 4> fa1, fa2, fb;
    // There are 64 head resonators. headHit strikes entries 0 to 31 for the centre and 32 to 63
    // for the edge.
    std::array<double, 64> ha1, ha2, hb;
    // nbC holds five filter coefficients per band, at 5 * b, for six noise bands with gains in
    // nbG.
    std::array<double, 30> nbC;
    std::array<double, 6> nbG;
    bool headed;
    double noise;
    std::array<double, 64> hA;
    int32_t hLife;
    double altDir;

    // What the calls set.
    std::array<double, NUM_PARAMS> params;
    // Queued force pulses. addGesture keeps at most 41, and step removes each one once its lobes
    // have run.
    std::vector<Gesture> gestures;
    int32_t roll;
    double rollVel, rollNext, rollDir;
    bool dragActive;
    double dragX, dragY, dragSX, dragSY;
    bool slapOn;
    int32_t slapDelay, hAct, nbOn, fAct;
    std::array<double, 64> hin;
    std::array<double, 6> nbT, nbPk, nbPt, nbRise, nbD, nbTail;
    std::array<double, 256> fRing;
    // Seeded with 0 here, and takeCall then replaces the state with the engine's seed, so the
    // model's draws continue the engine's stream.
    Xorshift rng { 0 };

    // What only the step and the rendering change.
    int32_t stepCount, warm, hits;
    // clock counts samples. Its value modulo 128 indexes the disc rings, and modulo 256 indexes
    // the click and frame rings.
    int64_t clock;
    double time;
    double px, py, pz, vx, vy, vz, ax, ay, az, awx, awy, awz, shakePhase;
    std::vector<double> dz, dvz, dox, doy, dvx, dvy, ddm, ptouch, penv, den, dsv, dring, my1, my2;
    std::vector<int32_t> dact;
    // 256-slot delay rings for the click noise from collisions and sizzle, one for each side.
    std::array<double, 256> cRL, cRR;
    std::array<double, 4> cs, fy1, fy2;
    double clL, clR;
    std::array<double, 64> hy1, hy2;
    std::array<double, 24> nbS;
    double prevL, prevR, dcL, dcR, dcxL, dcxR, limEnv;

    // chickAmt scales the disc's chick by the build's concavity. For example, concave 0.5 gives a
    // factor of 1 + 0.75 = 1.75, and concave 1 gives 2.5.
    explicit ReferenceEngine (const BrindolinEngine& e)
        : sr (e.sr), dt (e.dt), R (e.R), play (e.play), clear (e.clear), thick (e.thick), dmass (e.dmass),
          chickAmt (e.jm->chick * (1 + 1.5 * e.cfg.concave)), cHp (e.cHp), cLp (e.cLp), sps (e.sps), N (e.N),
          per (e.per), nSlots (e.nSlots), dLife (e.dLife), drx (e.drx), dry (e.dry), dc (e.dc), dux (e.dux),
          duy (e.duy), dgL (e.dgL), dgR (e.dgR), ma1 (modesInDiscOrder (e, e.ma1)),
          ma2 (modesInDiscOrder (e, e.ma2)), mb (modesInDiscOrder (e, e.mb)), fa1 (e.fa1), fa2 (e.fa2),
          fb (e.fb), ha1 (e.ha1), ha2 (e.ha2), hb (e.hb), nbC (e.nbC), nbG (e.nbG), headed (e.headed),
          noise (e.hd->noise), hA (e.hA), hLife (e.hLife), altDir (e.altDir),
          stepCount (e.stepCount), warm (e.warm), hits (e.hits), clock (e.clock), time (e.time), px (e.px), py (e.py),
          pz (e.pz), vx (e.vx), vy (e.vy), vz (e.vz), ax (e.ax), ay (e.ay), az (e.az), awx (e.awx), awy (e.awy),
          awz (e.awz), shakePhase (e.shakePhase), dz (e.dz), dvz (e.dvz), dox (e.dox), doy (e.doy), dvx (e.dvx),
          dvy (e.dvy), ddm (e.ddm), ptouch (e.ptouch), penv (e.penv), den (e.den), dsv (e.dsv), dring (ringsInDiscOrder (e)),
          my1 (modesInDiscOrder (e, e.my1)), my2 (modesInDiscOrder (e, e.my2)), dact (e.dact), cRL (e.cRL), cRR (e.cRR), cs (e.cs), fy1 (e.fy1), fy2 (e.fy2),
          clL (e.clL), clR (e.clR), hy1 (e.hy1), hy2 (e.hy2), nbS (e.nbS), prevL (e.prevL), prevR (e.prevR),
          dcL (e.dcL), dcR (e.dcR), dcxL (e.dcxL), dcxR (e.dcxR), limEnv (e.limEnv)
    {
        // params, gestures, the generator and the other call-set fields have no initialiser above,
        // and takeCall fills them.
        takeCall (e);
    }

    // After a call on the engine: what a gesture, a release, setParam or setDrag may set.
    void takeCall (const BrindolinEngine& e)
    {
        // Positions, angles and disc motion are not taken again, so any drift there persists and
        // surfaces in sameMotion. Velocities and angular velocities are taken because a swing or a
        // roll adds to them directly.
        params = e.params;
        gestures = e.gestures;
        vx = e.vx, vy = e.vy, vz = e.vz, awx = e.awx, awy = e.awy, awz = e.awz;
        roll = e.roll, rollVel = e.rollVel, rollNext = e.rollNext, rollDir = e.rollDir;
        dragActive = e.dragActive, dragX = e.dragX, dragY = e.dragY, dragSX = e.dragSX, dragSY = e.dragSY;
        slapOn = e.slapOn, slapDelay = e.slapDelay, hAct = e.hAct, nbOn = e.nbOn, fAct = e.fAct;
        hin = e.hin;
        nbT = e.nbT, nbPk = e.nbPk, nbPt = e.nbPt, nbRise = e.nbRise, nbD = e.nbD, nbTail = e.nbTail;
        fRing = e.fRing;
        ha1 = e.ha1, ha2 = e.ha2, hb = e.hb, hA = e.hA, hLife = e.hLife; // setParam may retune the head
        altDir = e.altDir;
        // The model's random stream is resynchronised only here. Between calls, every draw in
        // trigger, step and sample must match the engine's one for one.
        rng.state = e.seed;
    }

    double param (ParamIndex p) const { return params[(size_t) p]; }

    // Past 40 queued pulses, the oldest is dropped first. With 41 queued, one is erased and one
    // added, so the queue stays at 41.
    void addGesture (const Gesture& g)
    {
        if (gestures.size() > 40)
            gestures.erase (gestures.begin());
        gestures.push_back (g);
    }

    // Takes two draws in order: the delay first, then the level. The impulse lands 1 to sps
    // samples ahead, within the next step interval. For example, with sps 4 and a draw of 0.6, off
    // is 1 + 2 = 3. The level is scaled by 0.8 to 1.2. The disc stays live for dLife samples.
    void exciteDisc (int i, double amp)
    {
        const int64_t off = 1 + (int64_t) std::trunc (rng.next() * sps);
        dring[(size_t) i * 128 + (size_t) ((clock + off) % 128)] += amp * (0.8 + 0.4 * rng.next());
        dact[(size_t) i] = dLife;
        ++hits;
    }

    // Takes one draw and places the click 1 to sps samples ahead in the 256-slot rings, weighted
    // by the disc's left and right gains.
    void chick (int i, double amp)
    {
        const size_t idx = (size_t) ((clock + 1 + (int64_t) std::trunc (rng.next() * sps)) % 256);
        cRL[idx] += amp * dgL[(size_t) i];
        cRR[idx] += amp * dgR[(size_t) i];
    }

    // The knock is heard on the next sample, because sample reads the slot at clock before
    // advancing clock.
    void knockFrame (double amp)
    {
        fRing[(size_t) ((clock + 1) % 256)] += amp;
        // Restarts rather than extends the frame's ringing, to 0.6 s in samples. At 48000 Hz this
        // is floor(28800.5) = 28800.
        fAct = (int32_t) std::floor (0.6 * sr + 0.5);
    }

    // The gestures, written out again: what each kind queues and the draws it takes.
    void trigger (const std::string& kind, double vel, double sharp)
    {
        if (! (vel <= 1)) // NaN as well
            vel = 1;
        // After the NaN check, velocity is clamped into the range from 0 to 1.
        if (vel < 0)
            vel = 0;
        // Only zero and NaN fall back to 1. Other sharpness values, including negative ones, pass
        // through.
        if (sharp == 0 || std::isnan (sharp))
            sharp = 1;
        // The force runs from 0.12 of strokeForce at velocity 0 to all of it at velocity 1. For
        // example, strokeForce 300 at velocity 1 gives 300.
        const double A2 = param (P_STROKE_FORCE) * (0.12 + 0.88 * std::pow (vel, 1.3));
        const double pulse = param (P_STROKE_MS) * 0.001 * sharp;
        // The pulse has a floor of 3 ms. For example, strokeMs 5 with sharpness 2^-2.5 ≈ 0.177
        // gives about 0.9 ms, which is raised to 0.003.
        const double T2 = pulse > 0.003 ? pulse : 0.003;
        // For palm, slap, edge and knock the force is fixed, scaled by strike from 0.15 at
        // velocity 0 to 1 at velocity 1.
        const double strike = 0.15 + 0.85 * vel;

        // Kinds are matched case-sensitively. Any kind not matched below queues nothing and takes
        // no draws, so the generator stays in step.
        if (kind == "alt" || kind == "push" || kind == "pull")
        {
            // alt flips the previous direction, push sets +1 and pull sets −1. The stroke is a
            // swing along z.
            altDir = kind == "alt" ? -altDir : kind == "push" ? 1 : -1;
            stroke (0, 0, altDir, A2, T2, 0.5, true);
        }
        else if (kind == "flick" || kind == "flickL" || kind == "flickR")
        {
            // Only a plain flick takes a draw to pick its side. flickL and flickR take none.
            const double x = kind == "flickL" ? -1 : kind == "flickR" ? 1 : rng.next() < 0.5 ? 1 : -1;
            // Queued as a two-lobe pulse at 0.9 of the force and 0.7 of the length, with a wide
            // twist.
            stroke (x, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
        }
        else if (kind == "palm" || kind == "slap")
        {
            // The head is struck first, because its draws come before the stroke's. The frame
            // knock is then weaker when the head took the hit.
            const bool hit = headHit (false, vel);
            knockFrame (vel * (hit ? 0.15 : 0.9));
            stroke (0, 0, -1, 260 * strike, 0.004, 0.25, false);
            // A palm clears slapOn, but it still sets slapDelay, which sample uses only while
            // slapOn is set.
            slapOn = kind == "slap";
            // A 30 ms delay in samples: at 48000 Hz, floor(1440.5) = 1440.
            slapDelay = (int32_t) std::floor (0.03 * sr + 0.5);
        }
        else if (kind == "edge")
        {
            const bool hit = headHit (true, vel);
            knockFrame (vel * (hit ? 0.3 : 0.7));
            stroke (0.3, 0, -1, 200 * strike, 0.004, 0.5, false);
        }
        else if (kind == "knock")
        {
            knockFrame (vel);
            stroke (1, 0, 0.25, 220 * strike, 0.003, 0.6, false);
        }
        else if (kind == "roll")
        {
            // rollNext is set to now, so the next step fires the first roll pulse.
            roll = 1;
            rollVel = vel;
            rollNext = time;
        }
        else if (kind == "choke")
        {
            // The model sets its own choke parameter, since trigger calls made on both sides are
            // not followed by takeCall.
            params[P_CHOKE] = 1;
        }
    }

    // Takes four draws, in order: the jitter, then the twist about x, y and z. The jitter skews
    // the direction by mixing z into x and y, and x into z.
    void stroke (double x, double y, double z, double A2, double T2, double twist, bool swing)
    {
        const double jit = (rng.next() - 0.5) * 0.35;
        const double tx = (rng.next() - 0.5) * twist, ty = (rng.next() - 0.5) * twist, tz = (rng.next() - 0.5) * twist;
        // A queued stroke pulls for T2 at A2, then pushes for T1 = 7 * T2 at A1 = A2 * T2 / T1.
        // The half-sine lobes have equal areas, so they cancel. A swing sets A1 to 0 without
        // dividing by its zero T1.
        const double T1 = swing ? 0 : 7 * T2;
        const Gesture g { time, T1, T2, swing ? 0 : A2 * T2 / T1, A2, x + jit * z, y - 0.5 * jit * z, z + jit * x,
                          tx * A2 / R, ty * A2 / R, tz * A2 / R };
        addGesture (g);
        if (swing)
        {
            // For a swing, the kick equals the area of the queued lobe, 2 * A2 * T2 / π. When that
            // lobe has run, it takes the kick back, so the swing returns.
            const double dv = 2 * A2 * T2 / PI, dw = 2 * T2 / PI;
            vx += dv * g.dx, vy += dv * g.dy, vz += dv * g.dz;
            awx += dw * g.rx, awy += dw * g.ry, awz += dw * g.rz;
        }
    }

    // An unheaded drum returns false before any draw. A headed drum takes one draw for the level
    // and one for each of the 32 struck modes. The other side gets a fixed 0.15 share.
    bool headHit (bool edge, double vel)
    {
        if (! headed)
            return false;
        const size_t struck = edge ? 32 : 0, other = edge ? 0 : 32;
        const double v = vel * (0.85 + 0.3 * rng.next());
        for (size_t m = 0; m < 32; ++m)
        {
            hin[struck + m] += hA[struck + m] * v * (0.8 + 0.4 * rng.next());
            hin[other + m] += hA[other + m] * v * 0.15;
        }
        hAct = hLife;
        // The six noise bands come from FRAME_DRUM's centre or edge table.
        const auto& nb = edge ? FRAME_DRUM.edge.nb : FRAME_DRUM.centre.nb;
        for (size_t b = 0; b < 6; ++b)
        {
            const double pk = std::pow (10.0, nb[b].peakDb / 20) * v * noise;
            // A band restarts only if the new peak beats its current decayed level, so a soft hit
            // does not cut off a louder tail. The 0.001 floor keeps the exponent finite while nbD
            // is still zero.
            if (pk > nbPk[b] * std::exp (-nbT[b] / std::max (0.001, nbD[b])))
            {
                nbPk[b] = pk;
                nbPt[b] = nb[b].peakTime;
                nbRise[b] = std::max (0.0002, nb[b].rise);
                nbD[b] = nb[b].decay;
                nbTail[b] = std::pow (10.0, nb[b].tailDb / 20);
                nbT[b] = 0;
            }
        }
        // Hand noise runs for 0.25 s in samples after each head hit.
        nbOn = (int32_t) std::floor (0.25 * sr + 0.5);
        return true;
    }

    // Impact strength grows as the 0.8 power of speed and is faded in linearly, from 0 at speed
    // 0.015 to full at 0.12. For example, c = 0.0675 gives half the ramp. Callers pass only speeds
    // above 0.015.
    double strength (double c) const
    {
        return std::pow (dmass * c * 250, 0.8) * std::min (1.0, (c - 0.015) * (1 / (0.12 - 0.015)));
    }

    // The order of the stages is part of the lockstep: gestures, shake, roll, frame translation,
    // frame rotation, in-plane disc travel, axial stacks, contact smoothing, warm-up, then time.
    void step()
    {
        const double t = time;
        double Ax = 0, Ay = 0, Az = 0, Wx = 0, Wy = 0, Wz = 0;

        // The loop walks backwards, so erasing a finished pulse does not skip the one after it.
        for (size_t i = gestures.size(); i-- > 0;)
        {
            const Gesture g = gestures[i];
            const double tau = t - g.t0;
            double u;
            if (tau < g.T2)
                u = -g.A2 * std::sin (PI * tau / g.T2);
            else if (tau < g.T2 + g.T1)
                u = g.A1 * std::sin (PI * (tau - g.T2) / g.T1);
            else
            {
                gestures.erase (gestures.begin() + (long) i);
                continue;
            }
            Ax += u * g.dx;
            Ay += u * g.dy;
            Az += u * g.dz;
            Wx += (u / g.A2) * g.rx;
            Wy += (u / g.A2) * g.ry;
            Wz += (u / g.A2) * g.rz;
        }

        // The shake phase advances only while shakeAmt is above 0, and it wraps by one subtraction
        // of 2π. The snap exponent squares the sine off: snap 0 gives a plain sine, and snap 1
        // turns s = 0.5 into 0.5^0.25 ≈ 0.84. shakeAxial splits the force between z and x.
        if (param (P_SHAKE_AMT) > 0)
        {
            shakePhase += 2 * PI * param (P_SHAKE_RATE) * dt;
            if (shakePhase > 6.283185307)
                shakePhase -= 6.283185307;
            const double s = std::sin (shakePhase);
            const double w = (s < 0 ? -1 : 1) * std::pow (std::fabs (s), 1 / (1 + 3 * param (P_SNAP)));
            const double sa = param (P_SHAKE_AMT) * w;
            Az += sa * param (P_SHAKE_AXIAL);
            Ax += sa * (1 - param (P_SHAKE_AXIAL));
            Wz += 0.3 * sa * std::sin (0.5 * shakePhase + 1) / R;
        }

        // Each time rollNext is reached, one 6 ms rotational pulse is queued with no translational
        // part, and its angular kick is applied at once. The roll continues until roll is cleared.
        if (roll != 0 && t >= rollNext)
        {
            rollDir = -rollDir;
            const double A = 160 * (0.25 + 0.75 * rollVel) * (0.8 + 0.4 * rng.next());
            const double wob = (rng.next() - 0.5) * 0.5;
            addGesture ({ time, 0, 0.006, 0, A, 0, 0, 0, wob * A / R, rollDir * A / R, 0 });
            const double dw = 2 * 0.006 / PI;
            awx += dw * (wob * A / R);
            awy += dw * (rollDir * A / R);
            // Takes the third draw of the roll. For example, rollRate 20 gives 50 ms between
            // pulses, scaled by 0.85 to 1.15.
            rollNext = t + (1 / param (P_ROLL_RATE)) * (0.85 + 0.3 * rng.next());
        }

        // The frame is held by a critically damped spring. At rest it is 1.2 Hz towards the
        // origin. While dragged, it is 9 Hz towards a target smoothed by a 25 Hz one-pole filter.
        // The axial spring stays at 1.2 Hz.
        double tx = 0, ty = 0, om = 2 * PI * 1.2;
        if (dragActive)
        {
            const double k = 1 - std::exp (-dt * 2 * PI * 25);
            dragSX += (dragX - dragSX) * k;
            dragSY += (dragY - dragSY) * k;
            tx = dragSX;
            ty = dragSY;
            om = 2 * PI * 9;
        }
        const double oz = 2 * PI * 1.2;
        Ax += -om * om * (px - tx) - 2 * om * vx;
        Ay += -om * om * (py - ty) - 2 * om * vy;
        Az += -oz * oz * pz - 2 * oz * vz;
        // Velocity is updated before position, and the position uses the new velocity. Swapping
        // the two lines would change every later value.
        vx += Ax * dt, vy += Ay * dt, vz += Az * dt;
        px += vx * dt, py += vy * dt, pz += vz * dt;

        // The rotation has its own 2 Hz critically damped spring. The roll kicks and stroke twists
        // act on it.
        const double orr = 2 * PI * 2;
        Wx += -orr * orr * ax - 2 * orr * awx;
        Wy += -orr * orr * ay - 2 * orr * awy;
        Wz += -orr * orr * az - 2 * orr * awz;
        awx += Wx * dt, awy += Wy * dt, awz += Wz * dt;
        ax += awx * dt, ay += awy * dt, az += awz * dt;

        // hold tilts gravity from all along −y at 0° to all along −z at 90°.
        const double h = param (P_HOLD) * PI / 180;
        const double gy = -9.81 * std::cos (h), gz = -9.81 * std::sin (h);
        // choke 1 scales every disc velocity by 0.75 on each step.
        const double cdamp = 1 - 0.25 * param (P_CHOKE);
        // While warming up, discs still move and rings still fill from earlier events, but no new
        // collision is sounded.
        const bool silent = warm > 0;
        const double half = play / 2;

        for (int i = 0; i < N; ++i)
        {
            const size_t d = (size_t) i;
            const double sx = drx[d], sy = dry[d];
            // The disc feels gravity minus the frame's acceleration at its slot, where the frame's
            // rotational acceleration adds lever terms from the slot's position.
            const double apx = Ax - Wz * sy, apy = Ay + Wz * sx, apz = Az + Wx * sy - Wy * sx;
            const double gx = -apx, gyy = gy - apy;
            // couple feeds the in-plane pull into the axial one, weighted by the disc's dc and its
            // direction dux, duy.
            const double gzz = gz - apz + param (P_COUPLE) * dc[d] * (gx * dux[d] + gyy * duy[d]);
            dvx[d] = (dvx[d] + gx * dt) * cdamp;
            dvy[d] = (dvy[d] + gyy * dt) * cdamp;
            dvz[d] = (dvz[d] + gzz * dt) * cdamp;
            dox[d] += dvx[d] * dt;
            doy[d] += dvy[d] * dt;
            dz[d] += dvz[d] * dt;
            // Travel in the plane is limited to a circle of radius clear. An outward disc is
            // pushed back onto the circle, keeps 0.9 of its tangential speed and rebounds at 0.2
            // of its normal speed.
            if (dox[d] * dox[d] + doy[d] * doy[d] > clear * clear)
            {
                const double o = std::sqrt (dox[d] * dox[d] + doy[d] * doy[d]);
                const double nx = dox[d] / o, ny = doy[d] / o;
                dox[d] = clear * nx;
                doy[d] = clear * ny;
                const double vn = dvx[d] * nx + dvy[d] * ny;
                if (vn > 0)
                {
                    dvx[d] = 0.9 * (dvx[d] - vn * nx) - 0.2 * vn * nx;
                    dvy[d] = 0.9 * (dvy[d] - vn * ny) - 0.2 * vn * ny;
                    // The impact sounds only if its outward speed is above 0.015. For example,
                    // 0.05 excites the disc at half of strength(0.05).
                    if (! silent && vn > 0.015)
                    {
                        const double a = strength (vn);
                        exciteDisc (i, 0.5 * a);
                        chick (i, 0.2 * a * chickAmt);
                    }
                }
            }
        }

        // Each disc in a slot lives between lo and hi, leaving room for the discs stacked below
        // and above it. For example, with play 4, per 2 and thick 1, disc 0 keeps to −2 to 1, and
        // disc 1 keeps to −1 to 2.
        for (int s = 0; s < nSlots; ++s)
        {
            const int b = s * per;
            // Two passes settle walls and neighbours. Only the first may sound, and the second
            // just resolves what the first left.
            for (int pass = 0; pass < 2; ++pass)
            {
                const bool sound = pass == 0 && ! silent;
                for (int q = 0; q < per; ++q)
                {
                    const size_t d = (size_t) (b + q);
                    const double lo = -half + q * thick, hi = half - (per - 1 - q) * thick;
                    double c = -1;
                    if (dz[d] < lo)
                    {
                        dz[d] = lo;
                        if (dvz[d] < 0)
                        {
                            c = -dvz[d];
                            // The wall bounce keeps 0.3 of speeds above 0.1. Slower impacts stop
                            // dead.
                            dvz[d] = c * (c > 0.1 ? 0.3 : 0);
                        }
                    }
                    else if (dz[d] > hi)
                    {
                        dz[d] = hi;
                        if (dvz[d] > 0)
                        {
                            c = dvz[d];
                            dvz[d] = -c * (c > 0.1 ? 0.3 : 0);
                        }
                    }
                    if (sound && c > 0.015)
                    {
                        const double a = strength (c);
                        exciteDisc (b + q, 0.55 * a);
                        knockFrame (0.25 * a);
                        chick (b + q, 0.2 * a * chickAmt);
                    }
                }
                // An overlap is split evenly between the two discs. Approaching discs of equal
                // mass exchange J. For example, vr = −0.2 gives e = 0.35 and J = 0.135, leaving a
                // relative speed of 0.07, which is −e * vr.
                for (int q = 0; q + 1 < per; ++q)
                {
                    const size_t l = (size_t) (b + q), u = l + 1;
                    const double gap = dz[u] - dz[l] - thick;
                    if (gap >= 0)
                        continue;
                    dz[l] += gap / 2;
                    dz[u] -= gap / 2;
                    const double vr = dvz[u] - dvz[l];
                    if (vr >= 0)
                        continue;
                    const double e = -vr > 0.1 ? 0.35 : 0;
                    const double J = -(1 + e) * vr / 2;
                    dvz[l] -= J;
                    dvz[u] += J;
                    // Friction pulls both discs' in-plane speeds 30% of the way towards their
                    // mean.
                    const double mx = (dvx[l] + dvx[u]) / 2, my = (dvy[l] + dvy[u]) / 2;
                    dvx[l] = mx + 0.7 * (dvx[l] - mx);
                    dvx[u] = mx + 0.7 * (dvx[u] - mx);
                    dvy[l] = my + 0.7 * (dvy[l] - my);
                    dvy[u] = my + 0.7 * (dvy[u] - my);
                    if (sound && -vr > 0.015)
                    {
                        const double a = strength (-vr);
                        exciteDisc (b + q, a);
                        exciteDisc (b + q + 1, a);
                        chick (b + q, 0.6 * a * chickAmt);
                    }
                }
            }
            // ptouch moves 30% of the way per step towards 1 for pairs within 2e-5 of touching. It
            // gates and scales sizzle.
            for (int q = 0; q + 1 < per; ++q)
            {
                const size_t p = (size_t) (b + q);
                const double target = dz[p + 1] - dz[p] - thick < 2e-5 ? 1 : 0;
                ptouch[p] += (target - ptouch[p]) * 0.3;
            }
            for (int q = 0; q < per; ++q)
            {
                const size_t d = (size_t) (b + q);
                // touching is 0.5 against a wall plus 0.6 per neighbour within 1e-5, capped at 1
                // in the target.
                double touching = dz[d] <= -half + q * thick + 1e-5 || dz[d] >= half - (per - 1 - q) * thick - 1e-5 ? 0.5 : 0;
                if (q > 0 && dz[d] - dz[d - 1] - thick < 1e-5)
                    touching += 0.6;
                if (q < per - 1 && dz[d + 1] - dz[d] - thick < 1e-5)
                    touching += 0.6;
                // The ring damping factor goes towards 1 − 0.00022 when in contact, minus 0.003
                // times choke. For example, touching with choke 1 gives 0.99678. It moves 20% of
                // the way there per step.
                const double target = 1 - std::min (1.0, touching) * 0.00022 - param (P_CHOKE) * 0.003;
                ddm[d] += (target - ddm[d]) * 0.2;
                // Slow discs in contact lose 10% of their axial speed per step, so they settle.
                if (touching > 0 && std::fabs (dvz[d]) < 0.01)
                    dvz[d] *= 0.9;
            }
        }

        // warm counts down in samples, sps per step.
        if (warm > 0)
            warm -= sps;
        time += dt;
    }

    // One sample: the step when it is due, then the sound.
    void sample (float& outL, float& outR)
    {
        // A step runs on the sample where stepCount reaches 0, before that sample is rendered.
        // stepCount starts from the engine's value, so the steps fall on the same samples.
        stepCount -= 1;
        if (stepCount <= 0)
        {
            stepCount = sps;
            step();
        }

        const double OUT = 0.03 * param (P_CALIB) * param (P_MASTER);
        const double gJ = param (P_JINGLE_LEVEL) * 0.55 * OUT, gH = param (P_HEAD_LEVEL) * 5.5 * OUT;
        const double gF = param (P_FRAME_LEVEL) * 0.6 * OUT, gN = param (P_HEAD_LEVEL) * 0.35 * OUT;
        const double gC = param (P_JINGLE_LEVEL) * 0.5 * OUT;
        // limRel is the per-sample release of the limiter, with a 60 ms time constant.
        const double airFactor = 1.5 * param (P_AIR), limRel = std::exp (-1 / (0.06 * sr));
        const double sizzle = 1.6 * param (P_SIZZLE);
        // The pan angle is |pan| * π/2. For example, pan −0.4 gives cos ≈ 0.809 and sin ≈ 0.588.
        const double angle = std::fabs (param (P_PAN)) * 1.5707963, pC = std::cos (angle), pS = std::sin (angle);
        const size_t ri = (size_t) (clock % 128), fi = (size_t) (clock % 256);

        double jl = 0, jr = 0;
        for (size_t i = 0; i < (size_t) N; ++i)
        {
            const double x = dring[i * 128 + ri];
            // An idle disc with nothing due is skipped. It takes no decrement of dact, and its
            // sizzle input is zeroed.
            if (dact[i] <= 0 && x == 0)
            {
                dsv[i] = 0;
                continue;
            }
            // The slot is cleared once read, so it can take a new impulse 128 samples later.
            dring[i * 128 + ri] = 0;
            double s = 0;
            for (size_t m = 0; m < 6; ++m)
            {
                const size_t q = 6 * i + m;
                // Each disc has six two-pole resonators. Both past outputs are scaled by the
                // damping factor first, so contact and choke shorten the ring.
                const double y1 = my1[q] * ddm[i], y2 = my2[q] * ddm[i];
                const double y = ma1[q] * y1 - ma2[q] * y2 + mb[q] * x;
                my2[q] = y1;
                my1[q] = y;
                s += y;
            }
            jl += s * dgL[i];
            jr += s * dgR[i];
            dsv[i] = s;
            // den follows the peak, with instant attack and decay by 0.9995 per sample.
            den[i] = std::fabs (s) > den[i] ? std::fabs (s) : den[i] * 0.9995;
            // When the disc's life runs out, its modes and envelope reset, so the next impulse
            // rings from silence.
            if (--dact[i] <= 0)
            {
                for (size_t m = 0; m < 6; ++m)
                    my1[6 * i + m] = my2[6 * i + m] = 0;
                den[i] = 0;
            }
        }

        // sizzle is 0 only when the parameter is 0, and then no draws are taken here.
        if (sizzle > 0)
        {
            for (int p = 0; p + 1 < N; ++p)
            {
                const size_t q = (size_t) p;
                // Pairs are taken only within a slot, since the top disc of each slot is skipped.
                // Each pair must be touching, with ptouch of at least 0.02.
                if (ptouch[q] < 0.02 || p % per == per - 1)
                    continue;
                const double a = dsv[q], b = dsv[q + 1];
                if (a == 0 && b == 0)
                {
                    penv[q] *= 0.99;
                    continue;
                }
                penv[q] += (std::fabs (a - b) - penv[q]) * 0.08;
                const double over = penv[q] - 0.004;
                if (over > 0)
                {
                    // Takes two draws per noisy pair. The noise grows with the envelope's excess
                    // over 0.004, is tripled half the time and is clipped to ±2. It is written to
                    // the slot read later in this same sample.
                    double z = (2 * rng.next() - 1) * over * ptouch[q] * sizzle;
                    if (rng.next() < 0.5)
                        z *= 3;
                    z = std::max (-2.0, std::min (2.0, z));
                    cRL[fi] += z * dgL[q];
                    cRR[fi] += z * dgR[q];
                }
            }
        }

        // The head is fed by hin as a one-sample impulse, since each input is cleared once used. A
        // slap adds damping of 0.9992 per sample after its delay.
        double hs = 0;
        if (hAct > 0)
        {
            double hm = 1;
            if (slapOn)
            {
                if (slapDelay > 0)
                    slapDelay -= 1;
                else
                    hm = 0.9992;
            }
            for (size_t k = 0; k < 64; ++k)
            {
                const double y1 = hy1[k] * hm, y2 = hy2[k] * hm;
                const double y = ha1[k] * y1 - ha2[k] * y2 + hb[k] * hin[k];
                hin[k] = 0;
                hy2[k] = y1;
                hy1[k] = y;
                hs += y;
            }
            // When the head's life ends, its states clear and any slap ends with it.
            if (--hAct <= 0)
            {
                hy1.fill (0);
                hy2.fill (0);
                slapOn = false;
            }
        }

        double ns = 0;
        if (nbOn > 0)
        {
            nbOn -= 1;
            for (size_t b = 0; b < 6; ++b)
            {
                const double t = nbT[b];
                // Each band stops after 0.25 s of its own time, and takes one draw per sample
                // until then.
                if (t > 0.25)
                    continue;
                // The envelope rises linearly over nbRise until peakTime. After that it decays,
                // with a second tail term on a 50 ms time constant. It is capped at the peak.
                double env = t < nbPt[b] ? nbPk[b] * t / nbRise[b]
                                         : nbPk[b] * (std::exp (-(t - nbPt[b]) / std::max (0.0003, nbD[b])) + nbTail[b] * std::exp (-(t - nbPt[b]) / 0.05));
                env = std::min (env, nbPk[b]);
                nbT[b] = t + 1 / sr;
                const double w = 2 * rng.next() - 1;
                double* S = &nbS[4 * b];
                const double* C = &nbC[5 * b];
                // Before the update, S holds the previous input, the input before that, the
                // previous output and the output before that. So y = C0 * w[n] + C2 * w[n−2] − C3
                // * y[n−1] − C4 * y[n−2].
                const double y = C[0] * w + C[2] * S[1] - C[3] * S[2] - C[4] * S[3];
                S[1] = S[0];
                S[0] = w;
                S[3] = S[2];
                S[2] = y;
                ns += y * nbG[b] * env;
            }
        }

        double fs = 0;
        const double knock = fRing[fi];
        fRing[fi] = 0;
        // The four frame resonators run while fAct lasts or a knock is due, and their states clear
        // when fAct runs out.
        if (fAct > 0 || knock != 0)
        {
            for (size_t m = 0; m < 4; ++m)
            {
                const double y = fa1[m] * fy1[m] - fa2[m] * fy2[m] + fb[m] * knock;
                fy2[m] = fy1[m];
                fy1[m] = y;
                fs += y;
            }
            if (--fAct <= 0)
            {
                fy1.fill (0);
                fy2.fill (0);
            }
        }

        // The click path is a one-pole low-pass filter with cLp, followed by a one-pole high-pass
        // filter, hp = cHp * (hp_prev + lp − lp_prev). cs[0] and cs[1] hold the left side, and
        // cs[2] and cs[3] hold the right.
        const double xl = cRL[fi], xr = cRR[fi];
        cRL[fi] = cRR[fi] = 0;
        clL += cLp * (xl - clL);
        const double hpL = cHp * (cs[0] + clL - cs[1]);
        cs[1] = clL;
        cs[0] = hpL;
        clR += cLp * (xr - clR);
        const double hpR = cHp * (cs[2] + clR - cs[3]);
        cs[3] = clR;
        cs[2] = hpR;

        // While warming up the output is zero, but air, DC blocking and the limiter still run on
        // the zeros.
        const double mute = warm > 0 ? 0 : 1;
        const double mono = gH * hs + gN * ns + gF * fs;
        double L = mute * (mono + gJ * jl + gC * hpL);
        double R_ = mute * (mono + gJ * jr + gC * hpR);
        // air adds the sample-to-sample difference. For example, air 1 gives L + 1.5 * (L −
        // prevL). prevL keeps the value before air is added.
        const double dL = L - prevL, dR = R_ - prevR;
        prevL = L;
        prevR = R_;
        L += airFactor * dL;
        R_ += airFactor * dR;
        // Panning right moves sin of the angle's share of the left into the right, and scales the
        // left by cos. Panning left does the mirror.
        if (param (P_PAN) > 0)
        {
            R_ += L * pS;
            L *= pC;
        }
        else if (param (P_PAN) < 0)
        {
            L += R_ * pS;
            R_ *= pC;
        }
        // The DC blocker is y = x − x_prev + 0.995 * y_prev on each side.
        dcL = L - dcxL + 0.995 * dcL;
        dcxL = L;
        L = dcL;
        dcR = R_ - dcxR + 0.995 * dcR;
        dcxR = R_;
        R_ = dcR;
        // Above 0.89 both sides are scaled down together. For example, a peak of 1.78 is halved.
        // The soft clip then maps 0.89 to about 0.804.
        const double pk = std::max (std::fabs (L), std::fabs (R_));
        limEnv = std::max (pk, limEnv * limRel); // instant attack, never below the peak
        if (limEnv > 0.89)
        {
            L *= 0.89 / limEnv;
            R_ *= 0.89 / limEnv;
        }
        outL = (float) (L / (1 + 0.12 * std::fabs (L)));
        outR = (float) (R_ / (1 + 0.12 * std::fabs (R_)));
        // The clock advances only after every ring slot is read, so writes aimed at clock + 1 are
        // heard on the next sample.
        clock += 1;
    }
};

// Names the first field in which the engine and the model part.
inline ::testing::AssertionResult sameMotion (const BrindolinEngine& e, const ReferenceEngine& m)
{
    // Everything is compared exactly. The first mismatch, in the listed order, is the one
    // reported.
    const std::pair<const char*, std::pair<double, double>> scalars[] = {
        { "time", { e.time, m.time } }, { "px", { e.px, m.px } },   { "py", { e.py, m.py } },   { "pz", { e.pz, m.pz } },
        { "vx", { e.vx, m.vx } },       { "vy", { e.vy, m.vy } },   { "vz", { e.vz, m.vz } },   { "ax", { e.ax, m.ax } },
        { "ay", { e.ay, m.ay } },       { "az", { e.az, m.az } },   { "awx", { e.awx, m.awx } }, { "awy", { e.awy, m.awy } },
        { "awz", { e.awz, m.awz } },    { "rollNext", { e.rollNext, m.rollNext } },             { "warm", { (double) e.warm, (double) m.warm } },
        { "hits", { (double) e.hits, (double) m.hits } },                                       { "seed", { (double) e.seed, (double) m.rng.state } },
        { "gestures", { (double) e.gestures.size(), (double) m.gestures.size() } },
    };
    for (const auto& [name, v] : scalars)
        if (v.first != v.second)
            return ::testing::AssertionFailure() << name << " is " << v.first << ", the model has " << v.second;
    // The engine's rings and mode states go through the same disc-order helpers as the
    // constructor, so their indices line up with the model's.
    const auto rings = ringsInDiscOrder (e);
    const auto modeStates = modesInDiscOrder (e, e.my1);
    const std::pair<const char*, std::pair<const std::vector<double>*, const std::vector<double>*>> arrays[] = {
        { "dz", { &e.dz, &m.dz } },   { "dvz", { &e.dvz, &m.dvz } }, { "dox", { &e.dox, &m.dox } },
        { "doy", { &e.doy, &m.doy } }, { "dvx", { &e.dvx, &m.dvx } }, { "dvy", { &e.dvy, &m.dvy } },
        { "ddm", { &e.ddm, &m.ddm } }, { "ptouch", { &e.ptouch, &m.ptouch } }, { "den", { &e.den, &m.den } },
        { "penv", { &e.penv, &m.penv } }, { "dring", { &rings, &m.dring } }, { "my1", { &modeStates, &m.my1 } },
    };
    // The queue sizes were already found equal above, so this walks every pulse. A NaN counts as
    // equal to a NaN.
    for (size_t i = 0; i < std::min (e.gestures.size(), m.gestures.size()); ++i)
    {
        const Gesture &a = e.gestures[i], &b = m.gestures[i];
        const double fa[] = { a.t0, a.T1, a.T2, a.A1, a.A2, a.dx, a.dy, a.dz, a.rx, a.ry, a.rz };
        const double fb[] = { b.t0, b.T1, b.T2, b.A1, b.A2, b.dx, b.dy, b.dz, b.rx, b.ry, b.rz };
        for (size_t k = 0; k < 11; ++k)
            if (fa[k] != fb[k] && ! (std::isnan (fa[k]) && std::isnan (fb[k])))
                return ::testing::AssertionFailure() << "field " << k << " of queued pulse " << i << " is " << fa[k]
                                                     << ", the model has " << fb[k];
    }
    if (e.altDir != m.altDir || e.roll != m.roll || e.rollVel != m.rollVel || e.rollDir != m.rollDir)
        return ::testing::AssertionFailure() << "the swing or the roll differs from the model";
    for (size_t k = 0; k < 64; ++k)
        if (e.hin[k] != m.hin[k])
            return ::testing::AssertionFailure() << "head input " << k << " is " << e.hin[k] << ", the model has " << m.hin[k];
    for (size_t b = 0; b < 6; ++b)
        if (e.nbPk[b] != m.nbPk[b] || e.nbT[b] != m.nbT[b])
            return ::testing::AssertionFailure() << "hand-noise band " << b << " differs from the model";
    // The arrays are checked last. A failure names the first differing element of the first
    // differing array.
    for (const auto& [name, v] : arrays)
        for (size_t i = 0; i < v.first->size(); ++i)
            if ((*v.first)[i] != (*v.second)[i])
                return ::testing::AssertionFailure() << name << "[" << i << "] is " << (*v.first)[i] << ", the model has " << (*v.second)[i];
    return ::testing::AssertionSuccess();
}
} // namespace enginetest
