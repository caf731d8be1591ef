// Four doubles worked on side by side, each lane with exactly the IEEE operations that scalar
// code would do (no fused multiply-add, no reassociation), so a lane's result is bit for bit
// the scalar one. Three flavours with one interface: plain arrays for any C++17 compiler,
// SSE2 pairs for every x86-64 compiler (MSVC included), and GCC's and Clang's vector
// extension for functions compiled for AVX2, where four doubles fill one register.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && ! defined(__clang__)
  #define BRINDOLIN_ALWAYS_INLINE __forceinline
  // Contraction into fused multiply-adds would change results in the last bit.
  #pragma fp_contract (off)
#else
  #define BRINDOLIN_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

#if defined(__x86_64__) || defined(_M_X64)
  #define BRINDOLIN_HAS_SSE2_PATH 1
  #include <emmintrin.h>
#else
  #define BRINDOLIN_HAS_SSE2_PATH 0
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
  #define BRINDOLIN_HAS_AVX2_PATH 1
  #define BRINDOLIN_TARGET_AVX2 __attribute__ ((target ("avx2")))
  // Lanes pass by value only between always-inlined helpers (here and in the files that
  // include this one), so GCC's note on the AVX calling convention does not apply.
  #pragma GCC diagnostic ignored "-Wpsabi"
#else
  #define BRINDOLIN_HAS_AVX2_PATH 0
#endif

namespace lanes
{
constexpr int WIDTH = 4;
#ifndef SSE2_MODES_X
#define SSE2_MODES_X 6
#endif
constexpr int SSE2_MODES = SSE2_MODES_X;

// Ring counters are carried in double lanes (every 32-bit count is exact in a double) and
// wrap as a 32-bit counter does.
constexpr double COUNT_MIN = -2147483648.0;
constexpr double COUNT_SPAN = 4294967296.0;

// Plain arrays and loops: the reference, and the path where nothing else compiles.
struct Portable
{
    struct V
    {
        double v[WIDTH];
    };
    struct Mask
    {
        bool on[WIDTH];
    };

    static BRINDOLIN_ALWAYS_INLINE V load (const double* p)
    {
        V r;
        std::memcpy (r.v, p, sizeof (r.v));
        return r;
    }
    static BRINDOLIN_ALWAYS_INLINE void store (double* p, const V& a) { std::memcpy (p, a.v, sizeof (a.v)); }
    static BRINDOLIN_ALWAYS_INLINE V splat (double x) { return { { x, x, x, x } }; }

    template <typename Op>
    static BRINDOLIN_ALWAYS_INLINE V each (const V& a, const V& b, Op op)
    {
        V r;
        for (int j = 0; j < WIDTH; ++j)
            r.v[j] = op (a.v[j], b.v[j]);
        return r;
    }
    static BRINDOLIN_ALWAYS_INLINE V add (const V& a, const V& b) { return each (a, b, [] (double x, double y) { return x + y; }); }
    static BRINDOLIN_ALWAYS_INLINE V sub (const V& a, const V& b) { return each (a, b, [] (double x, double y) { return x - y; }); }
    static BRINDOLIN_ALWAYS_INLINE V mul (const V& a, const V& b) { return each (a, b, [] (double x, double y) { return x * y; }); }
    static BRINDOLIN_ALWAYS_INLINE V div (const V& a, const V& b) { return each (a, b, [] (double x, double y) { return x / y; }); }
    static BRINDOLIN_ALWAYS_INLINE V abs (const V& a) { return each (a, a, [] (double x, double) { return std::fabs (x); }); }
    static BRINDOLIN_ALWAYS_INLINE V neg (const V& a) { return each (a, a, [] (double x, double) { return -x; }); }
    static BRINDOLIN_ALWAYS_INLINE V sqrt (const V& a) { return each (a, a, [] (double x, double) { return std::sqrt (x); }); }
    static BRINDOLIN_ALWAYS_INLINE double lane (const V& a, int j) { return a.v[j]; }
    static BRINDOLIN_ALWAYS_INLINE bool on (const Mask& m, int j) { return m.on[j]; }

