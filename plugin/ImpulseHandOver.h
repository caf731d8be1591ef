// Carries finished room impulses from the thread that built them to the audio thread, which
// alone hands them to the convolution.
//
// JUCE's convolution keeps one pending load command that loadImpulseResponse writes and its
// processing re-posts, and its loader queue admits one producer; neither is guarded. So the
// message thread never calls into the convolution: it leaves the impulse here, and the
// audio thread (or prepareToPlay, while no block runs) passes it on.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>

namespace vc
{

class ImpulseHandOver
{
public:
    // Held by each maker of an impulse from reading the room size to post(), so the last
    // impulse posted is always the one made from the last reading.
    std::mutex makers;

    // Any thread but the audio thread. Leaves impulse (rateHz its sample rate) for the next
    // take(); an impulse left earlier and not yet taken is dropped, its storage freed here on
    // the caller's thread, never on the audio thread. Spins only while take() holds the slot.
    void post (juce::AudioBuffer<float> impulse, double rateHz)
    {
        {
            const juce::SpinLock::ScopedLockType lock (slotLock);
            // A move swaps the storage: the displaced impulse's buffer ends up in `impulse`.
            waiting = std::move (impulse);
            waitingRate = rateHz;
            pending = true;
        }
        // `impulse` (now the displaced one, or empty) is freed on leaving, outside the lock.
    }

    // The consumer: the audio thread, or prepareToPlay while no block runs. Wait-free: if the
    // slot is busy or empty it does nothing and the impulse waits for the next call. Otherwise
    // calls load (juce::AudioBuffer<float>&&, double rateHz), which must move the buffer out
    // (the slot keeps no storage afterwards, so nothing is freed here either). True when an
    // impulse was passed on.
    template <typename Load>
    bool take (Load&& load)
    {
        const juce::SpinLock::ScopedTryLockType lock (slotLock);

        if (! lock.isLocked() || ! pending)
            return false;

        pending = false;
        load (std::move (waiting), waitingRate);
        return true;
    }

    // True while an impulse waits to be taken. For tests and diagnostics.
    bool isPending()
    {
        const juce::SpinLock::ScopedLockType lock (slotLock);
        return pending;
    }

private:
    juce::SpinLock slotLock;
    juce::AudioBuffer<float> waiting;
    double waitingRate = 0.0;
    bool pending = false;
};

} // namespace vc
