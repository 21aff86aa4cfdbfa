#pragma once

#include "core/HandOver.h"
#include "core/InstanceTicker.h"
#include "dsp/FilterTopology.h"

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>

/**
    The stereo multi-mode filter engine: one FilterTopology per channel, four smoothed
    control values (cutoff, resonance, drive, slope) or per-sample values from modulation
    buffers, which reach the coefficients once per control step (getControlStep samples,
    each step with the mean of its samples' values) while they move, click-free topology
    changes by a 10 ms linear crossfade, a third instance of the newest type for the
    response graph, and a guard against non-finite output.

    Threads:
    - Audio thread: process, processMono, setModulationBuffers and the per-block setters.
    - Control threads (message thread, state loader): setType, setTopology, setFilterMode,
      updateDisplayFilter, getMagnitudeForFrequency, getParameterInfo, hasMorphControl and
      the setters. They never block the audio thread: a new topology pair is published
      through a HandOver (the audio thread takes the newest at the start of its next block),
      targets and the mode are atomics, and the display instance sits behind a spin lock
      that the audio thread only try-locks.
    - prepare and reset run while audio is stopped or under the owner's processing lock.

    The audio thread holds the pair it runs and, during a crossfade, the pair fading out;
    the topologies of a held pair are the audio thread's alone. Pairs it lets go of (and
    requests it never took) are deleted on the control side: on the next topology change,
    in prepare, on the owner's ticker (releaseRetiredOn) and in the destructor.
*/
class CreativeFilter
{
public:
    static constexpr float crossfadeSeconds = 0.01f;

    // Samples between two coefficient updates while the controls move: 16 up
    // to 64 kHz, 32 above (a third of a millisecond or less).
    static int getControlStep (double sampleRate) noexcept { return sampleRate > 64000.0 ? 32 : 16; }

    CreativeFilter();
    ~CreativeFilter();

    //==========================================================================
    // Audio setup and audio thread

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Snaps the smoothers to their targets, clears the topologies' state and applies the values.
    void reset();

    // One or two channels (channels beyond the second are left untouched).
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    // One channel through the left topology.
    void processMono (float* samples, int numSamples);

    // Per-sample absolute values for the next process call only (each pointer may be null).
    void setModulationBuffers (const float* cutoff, const float* resonance, const float* drive,
                               const float* slope, int length) noexcept;

    //==========================================================================
    // Control values: targets of the smoothers, safe from any thread.

    void setCutoff (float hz) noexcept;          // clamped to 20..20000
    void setResonance (float value) noexcept;
    void setDrive (float value) noexcept;
    void setOrder (float slopeDb) noexcept;      // also marks the response dirty

    // Jumps the smoothers to their targets at the start of the next block.
    void snapToTargets() noexcept;

    float getCutoffTarget() const noexcept    { return targets[cutoffIndex].load (std::memory_order_relaxed); }
    float getResonanceTarget() const noexcept { return targets[resonanceIndex].load (std::memory_order_relaxed); }
    float getDriveTarget() const noexcept     { return targets[driveIndex].load (std::memory_order_relaxed); }
    float getSlopeTarget() const noexcept     { return targets[slopeIndex].load (std::memory_order_relaxed); }

    // True while a smoother was still ramping at the end of the last block.
    bool isSmoothing() const noexcept         { return smoothing.load (std::memory_order_relaxed); }

    //==========================================================================
    // Topology and mode (control threads)

    // Records the requested type (0..18; anything else is ignored).
    void setType (int type) noexcept;

    // Builds and prepares the pair for the type (any number; unknown ones run a CleanSVF),
    // replaces the display instance at once, and hands the pair to the audio thread, which
    // takes it at its next block (once a running fade has ended) and crossfades for 10 ms.
    // A request the audio thread has not taken yet is replaced by the new one.
    void setTopology (int type);

    // Stores the mode; the audio thread applies it to its topologies at the next block.
    void setFilterMode (int mode);

    int getFilterMode() const noexcept        { return filterMode.load (std::memory_order_relaxed); }
    int getCurrentType() const noexcept       { return currentType.load (std::memory_order_acquire); }
    int getPendingType() const noexcept       { return pendingType.load (std::memory_order_relaxed); }
    bool isTypeChangePending() const noexcept { return ! running.holdsNewest(); }

    // The pending type while a change is pending, else the current one.
    int getRequestedType() const noexcept     { return isTypeChangePending() ? getPendingType() : getCurrentType(); }

    // Morphing topology (the editor then offers modes 9, 10 and 11): of the pending type while
    // a change is pending, else of the current one.
    bool hasMorphControl() const;

    // Knob descriptor k (0..3) of the pending or current type in the current mode group.
    TopologyParameterInfo getParameterInfo (int knob) const;

    //==========================================================================
    // Response display (control threads)

    void updateDisplayFilter (float cutoff, float resonance, float drive, float slope);
    float getMagnitudeForFrequency (float frequency, float sampleRate) const;

