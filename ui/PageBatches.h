// The plug-in's batches to the page (event "fromPlugin"): the layout when the build changed,
// the pose frame, the parameters MIDI moved, and the output level.
//
// The audio thread spins on engineLock, so under it the editor only copies the engine's
// numbers and the echoes into storage reserved when the editor is made; every object of the
// batch is built after the lock is released.
#pragma once

#include "PageSession.h"
#include "../engine/EngineParams.h"
#include "../plugin/ParamEcho.h"
#include "../plugin/SinglePrecision.h"

#include <array>
#include <cmath>
#include <optional>

namespace vc
{

template <typename> class Processor;

// The engine's numbers that one batch carries, as copied under the lock.
struct EngineView
{
    static constexpr int MAX_SLOTS = 16;
    static constexpr int MAX_DISCS = 64;
    static constexpr int MAX_ECHOES = 64;

    // The layout, when one is due.
    bool layoutDue = false;
    int version = 0, N = 0, per = 0, slots = 0;
    std::array<double, MAX_SLOTS> slotAng {};
    double R = 0, depth = 0, play = 0, clear = 0;
    bool headed = false;

    // The frame: four numbers per disc, already in single precision.
    std::array<float, 4 * MAX_DISCS> d {};
    double px = 0, py = 0, pz = 0, ax = 0, ay = 0, az = 0, head = 0, choke = 0;
    int hits = 0;

    // The parameter echoes, in queue order.
    std::array<ParamEcho, MAX_ECHOES> echoes {};
    int echoCount = 0;
};

// {type, version}: the start of a layout or frame message.
inline juce::var makeEngineMessage (const juce::String& type, int version)
{
    auto* m = new juce::DynamicObject();
    m->setProperty ("type", type);
    m->setProperty ("version", version);
    return juce::var (m);
}

// {t: "engine", m: message}: an engine message as a batch item.
inline juce::var wrapEngineMessage (const juce::var& message)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("t", "engine");
    item->setProperty ("m", message);
    return juce::var (item);
}

// Under engineLock: the echoes into the view, leaving the queue empty (its storage stays),
// unless they wait for the page's start.
template <typename Glue>
void takeEchoes (Processor<Glue>& proc, const PageSession& session, EngineView& view)
{
    view.echoCount = 0;

    if (session.echoesWaitForPageStart)
        return;

    view.echoCount = std::min ((int) proc.paramEchoes.size(), EngineView::MAX_ECHOES);
    std::copy (proc.paramEchoes.begin(), proc.paramEchoes.begin() + view.echoCount, view.echoes.begin());
    proc.paramEchoes.clear();
}

// Under engineLock: the layout when the engine's version differs from the session's
// sentLayoutVersion (and then sentLayoutVersion takes it), the frame, and the echoes, which
// leave the queue (its storage stays) unless they wait for the page's start. Copies numbers
// and shares the echoes' names; allocates and frees nothing.
template <typename Glue>
void copyEngineView (Processor<Glue>& proc, PageSession& session, EngineView& view)
{
    int& sentLayoutVersion = session.sentLayoutVersion;
    const juce::SpinLock::ScopedLockType lock (proc.engineLock);
    const auto& e = *proc.liveEngine;

    view.version = (int) e.version;
    view.layoutDue = e.version != sentLayoutVersion;

    const int n = std::min ((int) e.N, EngineView::MAX_DISCS);

    if (view.layoutDue)
    {
        sentLayoutVersion = (int) e.version;
        view.N = (int) e.N;
        view.per = (int) e.per;
        view.slots = std::min ((int) e.slotAng.size(), EngineView::MAX_SLOTS);
        std::copy (e.slotAng.begin(), e.slotAng.begin() + view.slots, view.slotAng.begin());
        view.R = e.R;
        view.depth = e.depth;
        view.headed = e.headed;
        view.play = e.play;
        view.clear = e.clear;
    }

    // Rounded to single precision, as the page's worklet sends its pose. The engine keeps its
    // parameters as they are set, so a disc's state can grow beyond the float range.
    for (int i = 0; i < n; ++i)
    {
        view.d[(size_t) (4 * i)]     = singlePrecision (e.dz[(size_t) i]);
        view.d[(size_t) (4 * i + 1)] = singlePrecision (e.dox[(size_t) i]);
        view.d[(size_t) (4 * i + 2)] = singlePrecision (e.doy[(size_t) i]);
        view.d[(size_t) (4 * i + 3)] = singlePrecision (e.den[(size_t) i]);
    }
    view.N = (int) e.N;

    view.px = e.px; view.py = e.py; view.pz = e.pz;
    view.ax = e.ax; view.ay = e.ay; view.az = e.az;

    double head = 0;
    for (const double y : e.hy1)
        head += std::abs (y);
    view.head = head;

    view.hits = (int) e.hits;
    view.choke = e.param (P_CHOKE);

    takeEchoes (proc, session, view);
}

