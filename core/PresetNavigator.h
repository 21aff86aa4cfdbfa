#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "core/InstanceTicker.h"

class SessionState;

// The presets of a processor as a list to move through: the names in the
// list and the position picked last, the quick-launch slots, and the steps
// that MIDI program changes ask for. Loading a preset by name starts here;
// the preset files are read with the preset work (until then nothing is
// loaded).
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

    // state: where the name of the loaded preset is found.
    PresetNavigator (const SessionState& state, juce::CriticalSection& listLock);

    //==============================================================================
    juce::StringArray getNames() const;
    // A new list; no position is picked in it yet.
    void setNames (const juce::StringArray& names);
    // The position picked last (-1 for none).
    int getIndex() const;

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
