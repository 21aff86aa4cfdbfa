#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "core/InternalPlugin.h"
#include "dsp/CreativeFilter.h"
#include "dsp/FFTProcessor.h"
#include "dsp/SimpleLimiter.h"

// The multi-mode filter effect: parameters 2 to 5 drive the filter engine,
// which runs one of nineteen topologies; a built-in LFO lends its controls to
// parameters 7 to 10; an analyser watches the output while a view reads it. The four engine
// parameters are relabelled and re-ranged from the topology's knob
// descriptors whenever the topology or the filter mode changes (their ids
// never change).
//
// Threads: the audio thread runs processEffect and reset. The message thread
// (and a state load) runs setTopology, setFilterMode, the relabelling,
// computeResponseCurve and pushParameters. Nothing of theirs touches the
// engine's audio-side state: a topology change goes through the engine's
// pending-pair hand-over, the mode and the four targets are atomics, and a
// snap of the smoothers or a reset of the filter state is a request the audio
// thread carries out at its next block.
class SwayvaneProcessor final : public InternalPlugin
{
public:
    // Parameter indices.
    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, freqIndex, resIndex, driveIndex, slopeIndex, modeIndex,
        lfoFreqIndex, lfoAmpIndex, lfoWarpIndex, lfoPhaseIndex, numParamIndices
    };

    static constexpr int maxResponsePoints = 500;

    SwayvaneProcessor();
    ~SwayvaneProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Swayvane"; }
    void reset() override;
    juce::Colour getEditorSeedColour() const override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareEffect (double rate, int numSamples) override;
    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createMainComponent() override;
    void loadExtraState (juce::ValueTree state) override;
    void saveExtraState (juce::ValueTree& state) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    //==============================================================================
    // Message thread (and the state load).

    // Requests a topology (0..18; other numbers run a CleanSVF), relabels
    // parameters 2 to 5 for it and hands the new pair to the audio thread.
    // Nothing happens for the type already requested.
    void setTopology (int type);
    // Sets the engine's filter mode (ignored when unchanged) and relabels.
    void setFilterMode (int mode);
    // Relabel parameters 2 to 5 from the descriptors of a type (in the
    // engine's filter mode) or of the engine's requested type.
    void relabelParameters (int type);
    void relabelForCurrentTopology();
    // Fills the engine's responseCurve with numPoints (at most 500) values of
    // minus the magnitude in dB over the mel axis, when the response is dirty
    // or the count changed and no type change is pending.
    void computeResponseCurve (int numPoints);
    // The plain values of parameters 2 to 5 to the engine and its display.
    void pushParameters();

    // The topology to save: the pending type while a change waits, else the
    // current one.
    int getTopology() const noexcept { return engine.getRequestedType(); }
    int getFilterMode() const noexcept { return engine.getFilterMode(); }
    double getResponseSampleRate() const noexcept { return sampleRate.load(); }

    // The built-in LFO (entry 0 of the modulator list, pinned).
    AutoMod::Ptr getLfo() const { return lfo; }

    //==============================================================================
    // The four engine parameters and the reserved topology parameter; the
    // framework processor owns them.
    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;
    MidiParam* driveParam = nullptr;
    MidiParam* slopeParam = nullptr;
    MidiParam* modeParam = nullptr;

private:
    MidiParam* engineParam (int knob) const noexcept;
    void applyRelabel (const TopologyParameterInfo* infos);
    void listenToParameters();

    // Makes this effect the thread's constructing parent while its members
    // are built (so its analyser records it); the previous parent comes back
    // at the end of the constructor.
    ConstructingParentScope parentScope;
    // Runs only while this effect is the top-level processor.
    SimpleLimiter ownLimiter;
    float lastCutoff = -1.0f, lastResonance = -1.0f, lastSlope = -1.0f;
    std::atomic<double> sampleRate { 44100.0 };
    // Set while a state is being restored: relabelling keeps the values.
    std::atomic<bool> restoringState { false };
    // A reset of the filter state asked for off the audio thread.
    std::atomic<bool> resetRequested { false };
    int lastCurveSize = 0;
    AutoMod::Ptr lfo;

public:
    CreativeFilter engine;
    FFTProcessor analyser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwayvaneProcessor)
};
