#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "modulation/AutoMod.h"

// The audio-rate modulator (modType 8, "AUDIO"): follows an audio signal
// (the processor's input or its sidechain) sample by sample and adds it,
// times "Depth" and each link's depth, into the per-sample modulation
// buffers of its linked parameters. The signal can be rectified ("Range" 0),
// mapped to decibels ("Log Mode"), curved ("Skew"), held in tempo steps
// ("Step", in beats) and smoothed ("Time", with "Shape" balancing attack
// against release). It takes no part in process and applyModLinks: the
// processor's audio-rate step calls processAudio.
//
// Record: the parameter records "Depth", "Range", "Sync", then "sourceIndex"
// (int). "Skew", "Shape", "Time", "Step" and "Log Mode" are not saved; a
// load leaves them as they were.
//
// Threads: processAudio and the other audio-rate hooks run on the audio
// thread; the follower, the hold and the display values live in the
// modulator, so it follows one processor's signal at a time. The editor
// reads the display values without a lock. The source list is set on the
// message thread and read by the audio thread with a try-lock (it keeps the
// previous block's source while the list is being replaced).
class AudioMod : public AutoMod
{
public:
    // The longest stretch processed in one pass; longer blocks are processed
    // in chunks of this many samples.
    static constexpr int outputCapacity = 8192;

    struct Source
    {
        juce::String id, displayName;
        int channel = 0;
        // Read instead of the processor's buffer when set; its owner keeps it
        // alive while the modulator may use it.
        const juce::AudioBuffer<float>* buffer = nullptr;
    };

    // A running state of the caller's own, used instead of the modulator's:
    // the follower, the hold and an output buffer of `capacity` values.
    struct ExternalState
    {
        float follower = 0.0f;
        float holdCount = 0.0f;
        float heldValue = 0.0f;
        float* output = nullptr;
        int capacity = 0;
    };

    AudioMod();
    ~AudioMod() override;

    void loadState (juce::ValueTree record) override;
    void saveState (juce::ValueTree record) override;

    // Audio-rate hooks
    void attachToProcessor (InternalPlugin& processor) override;
    void beginAudioBlock() noexcept override { ranThisBlock.store (false, std::memory_order_relaxed); }
    void processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo, ModState* state) noexcept override;
    bool hasRunThisBlock() const noexcept override { return ranThisBlock.load (std::memory_order_relaxed); }
    void resetRunningOutput() noexcept override;

    // The whole pass: values, when given, replace the source samples (one per
    // sample of the buffer); external, when given, is used and updated
    // instead of the modulator's own follower, hold and output.
    void processAudio (const juce::AudioBuffer<float>& buffer, double sampleRate, double bpm,
                       const float* values, ExternalState* external) noexcept;

    // Message thread: the processor's audio sources.
    void setSources (const juce::Array<Source>& newSources);
    juce::Array<Source> getSources() const;

    int getSourceIndex() const noexcept { return sourceIndex.load (std::memory_order_relaxed); }
    // Kept within the source list (0 while it has fewer than two entries).
    void setSourceIndex (int index);

    // Display values for the editor.
    float getInputPeak() const noexcept { return inputPeak.load (std::memory_order_relaxed); }
    float getOutputMin() const noexcept { return outputMin.load (std::memory_order_relaxed); }
    float getOutputMax() const noexcept { return outputMax.load (std::memory_order_relaxed); }
    // The last block's values before "Depth" (outputCapacity of them).
    const float* getOutput() const noexcept { return output.get(); }

    // "Depth" (%), "Skew" and "Shape" (-100..100), "Speed" (shown as
    // "Time", ms), "Step" (beats, 0 off) and the decibel mode (id "none",
    // shown as "Log Mode").
    std::unique_ptr<MidiParam> depthParam, skewParam, shapeParam, speedParam, stepParam, logModeParam;

private:
    struct Settings
    {
        float gain = 0.5f;
        bool unipolar = false;
        bool decibels = false;
        float exponent = 1.0f;
        bool curved = false;
        float attack = 1.0f, release = 1.0f;
        bool smooth = false;
        double holdLength = 0.0;
        bool clampSource = true;   // the processor's own buffer is read clamped to -1..1
    };

    Settings readSettings (double sampleRate, double bpm) const noexcept;
    // Runs samples [start, start + n) and adds them to the linked parameters.
    void processChunk (const float* source, const float* values, int start, int n, const Settings& s,
                       float& follower, float& holdCount, float& heldValue, float* out,
                       float& peak, float& lo, float& hi) noexcept;

    std::atomic<int> sourceIndex { 0 };
    juce::SpinLock sourceLock;
    juce::Array<Source> sources;                // under sourceLock
    int blockChannel = 0;                       // audio thread: last source read
    const juce::AudioBuffer<float>* blockBuffer = nullptr;

    float follower = 0.0f, holdCount = 0.0f, heldValue = 0.0f;
    juce::HeapBlock<float> output;

    std::atomic<float> inputPeak { 0.0f }, outputMin { 0.0f }, outputMax { 0.0f };
    std::atomic<bool> ranThisBlock { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
