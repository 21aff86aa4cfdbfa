#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/ContentRescanner.h"
#include "core/CustomPlayHead.h"
#include "core/InOutNode.h"
#include "core/InstanceTicker.h"
#include "core/LiveMode.h"
#include "core/MidiParam.h"
#include "core/ModulationHost.h"
#include "core/ObjectWithParamArray.h"
#include "core/PluginSettings.h"
#include "core/PresetHost.h"
#include "core/PresetManager.h"
#include "core/PresetNavigator.h"
#include "core/PresetReplies.h"
#include "core/ProcessingFrame.h"
#include "core/SessionState.h"
#include "modulation/AutoMod.h"
#include "online/API_Adaptor.h"

class AccountClient;
class LibraryManager;
class MetaMod;
class MySharedData;

// The processor base of every effect: the framework processor in front of
// the parts every effect shares. ProcessingFrame runs the audio path around
// the effect (chunks, oversampling, the in and out gain stages, the dry copy,
// mix, fades, the host's bypass and the limiter); SessionState keeps the state
// and applies restores (on its StateLoader thread); LiveMode and
// PluginSettings hold the live switch and a top-level processor's settings;
// PresetNavigator the preset list and PresetManager the preset files and
// records (with the "Preset Searching" thread); ModulationHost the modulator lists and
// what runs them in each chunk. The internal parameters "Enabled", "Mix" and
// "Live" are the processor's own. An effect fills in the hooks
// prepareEffect, processEffect and createMainComponent (and the optional
// ones).
//
// A processor built inside another one (an embedded effect, see
// ConstructingParentScope) is light: it uses its top-level processor's
// ticker and web client and has no settings; its state is restored on its
// owner's load thread (loadStateTree), so it makes no thread of its own.
//
// Parameters: an effect creates its MidiParams with new, appends them to
// `params` and calls registerParameters at the end of its constructor. From
// then on the framework processor owns them (it deletes them when it is
// destroyed); the effect keeps plain pointers. Parameters that are never
// registered (the internal ones, the gain stages', placeholders) belong to
// their owners.
//
// The frame (prepareToPlay, processBlock; see ProcessingFrame) is real-time
// safe at a steady block size: a host block longer than the prepared size is
// processed in chunks, so nothing inside the frame ever sees more than
// maxWorkBlock working samples.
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
    static constexpr int maxWorkBlock = ProcessingFrame::maxWorkBlock;
    static constexpr int maxChannelPointers = ProcessingFrame::maxChannelPointers;
    // The crossfade into and out of the host's bypass.
    static constexpr double bypassCrossfadeSeconds = ProcessingFrame::bypassCrossfadeSeconds;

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
    // Called after processEffect with the block at the host rate (brought
    // down first by a top-level processor that oversamples; otherwise the
    // same block): for linear stages that need no oversampling. The frame
    // still delays its dry copy by getDryDelaySamples working samples.
    virtual void processEffectAtHostRate (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { juce::ignoreUnused (buffer, midi); }
    // "plugin_version" of the loaded preset and of its asset record.
    virtual juce::String getVersionText();
    virtual void reloadCurrentPreset();
    virtual void onContentScan (bool share) { juce::ignoreUnused (share); }
    virtual juce::Component* createMainComponent() = 0;
    virtual juce::Component* createMenuComponent() { return nullptr; }
    // The seed colour of the theme the effect's editor shows; transparent
    // leaves the theme as it is. Message thread.
    virtual juce::Colour getEditorSeedColour() const { return {}; }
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

    // Message thread: polls every parameter of the processor (MidiParam::poll).
    // Called by the processor's timer.
    void pollParameters();

    // A top-level processor built on a thread other than the message thread
    // (a plug-in host's) holds its ticker until whoever built it has finished
    // (its parameters registered): the factory calls this, and prepareToPlay
    // does in case nobody did. Any thread; once is enough.
    void finishConstruction();

    // The calling thread's processor under construction: set, and put back.
    static juce::WeakReference<InternalPlugin> setConstructingParent (InternalPlugin* p);
    static void restoreConstructingParent (juce::WeakReference<InternalPlugin> saved);
    InternalPlugin* getParentPlugin() const { return parentPlugin.get(); }

    // The product instance's one timer: the top-level processor's own; an
    // embedded processor uses its parent's.
    InstanceTicker& getTicker();

    // The instance's web-service client (see AccountClient), made at the
    // first request; an embedded processor uses its parent's.
    API_Adaptor& getWebClient();
    void requestUserInfo (bool blocking);
    // For the top-level processor, once per instance: the start-of-use report.
    void reportSessionStart();
    float getVersionNumber() const;

    //==============================================================================
    // State (see SessionState). The host's blob is the binary value tree of a
    // root "state": the properties of the preset meta tree, a copy of its
    // "asset" child first when there is one, then the session tree, whose
    // type is getStateType():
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
    // any thread. The state trees are guarded by getStateTreeLock (held
    // briefly, never while waiting for mainLock); other threads read them
    // through the getters below. mainLock is held by the load thread for
    // each of its runs.

    // The session tree of the current state (of the state being restored,
    // while a restore runs). Makes the saved state a copy of the state tree.
    juce::ValueTree writeSessionState() { return sessionState.writeSession(); }
    // Puts the session into the child of root typed getStateType() and a
    // copy of the meta tree's "asset" first in root.
    void addSessionToState (juce::ValueTree& root) { sessionState.addSessionTo (root); }
    // The meta tree takes the properties of tree and, in front, a copy of
    // its "asset" child.
    void readAssetAndState (juce::ValueTree tree) { sessionState.readAssetAndState (tree); }
    // Takes the session of tree (its child typed getStateType(), for
    // "Swayvane" also "Quillfen", or the older hexadecimal "state" property;
    // without one the current state tree) and starts applying it in the
    // background. An invalid tree does nothing.
    void LoadStateNode (juce::ValueTree tree) { sessionState.loadStateNode (tree); }
    // An embedded processor's restore from the subtree its owner saved
    // (addSessionToState). The session is applied on the calling thread (the
    // owner's load thread, which keeps the owner's frame on the dry signal),
    // so the owner's restore completes as one.
    void loadStateTree (juce::ValueTree tree) { sessionState.loadStateTree (tree); }
    // getName() without the characters other than A-Z, a-z, 0-9 and _.
    juce::Identifier getStateType() const { return SessionState::typeFor (getName()); }
    // The meta and state trees become new empty trees "meta" and "state".
    void resetPresetTrees() { sessionState.resetPresetTrees(); }

    // A restore was taken and is not yet applied completely.
    bool isRestoringState() const { return sessionState.isRestoring(); }
    // Why the last restore fell back to a fresh instance's state (empty when it did not).
    juce::String getLastStateError() const { return sessionState.getLastError(); }
    // The trees, taken under their locks.
    juce::ValueTree getStateTree() const { return sessionState.getStateTree(); }
    juce::ValueTree getSavedState() const { return sessionState.getSavedState(); }
    juce::ValueTree getSettingsTree() const;
    const juce::CriticalSection& getStateTreeLock() const noexcept { return sessionState.getLock(); }

    // Stops the load thread and the preset searcher (cooperatively, waiting
    // until they have ended).
    // Effects whose state hooks use their own members call it first in their
    // destructors, so a running load never reaches a half-destroyed effect.
    void stopBackgroundLoading()
    {
        presetManager.stopSearching();
        sessionState.stopLoading();
    }

    //==============================================================================
    // Live mode and plug-in settings
    void setLiveMode (bool live);
    // Top-level only, once: the background load of the plug-in settings.
    void startSettingsLoad();
    bool isLoadSaveBusy() { return isLoadingInBackground() || isSavingInBackground(); }

    //==============================================================================
    // Presets: the name list and its navigation (PresetNavigator), the files
    // and records (PresetManager, which says which thread may call what).
    // Loads run on the message thread (calls on other threads are posted).
    juce::StringArray getPresetNames() const { return presetNavigator.getNames(); }
    void setPresetNames (const juce::StringArray& names) { presetNavigator.setNames (names); }
    int getPresetIndex() const { return presetNavigator.getIndex(); }
    void loadNextPreset() { presetNavigator.loadNext(); }
    void loadPreviousPreset() { presetNavigator.loadPrevious(); }
    void loadPresetAtIndex (int index) { presetNavigator.loadAtIndex (index); }
    // Loads a preset by name; false when no session was taken from a file.
    bool loadPreset (const juce::String& name, bool force) { return presetNavigator.load (name, force); }
    juce::String getLoadedPresetName() const;
    juce::String getQuickPresetName (int slot) const { return presetNavigator.getQuickName (slot); }
    void setQuickPresetName (int slot, const juce::String& name) { presetNavigator.setQuickName (slot, name); }
    juce::ValueTree getPresetMeta() const { return sessionState.getMetaTree(); }

    // The current state as the preset the meta tree names; the file written
    // (juce::File() when none was).
    juce::File savePresetFile() { return presetManager.savePresetFile(); }
    juce::File findPresetFile (const juce::String& presetName) const { return presetManager.findPresetFile (presetName); }
    juce::ValueTree readPresetFile (const juce::File& file) { return presetManager.readPresetFile (file); }
    bool importPresetFile (const juce::File& file) { return presetManager.importPresetFile (file); }
    void requestPresetDownload (const juce::String& presetName) { presetManager.requestPresetDownload (presetName); }
    void triggerPresetSearch() { presetManager.triggerPresetSearch(); }
    void mergePresetInfo (const juce::ValueTree& preset, bool force) { presetManager.getRecords().mergePresetInfo (preset, force); }
    juce::ValueTree getOrCreatePresetEntry (const juce::String& presetName) { return presetManager.getRecords().getOrCreatePresetEntry (presetName); }
    // The presets tree (walk it under getRecords().getTreeLock()) and the packs tree.
    juce::ValueTree getPresetsTree() const { return presetManager.getRecords().getPresetsTree(); }
    juce::ValueTree getPacksTree() { return presetManager.getRecords().getPacksTree(); }
    juce::StringArray getPackNames() const { return presetManager.getRecords().getPackNames(); }
    juce::StringArray getPackPresetNames (const juce::String& pack) const { return presetManager.getRecords().getPackPresetNames (pack); }
    int getAssetId() { return presetManager.getRecords().getAssetId(); }
    PresetManager& getPresetManager() noexcept { return presetManager; }
    const PresetManager& getPresetManager() const noexcept { return presetManager; }

    //==============================================================================
    // The web service's replies about presets and the requests around the
    // loaded preset (see PresetReplies, which says which thread may call
    // what). The instance's client hands every stored result to
    // handleServerResponses.
    void handleServerResponses() { presetReplies.handleServerResponses(); }
    void refreshCurrentPreset (bool blocking) { presetReplies.refreshCurrentPreset (blocking); }
    void refreshPresetAsset (bool blocking) { presetReplies.refreshPresetAsset (blocking); }
    void updateAssetFromServer (const juce::ValueTree& sample, bool force) { presetReplies.updateAssetFromServer (sample, force); }
    juce::String getAssetDownloadURL() { return presetReplies.getAssetDownloadURL(); }
    void deleteLocalPreset (const juce::String& presetName) { presetReplies.deleteLocalPreset (presetName); }
    PresetReplies& getPresetReplies() noexcept { return presetReplies; }

    // Message thread: runs a content task (ContentRescanner::Mode) on the
    // rescanner's thread, stopping a running one first. The rescanner is made
    // at the first task and stopped with the processor.
    void startContentTask (int mode);
    ContentRescanner* getContentRescanner() noexcept { return contentRescanner.get(); }

    // A short message for the user (any thread; never waits for the message thread).
    static void showDisplayWindow (const juce::String& text);

    //==============================================================================
    // Frame state, for the effects and the editor
    int getOversamplingFactor() const noexcept { return frame.getOversamplingFactor(); }
    // The rate the effect runs at (the host rate times the oversampling factor
    // in a top-level processor); 0 before the first prepare.
    double getWorkingSampleRate() const noexcept { return frame.getWorkingSampleRate(); }
    int getWorkingBlockSize() const noexcept { return frame.getWorkingBlockSize(); }
    // The dry delay in force since the last prepare (working samples).
    int getAppliedDryDelay() const noexcept { return frame.getAppliedDryDelay(); }
    int getHeldNotes() const noexcept { return heldNotes.load(); }
    // The musical position this processor's modulators follow: the host's
    // (copied every block by the top-level frame) or its own clock. In the
    // standalone program it is the process's shared transport.
    const CustomPlayHead& getTransport() const noexcept { return *transport; }
    float getOutputFadeDecibels() const noexcept { return frame.getOutputFadeDecibels(); }

    //==============================================================================
    // Modulators (see ModulationHost, which holds the lists and runs them in
    // each chunk; the threads are its). A new processor's main list holds one
    // empty slot.
    enum ModListBits
    {
        mainModList = ModulationHost::mainModList,
        metaModList = ModulationHost::metaModList,
        midiModList = ModulationHost::midiModList
    };

    AutoMod::Ptr addMod (int kind) { return modulation.addMod (kind); }
    juce::ReferenceCountedObjectPtr<MetaMod> addMetaMod();
    void removeMod (int index) { modulation.removeMod (index); }
    void changeModType (int index, int kind) { modulation.changeModType (index, kind); }
    AutoMod::Ptr findOrCreateMod (int kind, MidiParam* target) { return modulation.findOrCreateMod (kind, target); }
    void setNumMods (int numMods) { modulation.setNumMods (numMods); }
    void setNumMetaMods (int numMods) { modulation.setNumMetaMods (numMods); }
    void clearModLinkTargets (AutoMod& mod) { ModulationHost::clearModLinkTargets (mod); }

    AutoMod::Ptr getMod (int index) const { return modulation.getMod (index); }
    int getNumMods() const { return modulation.getNumMods(); }
    int indexOfMod (const AutoMod* mod) const { return modulation.indexOfMod (mod); }

    void markModListChanged (int listBits) { modulation.markModListChanged (listBits); }

    // Writes the modulator records into a session tree (links refer to params).
    void writeModulatorRecords (juce::ValueTree& session) { modulation.writeRecords (session, *this); }

    static bool isMainListKind (int kind) noexcept { return ModulationHost::isMainListKind (kind); }
    static constexpr int maxMods = ModulationHost::maxMods;

    // The host itself: its lists (for direct edits, as it describes them)
    // and the change messages of its broadcaster.
    ModulationHost& getModulation() noexcept { return modulation; }
    const ModulationHost& getModulation() const noexcept { return modulation; }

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

    juce::CriticalSection mainLock;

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

    // The processing frame, for effects that take part in its dry path or
    // its mix (see ProcessingFrame::getDryBuffer and getMixRamp).
    ProcessingFrame& getFrame() noexcept { return frame; }
    const ProcessingFrame& getFrame() const noexcept { return frame; }

    bool isMaster = false;

    // Holds the instance's ticker from here until the processor is gone, so
    // no poll reaches parts that a derived destructor removes on another
    // thread. Called first by the destructors of derived classes.
    void beginDestruction();

private:
    using StopCheck = SessionState::StopCheck;

    // What the frame runs of this processor in each chunk.
    class FrameHooks final : public ProcessingFrame::Owner
    {
    public:
        explicit FrameHooks (InternalPlugin& p) : plugin (p) {}

        bool isTopLevel() const override { return plugin.isMaster; }
        bool mixesWhenEmbedded() const override { return plugin.mixWhenEmbedded; }
        bool isLoading() override { return plugin.isLoadingInBackground(); }
        bool isSaving() override { return plugin.isSavingInBackground(); }
        bool isEnabled() const override;
        float getMixPercent() const override;
        void beginChunk (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi) override;
        void runEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) override;
        void runHostRateEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override { plugin.processEffectAtHostRate (block, midi); }
        void endChunk() override;

    private:
        InternalPlugin& plugin;
    };

    void processHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void processMidi (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void updatePlayHead (int numWorkSamples);

    void loadDefaultPreset();

    // What the modulation host asks of this processor.
    class ModulationHooks final : public ModulationHost::Owner
    {
    public:
        explicit ModulationHooks (InternalPlugin& p) : plugin (p) {}

        void attach (AutoMod& mod) override { mod.attachToProcessor (plugin); }
        bool isTopLevel() const noexcept override { return plugin.isMaster; }
        int getHeldNotes() const noexcept override { return plugin.heldNotes.load (std::memory_order_relaxed); }

    private:
        InternalPlugin& plugin;
    };

    // What the state asks of this processor (InternalPluginState.cpp).
    class StateHooks final : public SessionState::Client
    {
    public:
        explicit StateHooks (InternalPlugin& p) : plugin (p) {}

        juce::String getProcessorName() const override { return plugin.getName(); }
        juce::ValueTree buildSession() override { return plugin.buildSessionTree(); }
        void writeHostValues (juce::ValueTree& session) override { plugin.writeHostValues (session); }
        void applyHostRecords (const juce::ValueTree& session) override { plugin.applyHostRecords (session); }
        bool applySession (juce::ValueTree session, const StopCheck& shouldStop, juce::uint64 generation) override
        {
            return plugin.applySessionTree (session, shouldStop, generation);
        }
        void restoreFinished (bool onLoadThread) override;
        void loadSettings (const juce::ValueTree& lastSession, const StopCheck& shouldStop) override;
        bool isProcessingSuspended() const override { return plugin.isSuspended(); }

    private:
        InternalPlugin& plugin;
    };

    // State (InternalPluginState.cpp)
    juce::ValueTree buildSessionTree();
    void notifyHostOfRestoredValues (const juce::Array<float>& before);
    // The host-visible parameters' records of a session handed over by the
    // host, applied at once (see setStateInformation).
    void applyHostRecords (const juce::ValueTree& session);
    // generation: the restore being applied (0 when it came from no host).
    bool applySessionTree (juce::ValueTree tree, const StopCheck& shouldStop, juce::uint64 generation = 0);
    bool readModRecords (juce::ValueTree tree, const StopCheck& shouldStop);
    void readOldDepthLists (juce::ValueTree tree);
    bool readMetaModRecords (juce::ValueTree tree, const StopCheck& shouldStop);

    // What the plug-in settings hold of this processor (InternalPluginState.cpp).
    class SettingsHooks final : public PluginSettings::Client
    {
    public:
        explicit SettingsHooks (InternalPlugin& p) : plugin (p) {}

        void readSettings (juce::ValueTree& settings) override;
        void writeSettings (juce::ValueTree& settings) override;

    private:
        InternalPlugin& plugin;
    };

    AccountClient& getAccount();

    // What the preset parts ask of this processor.
    class PresetHooks final : public PresetHost,
                              public PresetNavigator::Presets
    {
    public:
        explicit PresetHooks (InternalPlugin& p) : plugin (p) {}

        juce::String getProductName() const override { return plugin.getName(); }
        float getVersionNumber() const override { return plugin.getVersionNumber(); }
        bool isTopLevel() const override { return plugin.isMaster; }
        bool isDeveloperAccount() const override;
        LibraryManager* getLibrary() const override;
        API_Adaptor& getWebClient() override { return plugin.getWebClient(); }
        void presetsChanged() override { plugin.sendChangeMessage(); }
        void runAsParent (const std::function<void()>& f) override;

        bool load (const juce::String& name, bool force) override { return plugin.presetManager.loadPreset (name, force); }
        bool hasFile (const juce::String& name) const override { return plugin.presetManager.findPresetFile (name).existsAsFile(); }
        juce::String getFailedName() const override { return plugin.presetManager.getFailedPresetName(); }

    private:
        InternalPlugin& plugin;
    };

    // What the preset replies ask of this processor (InternalPluginPresets.cpp).
    class RepliesHooks final : public PresetReplies::Owner
    {
    public:
        explicit RepliesHooks (InternalPlugin& p) : plugin (p) {}

        juce::String getProductName() override { return plugin.getName(); }
        bool isTopLevel() override { return plugin.isMaster; }
        API_Adaptor& getWebClient() override { return plugin.getWebClient(); }
        juce::CriticalSection& getMainLock() override { return plugin.mainLock; }
        juce::ValueTree getPresetMeta() override { return plugin.getPresetMeta(); }
        juce::ValueTree getPacksTree() override { return plugin.presetManager.getRecords().getPacksTree(); }
        juce::String getLoadedPresetName() override { return plugin.getLoadedPresetName(); }
        int getAssetId() override { return plugin.getAssetId(); }
        void mergePresetInfo (const juce::ValueTree& preset, bool force) override { plugin.mergePresetInfo (preset, force); }
        juce::File findPresetFile (const juce::String& name) override { return plugin.findPresetFile (name); }
        juce::String getPresetPack (const juce::String& name) override;
        void importPresetFile (const juce::File& file) override { plugin.importPresetFile (file); }
        void loadPreset (const juce::String& name, bool force) override { plugin.loadPreset (name, force); }
        bool takeRequestedPreset (const juce::String& name) override { return plugin.presetManager.takeRequestedPresetName (name); }
        void forgetPreset (const juce::String& name) override;
        void triggerPresetSearch() override { plugin.triggerPresetSearch(); }
        void addOrUpdateSample (const juce::ValueTree& sample) override;
        void presetRecordsChanged() override { plugin.sendChangeMessage(); }
        void onContentResult (const ApiResult& result) override { plugin.onContentResult (result); }
        void onDownloadResult (const ApiResult& result) override { plugin.onDownloadResult (result); }
        void showMessage (const juce::String& text) override { showDisplayWindow (text); }

    private:
        InternalPlugin& plugin;
    };

    // What the content rescanner asks of this processor (InternalPluginPresets.cpp).
    class RescannerHooks final : public ContentRescanner::Owner
    {
    public:
        explicit RescannerHooks (InternalPlugin& p) : plugin (p) {}

        juce::String getProductName() override { return plugin.getName(); }
        juce::StringArray getPresetNames() override { return plugin.getPresetNames(); }
        juce::String getLoadedPresetName() override { return plugin.getLoadedPresetName(); }
        juce::String getLoadedPresetPack() override;
        void setLoadedPresetPack (const juce::String& pack) override;
        juce::ValueTree getPresetEntry (const juce::String& name) override;
        juce::StringArray getPackNames() override { return plugin.getPackNames(); }
        juce::StringArray getPackPresetNames (const juce::String& pack) override { return plugin.getPackPresetNames (pack); }
        juce::File findPresetFile (const juce::String& name) override { return plugin.findPresetFile (name); }
        void requestPresetLoad (const juce::String& name) override { plugin.loadPreset (name, false); }
        bool isLoading() override { return plugin.isLoadingInBackground(); }
        bool isSaving() override { return plugin.isSavingInBackground(); }
        void refreshCurrentPreset (bool blocking) override { plugin.refreshCurrentPreset (blocking); }
        void refreshPresetAsset (bool blocking) override { plugin.refreshPresetAsset (blocking); }
        juce::File saveLoadedPreset() override;
        juce::ValueTree getPresetMeta() override;
        void onContentScan (bool share) override { plugin.onContentScan (share); }
        bool mayUploadInBulk() override;
        API_Adaptor& getWebClient() override { return plugin.getWebClient(); }
        void showProgress (const juce::String& text) override { showDisplayWindow (text); }

    private:
        InternalPlugin& plugin;
    };

    // The parts. Each is built after the ones (and the public members) it
    // takes by reference.
    FrameHooks frameHooks { *this };
    ProcessingFrame frame { frameHooks, inNode, outNode };
    StateHooks stateHooks { *this };
    SessionState sessionState { stateHooks, frame, mainLock };
    PresetNavigator presetNavigator { sessionState, mainLock };
    PresetHooks presetHooks { *this };
    PresetManager presetManager { presetHooks, sessionState, presetNavigator, mainLock };
    RepliesHooks repliesHooks { *this };
    PresetReplies presetReplies { repliesHooks };
    RescannerHooks rescannerHooks { *this };
    // Made by the first content task; stopped first when the processor goes.
    std::unique_ptr<ContentRescanner> contentRescanner;
    ModulationHooks modulationHooks { *this };
    ModulationHost modulation { modulationHooks, mainLock };
    std::unique_ptr<LiveMode> liveMode;
    SettingsHooks settingsHooks { *this };
    // A top-level processor's, made on the message thread before its
    // settings load is requested.
    std::unique_ptr<PluginSettings> pluginSettings;
    // Those of a processor built inside no other one (embedded processors
    // use their parent's): the instance's ticker, and its web client, made at
    // the first request.
    std::unique_ptr<InstanceTicker> ticker;
    std::atomic<bool> constructionHold { false };
    juce::WeakReference<InstanceTicker> destructionHold;
    bool destructionStarted = false;
    juce::CriticalSection accountLock;
    std::unique_ptr<AccountClient> account;

    CustomPlayHead ownTransport;
    CustomPlayHead* transport = &ownTransport;
    // The transport the modulators get this block (top-level frame).
    ModTransport blockTransport;
    std::atomic<int> heldNotes { 0 };
    juce::WeakReference<InternalPlugin> parentPlugin;

    bool embedded = false; // built inside another processor: never host-bypassed

    // The host values when the last load began (load thread).
    juce::Array<float> valuesBeforeLoad;
    // Polls the parameters (MIDI learn, deferred host gestures); the first
    // member to go, so no poll reaches a half-destroyed processor.
    InstanceTicker::Registration parameterPoll;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
