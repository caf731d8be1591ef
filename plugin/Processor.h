// The audio processor both deliverables create: it owns the live engine and everything
// around it (the engine lock, held notes, echoes for the page, the saved page state, the
// room reverb, the output limiter, the meter and the loudness calibration thread).
#pragma once

#include "BuildObject.h"
#include "ImpulseHandOver.h"
#include "Limiter.h"
#include "OfflineWait.h"
#include "PageStateText.h"
#include "ParamEcho.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vc
{

template <typename> class Processor;
struct PageSession;
template <typename G> void onPageMessage (Processor<G>&, PageSession&, const juce::var&);

// Glue supplies: Engine, Config, PRODUCT_NAME, DEFAULT_STATE, MIDI_PC, STORAGE_KEY, page()
// and bridge() (the page's and the bridge script's bytes), configFromVar (var) -> Config and
// measureCalibration (Config, rateHz) -> gain.
template <typename Glue>
class Processor : public juce::AudioProcessor
{
public:
    using Engine = typename Glue::Engine;
    using Config = typename Glue::Config;

    Processor();
    ~Processor() override;

    const juce::String getName() const override { return Glue::PRODUCT_NAME; }

    // Audio (ProcessorAudio.h).
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 4.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    // The web view showing the instrument page. Defined with the editor (ui/Editor.h), which
    // the plug-in's entry brings together with the processor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // One program; hosts' validators expect every program to have a name.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return Glue::PRODUCT_NAME; }
    void changeProgramName (int, const juce::String&) override {}

    // The state chunk: "VC1", 0, the page state as UTF-8, 0, the snapshot flag
    // (ProcessorState.h).
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Stereo or mono output; input buses play no part.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
    }

    // Builds and installs a new engine for sampleRate (Hz, positive), configured from
    // savedState; empties heldNotes and starts a calibration. Never compares rates.
    void createEngine (double sampleRate);

    // Applies the parsed page state's "cfg", "roomSize" and "params" to the processor and
    // the live engine. The caller holds engineLock.
    void applyState (const juce::var& state);

    // A number from a page-state value: numbers and booleans as they are, a text by the
    // number it begins with (0 when none), anything else fallback.
    static double num (const juce::var& value, double fallback);

    // The saved page state as one consistent copy: its text, its snapshot flag and the number
    // of host restores so far. The page server serves a page from such a copy.
    struct SavedStateCopy
    {
        juce::String text;
        bool hasSnapshot = false;
        int restores = 0;
    };
    SavedStateCopy copySavedState();

    // Stores a page snapshot as the saved state, unless a host restore happened since the
    // page that sent it was served (restoresSeen is the copy's count it was served from):
    // a late snapshot of a replaced page must never undo a restore. True when stored.
    bool storeSnapshot (const juce::String& text, int restoresSeen);

    // Builds the room impulse for the current roomSizeSeconds at sampleRate (Hz, positive)
    // on the caller's thread (never the audio thread) and leaves it for the audio thread to
    // hand to the convolution (ProcessorAudio.h). Calls may come from several threads.
    void makeImpulse (double sampleRate);

    // Members, in this order: destruction runs backwards, so pool (whose jobs use the
    // members above it) goes first.
    std::atomic<float> peakLevel { 0.0f };          // output peak since the editor last took it
    Limiter limiter;                                // off until prepareToPlay
    std::atomic<int> stateGeneration { 1 };         // successful restores, counted from 1
    juce::SpinLock engineLock;                      // guards liveEngine, heldNotes, paramEchoes, midiSetParams, playedFromMidi, currentCfg, liveBuild, calibratedBuild
    std::unique_ptr<Engine> liveEngine;
    std::array<std::string, 128> heldNotes;         // "roll" or "choke" per held MIDI note
    std::atomic<double> engineRate { 0.0 };         // Hz; written only by createEngine, under engineLock
    std::vector<ParamEcho> paramEchoes;             // at most 64, storage reserved up front
    std::uint32_t midiSetParams = 0;                // a bit per parameter MIDI set since the last restore; engineLock
    bool playedFromMidi = false;                    // the drum took something from MIDI (MidiEffect); engineLock
    juce::SpinLock stateLock;                       // guards savedState and hasSnapshot; never held while taking engineLock
    juce::String savedState;                        // the page's state, JSON text
    bool hasSnapshot = false;                       // savedState came from the page
    int restoreCount = 0;                           // host restores so far; guarded by stateLock
    BuildObject currentCfg;                         // the page's build object last applied
    std::atomic<float> wetAmount { 0.2f };          // target wet gain of the room reverb
    std::atomic<double> roomSizeSeconds { 1.4 };    // room impulse length, 0.4..5 s
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetSmoother;
    juce::dsp::Convolution convolution;
    juce::dsp::ProcessSpec convolutionSpec {};      // what the convolution was last prepared for; no block before any prepare
    bool impulseLoading = false;                    // an impulse went to the convolution that a non-real-time block has not put in yet
    bool rateIsPlayable = true;                     // false after a prepare at a rate that is no positive number
    juce::AudioBuffer<float> roomBuffer;
    ImpulseHandOver roomImpulse;                    // the newest impulse, on its way to the convolution
    std::atomic<int> impulsesBeingMade { 0 };       // makeImpulse calls at work
    std::atomic<int> calibrationGeneration { 0 };   // names the newest calibration
    int liveBuild = 0;                              // counts the live engine's builds, each new engine's too; engineLock
    int calibratedBuild = 0;                        // the newest of them whose calibration ended, applied or not; engineLock
    juce::WaitableEvent offlineNews;                // a calibration ended or an impulse was made: a waiting block looks again
    juce::ThreadPool pool { juce::ThreadPoolOptions {}.withNumberOfThreads (1) };

private:
    struct CalibrationJob;

    // The page's message handler starts a calibration after each build the page sends.
    template <typename G> friend void onPageMessage (Processor<G>&, PageSession&, const juce::var&);

    // The MIDI walk and the engine's rendering of one block; the caller holds engineLock.
    void renderEngine (float* left, float* right, int n, juce::MidiBuffer& midi);
    // The output stage on n rendered samples: room reverb, wet mix, trim, limiter, meter.
    // right is null in a mono block; offline is the block's wait in non-real-time mode, null
    // in real time.
    void processOutput (float* left, float* right, int n, OfflineWait* offline);
    // Passes a waiting impulse to the convolution; the audio thread, or prepareToPlay.
    void loadWaitingImpulse();

    // A block rendered in non-real-time mode (an export, a bounce) waits for what its state
    // still needs, so that it renders what a block started later renders (ProcessorOffline.h).
    // With engineLock held: whether a non-real-time block is still to wait for the calibration
    // of the build it is about to play. Once the wait is over that calibration is given up.
    bool awaitsCalibration (const OfflineWait& wait);
    // A non-real-time block's room: an impulse on its way is waited for and put in at once.
    void putImpulseInNow (OfflineWait& wait);
    // The wet level the audio takes: wetAmount, or 0 when it is not a finite number.
    float wetTarget() const;

    // Queues a calibration of the current build at engineRate; the caller holds no lock.
    void startCalibration();
    // The job's last step: sets the live engine's calib to the clamped gain (none: the
    // measurement failed), unless a newer calibration started or the engine was rebuilt for
    // another rate meanwhile. While it is the newest, its build (the liveBuild it measured)
    // counts as calibrated from then on.
    void finishCalibration (int generation, double rateHz, std::optional<double> gain, int build);

    // Lets tests drive the calibration steps directly.
    template <typename> friend struct ProcessorProbe;

    JUCE_DECLARE_NON_COPYABLE (Processor)
};

