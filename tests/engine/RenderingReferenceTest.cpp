// The per-sample rendering against a model written out again here, sample by sample and bit
// for bit: disc modes, sizzle, head modes with the slap, hand-noise bands, frame modes,
// clicks, the mix, air, pan, DC blocker, limiter and soft clip, and the draws they take.
#include "PlayingFixtures.h"

#include <functional>
#include <string>

using namespace enginetest;

namespace
{
// The rendering state, copied from an engine at rest and then advanced on its own. The
// physics step is the engine's: at rest it strikes nothing and draws nothing, so only the
// damping, contact and warm-up it leaves are read back from the engine.
struct ReferenceRenderer
{
    // Rate and the model's own sample clock. The clock picks the ring slots: clock % 128 for the
    // disc rings and clock % 256 for the click and frame rings. It must start at the engine's
    // value so both read the same slot.
    double sr = 0;
    int64_t clock = 0;
    // Seeded from the engine's seed, so the model's draws follow the engine's; strike
    // resynchronises it after every event.
    Xorshift rng { 0 };
    // N discs. With per = 2 the sizzle loop skips the pairs (1, 2), (3, 4) and so on, because it
    // drops every p where p % per == per - 1.
    int N = 0, per = 2;
    // Six modes per disc, indexed 6 * i + m. The disc rings hold 128 slots per disc, indexed i *
    // 128 + slot. dsv keeps each disc's last output for the sizzle, and penv keeps one chatter
    // envelope per neighbouring pair.
    std::vector<double> ma1, ma2, mb, my1, my2, dring, dgL, dgR, den, dsv, penv;
    std::vector<int32_t> dact;
    // 256-slot rings: click impulses for left and right, and frame knocks. A value written at slot
    // fi is read and cleared in the same sample.
    std::array<double, 256> cRL {}, cRR {}, fRing {};
    // cLp and cHp are the click filter's one-pole lowpass and highpass coefficients; clL and clR
    // are the lowpass states.
    double cLp = 0, cHp = 0, clL = 0, clR = 0;
    // cs holds the click highpass state: cs[0] and cs[1] for the left channel, cs[2] and cs[3] for
    // the right. The f arrays are the frame's four two-pole modes.
    std::array<double, 4> cs {}, fa1 {}, fa2 {}, fb {}, fy1 {}, fy2 {};
    int32_t fAct = 0;
    // 64 head modes. hin is each mode's pending input, which the mode takes up and clears on its
    // next sample.
    std::array<double, 64> ha1 {}, ha2 {}, hb {}, hy1 {}, hy2 {}, hin {};
    int32_t hAct = 0;
    bool slapOn = false;
    int32_t slapDelay = 0;
    // Six hand-noise bands: five filter coefficients per band (30 in all) and four filter states
    // per band (24 in all).
    std::array<double, 30> nbC {};
    std::array<double, 6> nbG {}, nbT {}, nbPk {}, nbPt {}, nbRise {}, nbD {}, nbTail {};
    std::array<double, 24> nbS {};
    int32_t nbOn = 0;
    // Previous output for the air stage, DC blocker states and the limiter envelope, all carried
    // from sample to sample.
    double prevL = 0, prevR = 0, dcL = 0, dcR = 0, dcxL = 0, dcxR = 0, limEnv = 0;

