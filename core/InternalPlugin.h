#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "core/CustomPlayHead.h"
#include "core/InOutNode.h"
#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "modulation/AutoMod.h"
#include "online/API_Adaptor.h"

class MetaMod;
class MySharedData;
class SimpleLimiter;

// The processor base of every effect. It owns what every effect shares: the
// in and out gain stages, the internal parameters "Enabled", "Mix" and "Live",
// the oversampler, the working and dry buffers, the bypass fade and mix ramps,
// the output limiter, the preset and settings trees with the thread that loads
// them, and a web-service client of its own. An effect fills in the hooks
// prepareEffect, processEffect and createMainComponent (and the optional ones).
//
// Parameters: an effect creates its MidiParams with new, appends them to
// `params` and calls registerParameters at the end of its constructor. From
// then on the framework processor owns them (it deletes them when it is
// destroyed); the effect keeps plain pointers. Parameters that are never
// registered (the internal ones, the gain stages', placeholders) belong to
// their owners.
//
// The frame (prepareToPlay, processBlock) is real-time safe at a steady block
// size: a host block longer than the prepared size is processed in chunks, so
// nothing inside the frame ever sees more than maxWorkBlock working samples.
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    // The longest block (in working samples) the frame hands to its stages
    // and to the effect: the size of the gain stages' and the parameters'
    // per-sample buffers.
    static constexpr int maxWorkBlock = 8192;
    static constexpr int maxChannelPointers = 64;
    // The crossfade into and out of the host's bypass.
    static constexpr double bypassCrossfadeSeconds = 0.02;

    struct AudioModSource
    {
        juce::String id;
        juce::String displayName;
        int firstChannel = 0;
    };

    explicit InternalPlugin (const BusesProperties& buses);
    ~InternalPlugin() override;

    //==============================================================================
    // Framework processor
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    // The host's bypass: the input delayed by the reported latency, so
    // bypassed audio stays in time with processed audio; switching in and
    // out crossfades (the effect comes back from the dry signal).
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlockBypassed;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // One program: the loaded preset (or "Default" before any was loaded).
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getParameterName (int index) override;
    using juce::AudioPluginInstance::getParameterName;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    //==============================================================================
    // Hooks and the program's own virtuals
    virtual bool isLoadingInBackground();
    virtual bool isSavingInBackground();
    virtual juce::Array<AudioModSource> getAudioModSources();
    // Called with the working rate and block size (twice the host's in a
    // top-level processor that oversamples).
    virtual void prepareEffect (double rate, int blockSize) = 0;
    // Called with the working buffer (at most maxWorkBlock samples) and the
    // block's MIDI.
    virtual void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual juce::String getVersionText();
    virtual void reloadCurrentPreset();
    virtual void onContentScan (bool share) { juce::ignoreUnused (share); }
    virtual juce::Component* createMainComponent() = 0;
    virtual juce::Component* createMenuComponent() { return nullptr; }
    virtual void onPresetSelected (const juce::String& name) { juce::ignoreUnused (name); }
    virtual void loadExtraSettings (juce::ValueTree settings) { juce::ignoreUnused (settings); }
    virtual void onContentResult (ApiResult result) { juce::ignoreUnused (result); }
    virtual void onDownloadResult (ApiResult result) { juce::ignoreUnused (result); }
    virtual void loadPluginSettings();
    virtual void storePluginSettings();
    virtual void loadExtraState (juce::ValueTree state) { juce::ignoreUnused (state); }
    virtual void saveExtraState (juce::ValueTree& state) { juce::ignoreUnused (state); }
    virtual void loadSessionExtras (juce::ValueTree session) { juce::ignoreUnused (session); }
    virtual void saveSessionExtras (juce::ValueTree& session) { juce::ignoreUnused (session); }
    // Writes the records of the live host-visible values into a session (a
    // save while a host's restore is still being applied). Effects whose
    // extra state carries such values too add them there.
    virtual void writeHostValues (juce::ValueTree& session);

    // Working samples by which the effect delays its output. The frame
    // delays its dry copy by as much (for the dry/wet mix, the bypass fade
    // and the dry output while a state loads), so dry and wet stay aligned.
    // Read once per prepare, after prepareEffect; the delay line is sized
    // there, so the audio thread never allocates for it.
    virtual int getDryDelaySamples() const { return 0; }

    //==============================================================================
    // Secondary interfaces
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    using ObjectWithParamArray::addParameterGroup;

    //==============================================================================
    // Top-level marking, parameters, parent record
    void setAsMasterProcessor (bool shouldBeMaster);
    bool isTopLevel() const noexcept { return isMaster; }

    // Adds the parameters of the array that the framework processor does not
    // hold yet (it owns them from then on) and listens to them; then asks for
    // the account details once per process when an e-mail is known.
    void registerParameters();

    // The calling thread's processor under construction: set, and put back.
    static juce::WeakReference<InternalPlugin> setConstructingParent (InternalPlugin* p);
    static void restoreConstructingParent (juce::WeakReference<InternalPlugin> saved);
    InternalPlugin* getParentPlugin() const { return parentPlugin.get(); }

    void requestUserInfo (bool blocking);
    // For the top-level processor, once per instance: the start-of-use report.
    void reportSessionStart();
    float getVersionNumber() const;

    //==============================================================================
    // State. The host's blob is the binary value tree of a root "state": the
    // properties of metaTree, a copy of metaTree's "asset" child first when
    // there is one, then the session tree, whose type is getStateType():
    //   the parameter records ("intPlugEnabled", then every parameter of save
    //   mode 0 in array order), "inNode", "outNode", "numOfMods" and "mod0"..,
    //   "numOfMetaMods" and "metaMod0".., "numOfMidiMods" and "midiMod0"..,
    //   the effect's saveExtraState keys, and "loaded_preset".
    //
    // A restore (setStateInformation, LoadStateNode) takes the new session at
    // once and applies it on the "Plug Load-Save Thread". From the call until
    // the session is applied, isLoadingInBackground and isRestoringState are
    // true: a top-level frame fades the running effect out into the dry
    // signal (at most 500 ms), then the effect stops, the state is applied
    // while the frame outputs the dry signal, and the effect fades back in.
    // Meanwhile every save (getStateInformation, writeSessionState) returns
    // the session being restored instead of the half-applied live state. A
    // newer restore supersedes an older one at its next step; the thread is
    // never killed.
    //
    // A blob that is not one complete value tree (corrupt, truncated, empty)
    // or holds no session of this processor restores the state of a fresh
    // instance and leaves a text in getLastStateError.
    //
    // Threads: getStateInformation and setStateInformation may be called on
    // any thread. metaTree, stateTree, savedState and the quick-launch names
    // are guarded by getStateTreeLock (held briefly, never while waiting for
    // mainLock); other threads read them through the getters below. mainLock
    // is held by the load thread for each of its runs.

    // The session tree of the current state (of the state being restored,
    // while a restore runs). Makes savedState a copy of stateTree.
    juce::ValueTree writeSessionState();
    // Puts the session into the child of root typed getStateType() and a
    // copy of metaTree's "asset" first in root.
    void addSessionToState (juce::ValueTree& root);
    // metaTree takes the properties of tree and, in front, a copy of its
    // "asset" child.
    void readAssetAndState (juce::ValueTree tree);
    // Takes the session of tree (its child typed getStateType(), for
    // "Swayvane" also "Quillfen", or the older hexadecimal "state" property;
    // without one the current stateTree) and starts applying it in the
    // background. An invalid tree does nothing.
    void LoadStateNode (juce::ValueTree tree);
    // An embedded processor's restore from the subtree its owner saved
    // (addSessionToState). The session is applied on the calling thread (the
    // owner's load thread, which keeps the owner's frame on the dry signal),
    // so the owner's restore completes as one.
    void loadStateTree (juce::ValueTree tree);
    // getName() without the characters other than A-Z, a-z, 0-9 and _.
    juce::Identifier getStateType() const;
    // metaTree and stateTree become new empty trees "meta" and "state".
    void resetPresetTrees();

    // A restore was taken and is not yet applied completely.
    bool isRestoringState() const;
    // Why the last restore fell back to a fresh instance's state (empty when it did not).
    juce::String getLastStateError() const;
    // The trees, taken under getStateTreeLock.
    juce::ValueTree getStateTree() const;
    juce::ValueTree getSavedState() const;
    juce::ValueTree getSettingsTree() const;
    const juce::CriticalSection& getStateTreeLock() const noexcept { return stateTreeLock; }

    // Stops the load thread (cooperatively, waiting until it has ended).
    // Effects whose state hooks use their own members call it first in their
    // destructors, so a running load never reaches a half-destroyed effect.
    void stopBackgroundLoading();

    //==============================================================================
    // Live mode and plug-in settings
    void setLiveMode (bool live);
    // Top-level only, once: the background load of the plug-in settings.
    void startSettingsLoad();
    bool isLoadSaveBusy() { return isLoadingInBackground() || isSavingInBackground(); }

    //==============================================================================
    // Presets (navigation over the preset name list)
    juce::StringArray getPresetNames() const;
    void setPresetNames (const juce::StringArray& names);
    int getPresetIndex() const;
    void loadNextPreset();
    void loadPreviousPreset();
    void loadPresetAtIndex (int index);
    // Loads a preset by name; false when it was not loaded.
    bool loadPreset (const juce::String& name, bool force);
    juce::String getLoadedPresetName() const;
    juce::String getQuickPresetName (int slot) const;
    void setQuickPresetName (int slot, const juce::String& name);
    juce::ValueTree getPresetMeta() const
    {
        const juce::ScopedLock sl (stateTreeLock);
        return metaTree;
    }

    //==============================================================================
    // Frame state, for the effects and the editor
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    // The rate the effect runs at (the host rate times the oversampling factor
    // in a top-level processor); 0 before the first prepare.
    double getWorkingSampleRate() const noexcept { return workRate; }
    int getWorkingBlockSize() const noexcept { return workBlock; }
    // The dry delay in force since the last prepare (working samples).
    int getAppliedDryDelay() const noexcept { return dryDelaySamples; }
    int getHeldNotes() const noexcept { return heldNotes.load(); }
    // The musical position this processor's modulators follow: the host's
    // (copied every block by the top-level frame) or its own clock. In the
    // standalone program it is the process's shared transport.
    const CustomPlayHead& getTransport() const noexcept { return *transport; }
    float getOutputFadeDecibels() const noexcept { return outputFade.getCurrentValue(); }

    //==============================================================================
    // Modulator lists. Three pairs of a modulator list and a state list (state
    // i belongs to modulator i): the main list (mods, modStates), the
    // macro knobs (metaMods, metaModStates) and the MIDI sources (midiMods,
    // midiModStates, empty in this product). A new processor's main list
    // holds one empty slot.
    //
    // The operations below run on the message thread (changeModType and
    // setNumMods also on the loading thread). Each takes the pair's modulator
    // list lock, then its state list lock, changes the pair, hands the audio
    // thread a fresh copy of it (see markModListChanged) and sends a change
    // message from modListBroadcaster. Code that edits a pair directly must
    // hold both locks and call markModListChanged before releasing them.
    //
    // The audio thread never uses the editable lists: at the start of a block
    // it tries both locks of a changed pair and, when it gets them, swaps in
    // the copy; when a try fails it keeps its previous copy for that block.
    // The copies it gives up, and those it never took, are released by a
    // message-thread timer (never while a restore runs): a modulator is
    // deleted on the message thread.
    enum ModListBits { mainModList = 1, metaModList = 2, midiModList = 4 };

    // Appends a modulator of a main-list kind (0, 1, 2, 3, 4, 6, 8) and a
    // state for it. Null for other kinds and kinds not built in.
    AutoMod::Ptr addMod (int kind);
    // Appends a macro knob.
    juce::ReferenceCountedObjectPtr<MetaMod> addMetaMod();
    // Removes slot index from the main list, unlinking its modulator; the
    // only slot left becomes an empty one instead.
    void removeMod (int index);
    // Replaces slot index by a new modulator of that kind (an empty one for
    // kinds not in the main list), keeping the slot's state. Nothing happens
    // for a pinned slot, a slot of that kind already or an index outside the list.
    void changeModType (int index, int kind);
    // A main-list modulator of that kind linked to target (or to the
    // parameter sharing target's value in another processor) at depth 1:
    // one already linked to it, else an empty slot or an unused modulator of
    // the kind, else a new one.
    AutoMod::Ptr findOrCreateMod (int kind, MidiParam* target);
    // Makes the main list exactly numMods long (at most maxMods): surplus
    // slots are unlinked and dropped from the end, new slots are empty.
    void setNumMods (int numMods);
    // Makes the macro-knob list exactly numMods long (at most maxMods): surplus
    // knobs are unlinked and dropped from the end, new knobs are appended.
    void setNumMetaMods (int numMods);
    // Zeroes the shown modulation of every live parameter the modulator is
    // linked to (and the per-sample modulation for an audio-rate one).
    void clearModLinkTargets (AutoMod& mod);

    AutoMod::Ptr getMod (int index) const;
    int getNumMods() const;
    int indexOfMod (const AutoMod* mod) const;

    // After a direct edit of pairs (ModListBits), with their locks held or
    // not: brings their state lists in line and hands the audio thread
    // copies of them. Message or loading thread.
    void markModListChanged (int listBits);

    // Writes "numOfMods" and the "mod" records, "numOfMetaMods" and the
    // "metaMod" records, "numOfMidiMods" and the "midiMod" records into a
    // session tree.
    void writeModulatorRecords (juce::ValueTree& session);

    static bool isMainListKind (int kind) noexcept;
    static constexpr int maxMods = 128;

    AutoMod::LockedList mods, metaMods, midiMods;
    AutoMod::LockedStateList modStates, metaModStates, midiModStates;

    //==============================================================================
    InOutNode inNode { "in" }, outNode { "out" };
    // Take the play head's position from the host when there is one.
    bool useHostTransport = true;
    // Sample rate of the last prepare, before oversampling.
    float lastHostRate = 44100.0f;
    // A processor that is not top-level still keeps a dry copy and applies
    // its own dry/wet mix.
    bool mixWhenEmbedded = false;
    bool armToRec = false;
    bool loadDefaultAtStart = true;
    juce::String defaultPresetName { "Default" };
    int pluginTypeId = -1;
    int oversamplingThreshold = 96000;

    // Modulator-list changes not yet taken by the audio thread (ModListBits).
    std::atomic<int> modListChanges { 7 };
    // Sends a change message after every modulator-list operation.
    juce::ChangeBroadcaster modListBroadcaster;

    juce::CriticalSection mainLock;
    juce::ValueTree packsTree { "packs" }, presetsTree { "presets" }, metaTree { "meta" },
                    stateTree { "state" }, settingsTree { "settings" }, savedState { "state" };

    API_Adaptor apiClient;
    std::shared_ptr<MySharedData> sharedData;

    MidiParam enabledParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) };
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) };