    static BRINDOLIN_ALWAYS_INLINE Mask greater (const V& a, const V& b)
    {
        Mask m;
        for (int j = 0; j < WIDTH; ++j)
            m.on[j] = a.v[j] > b.v[j];
        return m;
    }
    static BRINDOLIN_ALWAYS_INLINE Mask notLess (const V& a, const V& b)
    {
        Mask m;
        for (int j = 0; j < WIDTH; ++j)
            m.on[j] = a.v[j] >= b.v[j];
        return m;
    }
    static BRINDOLIN_ALWAYS_INLINE Mask nonZero (const V& a)
    {
        Mask m;
        for (int j = 0; j < WIDTH; ++j)
            m.on[j] = a.v[j] != 0;
        return m;
    }
    // Each lane's upper and lower neighbour; the end lanes repeat their own.
    static BRINDOLIN_ALWAYS_INLINE V next (const V& a) { return { { a.v[1], a.v[2], a.v[3], a.v[3] } }; }
    static BRINDOLIN_ALWAYS_INLINE V prev (const V& a) { return { { a.v[0], a.v[0], a.v[1], a.v[2] } }; }
    static BRINDOLIN_ALWAYS_INLINE Mask either (const Mask& a, const Mask& b)
    {
        Mask m;
        for (int j = 0; j < WIDTH; ++j)
            m.on[j] = a.on[j] || b.on[j];
        return m;
    }
    static BRINDOLIN_ALWAYS_INLINE Mask both (const Mask& a, const Mask& b)
    {
        Mask m;
        for (int j = 0; j < WIDTH; ++j)
            m.on[j] = a.on[j] && b.on[j];
        return m;
    }
    // On in a, off in b.
    static BRINDOLIN_ALWAYS_INLINE Mask except (const Mask& a, const Mask& b)
    {
        Mask m;
        for (int j = 0; j < WIDTH; ++j)
            m.on[j] = a.on[j] && ! b.on[j];
        return m;
    }
    static BRINDOLIN_ALWAYS_INLINE bool any (const Mask& m) { return m.on[0] || m.on[1] || m.on[2] || m.on[3]; }
    // a where the mask is on, b elsewhere.
    static BRINDOLIN_ALWAYS_INLINE V select (const Mask& m, const V& a, const V& b)
    {
        V r;
        for (int j = 0; j < WIDTH; ++j)
            r.v[j] = m.on[j] ? a.v[j] : b.v[j];
        return r;
    }
    // Four vectors as the rows of a 4 x 4 block, turned into its columns.
    static BRINDOLIN_ALWAYS_INLINE void transpose (V& a, V& b, V& c, V& d)
    {
        V* rows[WIDTH] = { &a, &b, &c, &d };
        for (int i = 0; i < WIDTH; ++i)
            for (int j = i + 1; j < WIDTH; ++j)
            {
                const double t = rows[i]->v[j];
                rows[i]->v[j] = rows[j]->v[i];
                rows[j]->v[i] = t;
            }
    }
    // One less where the mask is on.
    static BRINDOLIN_ALWAYS_INLINE V countDown (const V& c, const Mask& m)
    {
        V r;
        for (int j = 0; j < WIDTH; ++j)
        {
            const double d = c.v[j] - 1;
            r.v[j] = m.on[j] ? (d < COUNT_MIN ? d + COUNT_SPAN : d) : c.v[j];
        }
        return r;
    }
};

#if BRINDOLIN_HAS_SSE2_PATH
// Two SSE2 registers of two doubles: every x86-64 processor, every x86-64 compiler.
struct Sse2
{
    struct V
    {
        __m128d lo, hi;
    };
    typedef V Mask; // all bits set in a lane that is on

    static BRINDOLIN_ALWAYS_INLINE V load (const double* p) { return { _mm_loadu_pd (p), _mm_loadu_pd (p + 2) }; }
    static BRINDOLIN_ALWAYS_INLINE void store (double* p, const V& a)
    {
        _mm_storeu_pd (p, a.lo);
        _mm_storeu_pd (p + 2, a.hi);
    }
    static BRINDOLIN_ALWAYS_INLINE V splat (double x) { return { _mm_set1_pd (x), _mm_set1_pd (x) }; }