    // Deletes the topologies the audio thread has let go of. Called by setTopology, prepare,
    // the ticker given to releaseRetiredOn and the destructor; owners may call it as well.
    void releaseRetiredTopologies();
    // From now on releases them every retirePollIntervalMs on the ticker's thread (the
    // owning effect's ticker), until the filter or the ticker goes. A filter on no ticker
    // leaves them to the calls above. Message thread.
    void releaseRetiredOn (InstanceTicker& ticker);
    static constexpr int retirePollIntervalMs = 250;
    // Topologies the audio thread has let go of and not deleted yet.
    int getNumRetiredAwaitingRelease() const;

    //==========================================================================
    // Audio-thread state (read on the audio thread, or in tests while no audio runs)

    float getCrossfadePosition() const noexcept { return crossfadePosition; }
    bool isCrossfading() const noexcept         { return fadeOutLeft != nullptr && crossfadePosition < 1.0f; }
    double getSampleRate() const noexcept       { return sampleRate; }

    //==========================================================================
    // Carried for the filter effect and the filter graph (message thread).

    std::atomic<bool> responseDirty { true };
    juce::Array<double> responseCurve;
    juce::Path responsePath;

private:
    enum ControlIndex { cutoffIndex = 0, resonanceIndex, driveIndex, slopeIndex, numControls };

    using Values = std::array<float, numControls>;

    // A topology pair of one type, built and prepared on the control side.
    struct TopologyPair
    {
        std::unique_ptr<FilterTopology> left, right;
        int type = TopologyType::defaultType;
    };

    // Control side
    std::unique_ptr<FilterTopology> makeInstance (int type, float side, int mode, const Values& values) const;
    std::unique_ptr<TopologyPair> makePair (int type, int mode, const Values& values) const;
    Values readTargets() const noexcept;

    // Audio side
    void processChannels (float* const* channels, int numChannels, int numSamples);
    void takePendingChange() noexcept;
    void applyControlRequests (int numChannels) noexcept;
    // Hands the requested filter mode to the pair when it changed; true when it did.
    bool applyRequestedMode() noexcept;
    void processCrossfade (float* const* channels, int numChannels, int numSamples) noexcept;
    void guardBlock (float* const* channels, int numChannels, int numSamples) noexcept;
    void finishBlock (int numChannels, int numSamples, bool parametersMoved) noexcept;
    void noteTargetsForDisplay() noexcept;
    // Under displayLock: the display filter takes the newest targets.
    void refreshDisplayLocked() const noexcept;
    void applyValues (const Values& values, int numChannels, bool full) noexcept;
    void snapSmoothers() noexcept;
    void clearModulation() noexcept;

    // The control values of the step of n samples from start: per control the
    // mean of the values its samples take (from the modulation buffer where it
    // reaches, else from the smoother, which moves on by them).
    Values nextControlValues (int start, int n) noexcept;

    static bool movedPast (const Values& a, const Values& b) noexcept;
    static bool slowValuesMoved (const Values& a, const Values& b) noexcept;

    //==========================================================================
    double sampleRate = 44100.0;
    int maximumBlockSize = 512;
    int controlStep = getControlStep (44100.0);

    // Control values
    std::array<std::atomic<float>, numControls> targets;
    std::atomic<int> filterMode { 7 };
    std::atomic<bool> snapRequested { false };
    std::atomic<bool> smoothing { false };

    // Types
    std::atomic<int> currentType { TopologyType::defaultType };
    std::atomic<int> pendingType { TopologyType::defaultType };
    int previousType = TopologyType::defaultType;

    // The published pairs; the audio thread holds the one running and the one fading out.
    HandOver<TopologyPair> pairs;
    HandOver<TopologyPair>::Holder running { pairs }, fading { pairs };

    // Audio-thread instances (those of the held pairs; null when none) and state
    FilterTopology* left = nullptr;
    FilterTopology* right = nullptr;
    FilterTopology* fadeOutLeft = nullptr;
    FilterTopology* fadeOutRight = nullptr;
    float crossfadePosition = 1.0f;
    float crossfadeIncrement = 0.0f;
    juce::AudioBuffer<float> crossfadeScratch { 2, 512 };
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numControls> smoothers;
    Values lastApplied { 1000.0f, 0.707f, 1.0f, 1.0f };
    Values lastFull { -1.0f, -1.0f, -1.0f, -1.0f };
    Values targetsSeen { -1.0f, -1.0f, -1.0f, -1.0f };
    int appliedMode = 7;
    bool rightIsStale = false;
    std::array<const float*, numControls> modulation {};
    int modulationLength = 0;

    // Display instance
    mutable juce::SpinLock displayLock;
    std::unique_ptr<FilterTopology> display;
    double displaySampleRate = -1.0;
    mutable Values lastDisplayed { -1.0f, -1.0f, -1.0f, -1.0f };

    // Serialises the control threads (never taken by the audio thread).
    juce::CriticalSection controlLock;

    // Releases retired pairs on the owner's ticker; reset first in the destructor, so
    // no tick reaches a filter being destroyed.
    InstanceTicker::Registration retirePoll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreativeFilter)
};
