// The physical model of a jingle frame drum: head and frame modes, every jingle disc
// sliding, colliding and ringing, rendered block by block to stereo audio.
//
// One caller at a time: the owner serialises every call and every read of the fields.
// process, trigger, release, setParam and setDrag never allocate; only construction and
// configure size storage. All arithmetic is double precision and fixed to the operation:
// the page's script twin renders the same samples.
#pragma once

#include "EngineConfig.h"
#include "EngineParams.h"
#include "MaterialTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// One queued force pulse of the frame.
struct Gesture
{
    double t0; // engine time at which it was queued, s
    double T1; // catch phase, s; 0 for a swing or a twist
    double T2; // stroke pulse, s
    double A1; // peak acceleration of the catch, m/s^2
    double A2; // peak acceleration of the pulse, m/s^2
    double dx, dy, dz; // direction in the drum's axes
    double rx, ry, rz; // peak angular acceleration, rad/s^2
};

class BrindolinEngine
{
public:
    static constexpr int NUM_HEAD_MODES = 64; // 32 centre, then 32 edge
    static constexpr int NMJ = 6;             // modes per jingle disc
    static constexpr int JR = 128;            // impulse ring per disc
    static constexpr int JM = JR - 1;
    static constexpr int CR = 256;            // click and knock rings
    static constexpr int CM = CR - 1;
    static constexpr int MAX_DISCS = 64;      // 16 slots of two rows
    static constexpr int MAX_GESTURES = 41;
    static constexpr int GESTURE_RESERVE = 48;

    // The disc modes (ma1, ma2, mb, my1, my2) and impulse rings (dring) are stored
    // disc-interleaved: LANES discs side by side, so that one vector lane works one disc.
    // Where mode m of disc i, and entry k of disc i's ring, are kept:
    static constexpr int LANES = 4;
    static constexpr size_t modeIndex (int disc, int mode)
    {
        return ((size_t) (disc / LANES) * NMJ + (size_t) mode) * LANES + (size_t) (disc % LANES);
    }
    static constexpr size_t ringIndex (int disc, int k)
    {
        return ((size_t) (disc / LANES) * JR + (size_t) k) * LANES + (size_t) (disc % LANES);
    }
    // Whole groups of LANES discs: the last group of a build with N = 2 mod 4 is half empty.
    static constexpr size_t laneGroups (int discs) { return (size_t) ((discs + LANES - 1) / LANES); }
    // Samples rendered in one stretch between two physics steps at most.
    static constexpr int RENDER_CHUNK = 16;

    // How process works the resonator banks. Every path renders the same bits; the engine
    // starts on the fastest one this build and processor run.
    enum class RenderPath
    {
        portable, // plain C++ loops, for every compiler
        sse2,     // pairs of doubles in SSE2 registers, on every x86-64 processor
        avx2      // four doubles a register, for processors with AVX2 (chosen at run time)
    };
    static bool canRender (RenderPath path);
    static RenderPath fastestRenderPath();
    // An unavailable path leaves the current one.
    void setRenderPath (RenderPath path);
    RenderPath getRenderPath() const { return renderPath; }

    // sampleRate in Hz, positive. Builds the default drum; the engine starts silent (warm-up).
    explicit BrindolinEngine (double sampleRate);

    BrindolinEngine (const BrindolinEngine&) = delete;
    BrindolinEngine& operator= (const BrindolinEngine&) = delete;

    // Rebuilds the drum in place; the hand, gestures, roll and drag go on.
    void configure (const EngineConfig& build);
    // Retunes the 64 head modes from the build, the skin, tension, bend and headDamp.
    void updateHead();
    // Stores a parameter unchanged; an unknown name changes nothing.
    void setParam (std::string_view name, double value);
    // Starts a gesture: vel 0..1, sharp 1 normal (smaller is sharper; 0 or non-finite is 1).
    void trigger (std::string_view kind, double vel, double sharp);
    // Ends a held gesture: "roll" or "choke".
    void release (std::string_view kind);
    // Drags the frame by hand towards (x, y), metres.
    void setDrag (bool active, double x, double y);
    // Renders n samples; either pointer may be null (that channel is computed, not written).
    void process (float* outL, float* outR, int n);
    // Marsaglia's xorshift32: the engine's one random sequence, in [0, 1).
    double rand()
    {
        uint32_t x = seed;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        seed = x;
        return x / 4294967296.0;
    }