    // The modal and disc-ring state is copied through modesInDiscOrder and ringsInDiscOrder, so
    // the model can index every disc by its position i. Everything else is copied as it stands.
    explicit ReferenceRenderer (const BrindolinEngine& e)
        : sr (e.sr), clock (e.clock), rng { e.seed }, N (e.N), per (e.per), ma1 (modesInDiscOrder (e, e.ma1)),
          ma2 (modesInDiscOrder (e, e.ma2)), mb (modesInDiscOrder (e, e.mb)), my1 (modesInDiscOrder (e, e.my1)),
          my2 (modesInDiscOrder (e, e.my2)), dring (ringsInDiscOrder (e)), dgL (e.dgL), dgR (e.dgR), den (e.den), dsv (e.dsv), penv (e.penv),
          dact (e.dact), cRL (e.cRL), cRR (e.cRR), fRing (e.fRing), cLp (e.cLp), cHp (e.cHp), clL (e.clL), clR (e.clR),
          cs (e.cs), fa1 (e.fa1), fa2 (e.fa2), fb (e.fb), fy1 (e.fy1), fy2 (e.fy2), fAct (e.fAct), ha1 (e.ha1),
          ha2 (e.ha2), hb (e.hb), hy1 (e.hy1), hy2 (e.hy2), hin (e.hin), hAct (e.hAct), slapOn (e.slapOn),
          slapDelay (e.slapDelay), nbC (e.nbC), nbG (e.nbG), nbT (e.nbT), nbPk (e.nbPk), nbPt (e.nbPt),
          nbRise (e.nbRise), nbD (e.nbD), nbTail (e.nbTail), nbS (e.nbS), nbOn (e.nbOn), prevL (e.prevL),
          prevR (e.prevR), dcL (e.dcL), dcR (e.dcR), dcxL (e.dcxL), dcxR (e.dcxR), limEnv (e.limEnv)
    {
    }

    // Takes over what a strike on the engine left: impulses are added, counters and band
    // envelopes copied; the draws continue from the engine's seed.
    template <typename F>
    void strike (BrindolinEngine& e, F&& event)
    {
        // Snapshot the rings before the event. Only the difference the event makes is added to the
        // model's rings, so the model keeps its own ringing and takes just the new impulses.
        const auto dr = ringsInDiscOrder (e);
        const auto l = e.cRL, r = e.cRR, f = e.fRing;
        const auto h = e.hin;
        event();
        const auto after = ringsInDiscOrder (e);
        for (size_t k = 0; k < dring.size(); ++k)
            dring[k] += after[k] - dr[k];
        for (size_t k = 0; k < 256; ++k)
        {
            cRL[k] += e.cRL[k] - l[k];
            cRR[k] += e.cRR[k] - r[k];
            fRing[k] += e.fRing[k] - f[k];
        }
        for (size_t k = 0; k < 64; ++k)
            hin[k] += e.hin[k] - h[k];
        // Counters and band envelopes are taken whole: whatever the event set them to becomes the
        // model's value.
        dact = e.dact;
        fAct = e.fAct;
        hAct = e.hAct;
        slapOn = e.slapOn;
        slapDelay = e.slapDelay;
        nbT = e.nbT;
        nbPk = e.nbPk;
        nbPt = e.nbPt;
        nbRise = e.nbRise;
        nbD = e.nbD;
        nbTail = e.nbTail;
        nbOn = e.nbOn;
        // Any draws the event took are skipped in the model as well, so the next sample draws the
        // same numbers.
        rng.state = e.seed;
    }

