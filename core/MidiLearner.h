#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "core/HandOver.h"
#include "core/InstanceTicker.h"

// One MIDI trigger of a parameter: the learned message, used as a template.
struct MidiMapEntry
{
    MidiMapEntry() = default;
    // A trigger from a controller or note message of the named input ("" for
    // the processor's own MIDI). A note-off becomes a note-on template for the
    // same channel and note.
    MidiMapEntry (const juce::MidiMessage& message, const juce::String& device);

    juce::String device;
    juce::MidiMessage message;
    int deviceMode = 0;
    // Controller value (0..127), note velocity (0..1), program number
    // (0..127) or pitch-wheel value / 16129.
    float value = 0.0f;
    float lastValue = -1.0f;
    bool fine = false;

    // Stored and copied with the entry; not interpreted here.
    bool reservedFlag = false;
    float reservedScale = 1.0f;
    bool reservedFlag2 = false;

    // Same raw size, and either two note-ons of the same channel and note or
    // the same status and first data byte.
    bool matches (const juce::MidiMessage& incoming) const noexcept;

    // The value a matching message produces: controller / 127, velocity 0..1,
    // program number, pitch wheel / 16129.
    static float getMessageValue (const juce::MidiMessage& m) noexcept;

    // "NoteOn", "Control", "Program", "PitchWheel" or "".
    juce::String getTypeName() const;
};

// The MIDI-learn side of a parameter: its learn identity, MIDI triggers,
// keyboard shortcut and the flags of a learn in progress. Every change is
// written at once into the parameter's settings child (the MIDI map).
//
// Threads: processMidi runs on the audio thread. It reads an immutable
// published copy of the triggers (never the list the other threads edit) and
// hands a learned trigger to the message thread through a FIFO; the learner's
// poll adds it, writes the settings and shows the popup there. The poll runs
// no timer of its own: a parameter's owner calls it (MidiParam::poll), other
// learners run it on their instance's ticker (pollOn). All other operations
// run on the message thread (loadMidiMap also on a loader thread); they never
// wait for the audio thread.
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    enum MenuIds
    {
        addMidiTriggerId = 221,
        clearTriggersId = 222,
        addKeyboardTriggerId = 223,
        mappedKeyItemId = 9999,
        firstTriggerItemId = 3
    };

    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    virtual bool isMapped() const;
    virtual bool isWaitingForKey() const;
    virtual void setWaitingForKey (bool shouldWait);
    virtual juce::KeyPress getMappedKey() const;
    virtual void setMappedKey (const juce::KeyPress& key);
    // A copy of the triggers, in order, with their last values.
    virtual juce::Array<MidiMapEntry> getMappings() const;
    virtual void addMapping (const MidiMapEntry& entry);
    virtual void handleMidiValue (float value, double timeStamp);
    virtual int getMidiValue() const;
    virtual void mappingsAboutToChange() {}
    virtual void mappingsChanged() {}
    virtual void clearMappings();

    //==============================================================================
    void setLearnName (const juce::String& name, bool force = false);
    juce::String getName() const { return learnName; }
    // The name a host shows: the learn name until it is fixed, either
    // explicitly or when the parameter is handed to a host (hosts expect a
    // parameter to keep its name).
    juce::String getHostName() const { return hostName; }
    void setHostName (const juce::String& name);
    void fixHostName() { hostNameFixed = true; }
    // The name filtered to A-Z, a-z, 0-9 and _; when not empty it becomes the
    // learn key and, with no learn name yet, the learn name.
    void setLearnKeyFromName (const juce::String& name);
    juce::Identifier getLearnKey() const { return learnKey; }
    // The type of the parameter's records: the learn key, or "invalid".
    juce::Identifier getRecordKey() const;
    static juce::String makeLearnKey (const juce::String& name);

    void startWaitingForMidi();
    bool isWaitingForMidi() const noexcept { return waitingForMidi.load(); }
    void setInverted (bool shouldBeInverted) noexcept { inverted.store (shouldBeInverted); }
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }
    bool hasTriggerAtFullValue() const noexcept;

    // Audio thread. Learns the first note-on or controller while waiting,
    // otherwise applies matching triggers. True when a trigger set the value.
    bool processMidi (const juce::MidiBuffer& buffer, const juce::String& deviceName, float currentValue);

    void setFine (const juce::MidiMessage& message, bool fine);

    void addMidiMenuItems (juce::PopupMenu& menu) const;
    // Opens the learn menu at the target while the right mouse button is down.
    bool showMidiMenu (juce::Component* target);
    bool showMidiMenu (const juce::MouseEvent& event);
    void handleMidiMenuResult (int result);

    // Attaches the parameter's settings child and rebuilds the triggers and
    // the shortcut from the MIDI map in it.
    void loadMidiMap (juce::ValueTree settingsChild);
    juce::ValueTree getMidiSettings() const { return settings; }

    // A learner that no owner polls: its poll runs every learnPollIntervalMs
    // on the ticker (its instance's) from now on, until the learner or the
    // ticker goes. Message thread.
    void pollOn (InstanceTicker& ticker);
    static constexpr int learnPollIntervalMs = 50;

    juce::StringArray getDevices() const;
    float getCurrentMidiValue() const noexcept { return currentMidiValue.load (std::memory_order_relaxed); }
    double getLastMidiTime() const noexcept { return lastMidiTime.load (std::memory_order_relaxed); }

protected:
    // sendChangeMessage, or, inside ScopedRealtimeNotifications, a flag the
    // message thread turns into one.
    void broadcastChange();

    // Message thread: deliver what the audio thread only flagged.
    virtual void flushDeferredNotifications() {}

    // Message thread: adds learned triggers, delivers flagged changes and
    // frees trigger sets the audio thread no longer reads.
    void pollLearner();

    juce::String learnName, hostName;
    bool hostNameFixed = false;
    juce::Identifier learnKey { "none" };
    std::atomic<bool> inverted { false };

private:
    // The triggers as published; the audio thread writes the last values.
    struct TriggerSet
    {
        juce::Array<MidiMapEntry> entries;
        std::unique_ptr<std::atomic<float>[]> lastValues;
    };

    void publishTriggers();          // mapLock held
    void syncLastValues();           // mapLock held
    juce::ValueTree getMapChild();
    void pushLearned (const juce::MidiMessage& message, const juce::String& deviceName) noexcept;
    void learnerAddMapping (const MidiMapEntry& entry);

    std::atomic<bool> waitingForMidi { false };
    bool waitingForKey = false;
    juce::KeyPress mappedKey;
    std::atomic<double> lastMidiTime { 0.0 };
    std::atomic<float> currentMidiValue { -1.0f };
    juce::ValueTree settings { "settings" };

    // The editable triggers (never read by the audio thread) and what the
    // audio thread reads (null: no triggers), published under mapLock.
    juce::CriticalSection mapLock;
    juce::Array<MidiMapEntry> triggers;
    juce::StringArray devices;
    HandOver<TriggerSet> liveTriggers;
    std::atomic<int> numTriggers { 0 };

    // Learned triggers on their way from the audio thread to the message thread.
    static constexpr int learnFifoSize = 8;
    juce::AbstractFifo learnFifo { learnFifoSize };
    std::array<MidiMapEntry, learnFifoSize> learnSlots;

    std::atomic<bool> pendingChange { false };
    // The poll on a ticker (pollOn); reset first in the destructor.
    InstanceTicker::Registration learnPoll;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};