// One sync item per echo copied into the view, in order; lets go of the echoes' names.
inline void appendSyncItems (EngineView& view, juce::Array<juce::var>& list)
{
    for (int i = 0; i < view.echoCount; ++i)
    {
        auto* sync = new juce::DynamicObject();
        sync->setProperty ("t", "sync");
        sync->setProperty ("name", view.echoes[(size_t) i].name);
        sync->setProperty ("value", view.echoes[(size_t) i].value);
        list.add (juce::var (sync));
        view.echoes[(size_t) i].name = {};
    }
    view.echoCount = 0;
}

// Appends the layout (when due), the frame and one sync item per echo to list, and lets go of
// the echoes' names.
inline void appendEngineItems (EngineView& view, juce::Array<juce::var>& list)
{
    if (view.layoutDue)
    {
        auto layout = makeEngineMessage ("layout", view.version);
        auto* m = layout.getDynamicObject();
        m->setProperty ("N", view.N);
        m->setProperty ("per", view.per);
        juce::Array<juce::var> angles;
        for (int s = 0; s < view.slots; ++s)
            angles.add (view.slotAng[(size_t) s]);
        m->setProperty ("slotAng", angles);
        m->setProperty ("R", view.R);
        m->setProperty ("depth", view.depth);
        m->setProperty ("headed", view.headed);
        m->setProperty ("play", view.play);
        m->setProperty ("clear", view.clear);
        list.add (wrapEngineMessage (layout));
    }

    auto frame = makeEngineMessage ("frame", view.version);
    auto* m = frame.getDynamicObject();
    juce::Array<juce::var> d;
    const int numbers = 4 * std::min (view.N, EngineView::MAX_DISCS);
    d.ensureStorageAllocated (numbers);
    for (int i = 0; i < numbers; ++i)
        d.add ((double) view.d[(size_t) i]);
    m->setProperty ("d", d);
    m->setProperty ("px", view.px);
    m->setProperty ("py", view.py);
    m->setProperty ("pz", view.pz);
    m->setProperty ("ax", view.ax);
    m->setProperty ("ay", view.ay);
    m->setProperty ("az", view.az);
    m->setProperty ("head", view.head);
    m->setProperty ("hits", view.hits);
    m->setProperty ("choke", view.choke);
    list.add (wrapEngineMessage (frame));

    appendSyncItems (view, list);
}


// The layout (when due), the frame and the sync items, appended to list.
template <typename Glue>
void collectEngineMessages (Processor<Glue>& proc, EngineView& view, PageSession& session, juce::Array<juce::var>& list)
{
    copyEngineView (proc, session, view);
    appendEngineItems (view, list);
}

// What one timer tick does.
struct PageTick
{
    enum Kind { nothing, reload, batch } kind = nothing;
    juce::var message; // the batch, when kind is batch
};

// {t: "batch", list}
inline juce::var makeBatch (const juce::Array<juce::var>& list)
{
    auto* batch = new juce::DynamicObject();
    batch->setProperty ("t", "batch");
    batch->setProperty ("list", list);
    return juce::var (batch);
}

// The tick of a page that nobody sees: a batch of the echoes MIDI queued, when there are any
// (and the page's start lets them go), else nothing.
template <typename Glue>
PageTick hiddenPageTick (Processor<Glue>& proc, PageSession& session, EngineView& view)
{
    {
        const juce::SpinLock::ScopedLockType lock (proc.engineLock);
        takeEchoes (proc, session, view);
    }

    if (view.echoCount == 0)
        return {};

    juce::Array<juce::var> list;
    appendSyncItems (view, list);
    return { PageTick::batch, makeBatch (list) };
}

// One tick: a reload when the host restored a state since the page was loaded; otherwise,
// once the page has said "hello", the batch to send.
template <typename Glue>
PageTick tickPage (Processor<Glue>& proc, PageSession& session, EngineView& view)
{
    const int generation = proc.stateGeneration.load();

    if (generation != session.seenStateGeneration)
    {
        session.seenStateGeneration = generation;
        session.pageReady = false;
        session.awaitingReload = true;
        return { PageTick::reload, {} };
    }

    // Until "hello" the meter keeps rising and the echoes stay queued.
    if (! session.pageReady)
        return {};

    // A page nobody sees draws nothing: it gets only the parameters MIDI moved, which its state
    // and its snapshots must hold, and no frame, layout or level. The layout due waits for it.
    if (session.pageHidden)
        return hiddenPageTick (proc, session, view);

    juce::Array<juce::var> list;
    collectEngineMessages (proc, view, session, list);

    auto* level = new juce::DynamicObject();
    level->setProperty ("t", "level");
    level->setProperty ("v", (double) proc.peakLevel.exchange (0.0f));
    list.add (juce::var (level));

    return { PageTick::batch, makeBatch (list) };
}

} // namespace vc
