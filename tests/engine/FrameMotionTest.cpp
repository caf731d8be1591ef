// The frame's motion, step by step, against a model written out again here: gesture pulses,
// the shake, the roll's twists, the hand's spring and the drag, and what the discs feel of it.
#include "PlayingFixtures.h"

#include <functional>
#include <string>

using namespace enginetest;

namespace
{
struct Vec3
{
    double x = 0, y = 0, z = 0;
};

// Repeats the frame's integration outside the engine. p and v are position and velocity, and a and
// w are the tilt and its rate. A and W collect the forcing of a step, which is then integrated in
// the engine's order.
struct FrameModel
{
    Vec3 p, v, a, w;
    double shakePhase = 0, dragSX = 0, dragSY = 0;
    Vec3 A, W; // totals of the last step, springs included

    // The snapshot must be taken when the engine's state matches the model's starting point.
    static FrameModel of (const BrindolinEngine& e)
    {
        FrameModel m;
        m.p = { e.px, e.py, e.pz };
        m.v = { e.vx, e.vy, e.vz };
        m.a = { e.ax, e.ay, e.az };
        m.w = { e.awx, e.awy, e.awz };
        m.shakePhase = e.shakePhase;
        m.dragSX = e.dragSX;
        m.dragSY = e.dragSY;
        return m;
    }