protected:
    // Makes a processor the calling thread's constructing parent while its
    // members are built; release (or destruction) puts the previous parent
    // back. A derived class declares one before the members that are to see
    // it as their parent and releases it at the end of its constructor.
    class ConstructingParentScope
    {
    public:
        explicit ConstructingParentScope (InternalPlugin* p) : previous (setConstructingParent (p)) {}
        ~ConstructingParentScope() { release(); }

        void release()
        {
            if (active)
                restoreConstructingParent (previous);

            active = false;
        }

    private:
        juce::WeakReference<InternalPlugin> previous;
        bool active = true;

        JUCE_DECLARE_NON_COPYABLE (ConstructingParentScope)
    };

    // The buffer in which the whole frame runs: it refers to the oversampled
    // block or to the frame's own storage.
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;

    // The bypass fade in decibels (gain 0 at or below -100 dB) and the applied
    // wet proportion of the dry/wet mix.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputFade;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;

    std::unique_ptr<SimpleLimiter> limiter;

    bool isMaster = false;
    int oversamplingFactor = 1;

    juce::StringArray presetNames, quickLaunchNames, failedPresetNames;
    int presetIndex = -1;

private:
    using StopCheck = std::function<bool()>;

    // The "Plug Load-Save Thread". It applies restored sessions (mode 2) and
    // loads the plug-in settings once (mode 0). A run starts when a request
    // arrives and processes requests until none is left; a newer session
    // replaces one not yet taken and stops the one being applied at its next
    // step (its number is no longer the processor's newest). It holds
    // mainLock while it works on a request, is stopped only cooperatively and
    // never restarts itself. Defined in InternalPluginState.cpp.
    class PlugLoadSave : public juce::Thread
    {
    public:
        enum Mode { loadSettings = 0, applyState = 2 };

        explicit PlugLoadSave (InternalPlugin& owner);
        ~PlugLoadSave() override;

        void requestState (juce::ValueTree session, juce::uint64 generation);
        void requestSettings();
        // Ends the run and refuses further requests; waits until the thread has ended.
        void shutdown();

        // A request is waiting or being processed.
        bool isBusy() const noexcept { return busy.load(); }
        int getMode() const noexcept { return mode.load(); }

        void run() override;

    private:
        void startLoading();
        void ensureRunning();
        void runState (juce::ValueTree session, juce::uint64 generation);
        void runSettings();
        // Lets the frame fade the wet signal out (top-level processors), then
        // switches the effect off. False when the run is to stop.
        bool switchEffectOff (const StopCheck& shouldStop);
        // Waits (at most 500 ms) until the frame has faded the wet signal out.
        bool waitForFadeOut (const StopCheck& shouldStop);

        InternalPlugin& owner;

        juce::CriticalSection requestLock;
        juce::ValueTree pendingSession;
        juce::uint64 pendingGeneration = 0;
        bool statePending = false, settingsPending = false, active = false, closing = false;

        // The session of the last completed state run (the settings load
        // reads the save-mode-2 parameters' MIDI settings from it).
        juce::ValueTree tree;
        std::atomic<bool> busy { false };
        std::atomic<int> mode { loadSettings };

        JUCE_DECLARE_NON_COPYABLE (PlugLoadSave)
    };

    class PresetStepper;
    struct LiveSwitchListener;
    struct ModListCopy;
    struct ModListSlot;
    class ModTargets;
    class ModListJanitor;

    void processHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void processHostChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset, bool bypassed);
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset);
    // The bypass delay line (host rate, the reported latency): writes the
    // block into it and, when delayed is given, reads the delayed block there.
    void runBypassDelay (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* delayed) noexcept;
    void processMidi (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void fillWorkBuffer (juce::AudioBuffer<float>& buffer);
    void returnWorkBuffer (juce::AudioBuffer<float>& buffer, int numWorkSamples);
    void rebuildOversampler (int channels, int numSamples);
    void ensureStorage (int channels);
    void updatePlayHead (int numWorkSamples);
    void delayDryCopy (int numChannels, int numSamples) noexcept;

    // Modulation steps of the frame; they do nothing while no modulator exists.
    void evaluateModulators (juce::AudioBuffer<float>& buffer);
    void runAudioRateModulators (juce::AudioBuffer<float>& buffer);
    void releaseIdleAudioRateModulators (int numSamples);
    void applyModulationSums();

    AutoMod::LockedList& getModList (int pair) noexcept;
    AutoMod::LockedStateList& getModStateList (int pair) noexcept;
    void publishModList (int pair);
    void takeModListChanges() noexcept;
    void collectRetiredModLists();
    // Audio thread: the copy of a pair it took last.
    const ModListCopy& getAudioModList (int pair) const noexcept;
    float computeInputLevel (const juce::AudioBuffer<float>& buffer, int numSamples) const noexcept;

    void loadDefaultPreset();
    void stepPresets (int steps);

    // State (InternalPluginState.cpp)
    juce::ValueTree buildSessionTree();
    juce::ValueTree takeSession (juce::ValueTree& tree) const;
    juce::ValueTree getDefaultSession() const;
    void startRestore (juce::ValueTree session);
    void restoreDefaults (const juce::String& reason);
    void finishRestore (juce::uint64 generation, bool fromLoadThread);
    void notifyHostOfRestoredValues (const juce::Array<float>& before);
    // The host-visible parameters' records of a session handed over by the
    // host, applied at once (see setStateInformation).
    void applyHostRecords (const juce::ValueTree& session);
    // generation: the restore being applied (0 when it came from no host).
    bool applySessionTree (juce::ValueTree tree, const StopCheck& shouldStop, juce::uint64 generation = 0);
    bool readModRecords (juce::ValueTree tree, const StopCheck& shouldStop);
    void readOldDepthLists (juce::ValueTree tree);
    bool readMetaModRecords (juce::ValueTree tree, const StopCheck& shouldStop);
    void prepareSettingsLoad();

    std::array<float*, maxChannelPointers> channelPointers {};
    CustomPlayHead ownTransport;
    CustomPlayHead* transport = &ownTransport;
    // The transport the modulators get this block (top-level frame).
    ModTransport blockTransport;
    std::atomic<int> heldNotes { 0 };
    juce::WeakReference<InternalPlugin> parentPlugin;
    juce::Array<int> activeGestures;
    int lastProgramNumber = -1;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerChannels = 0;

    // The frame's own storage of the working block (without oversampling),
    // the MIDI of one chunk and the MIDI written back to the host.
    juce::AudioBuffer<float> workStorage;
    juce::MidiBuffer chunkMidi, localMidi, outputMidi;
    double workRate = 0.0;
    int workBlock = 0;
    int hostChunk = 0; // longest host-rate chunk handed through the frame

    // The host bypass: the input's delay line (bypassLatency host samples),
    // the delayed block of a crossfade, and the crossfade's position (0
    // processed, 1 bypassed), moving by bypassStep per host sample.
    juce::AudioBuffer<float> bypassDelayLine, bypassScratch;
    int bypassLatency = 0, bypassDelayPos = 0;
    float bypassMix = 0.0f, bypassStep = 1.0f;
    // Host samples the frame still runs unheard after a bypass (-1: not resuming).
    int resumeHold = -1;
    static constexpr int bypassResumeMargin = 64;
    bool embedded = false; // built inside another processor: never host-bypassed

    // The dry copy's delay line (getDryDelaySamples), one ring per channel.
    static constexpr int maxDryDelay = 1 << 18;
    juce::AudioBuffer<float> dryDelayLine;
    int dryDelaySamples = 0, dryDelayPos = 0;

    // Per pair: the published copies and the one the audio thread holds.
    std::array<std::unique_ptr<ModListSlot>, 3> modListSlots;
    std::unique_ptr<ModTargets> modTargets;
    std::unique_ptr<ModListJanitor> modListJanitor;
    bool levelFollowsNotes = false; // an instrument: modulators follow held notes

    std::unique_ptr<PlugLoadSave> loadSave;

    // Guards metaTree, stateTree, savedState, settingsTree (its replacement),
    // the quick-launch names and the members below it.
    mutable juce::CriticalSection stateTreeLock;
    bool restorePending = false;
    juce::String lastStateError;
    juce::ValueTree prefetchedSettings;
    // Counts restores; a load run whose number is no longer the newest stops.
    std::atomic<juce::uint64> restoreGeneration { 0 };
    // Restores applied on the calling thread (loadStateTree) in progress.
    std::atomic<int> syncLoads { 0 };
    // The session of a fresh instance, written when the parameters are first
    // registered: what a blob that cannot be read restores.
    juce::ValueTree defaultSession;
    bool settingsLoadRequested = false;
    // How many values each host-visible parameter had taken from the host
    // when applyHostRecords ran for the restore numbered hostValuesGeneration
    // (under stateTreeLock), and the host values when the last load began
    // (load thread).
    struct HostSetMark
    {
        MidiParam* param = nullptr;
        juce::uint32 count = 0;
    };

    juce::Array<HostSetMark> hostSetsAtRestore;
    juce::uint64 hostValuesGeneration = 0;
    juce::Array<float> valuesBeforeLoad;
    // The bypass fade's level after the last chunk (dB), for the load thread.
    std::atomic<float> fadeLevel { 0.0f };
    // The host rate of the last prepare (0 before the first), for the load
    // thread: the framework's own copy is written by prepareToPlay unguarded.
    std::atomic<double> preparedHostRate { 0.0 };
    // While a load fades the wet signal out, the frame keeps running the
    // effect (so the fade blends it into the dry signal); once the load
    // applies the state, the effect is skipped.
    std::atomic<bool> loadFadeOut { false };
    // Set by the frame for every chunk that runs the effect while it runs.
    std::atomic<bool> effectRunning { false };
    // Waits until no chunk that runs the effect is in progress (bounded by one
    // chunk). Called after the effect was switched off for a load.
    void waitForEffectToStop (const StopCheck& shouldStop);
    std::unique_ptr<PresetStepper> presetStepper;
    std::unique_ptr<LiveSwitchListener> liveSwitchListener;
    bool sessionReported = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
