// What a block rendered in non-real-time mode waits for. A host that exports, bounces or
// freezes renders far faster than real time, so without waiting the start of its render would
// depend on the clock: the build's calibration comes from the pool thread, and the room's
// impulse from the convolution's loader thread, whenever they are done. Waiting for both makes
// the output depend on the state, the MIDI and the host's calls alone.
#pragma once

namespace vc
{

template <typename Glue>
bool Processor<Glue>::awaitsCalibration (const OfflineWait& wait)
{
    if (calibratedBuild == liveBuild)
        return false;

    if (! wait.isOver())
        return true;

    // Something keeps the calibration from ending: the build plays with the calib it has, as
    // after a failed one, and no later block waits for it again.
    calibratedBuild = liveBuild;
    return false;
}

template <typename Glue>
void Processor<Glue>::putImpulseInNow (OfflineWait& wait)
{
    // A room size from the page is being made into an impulse: this block plays it.
    while (impulsesBeingMade.load() > 0 && wait.await (offlineNews))
    {
    }

    loadWaitingImpulse();

    // JUCE's convolution builds an impulse on its loader thread and takes it up in the first
    // block that finds it built, cross-fading to it from there: a block the clock picks, and
    // until then the impulse before it, or, before any, a unit impulse that passes the dry
    // sound on as the room. Preparing it again runs the loader's queue here and puts the newest
    // impulse in at once, with no history and no fade: the same however soon the render started.
    if (impulseLoading && convolutionSpec.maximumBlockSize > 0)
    {
        convolution.prepare (convolutionSpec);
        impulseLoading = false;
    }
}

} // namespace vc
