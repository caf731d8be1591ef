// Loudness calibration of the live build: measured on the pool thread with a private
// engine, applied as the live engine's calib only while it is still the newest request
// for the same sample rate.
#pragma once

#include <algorithm>

namespace vc
{

template <typename Glue>
struct Processor<Glue>::CalibrationJob
{
    Processor* processor; // outlives the job: its destructor waits for a running one
    int generation;       // the calibrationGeneration this start produced
    int buildNumber;      // the liveBuild it measures
    Config build;         // the build to measure, read when the calibration started
    double rateHz;        // engineRate when the calibration started

    void operator()() const
    {
        // A newer start made this one stale while it waited in the queue.
        if (generation != processor->calibrationGeneration.load())
            return;

        // A measurement that fails (its engine cannot be allocated) leaves calib as it is; it
        // still ends, so no render waits for it.
        std::optional<double> gain;
        try
        {
            gain = Glue::measureCalibration (build, rateHz);
        }
        catch (...)
        {
        }

        processor->finishCalibration (generation, rateHz, gain, buildNumber);
    }
};

template <typename Glue>
void Processor<Glue>::startCalibration()
{
    const int generation = ++calibrationGeneration;

    juce::var cfg;
    double rateHz = 0;
    int build = 0;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        cfg = currentCfg.get();
        rateHz = engineRate.load();
        build = liveBuild;
    }

    try
    {
        pool.addJob (std::function<void()> (CalibrationJob { this, generation, build, Glue::configFromVar (cfg), rateHz }));
    }
    catch (...)
    {
        // No job will end this calibration (an allocation failed): it ends here, unmeasured.
        finishCalibration (generation, rateHz, std::nullopt, build);
        throw;
    }
}

template <typename Glue>
void Processor<Glue>::finishCalibration (int generation, double rateHz, std::optional<double> gain, int build)
{
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);

        if (generation == calibrationGeneration.load())
        {
            // The rate check covers a job for the old rate that ends between createEngine's
            // swap and its own start of the next calibration.
            if (gain.has_value() && juce::exactlyEqual (engineRate.load(), rateHz))
                liveEngine->setParam ("calib", clampCalibrationGain (*gain));

            // A build changed since the start is newer than this one and still waits.
            calibratedBuild = std::max (calibratedBuild, build);
        }
    }

    offlineNews.signal();
}

} // namespace vc
