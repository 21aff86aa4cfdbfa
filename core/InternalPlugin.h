#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>

#include "core/InOutNode.h"
#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "online/API_Adaptor.h"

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
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlockBypassed;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 1; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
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
    juce::ValueTree getPresetMeta() const { return metaTree; }

    //==============================================================================
    // Frame state, for the effects and the editor
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    // The rate the effect runs at (the host rate times the oversampling factor
    // in a top-level processor); 0 before the first prepare.
    double getWorkingSampleRate() const noexcept { return workRate; }
    int getWorkingBlockSize() const noexcept { return workBlock; }
    int getHeldNotes() const noexcept { return heldNotes.load(); }
    float getOutputFadeDecibels() const noexcept { return outputFade.getCurrentValue(); }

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

    // Pending modulator-list changes for the audio thread: 1 main, 2 meta, 4 MIDI.
    std::atomic<int> modListChanges { 7 };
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
    class PlugLoadSave;
    class PresetStepper;
    struct LiveSwitchListener;

    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset);
    void processMidi (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void fillWorkBuffer (juce::AudioBuffer<float>& buffer);
    void returnWorkBuffer (juce::AudioBuffer<float>& buffer, int numWorkSamples);
    void rebuildOversampler (int channels, int numSamples);
    void ensureStorage (int channels);
    void updatePlayHead (int numWorkSamples);

    // Modulation steps of the frame; they do nothing while no modulator exists.
    void evaluateModulators (juce::AudioBuffer<float>& buffer);
    void runAudioRateModulators (juce::AudioBuffer<float>& buffer);
    void releaseIdleAudioRateModulators (int numSamples);
    void applyModulationSums();

    void loadDefaultPreset();
    void stepPresets (int steps);
    juce::ValueTree writeSessionState();
    juce::Identifier getStateType() const;

    std::array<float*, maxChannelPointers> channelPointers {};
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

    std::unique_ptr<PlugLoadSave> loadSave;
    std::unique_ptr<PresetStepper> presetStepper;
    std::unique_ptr<LiveSwitchListener> liveSwitchListener;
    bool sessionReported = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