    // The engine's own steps.
    void stroke (double dirX, double dirY, double dirZ, double A2, double T2, double twistAmount, bool swing);
    void twist (double dir, double A, double T, double wob);
    void knockFrame (double amp);
    bool headHit (std::string_view which, double vel);
    void step();
    void exciteDisc (int i, double amp);
    void chick (int i, double amp);

    double param (ParamIndex index) const { return params[(size_t) index]; }

    // Timing and parameters
    double sr;
    std::array<double, NUM_PARAMS> params;
    EngineConfig cfg;
    int32_t sps;
    double dt;
    int32_t stepCount;
    int64_t clock;
    double time;
    uint32_t seed;

    // Frame motion
    double px, py, pz;
    double vx, vy, vz;
    double ax, ay, az;
    double awx, awy, awz;

    // Gestures and hand
    std::vector<Gesture> gestures;
    double altDir;
    double shakePhase;
    int32_t roll;
    double rollVel;
    double rollNext;
    double rollDir;
    bool dragActive;
    double dragX, dragY;
    double dragSX, dragSY;
    int32_t hits;
    double limEnv;
    bool slapOn;
    int32_t slapDelay;

    // Geometry of the build
    double R;
    double depth;
    bool headed;
    std::vector<double> slotAng;
    int32_t N;
    int32_t per;
    int32_t nSlots;
    const JingleMetal* jm;
    double play;
    double clear;
    double thick;
    double dmass;

    // Jingle discs
    std::vector<double> dz, dvz, dox, doy, dvx, dvy, dc, dux, duy, drx, dry, dgL, dgR, ddm, den, dsv, ptouch, penv;
    std::vector<int32_t> dact;
    std::vector<double> dring;
    std::vector<double> ma1, ma2, mb, my1, my2;
    int32_t dLife;

    // Rings and frame
    std::array<double, CR> cRL, cRR;
    std::array<double, CR> fRing;
    double cHp, cLp;
    std::array<double, 4> cs;
    std::array<double, 4> fa1, fa2, fb;
    std::array<double, 4> fy1, fy2;
    int32_t fAct;

    // Head
    const HeadMaterial* hd;
    std::array<double, NUM_HEAD_MODES> ha1, ha2, hb;
    std::array<double, NUM_HEAD_MODES> hy1, hy2;
    std::array<double, NUM_HEAD_MODES> hin;
    std::array<double, NUM_HEAD_MODES> hA;
    int32_t hAct;
    int32_t hLife;

    // Hand noise
    std::array<double, 30> nbC;
    std::array<double, 6> nbG;
    std::array<double, 24> nbS;
    std::array<double, 6> nbT, nbPk, nbPt, nbRise, nbD, nbTail;
    int32_t nbOn;

    // Output stage
    double prevL, prevR;
    double dcL, dcR, dcxL, dcxR;
    double clL, clR;
    int32_t warm;
    int32_t version;

private:
    void addGesture (const Gesture& g);

    // The frame's linear (m/s^2) and angular (rad/s^2) accelerations in a step, springs included.
    struct FrameAccel
    {
        double Ax, Ay, Az, Wx, Wy, Wz;
    };
    // The first half of a physics step: gestures, shake, roll and hand move and tilt the frame.
    FrameAccel moveFrame();

    // The step and the rendering over a lane type, compiled once for each render path.
    struct RenderPaths;
    template <typename Lanes>
    void stepWith();
    template <typename Lanes, void (*Step) (BrindolinEngine&)>
    void renderWith (float* outL, float* outR, int n);

    RenderPath renderPath;

    // Scratch of the rendering, never read outside it: the discs' outputs over a stretch
    // (disc i's sample k at i * RENDER_CHUNK + k) and their pan-weighted sums, the head modes'
    // outputs (mode q's sample k at q * RENDER_CHUNK + k) and their sums.
    std::array<double, MAX_DISCS * RENDER_CHUNK> discOut {};
    std::array<double, RENDER_CHUNK> jingleL {}, jingleR {};
    std::array<double, NUM_HEAD_MODES * RENDER_CHUNK> headOut {};
    std::array<double, RENDER_CHUNK> headSum {};
};
