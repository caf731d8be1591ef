// Shared pieces of the processor tests: glues whose calibration is instant or held at a
// gate, a probe into the calibration steps, chunk builders and waits with time-outs.
#pragma once

#include "../../plugin/BrindolinGlue.h"
#include "../../plugin/Processor.h"
// The test glues' processors are whole processors, editor included.
#include "../../ui/Editor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vc
{
// Reaches the private calibration steps.
template <typename Glue>
struct ProcessorProbe
{
    static void startCalibration (Processor<Glue>& p) { p.startCalibration(); }
    static void finishCalibration (Processor<Glue>& p, int generation, double rateHz, double gain)
    {
        p.finishCalibration (generation, rateHz, gain, 0); // build 0: counts no build as calibrated
    }
};
} // namespace vc

namespace test
{

// Calibration measurements that block until the test lets them return. Each call records
// the build and rate it was given and returns the next of the queued results (1 when none
// are left).
class CalibrationGate
{
public:
    void reset()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entered = 0;
        returned = 0;
        permits = 0;
        open = false;
        results.clear();
        builds.clear();
        rates.clear();
    }

    double measure (const EngineConfig& build, double rateHz)
    {
        std::unique_lock<std::mutex> lock (mutex);
        const size_t index = (size_t) entered++;
        builds.push_back (build);
        rates.push_back (rateHz);
        changed.notify_all();

        changed.wait (lock, [this] { return open || permits > 0; });
        if (! open)
            --permits;

        ++returned;
        changed.notify_all();
        return index < results.size() ? results[index] : 1.0;
    }

    void queueResults (std::vector<double> values)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        results = std::move (values);
    }

    // Lets `count` more measurements return.
    void release (int count)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        permits += count;
        changed.notify_all();
    }

    // Lets every measurement, now and later, return at once.
    void openAll()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        open = true;
        changed.notify_all();
    }

    // True once `count` measurements have started (false after 20 s).
    bool waitEntered (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (20), [&] { return entered >= count; });
    }

    bool waitReturned (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (20), [&] { return returned >= count; });
    }

    int enteredCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return entered;
    }

    EngineConfig buildAt (size_t i)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return builds.at (i);
    }

    double rateAt (size_t i)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return rates.at (i);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0, returned = 0, permits = 0;
    bool open = false;
    std::vector<double> results;
    std::vector<EngineConfig> builds;
    std::vector<double> rates;
};

inline CalibrationGate& gate()
{
    static CalibrationGate instance;
    return instance;
}

// The instrument with its calibration held at the gate.
struct GatedGlue : BrindolinGlue
{
    static double measureCalibration (const Config& build, double rateHz) { return gate().measure (build, rateHz); }
};

// The instrument with a calibration that measures nothing and returns 1 at once.
struct InstantGlue : BrindolinGlue
{
    static double measureCalibration (const Config&, double) { return 1.0; }
};

using GatedProcessor = vc::Processor<GatedGlue>;
using InstantProcessor = vc::Processor<InstantGlue>;
using RealProcessor = vc::Processor<BrindolinGlue>;

inline std::string defaultState() { return BrindolinGlue::DEFAULT_STATE; }

// The chunk layout: magic, 0, text, 0, flag.
inline std::string chunkOf (const std::string& text, unsigned char flag)
{
    std::string chunk ("VC1", 3);
    chunk.push_back ('\0');
    chunk += text;
    chunk.push_back ('\0');
    chunk.push_back ((char) flag);
    return chunk;
}

template <typename P>
std::string chunkFrom (P& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

template <typename P>
void restore (P& p, const std::string& chunk)
{
    p.setStateInformation (chunk.data(), (int) chunk.size());
}

template <typename P>
void restoreText (P& p, const std::string& text)
{
    restore (p, chunkOf (text, 0));
}

template <typename P>
std::string savedText (P& p)
{
    const juce::SpinLock::ScopedLockType lock (p.stateLock);
    return p.savedState.toStdString();
}

template <typename P>
double engineParam (P& p, ParamIndex index)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    return p.liveEngine->param (index);
}

template <typename P>
void setEngineParam (P& p, const char* name, double value)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    p.liveEngine->setParam (name, value);
}

// True once the pool has no job left, queued or running (false after 30 s).
inline bool waitForIdle (juce::ThreadPool& pool)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (pool.getNumJobs() > 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

} // namespace test
