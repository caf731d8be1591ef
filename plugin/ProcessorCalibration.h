// Loudness calibration of the live build: measured on the pool thread with a private
// engine, applied as the live engine's calib only while it is still the newest request
// for the same sample rate.
#pragma once

namespace vc
{

template <typename Glue>
struct Processor<Glue>::CalibrationJob
{
    Processor* processor; // outlives the job: its destructor waits for a running one
    int generation;       // the calibrationGeneration this start produced
    Config build;         // the build to measure, read when the calibration started
    double rateHz;        // engineRate when the calibration started

    void operator()() const
    {
        // A newer start made this one stale while it waited in the queue.
        if (generation != processor->calibrationGeneration.load())
            return;

        const double gain = Glue::measureCalibration (build, rateHz);
        processor->finishCalibration (generation, rateHz, gain);
    }
};

template <typename Glue>
void Processor<Glue>::startCalibration()
{
    const int generation = ++calibrationGeneration;

    juce::var cfg;
    double rateHz = 0;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        cfg = currentCfg.get();
        rateHz = engineRate.load();
    }

    pool.addJob (std::function<void()> (CalibrationJob { this, generation, Glue::configFromVar (cfg), rateHz }));
}

template <typename Glue>
void Processor<Glue>::finishCalibration (int generation, double rateHz, double gain)
{
    const juce::SpinLock::ScopedLockType lock (engineLock);

    // The rate check covers a job for the old rate that ends between createEngine's swap
    // and its own start of the next calibration.
    if (generation == calibrationGeneration.load() && juce::exactlyEqual (engineRate.load(), rateHz))
        liveEngine->setParam ("calib", clampCalibrationGain (gain));
}

} // namespace vc
