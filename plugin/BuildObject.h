// The page's build object as the processor keeps it. A calibration copies it under the engine
// lock and reads it after releasing the lock, so the object is only ever replaced whole:
// replace() keeps a private deep copy that no caller holds, and nothing changes it in place.
#pragma once

#include <juce_core/juce_core.h>

namespace vc
{

class BuildObject
{
public:
    // Keeps a deep copy of build (any value; void for none). Call with engineLock held.
    void replace (const juce::var& build) { value = build.clone(); }

    // The kept value, shared (not copied): read it, never change it. Call with engineLock
    // held; the copy returned may be read after the lock is released.
    juce::var get() const { return value; }

    // Reads one key of the kept build (void when missing or not an object).
    juce::var operator[] (const char* key) const { return value[key]; }
    bool isVoid() const { return value.isVoid(); }

private:
    juce::var value;
};

} // namespace vc
