#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>

#include "core/InstanceTicker.h"
#include "modulation/AutoMod.h"
#include "modulation/ModTransport.h"

class MetaMod;
class MidiParam;
class ModTargets;
class ObjectWithParamArray;

// The modulators of a processor and what runs them in each chunk. Three
// pairs of a modulator list and a state list (state i belongs to modulator
// i): the main list (mods, modStates), the macro knobs (metaMods,
// metaModStates) and the MIDI sources (midiMods, midiModStates, empty in
// this product). A new host's main list holds one empty slot.
//
// Each list operation takes the pair's modulator list lock, then its state
// list lock, changes the pair, publishes a fresh copy of it for the audio
// thread (see markModListChanged) and sends a change message from
// broadcaster. Code that edits a pair directly must hold both locks and call
// markModListChanged before releasing them.
//
// The audio thread never uses the editable lists: at the start of a chunk
// (evaluateModulators) it tries both locks of a changed pair and, when it
// gets them, takes the newest copy; when a try fails it keeps its previous
// copy for that chunk. The copies it gives up, and those it never took, are
// released on the message thread (collect), never while the restore lock is
// held: a modulator is deleted on the message thread. The value objects the
// modulators move are tracked by ModTargets.
//
// Threads: the list operations run on the message thread (changeModType,
// setNumMods, setNumMetaMods and markModListChanged also on the thread that
// applies a state); the chunk's steps on the audio thread, where they never
// allocate, lock or wait. Each method says where it runs.
class ModulationHost
{
public:
    static constexpr int maxMods = 128;

    // The pairs, as bits of markModListChanged and getPendingChanges.
    enum ListBits { mainModList = 1, metaModList = 2, midiModList = 4 };

    // What the host asks of its processor.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        // Message or loading thread: a list operation made mod for the processor.
        virtual void attach (AutoMod& mod) = 0;
        // Audio thread: only a top-level processor runs its modulators.
        virtual bool isTopLevel() const noexcept = 0;
        // Audio thread: the notes held now (see prepare).
        virtual int getHeldNotes() const noexcept = 0;
    };

    // restoreLock: held by a restore for each of its runs; copies are not
    // released meanwhile (see collect).
    ModulationHost (Owner& owner, juce::CriticalSection& restoreLock);
    ~ModulationHost();

    //==============================================================================
    // List operations (message thread unless said otherwise)

    // Appends a modulator of a main-list kind (0, 1, 2, 3, 4, 6, 8) and a
    // state for it. Null for other kinds and kinds not built in.
    AutoMod::Ptr addMod (int kind);
    // Appends a macro knob.
    juce::ReferenceCountedObjectPtr<MetaMod> addMetaMod();
    // Removes slot index from the main list, unlinking its modulator; the
    // only slot left becomes an empty one instead.
    void removeMod (int index);
    // Message or loading thread: replaces slot index by a new modulator of
    // that kind (an empty one for kinds not in the main list), keeping the
    // slot's state. Nothing happens for a pinned slot, a slot of that kind
    // already or an index outside the list.
    void changeModType (int index, int kind);
    // A main-list modulator of that kind linked to target (or to the
    // parameter sharing target's value in another processor) at depth 1:
    // one already linked to it, else an empty slot or an unused modulator of
    // the kind, else a new one.
    AutoMod::Ptr findOrCreateMod (int kind, MidiParam* target);
    // Message or loading thread: makes the main list exactly numMods long (at
    // most maxMods): surplus slots are unlinked and dropped from the end, new
    // slots are empty.
    void setNumMods (int numMods);
    // Message or loading thread: makes the macro-knob list exactly numMods
    // long (at most maxMods): surplus knobs are unlinked and dropped from the
    // end, new knobs are appended.
    void setNumMetaMods (int numMods);
    // Message or loading thread: zeroes the shown modulation of every live
    // parameter the modulator is linked to (and the per-sample modulation
    // for an audio-rate one).
    static void clearModLinkTargets (AutoMod& mod);

    // Any thread.
    AutoMod::Ptr getMod (int index) const;
    int getNumMods() const;
    int indexOfMod (const AutoMod* mod) const;

    // Message or loading thread, after a direct edit of pairs (ListBits),
    // with their locks held or not: brings their state lists in line and
    // publishes copies of them for the audio thread.
    void markModListChanged (int listBits);

    // Any thread: writes "numOfMods" and the "mod" records, "numOfMetaMods"
    // and the "metaMod" records, "numOfMidiMods" and the "midiMod" records
    // into a session tree; links refer to params.
    void writeRecords (juce::ValueTree& session, const ObjectWithParamArray& params);

    // Any thread: the kinds the main list holds.
    static bool isMainListKind (int kind) noexcept;

    //==============================================================================
    // The chunk's steps (audio thread). They do nothing while no modulator exists.

    // While no chunk runs, after the processor was prepared: an instrument's
    // modulators follow its held notes instead of the input's level.
    void prepare (bool levelFollowsNotes) noexcept { followNotes = levelFollowsNotes; }
    // Takes the lists' changes, then (top-level) runs the per-block
    // modulators over the working buffer and adds their outputs to their
    // targets' modulation sums.
    void evaluateModulators (juce::AudioBuffer<float>& buffer, const ModTransport& transport);
    // The audio-rate modulators fill their targets' per-sample modulation.
    void runAudioRateModulators (juce::AudioBuffer<float>& buffer, double sampleRate, const ModTransport& transport);
    // After the effect: audio-rate modulators that did not run give their
    // targets back.
    void releaseIdleAudioRateModulators (int numSamples);
    // At the end of the chunk: the sums become the targets' values.
    void applyModulationSums();

    // Any thread: changes (ListBits) not yet taken by the audio thread.
    int getPendingChanges() const noexcept { return pendingChanges.load(); }

    //==============================================================================
    // Message thread: releases the copies the audio thread gave up or never
    // took, and the value objects ModTargets let go of.
    void collect();
    // Calls collect on ticker's ticks from now on.
    void collectOn (InstanceTicker& ticker);
    // While no chunk runs (the processor goes): unlinks and drops every
    // modulator, state and copy, while the parameters they link to still
    // exist. A modulator that another holder keeps alive keeps its links.
    // Nothing may be called afterwards.
    void clear();

    // The pairs (see above): changed under both of a pair's locks.
    AutoMod::LockedList mods, metaMods, midiMods;
    AutoMod::LockedStateList modStates, metaModStates, midiModStates;
    // Sends a change message after every list operation.
    juce::ChangeBroadcaster broadcaster;

private:
    struct ModListCopy;
    struct ModListSlot;

    AutoMod::LockedList& getModList (int pair) noexcept;
    AutoMod::LockedStateList& getModStateList (int pair) noexcept;
    void publishModList (int pair);
    void takeModListChanges() noexcept;
    void collectRetiredModLists();
    // Audio thread: the copy of a pair it took last.
    const ModListCopy& getAudioModList (int pair) const noexcept;
    float computeInputLevel (const juce::AudioBuffer<float>& buffer, int numSamples) const noexcept;

    Owner& owner;
    juce::CriticalSection& restoreLock;

    // Changes not yet taken by the audio thread (ListBits).
    std::atomic<int> pendingChanges { 7 };
    // Per pair: the published copies and the one the audio thread holds.
    std::array<std::unique_ptr<ModListSlot>, 3> modListSlots;
    std::unique_ptr<ModTargets> modTargets;
    bool followNotes = false;
    InstanceTicker::Registration collection;

    JUCE_DECLARE_NON_COPYABLE (ModulationHost)
};
