#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "modulation/AutoMod.h"

// The ADSR envelope (modType 3, "ADSR"), triggered by the level of the
// processor's input: a rise above triggerLevel starts the attack, a fall below
// it releases. Attack, decay and release have their own lengths (ms, or bars
// at the host tempo when the parameter is in beat units) and slopes; the
// output is 0..1.
//
// Stages (state.stage): 0 idle, 1 attack, 2 decay, 3 sustain, 4 release.
// state.elapsed is the time in the current stage (ms); state.releaseLevel the
// output when the release began.
//
// Record: the parameter records "Attack", "Decay", "Sustain", "Release",
// "AttackSlope", "DecaySlope", "ReleaseSlope", "Range", "Sync", then
// "triggerLevel" (float).
//
// Threads: process runs on the audio thread. The lengths and the sustain
// level are single atomics written by process and by the message thread (a
// parameter change); the change listeners are registered on the message
// thread, because the constructor may run on the state loader's thread.
class ADSRMod : public AutoMod,
                public juce::ChangeListener
{
public:
    enum Stage { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    ADSRMod();
    ~ADSRMod() override;

    void setState (ModState::Ptr state, bool fromZero) override;
    void retrigger (bool fromZero) override;
    void process (ModState& state) override;
    bool followsInputLevel() const noexcept override { return true; }
    void loadState (juce::ValueTree record) override;
    void saveState (juce::ValueTree record) override;

    // A parameter changed: the lengths and sustain follow, and the editor is told.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Lengths (0.1..10000 ms) and the sustain level (0..1) from the parameters;
    // lengths in bars at msPerBar (by default the last transport a state
    // brought, 120 BPM 4/4 before any).
    void updateFromParameters() noexcept;
    void updateFromParameters (double msPerBar) noexcept;

    // The envelope at the state's stage and elapsed time.
    float getLevelAt (const ModState& state) const noexcept;
    // The current state's last output value, 0..1 (0 when it has none).
    float getCurrentLevel() const;

    // Starts the attack of state (the current state when null): from 0, or,
    // without fromZero, from the level the output last had.
    void startEnvelope (bool fromZero, ModState::Ptr state);
    // The time in the attack (ms) at which the attack curve reaches the
    // state's last output value.
    float resumeTime (const ModState& state) const noexcept;

    // The curves, f the position in the stage (0..1), s the slope's
    // normalised value (0.5 straight).
    static float attackCurve (float f, float s) noexcept;
    static float fallCurve (float f, float s) noexcept;

    float getAttackLength() const noexcept { return attackLength.load (std::memory_order_relaxed); }
    float getDecayLength() const noexcept { return decayLength.load (std::memory_order_relaxed); }
    float getReleaseLength() const noexcept { return releaseLength.load (std::memory_order_relaxed); }
    float getSustainLevel() const noexcept { return sustainLevel.load (std::memory_order_relaxed); }
    float getLastInputLevel() const noexcept { return lastInputLevel.load (std::memory_order_relaxed); }

    float getTriggerLevel() const noexcept { return triggerLevel.load (std::memory_order_relaxed); }
    void setTriggerLevel (float level) noexcept;

    // True once the change listeners are registered (message thread).
    bool isListening() const noexcept { return listening; }

    std::unique_ptr<MidiParam> attackParam, decayParam, sustainParam, releaseParam,
                               attackSlopeParam, decaySlopeParam, releaseSlopeParam;

private:
    void registerListeners();
    // Reads the units of "Sustain" into sustainUnits (not on the audio thread).
    void refreshUnits();
    float lengthFromParameter (const MidiParam& param, float previous, double msPerBar) const noexcept;
    void beginAttack (ModState& state, bool fromZero) noexcept;

    enum SustainUnits { percentUnits = 0, decibelUnits = 1, plainUnits = 2 };

    std::atomic<float> attackLength { 1000.0f }, decayLength { 1000.0f }, releaseLength { 1000.0f };
    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { 0.5f };
    std::atomic<float> sustainLevel { 0.1f };
    std::atomic<int> sustainUnits { percentUnits };
    std::atomic<double> lastMsPerBar { 2000.0 };
    bool listening = false;
    bool inSetState = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
