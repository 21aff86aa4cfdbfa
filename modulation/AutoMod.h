#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>
#include <vector>

#include "core/HandOver.h"
#include "core/ParameterValueObject.h"
#include "dsp/LockFreeQueue.h"
#include "modulation/ModTransport.h"

class InternalPlugin;
class MidiParam;
class MySharedData;
class ObjectWithParamArray;

// One link from a modulator to a parameter: the parameter (weakly held; a link
// whose parameter is gone stays and is skipped) and the depth, saved as
// "scalar" and shown as -100..100 %.
struct ModLink
{
    juce::WeakReference<MidiParam> param;
    float depth = 0.0f;
};

// The base of every modulation source, and the empty slot (kind 0) itself.
//
// A modulator holds its settings (parameters), its links and the display feed
// for its editor. Everything that changes while audio runs lives in a
// ModState, one per processor and modulator, so one modulator can serve
// several processors. Once per block the processor's frame gives each state
// the block length and the input level, calls process with it, then adds the
// outputs to the linked parameters through applyModLinks.
//
// A new kind derives from AutoMod, sets its modType in its constructor,
// creates its own parameters and (unless it has no editor values) an own
// state through setOwnState, and overrides process, loadState and saveState
// as needed (its editor comes from the user interface, see createEditor); it is created by kind through AutoMod::create.
// Audio-rate kinds override the audio-rate hooks instead of process.
//
// Threads: process, pushDisplayValue, forEachLink and applyModLinks run on
// the audio thread and never allocate, lock or wait. Links, states, records
// and parameters change on the message thread or the state-loading thread.
// A modulator is released on the message thread or the loading thread: the
// processor's frame never drops the last reference to one on the audio thread.
class AutoMod : public juce::ReferenceCountedObject,
                public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    // Kind numbers, as stored in "modType".
    enum ModType
    {
        emptyType = 0,
        waveType = 1,
        envFollowerType = 2,
        adsrType = 3,
        sequencerType = 4,
        metaType = 5,
        curveType = 6,
        midiType = 7,   // caption and icon only: no class
        audioType = 8
    };

    //==============================================================================
    // The running state of one modulator in one processor.
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        // Room reserved in output and inputSamples, so blocks up to this long
        // never allocate.
        static constexpr int capacity = 12296;

        ModState();
        ~ModState() override;

        // Sizes the output to n values (new ones 0) and returns its data.
        float* prepareOutput (int n);
        // Grows the output to at least n values (new ones 0).
        void extendOutput (int n);
        // The output at the last sample of a block of n samples: output[n - 1]
        // when the output holds n values, else its last value; 0 when empty.
        float getLastOutput (int n) const noexcept;

        juce::int64 position = 0;        // free-running position in samples
        float inputLevel = 0.0f;          // level that envelopes and triggers follow
        std::vector<float> inputSamples;  // optional per-sample input
        std::vector<float> output;        // one value per sample of the block
        int blockLength = 0;
        // Set by a runner that reads only the block's last value (getLastOutput):
        // a kind may then compute that value alone and leave the others as they were.
        bool lastValueOnly = false;
        float elapsed = 0.0f;             // ms in the current stage, or a display phase 0..1
        int stage = 0;                    // 0 idle, 1 attack/running, 2 decay/held, 3 sustain, 4 release
        bool active = false;
        float releaseLevel = 0.0f;
        float runningValue = 0.0f;        // running phase (radians) or follower envelope
        float previousTarget = 0.0f;
        float holdCount = 0.0f;
        // The transport of the processor that runs this state, this block.
        ModTransport transport;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
    };

    using List = juce::ReferenceCountedArray<AutoMod>;
    using StateList = juce::ReferenceCountedArray<ModState>;
    // A processor's editable lists, each with its own lock.
    using LockedList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;
    using LockedStateList = juce::ReferenceCountedArray<ModState, juce::CriticalSection>;

    // Told of every parameter that applyModLinks moves (see applyModLinks).
    struct LinkTargetSink
    {
        virtual ~LinkTargetSink() = default;
        // Audio thread. Return false to leave the parameter untouched.
        virtual bool linkTargetTouched (MidiParam& param) noexcept = 0;
    };

    AutoMod();
    ~AutoMod() override;

    //==============================================================================
    // The kinds' operations.

    // Makes state the current one (when not null) and calls retrigger.
    virtual void setState (ModState::Ptr state, bool fromZero);
    // Restarts a kind's envelope or one-shot. Base: nothing.
    virtual void retrigger (bool fromZero);
    // Audio thread: computes state.blockLength values into state.output (a
    // kind may write the last one alone when state.lastValueOnly is set) and
    // ends with pushDisplayValue (state). Base (empty slot): nothing.
    virtual void process (ModState& state);
    // Reads the kind's keys from a modulator record. Base: removes every link.
    virtual void loadState (juce::ValueTree record);
    // Writes the kind's keys into a modulator record. Base: nothing.
    virtual void saveState (juce::ValueTree record);
    // The kind's editor, owned by the caller; null when the user interface
    // has none for the kind. Base: the one the installed UiHooks make for
    // the modulator's kind (the user interface knows the kinds' editors).
    virtual juce::Component* createEditor();

    //==============================================================================
    // Hooks of the audio-rate kind (modType 8), which writes per sample into
    // the modulation buffers of its linked parameters instead of going
    // through process and applyModLinks.

    // Message thread, right after a list operation created the modulator.
    virtual void attachToProcessor (InternalPlugin& processor);
    // Audio thread, at the start of the audio-rate step: clears the ran flag.
    virtual void beginAudioBlock() noexcept {}
    // Audio thread: runs the modulator over the working buffer; state may be null.
    virtual void processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo, ModState* state) noexcept;
    // Audio thread: whether processAudio ran since beginAudioBlock.
    virtual bool hasRunThisBlock() const noexcept { return false; }
    // Whether process reads ModState::inputLevel (envelopes and triggers);
    // the host measures the block's level only for those.
    virtual bool followsInputLevel() const noexcept { return false; }
    // Audio thread: zeroes the running output values of an idle block.
    virtual void resetRunningOutput() noexcept {}

    //==============================================================================
    // A new modulator of a kind: 0 empty slot, 1 wave, 2 envelope follower,
    // 3 ADSR, 4 step sequencer, 5 meta knob, 6 curve, 8 audio-rate; null for
    // a kind without a class (7). A new kind adds its case here (AutoMod.cpp).
    static Ptr create (int modType);

    int getModType() const noexcept { return modType.load (std::memory_order_relaxed); }
    // Stores the kind number and sends a change message when it differs.
    void setModType (int newType);
    bool isAudioRate() const noexcept { return getModType() == audioType; }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled);

    bool isPinned() const noexcept { return pinned.load (std::memory_order_relaxed); }
    void setPinned (bool shouldBePinned) noexcept { pinned.store (shouldBePinned); }

    juce::Colour getColour() const noexcept { return colour.get(); }
    void setColour (juce::Colour c) noexcept { colour.set (c); }

    // The name when set, else the caption of the kind.
    juce::String getName() const;
    static juce::String getCaption (int modType);
    // The icon of a kind (core/IconIds.h); IconIds::none for unknown kinds.
    static int getIconIndex (int modType);

    // "Range" at or above 0.5: bipolar output (-1..1), else unipolar (0..1).
    bool isBipolar() const noexcept;
    // "Sync" at or above 0.5: the phase follows the host's song position.
    bool isSynced() const noexcept;
    // "Loop Mode" at or above 0.5: the curve loops.
    bool isLooping() const noexcept;

    //==============================================================================
    // The states registered by the processors that run this modulator.
    void addState (ModState::Ptr state);
    void removeState (ModState* state);
    int getNumStates() const;
    bool hasState (const ModState* state) const;

    // The state whose values the editor shows: the last registered state
    // that pushed a display value, or the kind's own state.
    ModState::Ptr getCurrentState() const;

    // Audio thread, at the end of process: makes the state the current one
    // and queues its last output value for the display. Skips (never waits)
    // when the state lock is busy or the queue full.
    void pushDisplayValue (ModState& state) noexcept;

    //==============================================================================
    // The display feed: one value per block from the audio thread. The reader
    // (the rack) drains it into a ring of displayHistorySize values.
    static constexpr int displayQueueSize = 100;
    static constexpr int displayHistorySize = 70;

    LockFreeQueue& getDisplayQueue() noexcept { return *displayQueue; }
    // Reader: drains the queue into the ring; returns the number of values read.
    int readDisplayHistory();
    const juce::Array<float>& getDisplayHistory() const noexcept { return displayRing; }
    int getDisplayWriteIndex() const noexcept { return displayWriteIndex; }

    //==============================================================================
    // Links. Changes run on the message or loading thread and publish a new
    // link array; the audio thread keeps reading the array it started with.
    // Each added link counts on its parameter's value object (linkCount).

    // Appends a link; returns its index (-1 for a null parameter).
    int addLink (MidiParam* target, float depth);
    bool setLinkDepth (int index, float depth);
    bool removeLink (int index);
    void removeAllLinks();

    juce::Array<ModLink> getLinks() const;
    int getNumLinks() const;
    // The first link whose parameter shares target's value object; -1 when none.
    int findLink (const MidiParam* target) const;

    // Audio thread (any thread): calls callback (const ModLink&) for each
    // link, in order, on the array current at the call. Never waits.
    template <typename Callback>
    void forEachLink (Callback&& callback) const noexcept
    {
        const auto current = linkArrays.read();

        if (current)
            for (const auto& link : current->links)
                callback (link);
    }

    //==============================================================================
    // The modulator record: "modType", the kind's keys (saveState) and, when
    // there is a link, "modLinks" with one "link" per link ("paramIndex" into
    // the owner's parameter array, "scalar"). A link whose parameter is gone
    // or not in the array is written as an empty "link".
    void writeRecord (juce::ValueTree record, const ObjectWithParamArray& owner);
    // Appends one link per "link" child of the record's "modLinks" whose
    // "paramIndex" lies in the owner's array, with depth "scalar" (0 when
    // missing or not finite). Returns the number of links added.
    int readLinks (const juce::ValueTree& record, ObjectWithParamArray& owner);
    // The first index of the owner's array whose value object is param's; -1 when none.
    static int findParamIndex (const ObjectWithParamArray& owner, const MidiParam* param);

    //==============================================================================
    // List operations shared by the processors and the effects.

    // Makes a state list as long as its modulator list: new states are
    // created and registered with the modulator of the same index; surplus
    // states are dropped from the end. Takes the modulator list's lock, then
    // the state list's. Allocates: not on the audio thread.
    template <class ModListType, class StateListType>
    static void syncModStates (StateListType& states, const ModListType& mods)
    {
        const typename ModListType::ScopedLockType modsLock (mods.getLock());
        const typename StateListType::ScopedLockType statesLock (states.getLock());

        while (states.size() < mods.size())
        {
            ModState::Ptr state (new ModState());
            states.add (state);

            if (auto* mod = mods.getObjectPointer (states.size() - 1))
                mod->addState (state);
        }

        while (states.size() > mods.size())
            states.remove (states.size() - 1);
    }

    // Audio thread: adds the last output value of each modulator's state,
    // times each link's depth, to the linked parameters' modulation sums and
    // tints them with the modulator's colour. Disabled modulators, kinds 0
    // and 8 and links of depth 0 take no part. When a sink is given, it is
    // told of every parameter before it is moved.
    template <class ModListType, class StateListType>
    static void applyModLinks (const ModListType& mods, const StateListType& states, int numSamples,
                               LinkTargetSink* sink = nullptr) noexcept
    {
        for (int i = 0; i < mods.size(); ++i)
        {
            const Ptr mod (mods[i]);

            if (mod == nullptr || ! mod->isEnabled())
                continue;

            const auto kind = mod->getModType();

            if (kind == emptyType || kind == audioType)
                continue;

            const ModState::Ptr state (states[i]);

            if (state != nullptr)
                mod->applyLinks (*state, numSamples, sink);
        }
    }

    // One modulator's part of applyModLinks.
    void applyLinks (ModState& state, int numSamples, LinkTargetSink* sink) noexcept;

    //==============================================================================
    // Shown by the rack and the editors; every kind has them.
    std::unique_ptr<MidiParam> syncParam, rangeParam, loopModeParam;

    // Shown instead of the caption when not empty. Message thread.
    juce::String name;
    // The parameter that findOrCreateMod last linked this modulator to.
    juce::WeakReference<MidiParam> lastTarget;

    std::shared_ptr<MySharedData> sharedData;

protected:
    // Kinds with editor values create their own state in the constructor.
    void setOwnState (ModState::Ptr state);
    ModState::Ptr getOwnState() const noexcept { return ownState; }

private:
    struct LinkArray
    {
        juce::Array<ModLink> links;
    };

    std::unique_ptr<LinkArray> copyLinks() const;
    void publishLinks (std::unique_ptr<LinkArray> next);
    void setupStandardParameters();

    std::atomic<bool> enabled { true };
    AtomicColour colour;
    LockFreeQueue::Ptr displayQueue;
    juce::Array<float> displayRing;
    int displayWriteIndex = 0;
    std::atomic<bool> pinned { false };

    mutable juce::CriticalSection stateLock;
    StateList states;
    std::atomic<ModState*> currentState { nullptr };
    ModState::Ptr ownState;

    // The links as the audio thread reads them (null: none). Changed under
    // linkWriteLock; a change returns once no reader is left on the old array.
    juce::CriticalSection linkWriteLock;
    HandOver<LinkArray> linkArrays;

    std::atomic<int> modType { emptyType };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};