    // One step from the engine's state before it: the engine's gestures, parameters, roll
    // and drag are read, never written.
    void step (const BrindolinEngine& e)
    {
        const double t = e.time, dt = e.dt;
        A = {};
        W = {};
        // Each gesture is a pulse made of two half-sines: −A2 over T2, then +A1 over T1. A gesture
        // past both contributes nothing. Its turn is scaled by u/A2, so A2 must not be zero.
        for (size_t i = e.gestures.size(); i-- > 0;)
        {
            const Gesture& g = e.gestures[i];
            const double tau = t - g.t0;
            double u;
            if (tau < g.T2)
                u = -g.A2 * std::sin (PI * tau / g.T2);
            else if (tau < g.T2 + g.T1)
                u = g.A1 * std::sin (PI * (tau - g.T2) / g.T1);
            else
                continue;
            A.x += u * g.dx;
            A.y += u * g.dy;
            A.z += u * g.dz;
            W.x += (u / g.A2) * g.rx;
            W.y += (u / g.A2) * g.ry;
            W.z += (u / g.A2) * g.rz;
        }

        // The phase gains 2π·rate·dt and loses 6.283185307 once past it. The sine is reshaped to
        // |s|^(1/(1+3·snap)) with its sign kept, so snap 0 leaves a sine and snap 0.8 uses the
        // power 1/3.4.
        if (e.param (P_SHAKE_AMT) > 0)
        {
            shakePhase += 2 * PI * e.param (P_SHAKE_RATE) * dt;
            if (shakePhase > 6.283185307)
                shakePhase -= 6.283185307;
            const double s = std::sin (shakePhase);
            const double wave = (s < 0 ? -1 : 1) * std::pow (std::fabs (s), 1 / (1 + 3 * e.param (P_SNAP)));
            const double sa = e.param (P_SHAKE_AMT) * wave;
            A.z += sa * e.param (P_SHAKE_AXIAL);
            A.x += sa * (1 - e.param (P_SHAKE_AXIAL));
            W.z += 0.3 * sa * std::sin (0.5 * shakePhase + 1) / e.R;
        }

        // When a roll is held and its time has come, two draws set the twist: amplitude 160·(0.25
        // + 0.75·rollVel)·[0.8, 1.2) and wobble in [−0.25, 0.25). The twist changes w at once
        // instead of going through W. rollNext is only read here, because the engine moves it on.
        if (e.roll != 0 && t >= e.rollNext)
        {
            const auto r = nextDraws (e, 2);
            const double amp = 160 * (0.25 + 0.75 * e.rollVel) * (0.8 + 0.4 * r[0]);
            const double wob = (r[1] - 0.5) * 0.5;
            const double dw = 2 * 0.006 / PI;
            w.x += dw * wob * amp / e.R;
            w.y += dw * -e.rollDir * amp / e.R;
        }

        // The hand's spring is critically damped at 1.2 Hz. While dragging, the target follows the
        // drag point through a 25 Hz one-pole smoother, k = 1 − exp(−2π·25·dt), and the spring
        // stiffens to 9 Hz.
        double tx = 0, ty = 0, om = 2 * PI * 1.2;
        if (e.dragActive)
        {
            const double k = 1 - std::exp (-dt * 2 * PI * 25);
            dragSX += (e.dragX - dragSX) * k;
            dragSY += (e.dragY - dragSY) * k;
            tx = dragSX;
            ty = dragSY;
            om = 2 * PI * 9;
        }
        const double oz = 2 * PI * 1.2;
        A.x += -om * om * (p.x - tx) - 2 * om * v.x;
        A.y += -om * om * (p.y - ty) - 2 * om * v.y;
        A.z += -oz * oz * p.z - 2 * oz * v.z;
        // Velocity is updated before position, and position uses the new velocity, so the model
        // matches the engine step by step.
        v.x += A.x * dt;
        v.y += A.y * dt;
        v.z += A.z * dt;
        p.x += v.x * dt;
        p.y += v.y * dt;
        p.z += v.z * dt;

        // The tilt returns to rest through a critically damped 2 Hz spring, integrated in the same
        // order as the position.
        const double orr = 2 * PI * 2;
        W.x += -orr * orr * a.x - 2 * orr * w.x;
        W.y += -orr * orr * a.y - 2 * orr * w.y;
        W.z += -orr * orr * a.z - 2 * orr * w.z;
        w.x += W.x * dt;
        w.y += W.y * dt;
        w.z += W.z * dt;
        a.x += w.x * dt;
        a.y += w.y * dt;
        a.z += w.z * dt;
    }
};

::testing::AssertionResult close (const char* what, double actual, double expected)
{
    // Relative tolerance is 1e-9. The tiny absolute term lets two exact zeros pass.
    const double tol = 1e-9 * std::max (std::fabs (actual), std::fabs (expected)) + 1e-200;
    if (std::fabs (actual - expected) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " is " << actual << ", expected " << expected;
}

::testing::AssertionResult sameFrame (const BrindolinEngine& e, const FrameModel& m)
{
    const std::pair<const char*, std::pair<double, double>> fields[] = {
        { "px", { e.px, m.p.x } },   { "py", { e.py, m.p.y } },   { "pz", { e.pz, m.p.z } },
        { "vx", { e.vx, m.v.x } },   { "vy", { e.vy, m.v.y } },   { "vz", { e.vz, m.v.z } },
        { "ax", { e.ax, m.a.x } },   { "ay", { e.ay, m.a.y } },   { "az", { e.az, m.a.z } },
        { "awx", { e.awx, m.w.x } }, { "awy", { e.awy, m.w.y } }, { "awz", { e.awz, m.w.z } },
        { "shakePhase", { e.shakePhase, m.shakePhase } },         { "dragSX", { e.dragSX, m.dragSX } },
        { "dragSY", { e.dragSY, m.dragSY } },
    };
    for (const auto& [name, values] : fields)
    {
        auto r = close (name, values.first, values.second);
        if (! r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

struct MotionCase
{
    const char* name;
    std::function<void (BrindolinEngine&)> start;
};

const MotionCase MOTION_CASES[] = {
    { "flickR", [] (BrindolinEngine& e) { e.trigger ("flickR", 1, 1); } },
    { "alt", [] (BrindolinEngine& e) { e.trigger ("alt", 0.7, 0.5); } },
    { "knock", [] (BrindolinEngine& e) { e.trigger ("knock", 1, 1); } },
    { "palmThenEdge",
      [] (BrindolinEngine& e) {
          e.trigger ("palm", 1, 1);
          e.trigger ("edge", 0.8, 1);
          e.trigger ("push", 0.5, 2);
      } },
    { "shake",
      [] (BrindolinEngine& e) {
          e.setParam ("shakeAmt", 50);
          e.setParam ("shakeRate", 13);
          e.setParam ("snap", 0.8);
          e.setParam ("shakeAxial", 0.3);
      } },
    { "roll",
      [] (BrindolinEngine& e) {
          e.setParam ("rollRate", 40);
          e.trigger ("roll", 0.7, 1);
      } },
    { "drag",
      [] (BrindolinEngine& e) {
          e.trigger ("flickL", 1, 1);
          e.setDrag (true, 0.04, -0.03);
      } },
};

void PrintTo (const MotionCase& c, std::ostream* os) { *os << c.name; }

class FrameMotion : public ::testing::TestWithParam<MotionCase>
{
};

// The engine is past its warm-up and aligned so that each render of sps samples is one step. The
// model steps first because it reads the engine's gestures, roll state and draws as they were
// before that step.
TEST_P (FrameMotion, followsItsPulsesSpringsAndTiltStepByStep)
{
    const MotionCase& c = GetParam();
    auto e = makeEngine();
    e->setParam ("couple", 0);
    e->configure (EngineConfig {});
    renderPastWarmup (*e, 480);
    alignToStep (*e);
    c.start (*e);

    FrameModel model = FrameModel::of (*e);
    double moved = 0;
    for (int k = 0; k < 900; ++k)
    {
        model.step (*e);
        render (*e, e->sps, e->sps);
        ASSERT_TRUE (sameFrame (*e, model)) << c.name << ", step " << k;
        moved = std::max ({ moved, std::fabs (e->px), std::fabs (e->pz), std::fabs (e->ay), std::fabs (e->az) });
        // Releasing the drag at step 300 checks the return to the 1.2 Hz spring, and the smoothed
        // drag point stops moving after that.
        if (k == 300)
            e->setDrag (false, 0, 0);
    }
    EXPECT_GT (moved, 1e-6) << "the frame should have moved";
}

INSTANTIATE_TEST_SUITE_P (Gestures, FrameMotion, ::testing::ValuesIn (MOTION_CASES),
                          [] (const auto& tc) { return std::string (tc.param.name); });

//==============================================================================
struct HoldCase
{
    double hold, couple, choke;
};

void PrintTo (const HoldCase& c, std::ostream* os) { *os << "hold " << c.hold << ", couple " << c.couple << ", choke " << c.choke; }

class DiscAcceleration : public ::testing::TestWithParam<HoldCase>
{
};

// In the middle of the pulses, each disc is set free with a known velocity and one step is taken.
// Its acceleration must be the tilted gravity, minus the frame's acceleration at the disc's slot
// (drx, dry) including the turn, plus coupling times the in-plane pull along its direction. Choke
// scales the new velocity by 1 − 0.25·choke, so choke 1 keeps 0.75.
TEST_P (DiscAcceleration, eachDiscFeelsGravityLessTheFrameAtItsSlotPlusTheTipping)
{
    const auto [hold, couple, choke] = GetParam();
    auto e = makeEngine();
    e->setParam ("hold", hold);
    e->setParam ("couple", couple);
    e->setParam ("choke", choke);
    e->configure (EngineConfig {});
    renderPastWarmup (*e, 480);
    alignToStep (*e);
    e->trigger ("knock", 1, 1);
    e->trigger ("alt", 1, 1);
    e->setParam ("shakeAmt", 40);
    render (*e, 10 * e->sps, e->sps); // well into the pulses

    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        e->dox[d] = e->doy[d] = 0; // free in the hole and along the pin
        e->dz[d] = i % 2 ? 0.001 : -0.001;
        e->dvx[d] = 0.01;
        e->dvy[d] = -0.01;
        e->dvz[d] = 0.02;
    }
    FrameModel model = FrameModel::of (*e);
    model.step (*e);
    render (*e, e->sps, e->sps);

    // The hold angle splits gravity between y and z. At 90° almost all of it, −9.81, lies along z.
    const double h = hold * PI / 180, gy = -9.81 * std::cos (h), gz = -9.81 * std::sin (h);
    const double keep = 1 - 0.25 * choke;
    for (int i = 0; i < e->N; ++i)
    {
        const size_t d = (size_t) i;
        const double sx = e->drx[d], sy = e->dry[d];
        const double gx = -(model.A.x - model.W.z * sy);
        const double gyy = gy - (model.A.y + model.W.z * sx);
        const double gzz = gz - (model.A.z + model.W.x * sy - model.W.y * sx) + couple * e->dc[d] * (gx * e->dux[d] + gyy * e->duy[d]);
        EXPECT_TRUE (close ("dvx", e->dvx[d], (0.01 + gx * e->dt) * keep)) << "disc " << i;
        EXPECT_TRUE (close ("dvy", e->dvy[d], (-0.01 + gyy * e->dt) * keep)) << "disc " << i;
        EXPECT_TRUE (close ("dvz", e->dvz[d], (0.02 + gzz * e->dt) * keep)) << "disc " << i;
        // Position uses the velocity already updated in this step.
        EXPECT_TRUE (close ("dz", e->dz[d], (i % 2 ? 0.001 : -0.001) + e->dvz[d] * e->dt)) << "disc " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Holds, DiscAcceleration,
                          ::testing::Values (HoldCase { 0, 0.5, 0 }, HoldCase { 45, 1, 0.5 }, HoldCase { 90, 0.3, 1 },
                                             HoldCase { 30, 0, 0 }));

//==============================================================================
TEST (FrameMotion, theShakePhaseWrapsOnceItPassesTwoPi)
{
    auto e = makeEngine();
    e->setParam ("shakeAmt", 10);
    e->setParam ("shakeRate", 15);
    double last = 0;
    int wraps = 0;
    for (int k = 0; k < 6000; ++k)
    {
        render (*e, e->sps, e->sps);
        ASSERT_LE (e->shakePhase, 6.283185307) << "step " << k;
        if (e->shakePhase < last)
        {
            ++wraps;
            // After a wrap the phase is the previous one plus one increment less 6.283185307.
            EXPECT_NEAR (e->shakePhase, last + 2 * PI * 15 * e->dt - 6.283185307, 1e-12) << "wrap " << wraps;
        }
        last = e->shakePhase;
    }
    EXPECT_EQ (wraps, 15) << "fifteen shakes in a second";
}
} // namespace
