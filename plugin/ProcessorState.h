// The processor's saved state: the chunk the host keeps ("VC1", 0, the page's state as
// UTF-8 JSON, 0, a snapshot flag) and the apply of the page state to the live engine.
#pragma once

#include "PlayingOnlyParams.h"
#include "WetLevel.h"

#include <cmath>
#include <cstring>
#include <string>

namespace vc
{

namespace detail
{
    // A restored text whose bytes are not UTF-8 would be miscounted when the next chunk is
    // written (JUCE counts decoded characters), losing the text's terminator; such a text
    // is decoded and encoded again. Valid UTF-8 passes unchanged.
    inline juce::String withCleanUtf8 (const juce::String& text)
    {
        const char* raw = text.toRawUTF8();
        const size_t bytes = std::strlen (raw);

        if (juce::CharPointer_UTF8::isValidString (raw, (int) bytes) && text.getNumBytesAsUTF8() == bytes)
            return text;

        return juce::String (text.toUTF32());
    }
} // namespace detail

template <typename Glue>
void Processor<Glue>::getStateInformation (juce::MemoryBlock& destData)
{
    juce::String text;
    bool flag = false;
    {
        const juce::SpinLock::ScopedLockType stateGuard (stateLock);
        text = savedState;
        flag = hasSnapshot;
    }

    // Writes from the block's start; the stream trims the block to the chunk as it closes.
    juce::MemoryOutputStream out (destData, false);
    out.writeString ("VC1");
    out.writeString (text);
    out.writeBool (flag);
}

template <typename Glue>
void Processor<Glue>::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);

    // The magic is the only version mark: anything but exactly "VC1" changes nothing.
    if (in.readString() != "VC1")
        return;

    // A chunk that ends early reads as empty texts and a false flag; bytes after the flag
    // are ignored.
    const auto text = detail::withCleanUtf8 (in.readString());
    const bool flag = in.readBool();

    // The restore is counted together with its text, so a snapshot of the page that was
    // showing before it is refused from here on (storeSnapshot), and the text applied is the
    // one stored here, whatever is stored after it.
    {
        const juce::SpinLock::ScopedLockType stateGuard (stateLock);
        savedState = text;
        hasSnapshot = flag;
        ++restoreCount;
    }

    // Parsed before the lock is taken, so the audio thread never waits for the parse.
    const auto state = parsePageState (text);

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        applyState (state);
        midiSetParams = 0; // a restore is newer than any MIDI move before it
        ++liveBuild;       // owed the calibration started below
    }

    startCalibration();

    // Last, so the page reload that this causes finds the engine already restored.
    ++stateGeneration;
}

template <typename Glue>
double Processor<Glue>::num (const juce::var& value, double fallback)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;

    if (value.isString())
        return value.toString().getDoubleValue();

    return fallback;
}

template <typename Glue>
void Processor<Glue>::applyState (const juce::var& state)
{
    auto* object = state.getDynamicObject();

    auto build = BuildObject::copyOf (object != nullptr ? object->getProperty ("cfg") : juce::var());
    currentCfg.swap (build);

    if (object != nullptr && object->hasProperty ("roomSize"))
    {
        const double r = num (object->getProperty ("roomSize"), 1.4);
        // Not-a-number falls to the lower bound with everything else below it.
        roomSizeSeconds = r >= 0.4 ? std::min (r, 5.0) : 0.4;
    }

    // Missing or unusable build keys take their defaults; no "cfg" gives the default build.
    liveEngine->configure (Glue::configFromVar (currentCfg.get()));

    // After the build, so tension and headDamp act on the new head.
    if (object == nullptr)
        return;

    if (auto* params = object->getProperty ("params").getDynamicObject())
    {
        for (const auto& property : params->getProperties())
        {
            const auto name = property.name.toString();
            const double value = num (property.value, 0.0);

            // A text such as "nan" or "inf" reads as a non-finite number: it would poison
            // the sound, so it is treated as no number at all.
            if (name == "room")
                wetAmount = wetLevelWithinRoomControl (value * FULL_ROOM_WET);
            else if (name == "calib" || isPlayingOnly (PARAM_FIELDS (name.toRawUTF8())))
                continue; // only the calibration sets calib, only playing the choke and the bend
            else if (std::isfinite (value))
                liveEngine->setParam (name.toStdString(), value);
        }
    }
}

} // namespace vc
