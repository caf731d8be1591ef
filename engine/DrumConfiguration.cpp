// Building the drum in place from a build record: layout, discs and their random
// make-up, frame and head modes, hand-noise bands; everything starts silent.
#include "BrindolinEngine.h"

#include "BuildValues.h"
#include "EngineMath.h"

#include <algorithm>
#include <cmath>

using namespace engine_math;

namespace
{
template <typename T>
void resizeCleared (std::vector<T>& v, size_t size)
{
    // Keeps the capacity from build to build: storage grows only past the largest build.
    v.resize (size);
    std::fill (v.begin(), v.end(), T {});
}

int slotCount (double slots)
{
    const double n = std::trunc (slots);
    if (n < 1)
        return 1;
    if (n > 16)
        return 16;
    return (int) n;
}
} // namespace

void BrindolinEngine::configure (const EngineConfig& build)
{
    // 1. The stored copy; the head tuning reads its diameter.
    cfg = build;

    const double diameter = usableDiameter (build);
    const double jsize = usableJingleSize (build);
    const double playMm = finiteOr (build.play, default_build::play);
    const double clearanceMm = finiteOr (build.clearance, default_build::clearance);
    const double concave = usableConcave (build);

    // 2. Geometry
    R = diameter * 0.0254 / 2;
    depth = 0.035 + 0.0025 * diameter;

    // 3. A half-moon never has a head.
    const bool halfMoon = build.shape == "halfmoon";
    headed = build.headed && ! halfMoon;

    // 4. Slots; the round layout leaves the bottom step free for the hand.
    // The clamps take infinite counts (16 slots, 1 slot, 4 discs a slot); a count that is
    // no number at all plays as the default build's.
    const int n = slotCount (std::isnan (build.slots) ? default_build::slots : build.slots);
    nSlots = n;
    slotAng.clear();
    for (int i = 0; i < n; ++i)
    {
        if (halfMoon)
            slotAng.push_back (n == 1 ? PI / 2 : PI / 2 + ((double) i / (n - 1) - 0.5) * 2.6);
        else
            slotAng.push_back (-PI / 2 + (i + 1) * 2 * PI / (n + 1));
    }

    // 5. One row is a pair of discs a slot, two rows two pairs.
    per = std::trunc (std::isnan (build.rows) ? default_build::rows : build.rows) < 2 ? 2 : 4;
    N = n * per;

    // 6.
    jm = &findJingle (build.jingle);

    // 7. Disc constants
    const double dScale = jsize / 50;
    play = playMm * 0.001;
    clear = clearanceMm * 0.001;
    thick = 0.0006;
    dmass = 0.004 * dScale * dScale * jm->rho / 8.5;

    // 8. Per-disc storage, all cleared.
    const size_t discs = (size_t) N;
    for (auto* v : { &dz, &dvz, &dox, &doy, &dvx, &dvy, &dc, &dux, &duy, &drx, &dry,
                     &dgL, &dgR, &ddm, &den, &dsv, &ptouch, &penv })
        resizeCleared (*v, discs);
    resizeCleared (dact, discs);
    // Disc-interleaved, in whole groups of lanes; the lanes past N stay 0 and never ring.
    const size_t groups = laneGroups (N);
    resizeCleared (dring, groups * LANES * JR);
    for (auto* v : { &ma1, &ma2, &mb, &my1, &my2 })
        resizeCleared (*v, groups * LANES * NMJ);

    // 9. Cupped discs ring shorter.
    const double Tj = jm->T * (1 - 0.6 * concave);
    dLife = roundHalfUp (1.5 * Tj * sr);

    // 10. Discs, slot by slot: exactly 16 draws each, in this order.
    const double sizeFactor = std::pow (1 / dScale, 1.6);
    for (int i = 0; i < N; ++i)
    {
        const size_t d = (size_t) i;
        const double a = slotAng[(size_t) (i / per)];
        const int k = i % per;

        drx[d] = R * std::cos (a);
        dry[d] = R * std::sin (a);

        const double p = 0.5 + 0.42 * std::cos (a);
        dgL[d] = std::cos (1.5708 * p);
        dgR[d] = std::sin (1.5708 * p);

        dz[d] = (k + 0.5) * play / per - play / 2;
        dox[d] = 0;
        doy[d] = -clear; // hanging on its pin

        const double r1 = rand();
        const double r2 = rand();
        dc[d] = 0.5 + 0.5 * r1;
        if (r2 < 0.5)
            dc[d] = -dc[d];

        const double r3 = rand();
        const double u = 2 * PI * r3;
        dux[d] = std::cos (u);
        duy[d] = std::sin (u);

        ddm[d] = 1;

        const double r4 = rand();
        const double detune = 0.86 + 0.28 * r4;

        for (int m = 0; m < NMJ; ++m)
        {
            const size_t q = modeIndex (i, m);
            const double rf = rand();
            double f = jm->f * sizeFactor * JRATIOS[(size_t) m] * detune * (0.9 + 0.2 * rf);
            if (f > 0.45 * sr)
                f = 0.45 * sr;
            const double w = 2 * PI * f / sr;
            const double T = Tj / (1 + 0.25 * m);
            const double r = std::exp (-6.91 / (T * sr));
            ma1[q] = 2 * r * std::cos (w);
            ma2[q] = r * r;
            const double rg = rand(); // drawn even when the frequency sits at the cap
            mb[q] = std::sin (w) * JGAINS[(size_t) m] * (0.8 + 0.4 * rg);
        }
    }

    // 11. Clicks
    cRL.fill (0);
    cRR.fill (0);
    fRing.fill (0);
    cHp = std::exp (-2 * PI * 2500 / sr);
    cLp = 1 - std::exp (-2 * PI * std::min (14000.0, 0.45 * sr) / sr);
    cs.fill (0);

    // 12. Frame modes, scaled from a 10-inch frame.
    const FrameMaterial& frameRow = findFrame (build.frame);
    for (size_t m = 0; m < 4; ++m)
    {
        const double f = std::min (0.45 * sr, frameRow.f[m] * 10 / diameter);
        const double w = 2 * PI * f / sr;
        const double T = frameRow.T / (1 + 0.3 * (double) m);
        const double r = std::exp (-6.91 / (T * sr));
        fa1[m] = 2 * r * std::cos (w);
        fa2[m] = r * r;
        fb[m] = std::sin (w) / (1 + 0.4 * (double) m);
        fy1[m] = 0;
        fy2[m] = 0;
    }
    fAct = 0;

    // 13. Head: built also for a headless drum, which never excites it.
    hd = &findHead (build.head);
    for (auto* v : { &ha1, &ha2, &hb, &hy1, &hy2, &hin, &hA })
        v->fill (0);
    hAct = 0;
    updateHead();

    // 14. Hand-noise bands: band-pass biquads normalised by a0.
    for (size_t b = 0; b < 6; ++b)
    {
        const double c = FRAME_DRUM.NB[b].centre;
        const double Q = FRAME_DRUM.NB[b].q;
        const double fc = std::min (c, 0.42 * sr);
        const double w0 = 2 * PI * fc / sr;
        const double al = std::sin (w0) / (2 * Q);
        const double a0 = 1 + al;
        nbC[5 * b + 0] = al / a0;
        nbC[5 * b + 1] = 0;
        nbC[5 * b + 2] = -al / a0;
        nbC[5 * b + 3] = -2 * std::cos (w0) / a0;
        nbC[5 * b + 4] = (1 - al) / a0;
        nbG[b] = c > 0.45 * sr ? 0 : FRAME_DRUM.NBK[b] * std::sqrt (sr / 48000);
        nbT[b] = 1; // idle
    }
    nbPk.fill (0);
    nbPt.fill (0);
    nbRise.fill (0);
    nbD.fill (0);
    nbTail.fill (0);
    nbS.fill (0);
    nbOn = 0;

    // 15. Output stage from rest.
    prevL = prevR = 0;
    dcL = dcR = dcxL = dcxR = 0;
    clL = clR = 0;

    // 16. Silent while the discs settle.
    warm = roundHalfUp (0.25 * sr);

    // 17.
    ++version;
}
