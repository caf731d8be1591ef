// Rendering: the physics step every sps samples; per sample the struck jingles' modes,
// the sizzle, the head's 64 modes, the hand noise, the frame and the clicks, mixed and
// passed through the engine's own output stage (air, pan, DC blocker, limiter, soft clip).
#include "BrindolinEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Two doubles in one register; lane-wise IEEE arithmetic, the same as scalar code.
typedef double v2d __attribute__ ((vector_size (16)));

inline v2d load2 (const double* p)
{
    v2d v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store2 (double* p, v2d v) { std::memcpy (p, &v, sizeof (v)); }
} // namespace

void BrindolinEngine::process (float* outL, float* outR, int n)
{
    if (n <= 0)
        return;

    // Levels, pan, air and sizzle change at block boundaries only.
    const double OUT = 0.03 * params[P_CALIB] * params[P_MASTER];
    const double gJ = params[P_JINGLE_LEVEL] * 0.55 * OUT;
    const double gH = params[P_HEAD_LEVEL] * 5.5 * OUT;
    const double gF = params[P_FRAME_LEVEL] * 0.6 * OUT;
    const double gN = params[P_HEAD_LEVEL] * 0.35 * OUT;
    const double gC = params[P_JINGLE_LEVEL] * 0.5 * OUT;
    const double airFactor = 1.5 * params[P_AIR];
    const double limRel = std::exp (-1 / (0.06 * sr));
    const double limThr = 0.89;
    const double sizzleFactor = 1.6 * params[P_SIZZLE];
    const double pan = params[P_PAN];
    const double panAngle = std::fabs (pan) * 1.5707963;
    const double pC = std::cos (panAngle);
    const double pS = std::sin (panAngle);
    const double invSr = 1 / sr;

    double env = limEnv;

    const int discs = N;
    const int perSlot = per;

    for (int k = 0; k < n; ++k)
    {
        // 1. Physics
        if (--stepCount <= 0)
        {
            stepCount = sps;
            step();
        }

        // Unaliased views of the per-disc arrays, valid until the next step.
        double* const __restrict dringP = dring.data();
        int32_t* const __restrict dactP = dact.data();
        double* const __restrict dsvP = dsv.data();
        double* const __restrict denP = den.data();
        const double* const __restrict ddmP = ddm.data();
        const double* const __restrict dgLP = dgL.data();
        const double* const __restrict dgRP = dgR.data();
        double* const __restrict my1P = my1.data();
        double* const __restrict my2P = my2.data();
        const double* const __restrict ma1P = ma1.data();
        const double* const __restrict ma2P = ma2.data();
        const double* const __restrict mbP = mb.data();
        const double* const __restrict ptouchP = ptouch.data();
        double* const __restrict penvP = penv.data();

        // 2.
        const size_t ri = (size_t) (clock & JM);
        const size_t fi = (size_t) (clock & CM);

        // 3. Jingles
        double jl = 0, jr = 0;
        for (int i = 0; i < discs; ++i)
        {
            double* const ring = dringP + (size_t) i * JR + ri;
            const double x = *ring;
            if (dactP[i] <= 0 && x == 0)
            {
                dsvP[i] = 0;
                continue;
            }
            *ring = 0;
            const double dm = ddmP[i];
            const size_t base = (size_t) i * NMJ;
            double* const y1s = my1P + base;
            double* const y2s = my2P + base;
            // The six modes two at a time: each lane is one mode's own arithmetic, so the
            // results are those of the one-by-one loop; the sum below keeps mode order.
            double y[NMJ];
            const v2d x2 = { x, x };
            const v2d dm2 = { dm, dm };
            for (int m = 0; m < NMJ; m += 2)
            {
                const v2d y1 = load2 (y1s + m) * dm2;
                const v2d y2 = load2 (y2s + m) * dm2;
                const v2d out = load2 (ma1P + base + m) * y1 - load2 (ma2P + base + m) * y2 + load2 (mbP + base + m) * x2;
                store2 (y2s + m, y1);
                store2 (y1s + m, out);
                store2 (y + m, out);
            }
            double s = 0;
            for (int m = 0; m < NMJ; ++m)
                s += y[m];
            jl += s * dgLP[i];
            jr += s * dgRP[i];
            dsvP[i] = s;
            const double mag = std::fabs (s);
            denP[i] = mag > denP[i] ? mag : denP[i] * 0.9995;
            if (--dactP[i] <= 0)
            {
                for (int m = 0; m < NMJ; ++m)
                {
                    y1s[m] = 0;
                    y2s[m] = 0;
                }
                denP[i] = 0; // the ring ends
            }
        }

        // 4. Sizzle: a ringing disc chatters against the one it lies on.
        if (sizzleFactor > 0)
        {
            for (int p = 0; p < discs - 1; ++p)
            {
                // The last disc of a slot lies on no neighbour.
                if (ptouchP[p] < 0.02 || p % perSlot == perSlot - 1)
                    continue;
                const double a = dsvP[p];
                const double b = dsvP[p + 1];
                if (a == 0 && b == 0)
                {
                    penvP[p] *= 0.99;
                    continue;
                }
                penvP[p] += (std::fabs (a - b) - penvP[p]) * 0.08;
                const double over = penvP[p] - 0.004;
                if (over > 0)
                {
                    double z = (2 * rand() - 1) * over * ptouchP[p] * sizzleFactor;
                    if (rand() < 0.5)
                        z *= 3; // chatter is spiky
                    z = std::min (2.0, std::max (-2.0, z));
                    cRL[fi] += z * dgLP[p];
                    cRR[fi] += z * dgRP[p];
                }
            }
        }

        // 5. Head
        double hs = 0;
        if (hAct > 0)
        {
            double hm = 1;
            if (slapOn)
            {
                if (slapDelay > 0)
                    --slapDelay;
                else
                    hm = 0.9992; // the slapping hand stays on the head
            }
            for (size_t h = 0; h < NUM_HEAD_MODES; ++h)
            {
                const double y1 = hy1[h] * hm;
                const double y2 = hy2[h] * hm;
                const double y = ha1[h] * y1 - ha2[h] * y2 + hb[h] * hin[h];
                hin[h] = 0;
                hy2[h] = y1;
                hy1[h] = y;
                hs += y;
            }
            if (--hAct <= 0)
            {
                hy1.fill (0);
                hy2.fill (0);
                slapOn = false;
            }
        }

        // 6. Hand noise
        double ns = 0;
        if (nbOn > 0)
        {
            --nbOn;
            for (size_t b = 0; b < 6; ++b)
            {
                const double t = nbT[b];
                if (! (t <= 0.25))
                    continue;
                double e;
                if (t < nbPt[b])
                    e = nbPk[b] * t / nbRise[b];
                else
                    e = nbPk[b] * (std::exp (-(t - nbPt[b]) / std::max (0.0003, nbD[b]))
                                   + nbTail[b] * std::exp (-(t - nbPt[b]) / 0.05));
                e = std::min (e, nbPk[b]);
                nbT[b] = t + invSr;

                const double w = 2 * rand() - 1;
                double* S = &nbS[4 * b];
                const double* C = &nbC[5 * b];
                const double y = C[0] * w + C[2] * S[1] - C[3] * S[2] - C[4] * S[3];
                S[1] = S[0];
                S[0] = w;
                S[3] = S[2];
                S[2] = y;
                ns += y * nbG[b] * e;
            }
        }

        // 7. Frame
        double fs = 0;
        const double knock = fRing[fi];
        fRing[fi] = 0;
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

        // 8. Clicks: one-pole low-pass, then one-pole high-pass.
        const double xL = cRL[fi];
        const double xR = cRR[fi];
        cRL[fi] = 0;
        cRR[fi] = 0;
        clL += cLp * (xL - clL);
        const double hpL = cHp * (cs[0] + clL - cs[1]);
        cs[1] = clL;
        cs[0] = hpL;
        clR += cLp * (xR - clR);
        const double hpR = cHp * (cs[2] + clR - cs[3]);
        cs[3] = clR;
        cs[2] = hpR;

        // 9. Mix, muted during the warm-up.
        const double mute = warm > 0 ? 0 : 1;
        const double mono = gH * hs + gN * ns + gF * fs;
        double L = mute * (mono + gJ * jl + gC * hpL);
        double R_ = mute * (mono + gJ * jr + gC * hpR);

        // 10. Air
        const double dL = L - prevL;
        const double dR = R_ - prevR;
        prevL = L;
        prevR = R_;
        L += airFactor * dL;
        R_ += airFactor * dR;

        // 11. Pan: the far side folds into the near one with equal power.
        if (pan > 0)
        {
            R_ += L * pS;
            L *= pC;
        }
        else if (pan < 0)
        {
            L += R_ * pS;
            R_ *= pC;
        }

        // 12. DC blocker
        dcL = L - dcxL + 0.995 * dcL;
        dcxL = L;
        L = dcL;
        dcR = R_ - dcxR + 0.995 * dcR;
        dcxR = R_;
        R_ = dcR;

        // 13. Peak limiter: instant attack, 60 ms release. The envelope never falls below
        // the current peak, so the gain always brings the sample within the threshold.
        const double pk = std::max (std::fabs (L), std::fabs (R_));
        const double released = env * limRel;
        env = pk > released ? pk : released;
        if (env > limThr)
        {
            const double g = limThr / env;
            L *= g;
            R_ *= g;
        }

        // 14. Soft saturation
        L = L / (1 + 0.12 * std::fabs (L));
        R_ = R_ / (1 + 0.12 * std::fabs (R_));

        // 15.
        if (outL != nullptr)
            outL[k] = (float) L;
        if (outR != nullptr)
            outR[k] = (float) R_;

        // 16.
        ++clock;
    }

    limEnv = env;
}
