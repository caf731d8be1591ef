// How long one block rendered in non-real-time mode may wait for what its state still needs
// (the calibration of its build, a room impulse on its way): as long as that takes, and never
// longer than a limit counted from the block's first wait, so a render cannot hang.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

namespace vc
{

class OfflineWait
{
public:
    // Far beyond anything that can finish (a calibration renders 1.6 s of audio, an impulse at
    // most 5 s of noise), and as long as the processor's destructor waits for a calibration.
    static constexpr double LIMIT_MS = 20000.0;

    // Sleeps until news is signalled, or a moment at most (the news may have come before the
    // call, or may never come); false, without sleeping, once the limit has passed.
    bool await (juce::WaitableEvent& news)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();

        if (deadline == 0.0)
            deadline = now + LIMIT_MS;

        if (now >= deadline)
            return false;

        news.wait (std::min (deadline - now, 10.0));
        return true;
    }

    // True once the limit has passed; never before the first wait.
    bool isOver() const
    {
        return deadline != 0.0 && juce::Time::getMillisecondCounterHiRes() >= deadline;
    }

private:
    double deadline = 0.0; // on JUCE's millisecond counter; 0 until the first wait
};

} // namespace vc
