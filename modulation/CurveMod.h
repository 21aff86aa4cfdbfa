#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

// The curve modulator (modType 6, "CURVE"): plays its Curve over "Length"
// bars, looping ("Loop Mode" on: free-running from each processor's position,
// or locked to the host's song position with "Sync") or once each time the
// input level rises above triggerLevel (one-shot). "Range" 0 outputs the
// curve's value v (0..1), "Range" 1 outputs 2v - 1; a curve without points
// outputs 0 in both ranges.
//
// One-shot stages (state.stage): 0 waiting, 1 running, 2 finished; a
// finished curve holds its last value until the level is at or below the
// trigger level, which re-arms it. state.elapsed is the time into the curve
// (ms) in one-shot mode, the phase (0..1) when looping.
//
// Record: the parameter records "Length", "LoopMode", "Sync", "Range",
// "triggerLevel" (float) and a child "curve" (Curve's record).
//
// Threads: process runs on the audio thread and reads the curve's published
// copy (never its lock). The change listeners are registered on the message
// thread, because the constructor may run on the state loader's thread.
class CurveMod : public AutoMod,
                 public juce::ChangeListener
{
public:
    enum Stage { waiting = 0, running = 1, finished = 2 };

    CurveMod();
    ~CurveMod() override;

    void setState (ModState::Ptr state, bool fromZero) override;
    void retrigger (bool fromZero) override;
    void process (ModState& state) override;
    bool followsInputLevel() const noexcept override { return true; }
    void loadState (juce::ValueTree record) override;
    void saveState (juce::ValueTree record) override;

    // A parameter or the curve changed: tells the editor.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    // The position on the curve (0..1) of a state, or of the current state.
    float getCurrentPhase (const ModState& state) const noexcept;
    float getCurrentPhase() const;

    Curve& getCurve() noexcept { return *curve; }
    const Curve& getCurve() const noexcept { return *curve; }

    float getTriggerLevel() const noexcept { return triggerLevel.load (std::memory_order_relaxed); }
    void setTriggerLevel (float level) noexcept;
    float getLastInputLevel() const noexcept { return lastInputLevel.load (std::memory_order_relaxed); }

    // True once the change listeners are registered (message thread).
    bool isListening() const noexcept { return listening; }

    // The length of the curve in bars (1/8..8).
    std::unique_ptr<MidiParam> lengthParam;

private:
    struct Timing
    {
        double sampleRate = 0.0;
        double samplesPerBar = 0.0;
        double oneShotMs = 0.0;
        double syncedPhase = 0.0;
    };

    Timing readTiming (const ModTransport& transport) const noexcept;
    double lengthInBars() const noexcept;
    void registerListeners();
    juce::Array<juce::ChangeBroadcaster*> watched() const;

    std::unique_ptr<Curve> curve;
    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { 0.5f };
    bool listening = false;
    bool inSetState = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