    // One sample, after the engine rendered the same one (its step has run).
    void sample (const BrindolinEngine& e, double& outL, double& outR)
    {
        const auto& P = e.params;
        // Base output gain. With calib and master both at 1 it is 0.03, which makes gJ 0.0165 at a
        // jingle level of 1.
        const double OUT = 0.03 * P[P_CALIB] * P[P_MASTER];
        const double gJ = P[P_JINGLE_LEVEL] * 0.55 * OUT, gH = P[P_HEAD_LEVEL] * 5.5 * OUT;
        const double gF = P[P_FRAME_LEVEL] * 0.6 * OUT, gN = P[P_HEAD_LEVEL] * 0.35 * OUT;
        const double gC = P[P_JINGLE_LEVEL] * 0.5 * OUT;
        // Per-sample limiter release with a 60 ms time constant. At 48000 Hz it is exp(-1 / 2880),
        // about 0.99965.
        const double airFactor = 1.5 * P[P_AIR], limRel = std::exp (-1 / (0.06 * sr));
        const double sizzle = 1.6 * P[P_SIZZLE];
        // |pan| = 1 gives an angle of 1.5707963. pC is how much of the far side stays there, and
        // pS is how much folds into the near side.
        const double angle = std::fabs (P[P_PAN]) * 1.5707963, pC = std::cos (angle), pS = std::sin (angle);

        const size_t ri = (size_t) (clock % 128), fi = (size_t) (clock % 256);

        double jl = 0, jr = 0;
        for (size_t i = 0; i < (size_t) N; ++i)
        {
            const double x = dring[i * 128 + ri];
            // A disc with its countdown over and no impulse in its slot costs nothing. Its dsv is
            // zeroed, so the sizzle sees it as silent.
            if (dact[i] <= 0 && x == 0)
            {
                dsv[i] = 0;
                continue;
            }
            // The impulse is consumed, so the slot is empty when the clock comes round to it 128
            // samples later.
            dring[i * 128 + ri] = 0;
            // The damping comes from the engine, whose step has already run for this sample.
            const double dm = e.ddm[i];
            double s = 0;
            for (size_t m = 0; m < 6; ++m)
            {
                const size_t q = 6 * i + m;
                const double y1 = my1[q] * dm, y2 = my2[q] * dm;
                // Two-pole resonator: both past outputs are scaled by the disc's damping before
                // the recursion.
                const double y = ma1[q] * y1 - ma2[q] * y2 + mb[q] * x;
                my2[q] = y1;
                my1[q] = y;
                s += y;
            }
            jl += s * dgL[i];
            jr += s * dgR[i];
            dsv[i] = s;
            // Envelope with an instant attack that otherwise falls by 0.05 % per sample.
            den[i] = std::fabs (s) > den[i] ? std::fabs (s) : den[i] * 0.9995;
            dact[i] -= 1;
            // When the countdown ends, the modes and the envelope are zeroed, so a later strike
            // starts from rest.
            if (dact[i] <= 0)
            {
                for (size_t m = 0; m < 6; ++m)
                    my1[6 * i + m] = my2[6 * i + m] = 0;
                den[i] = 0;
            }
        }

        // Chatter between neighbouring discs. A sizzle of zero or below takes no draws at all.
        if (sizzle > 0)
        {
            for (int p = 0; p + 1 < N; ++p)
            {
                const size_t q = (size_t) p;
                // Pairs touching less than 0.02 are skipped, and so are pairs that cross a group
                // of per discs.
                if (e.ptouch[q] < 0.02 || p % per == per - 1)
                    continue;
                const double a = dsv[q], b = dsv[q + 1];
                // Two silent discs only let the envelope fall by 1 % and take no draws.
                if (a == 0 && b == 0)
                {
                    penv[q] *= 0.99;
                    continue;
                }
                // The envelope follows the discs' difference at a rate of 0.08 per sample. Chatter
                // starts only above 0.004: for example, penv = 0.01 gives over = 0.006.
                penv[q] += (std::fabs (a - b) - penv[q]) * 0.08;
                const double over = penv[q] - 0.004;
                if (over > 0)
                {
                    // Each chatter takes exactly two draws, one for the value and one for the
                    // factor of 3. It is clamped to ±2 and written into the click slot that is
                    // read later in this same sample.
                    double z = (2 * rng.next() - 1) * over * e.ptouch[q] * sizzle;
                    if (rng.next() < 0.5)
                        z *= 3;
                    z = std::max (-2.0, std::min (2.0, z));
                    cRL[fi] += z * dgL[q];
                    cRR[fi] += z * dgR[q];
                }
            }
        }

        double hs = 0;
        if (hAct > 0)
        {
            // Until slapDelay runs down the head is undamped. After that every past state is
            // scaled by 0.9992 per sample.
            double hm = 1;
            if (slapOn)
            {
                if (slapDelay > 0)
                    slapDelay -= 1;
                else
                    hm = 0.9992;
            }
            for (size_t h = 0; h < 64; ++h)
            {
                const double y1 = hy1[h] * hm, y2 = hy2[h] * hm;
                const double y = ha1[h] * y1 - ha2[h] * y2 + hb[h] * hin[h];
                hin[h] = 0;
                hy2[h] = y1;
                hy1[h] = y;
                hs += y;
            }
            // At the end of the head's countdown its states clear and the slap ends.
            hAct -= 1;
            if (hAct <= 0)
            {
                hy1.fill (0);
                hy2.fill (0);
                slapOn = false;
            }
        }

        double ns = 0;
        if (nbOn > 0)
        {
            // The band countdown falls once per sample, not once per band.
            nbOn -= 1;
            for (size_t b = 0; b < 6; ++b)
            {
                const double t = nbT[b];
                // A band older than 0.25 s is skipped and takes no draw.
                if (t > 0.25)
                    continue;
                double env;
                // Linear rise at slope nbPk / nbRise until nbPt. After nbPt comes a decay with
                // time constant nbD, floored at 0.3 ms, plus a tail scaled by nbTail that decays
                // over 50 ms.
                if (t < nbPt[b])
                    env = nbPk[b] * t / nbRise[b];
                else
                    env = nbPk[b] * (std::exp (-(t - nbPt[b]) / std::max (0.0003, nbD[b])) + nbTail[b] * std::exp (-(t - nbPt[b]) / 0.05));
                // Right at nbPt the decay sum is nbPk * (1 + nbTail), so it is capped at the peak.
                env = std::min (env, nbPk[b]);
                nbT[b] = t + 1 / sr;
                // One draw per live band per sample.
                const double w = 2 * rng.next() - 1;
                double* S = &nbS[4 * b];
                const double* C = &nbC[5 * b];
                // S holds the previous two inputs (S[0] and S[1]) and the previous two outputs
                // (S[2] and S[3]). C[0] and C[2] weight the inputs at n and n - 2, and C[3] and
                // C[4] the outputs.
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
        // The frame runs while its countdown lasts, or whenever a knock lands in this slot.
        if (fAct > 0 || knock != 0)
        {
            for (size_t m = 0; m < 4; ++m)
            {
                const double y = fa1[m] * fy1[m] - fa2[m] * fy2[m] + fb[m] * knock;
                fy2[m] = fy1[m];
                fy1[m] = y;
                fs += y;
            }
            fAct -= 1;
            if (fAct <= 0)
            {
                fy1.fill (0);
                fy2.fill (0);
            }
        }

        // Clicks go through a one-pole lowpass and then a one-pole highpass. cs keeps the highpass
        // output and the lowpass value from the sample before.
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

        // The warm-up counter is read from the engine because its step advances it.
        const double mute = e.warm > 0 ? 0 : 1;
        // Head, noise and frame are mono; jingles and clicks keep their own left and right.
        const double mono = gH * hs + gN * ns + gF * fs;
        double L = mute * (mono + gJ * jl + gC * hpL);
        double R = mute * (mono + gJ * jr + gC * hpR);

        // Air adds a scaled first difference of the output. With air = 0 the factor is 0 and
        // nothing changes.
        const double dL = L - prevL, dR = R - prevR;
        prevL = L;
        prevR = R;
        L += airFactor * dL;
        R += airFactor * dR;

        // Pan folds the far channel into the near one. For pan = 1, R gains L * sin and L keeps L
        // * cos.
        if (P[P_PAN] > 0)
        {
            R += L * pS;
            L *= pC;
        }
        else if (P[P_PAN] < 0)
        {
            L += R * pS;
            R *= pC;
        }

        // DC blocker: y = x - x[n-1] + 0.995 * y[n-1].
        dcL = L - dcxL + 0.995 * dcL;
        dcxL = L;
        L = dcL;
        dcR = R - dcxR + 0.995 * dcR;
        dcxR = R;
        R = dcR;

        const double pk = std::max (std::fabs (L), std::fabs (R));
        const double released = limEnv * limRel; // instant attack, but never below the peak
        limEnv = pk > released ? pk : released;
        // Scaling by 0.89 / limEnv, where limEnv is at least the current peak, keeps both channels
        // at or below 0.89.
        if (limEnv > 0.89)
        {
            L *= 0.89 / limEnv;
            R *= 0.89 / limEnv;
        }

        // Soft clip x / (1 + 0.12 |x|). A limited 0.89 comes out at about 0.804.
        outL = L / (1 + 0.12 * std::fabs (L));
        outR = R / (1 + 0.12 * std::fabs (R));
        // The clock advances last, so the next sample reads the next ring slots.
        clock += 1;
    }
};

struct ReferenceCase
{
    const char* name;
    double rate;
    // Passed to the hold parameter before the build. A value of 90 lets the discs touch, so sizzle
    // can chatter.
    double hold;
    // Applied after configure and before the drum settles.
    std::vector<std::pair<const char*, double>> params;
    EngineConfig build;
    // Strikes at a sample index (from the start of the comparison).
    std::function<void (BrindolinEngine&, int sample)> strikes;
};

EngineConfig halfMoon()
{
    EngineConfig c;
    c.shape = "halfmoon";
    c.slots = 5;
    c.jingle = "glass";
    return c;
}

EngineConfig doubleRow()
{
    EngineConfig c;
    c.rows = 2;
    c.slots = 6;
    c.jingle = "titanium";
    c.head = "fish";
    c.frame = "metal";
    return c;
}

const ReferenceCase REFERENCE_CASES[] = {
    { "uprightSlapped", 48000, 0, { { "pan", 0.6 }, { "air", 0.8 }, { "headDamp", 0.1 } }, EngineConfig {},
      [] (BrindolinEngine& e, int k) {
          // Every strike falls on the first compared sample.
          if (k == 0)
          {
              e.exciteDisc (0, 1);
              e.exciteDisc (5, 0.5);
              e.chick (3, 0.4);
              e.knockFrame (0.7);
              e.headHit ("centre", 0.8);
              e.slapOn = true;
              // The slap's damping starts 1440 samples later, which is 30 ms at this case's 48000
              // Hz.
              e.slapDelay = 1440;
          }
      } },
    { "stackedAndLoud", 48000, 90,
      { { "sizzle", 1 }, { "master", 2 }, { "calib", 2 }, { "headLevel", 1.5 }, { "jingleLevel", 1.5 }, { "frameLevel", 1.5 }, { "pan", -1 } },
      doubleRow(),
      [] (BrindolinEngine& e, int k) {
          // Every disc is struck at 0 and again at 2400 samples (50 ms), and the head once more at
          // 9000.
          if (k == 0 || k == 2400)
          {
              for (int i = 0; i < e.N; ++i)
                  e.exciteDisc (i, 2);
              e.headHit ("edge", k == 0 ? 1 : 0.5);
              e.knockFrame (1);
          }
          if (k == 9000)
              e.headHit ("centre", 1);
      } },
    { "halfMoonAt44k", 44100, 90, { { "sizzle", 0.4 }, { "air", 0 }, { "pan", 0.2 } }, halfMoon(),
      [] (BrindolinEngine& e, int k) {
          // Every 5000 samples two neighbouring discs are struck, wrapping modulo N: k = 5000
          // strikes discs 1 and 2.
          if (k % 5000 == 0)
          {
              e.exciteDisc (k / 5000 % e.N, 1.5);
              e.exciteDisc ((k / 5000 + 1) % e.N, 1.5);
              e.chick (1, 1);
              e.knockFrame (0.3);
          }
      } },
    { "loudHeadHeldByTheLimiter", 48000, 0, { { "master", 2 }, { "calib", 3 }, { "headLevel", 1.5 }, { "headDamp", 0 }, { "air", 0 } },
      EngineConfig {},
      [] (BrindolinEngine& e, int k) {
          if (k == 0 || k == 20000)
              e.headHit ("centre", 1);
      } },
    { "oneLowHeadModeAtTheLimiter", 48000, 0, { { "tension", -12 }, { "headDamp", 0 }, { "air", 0 } }, EngineConfig {},
      [] (BrindolinEngine& e, int k) {
          if (k == 0)
          {
              // Written straight into head mode 0, with the head's countdown set to its full life.
              e.hin[0] = 40; // a pure, slowly falling tone: the limiter holds it for a long time
              e.hAct = e.hLife;
          }
      } },
    { "headAt96k", 96000, 0, { { "tension", 5 }, { "bend", -1 }, { "master", 1.5 }, { "headDamp", 1 } }, EngineConfig {},
      [] (BrindolinEngine& e, int k) {
          if (k == 0)
              e.headHit ("edge", 1);
          if (k == 30000)
          {
              e.headHit ("centre", 0.6);
              e.slapOn = true;
              // A short slap delay at 96000 Hz, starting on the second hit.
              e.slapDelay = 100;
          }
      } },
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class RenderingReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (RenderingReference, everySampleAndEveryDrawMatchTheModel)
{
    const ReferenceCase& c = GetParam();
    auto e = makeEngine (c.rate);
    // Coupling off and hold set before the build, the same order ringingStack uses.
    e->setParam ("couple", 0);
    e->setParam ("hold", c.hold);
    e->configure (c.build);
    for (const auto& [name, value] : c.params)
        e->setParam (name, value);
    // Half a second at rest lets the stacks settle, so the model can start from a quiet, fixed
    // state.
    renderPastWarmup (*e, (int) c.rate / 2); // at rest: the stacks settle, nothing sounds
    ASSERT_EQ (e->hits, 0) << "the drum should be at rest";

    ReferenceRenderer ref (*e);
    // Compares 0.8 s of samples at the case's rate.
    const int total = (int) (0.8 * c.rate);
    double peak = 0;
    int sounding = 0;
    for (int k = 0; k < total; ++k)
    {
        // The strike goes through the model, so it sees the engine's state both before and after
        // the event.
        ref.strike (*e, [&] { c.strikes (*e, k); });
        float l = 0, r = 0;
        const int hits = e->hits;
        // One sample per call, so the model always runs after exactly one engine step and reads
        // the damping, contact and warm-up that step left.
        e->process (&l, &r, 1);
        double wantL, wantR;
        ref.sample (*e, wantL, wantR);
        // The model works in double. Rounding it to float must give the engine's sample exactly.
        ASSERT_EQ (l, (float) wantL) << c.name << ": left sample " << k;
        ASSERT_EQ (r, (float) wantR) << c.name << ": right sample " << k;
        ASSERT_EQ (e->seed, ref.rng.state) << c.name << ": draws differ by sample " << k;
        // The model has no collisions, so the engine's step must strike nothing during the
        // comparison.
        ASSERT_EQ (e->hits, hits) << c.name << ": the step should strike nothing";
        peak = std::max ({ peak, std::fabs (wantL), std::fabs (wantR) });
        // Counts audible samples, so a case that falls silent fails below.
        sounding += l != 0;
    }
    EXPECT_EQ (e->limEnv, ref.limEnv) << c.name << ": the limiter's envelope";
    for (size_t k = 0; k < e->den.size(); ++k)
        EXPECT_EQ (e->den[k], ref.den[k]) << c.name << ": envelope of disc " << k;
    EXPECT_GT (sounding, total / 2) << c.name << ": the case should sound most of the time";
    RecordProperty ("peak", std::to_string (peak));
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderingReference, ::testing::ValuesIn (REFERENCE_CASES),
                          [] (const auto& tc) { return std::string (tc.param.name); });
} // namespace
