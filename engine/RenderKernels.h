// The resonator banks of the rendering, written once over a lane type. The jingle discs run
// four at a time (one lane per disc) through a stretch of samples between two physics steps,
// which touch nothing else in that stretch; each disc's mode sum keeps its mode order, and
// the discs' pan-weighted sums keep disc order, lane by lane over the samples. Discs that do
// not ring are blended back to their exact state. The head's 64 modes run four at a time and
// are summed in mode order.
#pragma once

#include "BrindolinEngine.h"
#include "Lanes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace render_kernels
{
constexpr int W = lanes::WIDTH;
static_assert (W == BrindolinEngine::LANES, "disc storage is interleaved by the lane width");

// Samples rendered in one stretch at most; a step interval longer than this is split.
constexpr int CHUNK = BrindolinEngine::RENDER_CHUNK;
static_assert (CHUNK % W == 0, "the stretch is summed a vector at a time");

// The disc arrays that the jingles read and write.
struct JingleView
{
    int discs;
    double* ring;    // interleaved impulse rings
    int32_t* dact;
    double* den;
    const double* ddm;
    double* my1;     // interleaved mode states and coefficients
    double* my2;
    const double* ma1;
    const double* ma2;
    const double* mb;
};

constexpr double ONES[W] = { 1, 1, 1, 1 };
// Disc modes run side by side, three at a time: their six states stay in registers (twelve
// of SSE2's sixteen), and the three recurrences overlap.
constexpr int MODES_TOGETHER = 3;
static_assert (BrindolinEngine::NMJ % MODES_TOGETHER == 0, "whole passes of modes");

// A per-disc array into lanes; the last group of a build may hold only two discs.
template <typename L>
BRINDOLIN_ALWAYS_INLINE typename L::V loadDiscs (const double* p, int count)
{
    if (count == W)
        return L::load (p);
    double t[W] = {};
    for (int j = 0; j < count; ++j)
        t[j] = p[j];
    return L::load (t);
}

template <typename L>
BRINDOLIN_ALWAYS_INLINE void storeDiscs (double* p, typename L::V v, int count)
{
    if (count == W)
    {
        L::store (p, v);
        return;
    }
    double t[W];
    L::store (t, v);
    for (int j = 0; j < count; ++j)
        p[j] = t[j];
}

// Four lanes' vectors over len samples into the lanes' rows (lane j's sample k at
// rows[j * CHUNK + k], for the first count lanes), four samples at a time turned from lanes.
template <typename L>
BRINDOLIN_ALWAYS_INLINE void storeRows (const typename L::V* byLane, int len, double* rows, int count)
{
    int k = 0;
    for (; k + W <= len; k += W)
    {
        typename L::V block[W] = { byLane[k], byLane[k + 1], byLane[k + 2], byLane[k + 3] };
        L::transpose (block[0], block[1], block[2], block[3]);
        for (int j = 0; j < count; ++j)
            L::store (rows + j * CHUNK + k, block[j]);
    }
    for (; k < len; ++k)
    {
        double lane[W];
        L::store (lane, byLane[k]);
        for (int j = 0; j < count; ++j)
            rows[j * CHUNK + k] = lane[j];
    }
}

// Samples clock .. clock + len - 1 of every disc. out[i * CHUNK + k] receives disc i's
// output at sample k (0 for a disc that does not ring then). A group of discs runs through the
// stretch three modes at a time, their states held in registers; each sample's mode sum adds
// the modes in mode order. Returns a bit for each group of discs that rang.
template <typename L>
BRINDOLIN_ALWAYS_INLINE uint32_t ringJingles (const JingleView& v, int64_t clock, int len, double* out)
{
    uint32_t ringing = 0;
    constexpr int NMJ = BrindolinEngine::NMJ;
    const auto zero = L::splat (0);
    const auto one = L::splat (1);
    const auto fall = L::splat (0.9995);

    for (int first = 0; first < v.discs; first += W)
    {
        const int count = v.discs - first < W ? v.discs - first : W;
        const size_t group = (size_t) (first / W);
        double* const ring = v.ring + group * BrindolinEngine::JR * W;

        // Most discs are quiet most of the time: no samples left and no impulse due.
        bool quiet = true;
        for (int j = 0; j < count; ++j)
            quiet = quiet && v.dact[first + j] <= 0;
        for (int k = 0; quiet && k < len; ++k)
            quiet = ! L::any (L::nonZero (L::load (ring + (size_t) ((clock + k) & BrindolinEngine::JM) * W)));
        if (quiet)
        {
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < len; ++k)
                    out[(first + j) * CHUNK + k] = 0;
            continue;
        }
        ringing |= 1u << group;

        // Which discs ring at each sample (samples left, or an impulse due), and where a
        // ring runs out; the impulses are taken from the rings.
        typename L::V xs[CHUNK];
        typename L::Mask act[CHUNK], end[CHUNK];
        int32_t shortest = INT32_MAX;
        for (int j = 0; j < count; ++j)
            shortest = std::min (shortest, v.dact[first + j]);
        // Every disc ringing throughout and none running out: no lane to hold back.
        bool plain = shortest > len;
        if (plain)
        {
            for (int k = 0; k < len; ++k)
            {
                double* const slot = ring + (size_t) ((clock + k) & BrindolinEngine::JM) * W;
                xs[k] = L::load (slot);
                L::store (slot, zero);
            }
            for (int j = 0; j < count; ++j)
                v.dact[first + j] -= len;
        }
        else
        {
            double lanesOf[W] = {};
            for (int j = 0; j < count; ++j)
                lanesOf[j] = v.dact[first + j];
            auto dact = L::load (lanesOf);
            const auto real = L::nonZero (loadDiscs<L> (ONES, count));
            auto held = L::greater (zero, zero);  // a disc of the group that does not ring at some sample
            auto ending = L::greater (zero, zero); // a disc whose ring runs out in the stretch
            for (int k = 0; k < len; ++k)
            {
                double* const slot = ring + (size_t) ((clock + k) & BrindolinEngine::JM) * W;
                const auto x = L::load (slot);
                const auto a = L::either (L::greater (dact, zero), L::nonZero (x));
                L::store (slot, L::select (a, zero, x));
                xs[k] = x;
                act[k] = a;
                held = L::either (held, L::except (real, a));
                dact = L::countDown (dact, a);
                end[k] = L::both (a, L::greater (one, dact)); // a whole count below 1
                ending = L::either (ending, end[k]);
            }
            plain = ! L::any (L::either (held, ending));
            L::store (lanesOf, dact);
            for (int j = 0; j < count; ++j)
                v.dact[first + j] = (int32_t) lanesOf[j];
        }

        const auto dm = loadDiscs<L> (v.ddm + first, count);
        // The modes a few at a time, sample by sample: each sample's sum takes them in order.
        constexpr int PASS = MODES_TOGETHER;
        typename L::V s[CHUNK];
        for (int m0 = 0; m0 < NMJ; m0 += PASS)
        {
            typename L::V a1[PASS], a2[PASS], b[PASS], y1[PASS], y2[PASS];
            for (int m = 0; m < PASS; ++m)
            {
                const size_t q = (group * NMJ + (size_t) (m0 + m)) * W;
                a1[m] = L::load (v.ma1 + q);
                a2[m] = L::load (v.ma2 + q);
                b[m] = L::load (v.mb + q);
                y1[m] = L::load (v.my1 + q);
                y2[m] = L::load (v.my2 + q);
            }
            for (int k = 0; k < len; ++k)
            {
                auto sum = m0 == 0 ? zero : s[k];
                for (int m = 0; m < PASS; ++m)
                {
                    const auto d1 = L::mul (y1[m], dm);
                    const auto d2 = L::mul (y2[m], dm);
                    const auto y = L::add (L::sub (L::mul (a1[m], d1), L::mul (a2[m], d2)), L::mul (b[m], xs[k]));
                    if (plain)
                    {
                        y2[m] = d1;
                        y1[m] = y;
                    }
                    else
                    {
                        y2[m] = L::select (act[k], d1, y2[m]);
                        y1[m] = L::select (act[k], y, y1[m]);
                        // The ring ends: its modes start from silence next time.
                        y2[m] = L::select (end[k], zero, y2[m]);
                        y1[m] = L::select (end[k], zero, y1[m]);
                    }
                    sum = L::add (sum, y);
                }
                s[k] = sum;
            }
            for (int m = 0; m < PASS; ++m)
            {
                const size_t q = (group * NMJ + (size_t) (m0 + m)) * W;
                L::store (v.my1 + q, y1[m]);
                L::store (v.my2 + q, y2[m]);
            }
        }

        // The envelopes follow the outputs; a disc that does not ring gives 0.
        auto den = loadDiscs<L> (v.den + first, count);
        for (int k = 0; k < len; ++k)
        {
            if (plain)
            {
                const auto mag = L::abs (s[k]);
                den = L::select (L::greater (mag, den), mag, L::mul (den, fall));
                continue;
            }
            s[k] = L::select (act[k], s[k], zero);
            const auto mag = L::abs (s[k]);
            den = L::select (act[k], L::select (L::greater (mag, den), mag, L::mul (den, fall)), den);
            den = L::select (end[k], zero, den);
        }
        storeDiscs<L> (v.den + first, den, count);

        storeRows<L> (s, len, out + first * CHUNK, count);
    }
    return ringing;
}

