// The page's build object as the processor keeps it. A calibration copies it under the engine
// lock and reads it after releasing the lock, so the kept object is only ever replaced whole,
// never changed in place: it is a private deep copy that no caller holds.
#pragma once

#include <juce_core/juce_core.h>

namespace vc
{

class BuildObject
{
public:
    BuildObject() = default;

    // A private deep copy of build (any value; void for none). Any thread, no lock needed.
    static BuildObject copyOf (const juce::var& build)
    {
        BuildObject made;
        made.value = build.clone();
        return made;
    }

    // Exchanges the two builds: the kept one is replaced, and other is left holding the
    // replaced one, which its owner can let go after releasing the lock. With engineLock held.
    void swap (BuildObject& other) noexcept { std::swap (value, other.value); }

    // The kept value, shared (not copied): read it, never change it. With engineLock held; the
    // copy returned may be read after the lock is released.
    juce::var get() const { return value; }

    // One key of the kept build (void when missing or not an object).
    juce::var operator[] (const char* key) const { return value[key]; }
    bool isVoid() const { return value.isVoid(); }

private:
    juce::var value;
};

} // namespace vc
