#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "core/HandOver.h"
#include "modulation/AutoMod.h"

// The step sequencer (modType 4, "SEQ"): a looping sequence of values in
// -1..1 over "Length" bars, free-running from each processor's position or
// locked to the host's song position ("Sync"). The sequence is an array of
// entries (128 unless a record gave another count); each of the "Steps"
// steps spans N / "Steps" entries, whose first entry holds the drawn value
// and whose others follow a shape ("Shape", "Skew") towards a destination
// ("Dest", "Amt"), rebuilt after every edit.
//
// Record: the parameter records "Steps", "Shape", "Skew", "Dest", "Amt",
// "Length", "Range", "Sync", then "autoData": the entries as text, each with
// four decimals, separated by single spaces. A record with a "Len" child and
// no "Length" child is read as if "Len" were "Length".
//
// Threads: the entries are edited on the message thread under the step lock,
// and every change publishes a copy of them. The audio thread never waits
// for the lock: it reads the copy it holds, takes the newest one with a
// try-lock whenever the entries have changed, and keeps the last good copy
// while the editor holds the lock. One audio thread runs a given sequencer
// at a time.
class SeqMod : public AutoMod,
               public juce::ChangeListener
{
public:
    static constexpr int defaultNumEntries = 128;
    // The most entries a record can give the sequence.
    static constexpr int maxEntries = 1024;

    enum Shape { linearShape = 1, bezierShape = 2, quadShape = 3, expShape = 4 };
    enum Dest { nextDest = 1, prevDest = 2, maxDest = 3, minDest = 4, zeroDest = 5 };

    SeqMod();
    ~SeqMod() override;

    void process (ModState& state) override;
    void loadState (juce::ValueTree record) override;
    void saveState (juce::ValueTree record) override;

    // "Steps", "Skew", "Shape", "Amt" or "Dest" changed: the shapes are rebuilt.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The first entry of the step that contains the phase (0..1).
    int stepIndexAt (double phase) const;
    // The entries around phase, interpolated and clamped to -1..1.
    float getStepValueAt (float phase) const;
    void setAllSteps (float value);
    // Draws value into the step at phase; while drawing, the steps passed
    // over since the last call are filled in a line (the shorter way round).
    void setStepAt (float phase, float value);
    // The editor's mouse drag: on while the user draws across steps.
    void update (bool isDrawing);
    void setRecordFlag (bool shouldRecord) noexcept { recordFlag = shouldRecord; }
    bool getRecordFlag() const noexcept { return recordFlag; }

    // The position in the sequence (0..1) of a state, or of the current state.
    float getCurrentPhase (const ModState& state) const noexcept;
    float getCurrentPhase() const;

    // Fills every entry that does not start a step from the step values.
    void rebuildCurve();

    int getNumEntries() const;
    float getEntry (int index) const;
    juce::Array<float> getEntries() const;
    // Replaces the entries (at least one, at most maxEntries) and rebuilds.
    void setEntries (const juce::Array<float>& values);

    const juce::CriticalSection& getStepLock() const noexcept { return stepLock; }

    // True once the change listeners are registered (message thread).
    bool isListening() const noexcept { return listening; }

    std::unique_ptr<MidiParam> stepsParam, shapeParam, skewParam, destParam, amtParam, lengthParam;

private:
    void registerListeners();
    // Under the step lock: the entries changed; hands the audio thread a copy.
    void publish();
    void refreshAudioCopy() noexcept;
    float entryOrZero (int index) const noexcept;
    int stepCount() const noexcept;
    void readAutoData (const juce::var& data);

    mutable juce::CriticalSection stepLock;
    std::vector<float> steps;   // under stepLock
    bool drawing = false;
    int lastWrittenIndex = -1;
    std::atomic<bool> recordFlag { false };
    bool listening = false;

    // The published copies of the entries (1 to maxEntries of them) and the
    // one the audio thread reads.
    HandOver<std::vector<float>> publishedSteps;
    HandOver<std::vector<float>>::Holder audioSteps { publishedSteps };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