// The discs' outputs of a stretch into the left and right sums, disc after disc: one lane is
// one sample. A disc that does not ring adds its 0, which leaves every sum as it was (a sum
// that starts at +0 is never -0), so a quiet group is passed over.
template <typename L>
BRINDOLIN_ALWAYS_INLINE void panJingles (const double* out, const double* dgL, const double* dgR, int discs, int len,
                                         uint32_t ringing, double* left, double* right)
{
    for (int k = 0; k < len; k += W)
    {
        auto l = L::splat (0.0);
        auto r = L::splat (0.0);
        for (int i = 0; i < discs; ++i)
        {
            if ((ringing & (1u << (i / W))) == 0)
            {
                i = (i / W + 1) * W - 1; // a quiet group adds nothing
                continue;
            }
            const auto s = L::load (out + i * CHUNK + k);
            l = L::add (l, L::mul (s, L::splat (dgL[i])));
            r = L::add (r, L::mul (s, L::splat (dgR[i])));
        }
        L::store (left + k, l);
        L::store (right + k, r);
    }
}

// The head's fields that its modes read and write.
struct HeadView
{
    double* hy1;
    double* hy2;
    double* hin;
    const double* ha1;
    const double* ha2;
    const double* hb;
    int32_t& hAct;
    bool& slapOn;
    int32_t& slapDelay;
};