template <typename Glue>
Processor<Glue>::Processor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    savedState = juce::String::fromUTF8 (Glue::DEFAULT_STATE);
    paramEchoes.reserve (64);
    createEngine (48000.0);
}

template <typename Glue>
Processor<Glue>::~Processor()
{
    // Queued calibrations go; a running one never polls the exit signal, so this waits
    // for it (at most 20 s) before any member it uses is destroyed.
    pool.removeAllJobs (true, 20000);
}

template <typename Glue>
void Processor<Glue>::createEngine (double sampleRate)
{
    // Built (and configured for the default build) before the lock, so the audio thread
    // waits only for the swap and the apply.
    auto fresh = std::make_unique<Engine> (sampleRate);

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        liveEngine = std::move (fresh); // the replaced engine is deleted here, under the lock

        for (auto& slot : heldNotes)
            slot.clear();

        engineRate = sampleRate;

        juce::String text;
        {
            const juce::SpinLock::ScopedLockType stateGuard (stateLock);
            text = savedState;
        }

        applyState (parsePageState (text));
        ++liveBuild; // owed a calibration; an exception above starts none, and nothing waits for one
    }

    startCalibration();
}

template <typename Glue>
typename Processor<Glue>::SavedStateCopy Processor<Glue>::copySavedState()
{
    const juce::SpinLock::ScopedLockType stateGuard (stateLock);
    return { savedState, hasSnapshot, restoreCount };
}

template <typename Glue>
bool Processor<Glue>::storeSnapshot (const juce::String& text, int restoresSeen)
{
    const juce::SpinLock::ScopedLockType stateGuard (stateLock);

    if (restoreCount != restoresSeen)
        return false;

    savedState = text;
    hasSnapshot = true;
    return true;
}

} // namespace vc

#include "ProcessorState.h"
#include "ProcessorCalibration.h"
#include "ProcessorAudio.h"
#include "ProcessorOffline.h"