    static BRINDOLIN_ALWAYS_INLINE V add (const V& a, const V& b) { return { _mm_add_pd (a.lo, b.lo), _mm_add_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE V sub (const V& a, const V& b) { return { _mm_sub_pd (a.lo, b.lo), _mm_sub_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE V mul (const V& a, const V& b) { return { _mm_mul_pd (a.lo, b.lo), _mm_mul_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE V div (const V& a, const V& b) { return { _mm_div_pd (a.lo, b.lo), _mm_div_pd (a.hi, b.hi) }; }
    // The sign bit cleared, as std::fabs does.
    static BRINDOLIN_ALWAYS_INLINE V abs (const V& a)
    {
        const __m128d noSign = _mm_castsi128_pd (_mm_set1_epi64x (INT64_MAX));
        return { _mm_and_pd (a.lo, noSign), _mm_and_pd (a.hi, noSign) };
    }
    // The sign bit flipped, as unary minus does.
    static BRINDOLIN_ALWAYS_INLINE V neg (const V& a)
    {
        const __m128d sign = _mm_castsi128_pd (_mm_set1_epi64x (INT64_MIN));
        return { _mm_xor_pd (a.lo, sign), _mm_xor_pd (a.hi, sign) };
    }
    static BRINDOLIN_ALWAYS_INLINE V sqrt (const V& a) { return { _mm_sqrt_pd (a.lo), _mm_sqrt_pd (a.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE double lane (const V& a, int j)
    {
        double t[WIDTH];
        store (t, a);
        return t[j];
    }
    static BRINDOLIN_ALWAYS_INLINE bool on (const Mask& m, int j)
    {
        return ((_mm_movemask_pd (m.lo) | (_mm_movemask_pd (m.hi) << 2)) >> j & 1) != 0;
    }

    static BRINDOLIN_ALWAYS_INLINE Mask greater (const V& a, const V& b) { return { _mm_cmpgt_pd (a.lo, b.lo), _mm_cmpgt_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE Mask notLess (const V& a, const V& b) { return { _mm_cmpge_pd (a.lo, b.lo), _mm_cmpge_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE V next (const V& a) { return { _mm_shuffle_pd (a.lo, a.hi, 1), _mm_unpackhi_pd (a.hi, a.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE V prev (const V& a) { return { _mm_unpacklo_pd (a.lo, a.lo), _mm_shuffle_pd (a.lo, a.hi, 1) }; }
    static BRINDOLIN_ALWAYS_INLINE Mask nonZero (const V& a)
    {
        const __m128d z = _mm_setzero_pd();
        return { _mm_cmpneq_pd (a.lo, z), _mm_cmpneq_pd (a.hi, z) };
    }
    static BRINDOLIN_ALWAYS_INLINE Mask either (const Mask& a, const Mask& b) { return { _mm_or_pd (a.lo, b.lo), _mm_or_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE Mask both (const Mask& a, const Mask& b) { return { _mm_and_pd (a.lo, b.lo), _mm_and_pd (a.hi, b.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE Mask except (const Mask& a, const Mask& b) { return { _mm_andnot_pd (b.lo, a.lo), _mm_andnot_pd (b.hi, a.hi) }; }
    static BRINDOLIN_ALWAYS_INLINE bool any (const Mask& m) { return _mm_movemask_pd (_mm_or_pd (m.lo, m.hi)) != 0; }
    static BRINDOLIN_ALWAYS_INLINE V select (const Mask& m, const V& a, const V& b)
    {
        return { _mm_or_pd (_mm_and_pd (m.lo, a.lo), _mm_andnot_pd (m.lo, b.lo)),
                 _mm_or_pd (_mm_and_pd (m.hi, a.hi), _mm_andnot_pd (m.hi, b.hi)) };
    }
    static BRINDOLIN_ALWAYS_INLINE void transpose (V& a, V& b, V& c, V& d)
    {
        const V ra { _mm_unpacklo_pd (a.lo, b.lo), _mm_unpacklo_pd (c.lo, d.lo) };
        const V rb { _mm_unpackhi_pd (a.lo, b.lo), _mm_unpackhi_pd (c.lo, d.lo) };
        const V rc { _mm_unpacklo_pd (a.hi, b.hi), _mm_unpacklo_pd (c.hi, d.hi) };
        const V rd { _mm_unpackhi_pd (a.hi, b.hi), _mm_unpackhi_pd (c.hi, d.hi) };
        a = ra;
        b = rb;
        c = rc;
        d = rd;
    }
    static BRINDOLIN_ALWAYS_INLINE V countDown (const V& c, const Mask& m)
    {
        const V d = sub (c, splat (1));
        const V wrapped = select (greater (splat (COUNT_MIN), d), add (d, splat (COUNT_SPAN)), d);
        return select (m, wrapped, c);
    }
};
#endif

#if BRINDOLIN_HAS_AVX2_PATH
// GCC's and Clang's vector type of four doubles, for functions compiled for AVX2 only:
// lane-wise IEEE operations, as scalar code.
struct Wide
{
    typedef double V __attribute__ ((vector_size (WIDTH * sizeof (double))));
    typedef int64_t Mask __attribute__ ((vector_size (WIDTH * sizeof (double))));

    static BRINDOLIN_ALWAYS_INLINE V load (const double* p)
    {
        V r;
        std::memcpy (&r, p, sizeof (r));
        return r;
    }
    static BRINDOLIN_ALWAYS_INLINE void store (double* p, V a) { std::memcpy (p, &a, sizeof (a)); }
    static BRINDOLIN_ALWAYS_INLINE V splat (double x) { return V { x, x, x, x }; }

    static BRINDOLIN_ALWAYS_INLINE V add (V a, V b) { return a + b; }
    static BRINDOLIN_ALWAYS_INLINE V sub (V a, V b) { return a - b; }
    static BRINDOLIN_ALWAYS_INLINE V mul (V a, V b) { return a * b; }
    static BRINDOLIN_ALWAYS_INLINE V div (V a, V b) { return a / b; }
    static BRINDOLIN_ALWAYS_INLINE V abs (V a) { return (V) ((Mask) a & Mask { INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX }); }
    static BRINDOLIN_ALWAYS_INLINE V neg (V a) { return -a; }
    // Lane by lane: the vector extension has no square root of its own.
    static BRINDOLIN_ALWAYS_INLINE V sqrt (V a) { return V { std::sqrt (a[0]), std::sqrt (a[1]), std::sqrt (a[2]), std::sqrt (a[3]) }; }
    static BRINDOLIN_ALWAYS_INLINE double lane (V a, int j) { return a[j]; }
    static BRINDOLIN_ALWAYS_INLINE bool on (Mask m, int j) { return m[j] != 0; }

    static BRINDOLIN_ALWAYS_INLINE Mask greater (V a, V b) { return a > b; }
    static BRINDOLIN_ALWAYS_INLINE Mask notLess (V a, V b) { return a >= b; }
    static BRINDOLIN_ALWAYS_INLINE V next (V a) { return __builtin_shufflevector (a, a, 1, 2, 3, 3); }
    static BRINDOLIN_ALWAYS_INLINE V prev (V a) { return __builtin_shufflevector (a, a, 0, 0, 1, 2); }
    static BRINDOLIN_ALWAYS_INLINE Mask nonZero (V a) { return a != splat (0); }
    static BRINDOLIN_ALWAYS_INLINE Mask either (Mask a, Mask b) { return a | b; }
    static BRINDOLIN_ALWAYS_INLINE Mask both (Mask a, Mask b) { return a & b; }
    static BRINDOLIN_ALWAYS_INLINE Mask except (Mask a, Mask b) { return a & ~b; }
    static BRINDOLIN_ALWAYS_INLINE bool any (Mask m) { return ((m[0] | m[1]) | (m[2] | m[3])) != 0; }
    static BRINDOLIN_ALWAYS_INLINE V select (Mask m, V a, V b) { return m ? a : b; }
    static BRINDOLIN_ALWAYS_INLINE void transpose (V& a, V& b, V& c, V& d)
    {
        const V ab0 = __builtin_shufflevector (a, b, 0, 4, 2, 6); // a0 b0 a2 b2
        const V ab1 = __builtin_shufflevector (a, b, 1, 5, 3, 7); // a1 b1 a3 b3
        const V cd0 = __builtin_shufflevector (c, d, 0, 4, 2, 6);
        const V cd1 = __builtin_shufflevector (c, d, 1, 5, 3, 7);
        a = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5);
        b = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5);
        c = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
        d = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
    }
    static BRINDOLIN_ALWAYS_INLINE V countDown (V c, Mask m)
    {
        const V d = c - splat (1);
        const V wrapped = d < splat (COUNT_MIN) ? d + splat (COUNT_SPAN) : d;
        return m ? wrapped : c;
    }
};
#endif
} // namespace lanes
