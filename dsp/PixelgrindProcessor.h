#pragma once

#include <JuceHeader.h>

#include <array>

#include "core/InternalPlugin.h"
#include "dsp/BitReducer.h"
#include "dsp/GaussianNoise.h"
#include "dsp/LockFreeQueue.h"
#include "dsp/SampleAndHold.h"
#include "dsp/SpanlarkProcessor.h"
#include "dsp/SwayvaneProcessor.h"

// The product effect. Per block it truncates the signal to a grid of
// 2^-Bits, holds every "Rate Reduction"-th sample, adds Gaussian noise that
// runs through the embedded filter effect (optionally shaped by the left
// signal, "Noise Mode"), narrows the stereo image by mid/side up to 100 %
// "Spread" and widens it through the embedded spreader above, and feeds two
// scope queues with every tenth output sample.
//
// Rates: bits, hold and noise run at the working rate (oversampled in a
// top-level product below 96 kHz); the spread (mid/side and the spreader,
// both linear) and the scope feed run at the host rate, after the frame
// brought the block down.
//
// Timing: the spreader runs on every block (resting cheaply at Mix 0 up to
// 100 %), so the output is always getDryDelaySamples() working samples late,
// the same at every "Spread"; the frame delays its dry copy by as much, and
// the latency is reported to the host.
//
// Parameters (index, id): 0 the base's enable, 1 "Mix", 2 "Noise",
// 3 "Bits", 4 "Rate Reduction", 5 "Noise Mode", 6 "Spread", 7..17 "Filter "
// and the filter effect's parameter names. 13 to 16 carry the product's
// filter LFO ("Freq", "Amp", "Skew", "Phase" in the editor; "LFO Freq" and
// so on for a host), which moves 9 (Filter Cutoff). Host names are the
// display names; the ids (and so the stored states) are the old ones.
class PixelgrindProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, noiseIndex, bitsIndex, rateIndex, noiseModeIndex, spreadIndex,
        firstFilterIndex, filterCutoffIndex = firstFilterIndex + 2,
        firstLfoIndex = firstFilterIndex + 6, numParamIndices = firstFilterIndex + 11
    };

    static constexpr float bitsMinimum = 2.0f, bitsMaximum = 24.0f;
    // The scope feed takes one sample per scopeDecimation working samples,
    // so it spans the same time whether or not the frame oversamples.
    static constexpr int scopeDecimation = 10;
    static constexpr int scopeCapacity = 1000;

    // Random noise and spreader phases, or (tests) those of a given seed.
    explicit PixelgrindProcessor (std::optional<juce::int64> seed = {});
    ~PixelgrindProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Pixelgrind"; }
    juce::Colour getEditorSeedColour() const override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareEffect (double rate, int numSamples) override;
    // Bits, hold and the filtered noise at the working rate; the spread and
    // the scope feed at the host rate.
    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processEffectAtHostRate (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createMainComponent() override;
    void saveExtraState (juce::ValueTree& state) override;
    void loadExtraState (juce::ValueTree state) override;
    void writeHostValues (juce::ValueTree& session) override;
    // The spreader's latency (host samples) in working samples.
    int getDryDelaySamples() const override;

    //==============================================================================
    // The product's own LFO on "Filter Cutoff" (pinned in the modulator list).
    AutoMod::Ptr getFilterLfo() const { return filterLfo; }
    // The scope feed's step in host samples (scopeDecimation over the
    // oversampling factor) and its phase (0 .. step - 1), audio thread.
    int getScopeStep() const noexcept { return scopeStep; }
    int getScopePhase() const noexcept { return scopePhase; }

    // Parameters 2 to 6; the framework processor owns them.
    MidiParam* noiseParam = nullptr;
    MidiParam* bitsParam = nullptr;
    MidiParam* rateParam = nullptr;
    MidiParam* noiseModeParam = nullptr;
    MidiParam* spreadParam = nullptr;

private:
    // Makes the product the thread's constructing parent while its embedded
    // effects are built; the previous parent comes back at the end of the
    // constructor.
    ConstructingParentScope parentScope;

public:
    SwayvaneProcessor filterEffect;
    SpanlarkProcessor spreader;

    // Every scopeStep-th output sample of the left and right channel (one per
    // ten working samples), for the editor's stereo scope (1000 each). The scope holds references of its own.
    LockFreeQueue::Ptr scopeQueueL, scopeQueueR;

private:
    void bindFilterLfo (AutoMod* mod);
    // The first two channels of the block, or (mono) both channels of the
    // product's copy of it.
    juce::AudioBuffer<float> getWorkChannels (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void generateNoise (const float* reducedLeft, int numSamples, float gain, bool followSignal) noexcept;
    float getSpreadFactor() const noexcept;
    void driveSpreader (float spreadFactor) noexcept;
    void applySpread (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) noexcept;
    void feedScopes (const juce::AudioBuffer<float>& work) noexcept;

    // The noise of the block (filtered in place by filterEffect) and the
    // copy of a mono block. This workBuffer is the product's own, not the
    // frame's.
    juce::AudioBuffer<float> noiseBuffer, workBuffer;
    // Used by the audio thread only (prepared in prepareEffect).
    BitReducer bitReducer;
    SampleAndHold sampleAndHold;
    GaussianNoise noise;
    int scopeStep = scopeDecimation;
    int scopePhase = 0;
    std::array<float, 64> scopeScratchL {}, scopeScratchR {};

    AutoMod::Ptr filterLfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelgrindProcessor)
};
