// The engine's render paths: the physics step and the rendering compiled once per lane type,
// the wide one for processors with AVX2 only. Every path gives the same bits, so the choice is
// one of speed alone.
#include "AudioRenderingWith.h"
#include "PhysicsStepWith.h"

// Each path pairs a physics step with a render built over the same lane type; renderWith takes the
// step as a template argument, so a render calls the step of its own lane type.
struct BrindolinEngine::RenderPaths
{
    static void portableStep (BrindolinEngine& e) { e.stepWith<lanes::Portable>(); }
    static void portable (BrindolinEngine& e, float* l, float* r, int n) { e.renderWith<lanes::Portable, &portableStep> (l, r, n); }
#if BRINDOLIN_HAS_SSE2_PATH
    static void sse2Step (BrindolinEngine& e) { e.stepWith<lanes::Sse2>(); }
    static void sse2 (BrindolinEngine& e, float* l, float* r, int n) { e.renderWith<lanes::Sse2, &sse2Step> (l, r, n); }
#endif
#if BRINDOLIN_HAS_AVX2_PATH
    // Compiled for AVX2 whatever the build's baseline, so these may run only on processors that
    // canRender reports as having AVX2.
    BRINDOLIN_TARGET_AVX2 static void avx2Step (BrindolinEngine& e) { e.stepWith<lanes::Wide>(); }
    BRINDOLIN_TARGET_AVX2 static void avx2 (BrindolinEngine& e, float* l, float* r, int n) { e.renderWith<lanes::Wide, &avx2Step> (l, r, n); }
#endif
};

bool BrindolinEngine::canRender (RenderPath path)
{
    switch (path)
    {
        case RenderPath::portable: return true;
        case RenderPath::sse2: return BRINDOLIN_HAS_SSE2_PATH != 0;
        case RenderPath::avx2:
#if BRINDOLIN_HAS_AVX2_PATH
            // Checked at run time on each call: the path can be compiled in yet unusable on the
            // current processor.
            return __builtin_cpu_supports ("avx2") != 0;
#else
            return false;
#endif
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return false;
}

BrindolinEngine::RenderPath BrindolinEngine::fastestRenderPath()
{
    // Widest first; the portable path always renders, so it is the fallback.
    for (const RenderPath path : { RenderPath::avx2, RenderPath::sse2 })
        if (canRender (path))
            return path;
    return RenderPath::portable;
}

void BrindolinEngine::setRenderPath (RenderPath path)
{
    // An unavailable path is ignored, and the current one stays in place.
    if (canRender (path))
        renderPath = path;
}

void BrindolinEngine::step()
{
    switch (renderPath)
    {
#if BRINDOLIN_HAS_AVX2_PATH
        case RenderPath::avx2: RenderPaths::avx2Step (*this); return;
#endif
#if BRINDOLIN_HAS_SSE2_PATH
        case RenderPath::sse2: RenderPaths::sse2Step (*this); return;
#endif
        // Also catches a path whose case is compiled out, so some step always runs.
        default: RenderPaths::portableStep (*this); return;
    }
}

void BrindolinEngine::process (float* outL, float* outR, int n)
{
    // A count of zero or below renders nothing and leaves both output buffers untouched.
    if (n <= 0)
        return;

    switch (renderPath)
    {
#if BRINDOLIN_HAS_AVX2_PATH
        case RenderPath::avx2: RenderPaths::avx2 (*this, outL, outR, n); return;
#endif
#if BRINDOLIN_HAS_SSE2_PATH
        case RenderPath::sse2: RenderPaths::sse2 (*this, outL, outR, n); return;
#endif
        // The same fallback as step, so rendering and stepping stay on one lane type.
        default: RenderPaths::portable (*this, outL, outR, n); return;
    }
}