// A stretch of len samples of the head's 64 modes into hs[0 .. len - 1]. Four modes a lane run
// through the stretch; each sample's sum then adds the modes in mode order, four samples a
// lane. ys is scratch for 64 x CHUNK mode outputs.
template <typename L>
BRINDOLIN_ALWAYS_INLINE void ringHead (const HeadView& h, int len, double* hs, double* ys)
{
    constexpr int MODES = BrindolinEngine::NUM_HEAD_MODES;

    // The hand on the head, sample by sample while the head rings.
    double hand[CHUNK];
    int ringing = 0;
    bool ends = false;
    while (ringing < len && h.hAct > 0)
    {
        double hm = 1;
        if (h.slapOn)
        {
            if (h.slapDelay > 0)
                --h.slapDelay;
            else
                hm = 0.9992; // the slapping hand stays on the head
        }
        hand[ringing++] = hm;
        if (--h.hAct <= 0)
        {
            ends = true;
            break;
        }
    }

    if (ringing > 0)
    {
        const auto zero = L::splat (0);
        for (int q = 0; q < MODES; q += W)
        {
            const auto a1 = L::load (h.ha1 + q);
            const auto a2 = L::load (h.ha2 + q);
            const auto b = L::load (h.hb + q);
            auto y1 = L::load (h.hy1 + q);
            auto y2 = L::load (h.hy2 + q);
            // The input waiting for each mode is taken at the first sample.
            auto in = L::load (h.hin + q);
            typename L::V outputs[CHUNK];
            for (int k = 0; k < ringing; ++k)
            {
                const auto hm = L::splat (hand[k]);
                const auto d1 = L::mul (y1, hm);
                const auto d2 = L::mul (y2, hm);
                const auto y = L::add (L::sub (L::mul (a1, d1), L::mul (a2, d2)), L::mul (b, in));
                in = zero;
                y2 = d1;
                y1 = y;
                outputs[k] = y;
            }
            storeRows<L> (outputs, ringing, ys + q * CHUNK, W);
            L::store (h.hin + q, zero);
            // A head that runs out starts from silence at its next hit.
            L::store (h.hy1 + q, ends ? zero : y1);
            L::store (h.hy2 + q, ends ? zero : y2);
        }
        if (ends)
            h.slapOn = false;

        for (int k = 0; k < ringing; k += W)
        {
            auto sum = zero;
            for (int q = 0; q < MODES; ++q)
                sum = L::add (sum, L::load (ys + q * CHUNK + k));
            L::store (hs + k, sum);
        }
    }
    for (int k = ringing; k < len; ++k)
        hs[k] = 0;
}
} // namespace render_kernels
