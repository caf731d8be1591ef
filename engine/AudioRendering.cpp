// Rendering: the physics step every sps samples; per sample the struck jingles' modes,
// the sizzle, the head's 64 modes, the hand noise, the frame and the clicks, mixed and
// passed through the engine's own output stage (air, pan, DC blocker, limiter, soft clip).
#include "BrindolinEngine.h"

#include <algorithm>
#include <cmath>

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

    for (int k = 0; k < n; ++k)
    {
        // 1. Physics
        if (--stepCount <= 0)
        {
            stepCount = sps;
            step();
        }

        // 2.
        const size_t ri = (size_t) (clock & JM);
        const size_t fi = (size_t) (clock & CM);

        // 3. Jingles
        double jl = 0, jr = 0;
        for (int i = 0; i < N; ++i)
        {
            const size_t d = (size_t) i;
            double& ring = dring[d * JR + ri];
            const double x = ring;
            if (dact[d] <= 0 && x == 0)
            {
                dsv[d] = 0;
                continue;
            }
            ring = 0;
            const double dm = ddm[d];
            double s = 0;
            const size_t base = d * NMJ;
            for (size_t q = base; q < base + NMJ; ++q)
            {
                const double y1 = my1[q] * dm;
                const double y2 = my2[q] * dm;
                const double y = ma1[q] * y1 - ma2[q] * y2 + mb[q] * x;
                my2[q] = y1;
                my1[q] = y;
                s += y;
            }
            jl += s * dgL[d];
            jr += s * dgR[d];
            dsv[d] = s;
            const double mag = std::fabs (s);
            den[d] = mag > den[d] ? mag : den[d] * 0.9995;
            if (--dact[d] <= 0)
            {
                for (size_t q = base; q < base + NMJ; ++q)
                {
                    my1[q] = 0;
                    my2[q] = 0;
                }
                den[d] = 0; // the ring ends
            }
        }

        // 4. Sizzle: a ringing disc chatters against the one it lies on.
        if (sizzleFactor > 0)
        {
            for (int p = 0; p < N - 1; ++p)
            {
                const size_t d = (size_t) p;
                if (ptouch[d] < 0.02 || p % per == per - 1)
                    continue;
                const double a = dsv[d];
                const double b = dsv[d + 1];
                if (a == 0 && b == 0)
                {
                    penv[d] *= 0.99;
                    continue;
                }
                penv[d] += (std::fabs (a - b) - penv[d]) * 0.08;
                const double over = penv[d] - 0.004;
                if (over > 0)
                {
                    double z = (2 * rand() - 1) * over * ptouch[d] * sizzleFactor;
                    if (rand() < 0.5)
                        z *= 3; // chatter is spiky
                    z = std::min (2.0, std::max (-2.0, z));
                    cRL[fi] += z * dgL[d];
                    cRR[fi] += z * dgR[d];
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

        // 13. Peak limiter: instant attack, 60 ms release.
        const double pk = std::max (std::fabs (L), std::fabs (R_));
        env = pk > env ? pk : env * limRel;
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
