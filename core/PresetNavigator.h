#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "core/InstanceTicker.h"

class SessionState;

// The presets of a processor as a list to move through: the display names
// in the list and the position picked last, the quick-launch slots, and the
// steps that MIDI program changes ask for. Loading and the test whether a
// preset has a file are the Presets given (the processor's preset manager);
// without them every name counts as present and nothing is loaded.
//
// A step goes to the next (previous) name, wrapping round, whose preset has
// a file, trying every name once; it starts from the picked position, else
// from the loaded preset, else from the preset whose load failed last.
//
// Threads: the list and its position are guarded by the lock given (the
// processor's main lock, which its loads hold), the quick-launch names by
// their own. programChanged runs on the audio thread; the steps it asks for
// are carried out on the message thread (takeSteps, polled on a ticker).
class PresetNavigator
{
public:
    // The quick-launch slots the plug-in settings keep, and those kept in memory.
    static constexpr int numQuickLaunchSlots = 10;
    static constexpr int maxQuickLaunchNames = 128;
    static constexpr int stepPollIntervalMs = 50;

    // What the navigator loads through. Message thread.
    class Presets
    {
    public:
        virtual ~Presets() = default;
        virtual bool load (const juce::String& name, bool force) = 0;
        virtual bool hasFile (const juce::String& name) const = 0;
        // The preset whose file held no settings last (empty after a good load).
        virtual juce::String getFailedName() const = 0;
    };

    // state: where the name of the loaded preset is found.
    PresetNavigator (const SessionState& state, juce::CriticalSection& listLock);

    void setPresets (Presets* presetsToUse) { presets = presetsToUse; }

    //==============================================================================
    juce::StringArray getNames() const;
    // A new list; no position is picked in it yet.
    void setNames (const juce::StringArray& names);
    // The position picked last (-1 for none).
    int getIndex() const;
    void setIndex (int newIndex);
    // Adds a name unless the list holds it (case ignored); true when added.
    bool addName (const juce::String& name);
    // Sorts the list: natural order, or ignoring case only.
    void sortNames (bool natural);

    // The preset one step from the picked one, wrapping round; from the
    // loaded preset when none was picked.
    void loadNext();
    void loadPrevious();
    void loadAtIndex (int index);
    // Loads a preset by name (again when force); false when it was not loaded.
    bool load (const juce::String& name, bool force);

    //==============================================================================
    juce::String getQuickName (int slot) const;
    // Slots up to maxQuickLaunchNames; others are ignored.
    void setQuickName (int slot, const juce::String& name);
    juce::StringArray getQuickNames() const;
    void setQuickNames (const juce::StringArray& names);

    //==============================================================================
    // Audio thread: a program change. A number up to 10 above the last one
    // asks for the next preset, one up to 10 below for the previous one.
    void programChanged (int program) noexcept;
    // Message thread: carries out the steps asked for since the last call.
    void takeSteps();
    // Takes the steps on ticker's message-thread ticks from now on.
    void pollStepsOn (InstanceTicker& ticker);
    void stopPolling() { stepPoll.reset(); }

private:
    void loadNeighbour (int step);

    const SessionState& state;
    Presets* presets = nullptr;
    juce::CriticalSection& listLock;
    juce::StringArray names;
    int index = -1;

    mutable juce::CriticalSection quickLock;
    juce::StringArray quickNames;

    std::atomic<int> pendingSteps { 0 };
    int lastProgram = -1; // audio thread
    InstanceTicker::Registration stepPoll;

    JUCE_DECLARE_NON_COPYABLE (PresetNavigator)
};
