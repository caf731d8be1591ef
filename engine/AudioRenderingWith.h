// Rendering: the physics step every sps samples; per sample the struck jingles' modes,
// the sizzle, the head's 64 modes, the hand noise, the frame and the clicks, mixed and
// passed through the engine's own output stage (air, pan, DC blocker, limiter, soft clip).
// A template over the lane type and the step, compiled into each of the engine's render paths.
#pragma once

#include "BrindolinEngine.h"
#include "RenderKernels.h"

#include <algorithm>
#include <cmath>

namespace render_kernels
{
constexpr double SPIKE[2] = { 1, 3 };

// min (2, max (-2, z)), NaN giving -2, without a branch on the chatter's random sign.
BRINDOLIN_ALWAYS_INLINE double clampToTwo (double z)
{
#if BRINDOLIN_HAS_SSE2_PATH
    const __m128d v = _mm_max_sd (_mm_set_sd (z), _mm_set_sd (-2.0)); // z > -2 ? z : -2
    return _mm_cvtsd_f64 (_mm_min_sd (v, _mm_set_sd (2.0)));          // v < 2 ? v : 2
#else
    return std::min (2.0, std::max (-2.0, z));
#endif
}
} // namespace render_kernels

template <typename Lanes, void (*Step) (BrindolinEngine&)>
BRINDOLIN_ALWAYS_INLINE void BrindolinEngine::renderWith (float* outL, float* outR, int n)
{
    using render_kernels::clampToTwo;
    using render_kernels::SPIKE;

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

    for (int k = 0; k < n;)
    {
        // 1. Physics
        if (--stepCount <= 0)
        {
            stepCount = sps;
            Step (*this);
        }

        // The stretch up to the next step: its later samples count down without reaching it.
        const int len = std::min ({ (int) stepCount, n - k, RENDER_CHUNK });
        stepCount -= len - 1;

        // 3. Jingles for the whole stretch: the step is the only other thing that touches them.
        const render_kernels::JingleView jingles { discs, dring.data(), dact.data(), den.data(), ddm.data(),
                                                   my1.data(), my2.data(), ma1.data(), ma2.data(), mb.data() };
        const uint32_t ringing = render_kernels::ringJingles<Lanes> (jingles, clock, len, discOut.data());
        render_kernels::panJingles<Lanes> (discOut.data(), dgL.data(), dgR.data(), discs, len, ringing, jingleL.data(),
                                           jingleR.data());
        for (int i = 0; i < discs; ++i)
            dsv[(size_t) i] = discOut[(size_t) (i * RENDER_CHUNK + len - 1)];

        // The pairs in contact (the step's, fixed through the stretch): a disc and the one above
        // it in its slot; the last disc of a slot lies on no neighbour.
        int lying[MAX_DISCS];
        int lyingCount = 0;
        if (sizzleFactor > 0)
            for (int first = 0; first < discs; first += perSlot)
                for (int p = first; p < first + perSlot - 1; ++p)
                    if (! (ptouch[(size_t) p] < 0.02))
                        lying[lyingCount++] = p;

        // 5. The head for the whole stretch too: only a gesture, between two calls, strikes it.
        const render_kernels::HeadView head { hy1.data(), hy2.data(), hin.data(), ha1.data(), ha2.data(), hb.data(),
                                              hAct, slapOn, slapDelay };
        render_kernels::ringHead<Lanes> (head, len, headSum.data(), headOut.data());

        for (int j = 0; j < len; ++j)
        {
            // 2.
            const size_t fi = (size_t) (clock & CM);
            const double jl = jingleL[(size_t) j], jr = jingleR[(size_t) j];

            // 4. Sizzle: a ringing disc chatters against the one it lies on.
            if (sizzleFactor > 0)
            {
                const double* const __restrict outP = discOut.data() + j;
                const double* const __restrict dgLP = dgL.data();
                const double* const __restrict dgRP = dgR.data();
                const double* const __restrict ptouchP = ptouch.data();
                double* const __restrict penvP = penv.data();
                // The clicks already due now, then the chatter added pair by pair.
                double clickL = cRL[fi], clickR = cRR[fi];

                for (int pair = 0; pair < lyingCount; ++pair)
                {
                    const int p = lying[pair];
                    const double a = outP[p * RENDER_CHUNK];
                    const double b = outP[(p + 1) * RENDER_CHUNK];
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
                        // Chatter is spiky: three times as loud half the time. A coin toss
                        // is no branch to predict, so it picks a factor (z x 1 is z).
                        z *= SPIKE[rand() < 0.5 ? 1 : 0];
                        z = clampToTwo (z);
                        clickL += z * dgLP[p];
                        clickR += z * dgRP[p];
                    }
                }
                cRL[fi] = clickL;
                cRR[fi] = clickR;
            }

            // 5. Head
            const double hs = headSum[(size_t) j];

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
                outL[k + j] = (float) L;
            if (outR != nullptr)
                outR[k + j] = (float) R_;

            // 16.
            ++clock;
        }
        k += len;
    }

    limEnv = env;
}
