#include "core/InternalPlugin.h"

#include "core/Constants.h"
#include "core/HandOver.h"
#include "core/MySharedData.h"
#include "core/SimpleLimiter.h"
#include "library/LibraryManager.h"
#include "modulation/MetaMod.h"
#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int enableIconIndex = 0;
constexpr int enableAltIconIndex = 2;
constexpr int liveIconIndex = 27;

const juce::Colour enabledColour (0xffffd700); // gold
const juce::Colour liveColour (0xffadd8e6);    // light blue

const juce::Identifier userIdId ("userId");

juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>>& constructingParent()
{
    static juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>> value;
    return value;
}

std::atomic<bool> userInfoRequested { false };

float decibelsToFadeGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

// Zeroes every sample that is not a finite number.
void silenceNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }
}

bool isStandaloneProgram()
{
    return juce::JUCEApplicationBase::isStandaloneApp();
}

// Loads the preset one step (+1 or -1) from the current one in the list,
// wrapping round; from the loaded preset when none was picked from the list.
void loadNeighbourPreset (InternalPlugin& plugin, int step)
{
    const auto names = plugin.getPresetNames();
    const int n = names.size();

    if (n == 0)
        return;

    int a = plugin.getPresetIndex();

    if (a < 0)
        a = names.indexOf (plugin.getLoadedPresetName(), true);

    plugin.loadPresetAtIndex ((a + step + n) % n);
}

} // namespace

//==============================================================================
// Program-change steps requested by the audio thread, carried out on the
// message thread. The audio thread only adds to an atomic count.
class InternalPlugin::PresetStepper : public juce::Timer
{
public:
    explicit PresetStepper (InternalPlugin& o) : owner (o) { startTimer (50); }
    ~PresetStepper() override { stopTimer(); }

    void request (int step) noexcept { pending.fetch_add (step, std::memory_order_relaxed); }

    void timerCallback() override
    {
        const int steps = pending.exchange (0);

        if (steps != 0)
            owner.stepPresets (steps);
    }

    InternalPlugin& owner;
    std::atomic<int> pending { 0 };
};

//==============================================================================
struct InternalPlugin::LiveSwitchListener : public ParameterValueObject::Listener
{
    explicit LiveSwitchListener (InternalPlugin& o) : owner (o) {}

    void valueObjectChanged (ParameterValueObject& object) override
    {
        owner.setLiveMode (object.getValue() != 0.0f);
    }

    InternalPlugin& owner;
};

//==============================================================================
// The audio thread's copy of one list pair.
struct InternalPlugin::ModListCopy
{
    AutoMod::List mods;
    AutoMod::StateList states;
};

// The copies of one pair, published under both of its locks, and the one the
// audio thread holds from the block it took it in until it takes the next.
// Copies are deleted by collectRetiredModLists alone.
struct InternalPlugin::ModListSlot
{
    HandOver<ModListCopy> copies { 0, HandOver<ModListCopy>::Deletion::collectorOnly };
    HandOver<ModListCopy>::Holder audio { copies };
};

//==============================================================================
InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      sharedData (getSharedData())
{
    outputFade.setCurrentAndTargetValue (0.0f);

    limiter = std::make_unique<SimpleLimiter>();
    limiter->setThreshold (0.0f);
    limiter->setAttackMs (1.0f);
    limiter->setReleaseMs (100.0f);

    if (auto* parent = constructingParent().get().get())
        parentPlugin = parent;

    embedded = parentPlugin != nullptr;

    MySharedData::installStyleSheetIfMissing();

    inNode.name = "Plugin";
    outNode.name = "Plugin";

    // Internal parameters
    mixParam.setUnits ("%");
    mixParam.setDefaultValue (100.0f, false);
    mixParam.setNormalisedValue (1.0f, false);

    for (auto* p : { &enabledParam, &liveParam })
    {
        if (auto* vo = p->getValueObject())
            vo->integerOnly = true;

        p->setKeyMode (1);
    }

    enabledParam.setLearnName ("Enabled", true);
    enabledParam.saveMode = 1;
    enabledParam.setDefaultValue (1.0f, true);
    enabledParam.setNormalisedValue (1.0f, false);

    liveParam.setDefaultValue (0.0f, true);
    liveParam.setNormalisedValue (0.0f, false);

    if (auto* vo = enabledParam.getValueObject())
        vo->setColour (enabledColour, false);

    if (auto* vo = liveParam.getValueObject())
        vo->setColour (liveColour, false);

    // The default look-and-feel belongs to the message thread: built on
    // another one, the switches go without icons.
    if (auto* sheet = juce::MessageManager::existsAndIsCurrentThread() ? StyleSheet::getDefaultStyleSheet() : nullptr)
    {
        if (auto* vo = enabledParam.getValueObject())
        {
            vo->setIcon (sheet->getIconPath (enableIconIndex));
            vo->setAltIcon (sheet->getIconPath (enableAltIconIndex));
        }

        if (auto* vo = liveParam.getValueObject())
            vo->setIcon (sheet->getIconPath (liveIconIndex));
    }

    liveSwitchListener = std::make_unique<LiveSwitchListener> (*this);

    if (auto* vo = liveParam.getValueObject())
        vo->addListener (liveSwitchListener.get());

    loadSave = std::make_unique<PlugLoadSave> (*this);
    presetStepper = std::make_unique<PresetStepper> (*this);
    loadDefaultAtStart = true;

    // Modulator lists: one empty slot in the main list; the audio thread
    // starts from empty copies and takes the first ones in its first block.
    for (auto& slot : modListSlots)
    {
        slot = std::make_unique<ModListSlot>();
        slot->copies.publish (std::make_unique<ModListCopy>());
        slot->audio.acquireNewest();
    }

    modTargets = std::make_unique<ModTargets>();

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());
        mods.add (new AutoMod());
        publishModList (0);
    }

    modListJanitor = std::make_unique<ModListJanitor> (*this);

    // Room for a block's MIDI, so the audio thread does not have to grow it.
    for (auto* m : { &chunkMidi, &localMidi, &outputMidi })
        m->ensureSize (8192);

    API_Adaptor::setUserData (sharedData->getUserData());
    sharedData->registerPlugin (this);

    juce::WeakReference<InternalPlugin> weakThis (this);
    apiClient.onResultStored = [weakThis]
    {
        // Replies are handled with the server-reply work; nothing is done
        // with them yet beyond keeping the processor's reference safe.
        juce::ignoreUnused (weakThis);
    };
}

InternalPlugin::~InternalPlugin()
{
    sharedData->unregisterPlugin (this);
    apiClient.onResultStored = nullptr;

    presetStepper = nullptr;

    stopBackgroundLoading();

    masterReference.clear();

    metaTree.removeListener (this);
    stateTree.removeListener (this);
    cancelPendingUpdate();

    apiClient.signalThreadShouldExit();
    apiClient.stopThread (10000);

    if (isMaster)
        storePluginSettings();

    if (auto* vo = liveParam.getValueObject())
        vo->removeListener (liveSwitchListener.get());

    // The audio thread has stopped: the lists and their copies go now, while
    // the parameters the modulators link to still exist. A modulator that
    // another holder keeps alive keeps its links.
    modListJanitor = nullptr;

    for (auto& slot : modListSlots)
        slot.reset();

    modTargets = nullptr;

    for (int pair = 0; pair < 3; ++pair)
    {
        auto& list = getModList (pair);
        auto& states = getModStateList (pair);
        const juce::ScopedLock listLock (list.getLock());
        const juce::ScopedLock statesLock (states.getLock());

        for (int i = 0; i < list.size() && i < states.size(); ++i)
            list.getObjectPointerUnchecked (i)->removeState (states.getObjectPointerUnchecked (i));

        states.clear();
        list.clear();
    }

    for (auto* p : getParameters())
        p->removeListener (this);

    // The framework processor deletes the parameters it holds.
    params.clear();
}

//==============================================================================
void InternalPlugin::setAsMasterProcessor (bool shouldBeMaster)
{
    isMaster = shouldBeMaster;

    if (shouldBeMaster)
        sharedData->registerPlugin (this);

    for (auto* p : params)
        if (p != nullptr)
            p->publishModulation = true;

    if (shouldBeMaster)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* p = weakThis.get())
                p->startSettingsLoad();
        });
    }
}

void InternalPlugin::registerParameters()
{
    const auto& hosted = getParameters();

    for (auto* p : params)
    {
        // Already held (here or by another processor), or a placeholder the
        // array owns itself: not handed to the framework.
        if (p == nullptr || p->getParameterIndex() >= 0 || hosted.contains (p) || ownsParam (p))
            continue;

        p->fixHostName();
        addHostedParameter (std::unique_ptr<juce::AudioPluginInstance::HostedParameter> (p));
        p->addListener (this);
    }

    // Gestures are tracked without growing the list later.
    activeGestures.ensureStorageAllocated (getParameters().size());

    // The state of a fresh instance, for blobs that cannot be read.
    {
        const juce::ScopedLock sl (stateTreeLock);

        if (! defaultSession.isValid())
            defaultSession = buildSessionTree();
    }

    const auto email = sharedData->getUserEmail();

    if (email.isNotEmpty() && email != MySharedData::placeholderEmail && ! userInfoRequested.exchange (true))
        requestUserInfo (false);
}

juce::WeakReference<InternalPlugin> InternalPlugin::setConstructingParent (InternalPlugin* p)
{
    auto previous = constructingParent().get();
    constructingParent().get() = p;
    return previous;
}

void InternalPlugin::restoreConstructingParent (juce::WeakReference<InternalPlugin> saved)
{
    constructingParent().get() = saved;
}

void InternalPlugin::requestUserInfo (bool blocking)
{
    const auto email = sharedData->getUserEmail();

    if (email.isEmpty() || email == MySharedData::placeholderEmail)
        return;

    if (sharedData->getUserData().hasProperty (userIdId))
        return;

    auto reply = apiClient.getUserInfoByEmail (email, blocking);

    // A failed request leaves the account record alone.
    if (blocking && reply.isValid() && ! reply.hasProperty ("error_message"))
        sharedData->mergeUserData (reply);
}

void InternalPlugin::reportSessionStart()
{
    if (! isMaster || sessionReported)
        return;

    sessionReported = true;
    apiClient.startSession (getName(), getVersionNumber());
}

juce::String InternalPlugin::getVersionText()
{
    juce::PluginDescription d;
    fillInPluginDescription (d);
    return d.version;
}

float InternalPlugin::getVersionNumber() const
{
    juce::PluginDescription d;
    fillInPluginDescription (d);
    return d.version.getFloatValue();
}

//==============================================================================
juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return new AP_Editor (createMainComponent(), this);
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    juce::AudioPluginInstance::setPlayHead (newPlayHead);

    // The standalone program hands over the process's own transport: its one
    // processor keeps it. Any other processor keeps a transport of its own.
    transport = newPlayHead == &sharedData->playHead ? &sharedData->playHead : &ownTransport;
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    return in.size() <= 2 && out.size() <= 2 && in == out && ! in.isDisabled();
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.manufacturerName = "Marrowlite Software";
    d.version = "9.37";
    d.uniqueId = pluginTypeId;
    d.deprecatedUid = pluginTypeId;
    d.lastFileModTime = juce::Time (0);
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
const juce::String InternalPlugin::getParameterName (int index)
{
    if (auto* p = params[index])
        return p->getName (10);

    return {};
}

const juce::String InternalPlugin::getProgramName (int index)
{
    if (index != 0)
        return {};

    const auto name = getLoadedPresetName();
    return name.isNotEmpty() ? name : defaultPresetName;
}

const juce::String InternalPlugin::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String InternalPlugin::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

juce::Array<InternalPlugin::AudioModSource> InternalPlugin::getAudioModSources()
{
    juce::Array<AudioModSource> sources;
    sources.add ({ "input", "Input", 0 });
    sources.add ({ "sidechain", "Sidechain", 2 });
    return sources;
}

//==============================================================================
void InternalPlugin::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex == -1 || isLoadingInBackground() || isSavingInBackground())
        return;
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Message thread: host gestures never start on the audio thread (MIDI
    // learn hands its gestures over), and the list has room for every index.
    if (gestureIsStarting)
        activeGestures.addIfNotAlreadyThere (parameterIndex);
    else
        activeGestures.removeAllInstancesOf (parameterIndex);

    if (liveParam.getCurrentValue() != 1.0f)
        return;

    const bool enabled = enabledParam.getCurrentValue() != 0.0f;
    const bool held = ! activeGestures.isEmpty();

    if (enabled != held)
    {
        enabledParam.beginGesture();
        enabledParam.setNormalisedValue (held ? 1.0f : 0.0f, true);
        enabledParam.endGesture();
    }
}

//==============================================================================
juce::StringArray InternalPlugin::getPresetNames() const
{
    const juce::ScopedLock sl (mainLock);
    return presetNames;
}

void InternalPlugin::setPresetNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (mainLock);
    presetNames = names;
    presetIndex = -1;
}

int InternalPlugin::getPresetIndex() const
{
    const juce::ScopedLock sl (mainLock);
    return presetIndex;
}

void InternalPlugin::stepPresets (int steps)
{
    for (; steps > 0; --steps)
        loadNextPreset();

    for (; steps < 0; ++steps)
        loadPreviousPreset();
}

void InternalPlugin::loadNextPreset()
{
    loadNeighbourPreset (*this, 1);
}

void InternalPlugin::loadPreviousPreset()
{
    loadNeighbourPreset (*this, -1);
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    juce::String name;

    {
        const juce::ScopedLock sl (mainLock);
        presetIndex = index;
        name = presetNames[index];
    }

    loadPreset (name, true);
}

bool InternalPlugin::loadPreset (const juce::String& name, bool force)
{
    const auto displayName = makeDisplayName (name);

    if (displayName.isEmpty() || (! force && displayName == getLoadedPresetName()))
        return false;

    // Preset files are read with the preset work; until then nothing is loaded.
    return false;
}

void InternalPlugin::reloadCurrentPreset()
{
    loadPreset (getLoadedPresetName(), true);
}

void InternalPlugin::loadDefaultPreset()
{
    if (getPresetNames().contains (defaultPresetName, true))
        loadPreset (defaultPresetName, false);
}

//==============================================================================
// The processing frame
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const double r = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
    const int b = maximumBlockSize > 0 ? maximumBlockSize : 512;

    // The factor is raised once and never lowered again.
    if (isMaster && r < (double) oversamplingThreshold)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const int factor = isMaster ? oversamplingFactor : 1;

    // Nothing inside the frame sees more than maxWorkBlock working samples:
    // longer host blocks are processed in chunks of hostChunk samples.
    hostChunk = juce::jlimit (1, maxWorkBlock / factor, b);
    workRate = factor * r;
    workBlock = factor * hostChunk;
    lastHostRate = (float) r;

    const int numChannels = juce::jlimit (1, maxChannelPointers,
                                          juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()));
    ensureStorage (numChannels);

    setRateAndBufferSizeDetails (r, b);
    preparedHostRate.store (r);

    outputFade.reset ((int) std::floor (0.05 * workRate));
    outputFade.setCurrentAndTargetValue (-100.0f);
    fadeLevel.store (-100.0f);

    dryBuffer.setSize (numChannels, workBlock, false, true, false);

    mixRamp.reset ((int) std::floor (0.005 * r));
    mixRamp.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, mixParam.getCurrentValue() / 100.0f));
    limiter->prepare (workRate);

    levelFollowsNotes = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;

    if (isMaster)
    {
        if (oversamplingFactor > 1)
            rebuildOversampler (numChannels, hostChunk);

        if (juce::PluginHostType().isBitwigStudio())
            directHostGestures = false;

        // The process's rate belongs to the standalone program, whose one
        // processor this is; a plug-in instance keeps its rate to itself.
        if (isStandaloneProgram())
        {
            sharedData->hostSampleRate = (float) workRate;
            sharedData->deviceSetup.bufferSize = workBlock;
        }
    }

    inNode.prepare (workRate);
    outNode.prepare (workRate);
    prepareEffect (workRate, workBlock);

    dryDelaySamples = juce::jlimit (0, maxDryDelay, getDryDelaySamples());
    dryDelayLine.setSize (numChannels, juce::jmax (1, dryDelaySamples), false, true, false);
    dryDelayLine.clear();
    dryDelayPos = 0;

    // The host bypass: the input delayed by the latency the host was told.
    bypassLatency = embedded ? 0 : juce::jlimit (0, maxDryDelay, getLatencySamples());
    bypassDelayLine.setSize (numChannels, bypassLatency + 1, false, true, false);
    bypassDelayLine.clear();
    bypassDelayPos = 0;
    bypassScratch.setSize (numChannels, hostChunk, false, true, false);
    bypassStep = 1.0f / (float) juce::jmax (1, juce::roundToInt (bypassCrossfadeSeconds * r));
    bypassMix = bypassMix >= 0.5f ? 1.0f : 0.0f;
    resumeHold = -1;

    if (loadDefaultAtStart)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* p = weakThis.get())
                p->loadDefaultPreset();
        });
    }
}

void InternalPlugin::ensureStorage (int channels)
{
    channels = juce::jlimit (1, maxChannelPointers, channels);
    const int samples = juce::jmax (1, workBlock);

    if (workStorage.getNumChannels() < channels || workStorage.getNumSamples() < samples)
        workStorage.setSize (channels, samples, false, true, false);
}

void InternalPlugin::rebuildOversampler (int channels, int numSamples)
{
    const int factor = juce::jmax (oversamplingFactor, 2);
    oversamplerChannels = channels;

    oversampler = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels,
                                                                    (size_t) juce::roundToInt (std::log2 ((double) factor)),
                                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                    true, false);
    oversampler->initProcessing ((size_t) juce::jmax (1, numSamples));
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processHostBlock (buffer, midi, false);
}

void InternalPlugin::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processHostBlock (buffer, midi, true);
}

void InternalPlugin::processHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    if (sharedData->debug.noAudioProcessing.load (std::memory_order_relaxed))
    {
        midi.clear();

        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    if (getSampleRate() <= 0.0 || hostChunk <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto status = event.data[0] & 0xf0;

        if (status == 0x90 && event.data[2] > 0)
            heldNotes.fetch_add (1);
        else if (status == 0x80 || status == 0x90)
            heldNotes.fetch_sub (1);
    }

    const int total = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannelPointers);

    if (total <= 0 || numChannels <= 0)
        return;

    outputMidi.clear();

    if (total <= hostChunk)
    {
        chunkMidi.clear();
        chunkMidi.addEvents (midi, 0, total, 0);
        processHostChunk (buffer, chunkMidi, 0, bypassed);
    }
    else
    {
        const bool wasClear = buffer.hasBeenCleared();
        auto* const* channels = buffer.getArrayOfWritePointers();

        for (int start = 0; start < total; start += hostChunk)
        {
            const int n = juce::jmin (hostChunk, total - start);

            // A view of this part of the host buffer (no allocation for the
            // channel counts of this program).
            juce::AudioBuffer<float> view (channels, numChannels, start, n);

            if (wasClear)
                view.clear();

            chunkMidi.clear();
            chunkMidi.addEvents (midi, start, n, -start);
            processHostChunk (view, chunkMidi, start, bypassed);
        }
    }

    // A settled bypass passes the host's MIDI on as it came.
    if (isMaster && ! (bypassed && bypassMix >= 1.0f))
    {
        midi.clear();
        midi.addEvents (outputMidi, 0, -1, 0);
    }
}

void InternalPlugin::processHostChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset,
                                       bool bypassed)
{
    const float target = bypassed ? 1.0f : 0.0f;

    if (bypassMix == target && resumeHold < 0)
    {
        if (bypassed)
        {
            runBypassDelay (buffer, &buffer);
        }
        else
        {
            if (bypassLatency > 0)
                runBypassDelay (buffer, nullptr);

            processChunk (buffer, midi, midiOffset);
        }

        return;
    }

    // Switching: the effect runs, and its output crossfades with the delayed
    // input. Coming back from a settled bypass, the frame first runs unheard
    // until its own dry delay holds fresh input again, and the effect
    // restarts from the dry signal (its own fade): nothing it kept from
    // before the bypass is heard.
    if (bypassed)
    {
        resumeHold = -1;
    }
    else if (bypassMix >= 1.0f && resumeHold < 0)
    {
        outputFade.setCurrentAndTargetValue (-100.0f);
        resumeHold = bypassLatency + bypassResumeMargin;
    }

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), bypassScratch.getNumChannels());
    juce::AudioBuffer<float> delayed (bypassScratch.getArrayOfWritePointers(), channels, n);
    runBypassDelay (buffer, &delayed);

    processChunk (buffer, midi, midiOffset);

    const float m0 = bypassMix;
    float m1 = 1.0f;

    if (bypassed)
        m1 = juce::jmin (1.0f, m0 + bypassStep * (float) n);
    else if (resumeHold > 0)
        resumeHold = juce::jmax (0, resumeHold - n);
    else
        m1 = juce::jmax (0.0f, m0 - bypassStep * (float) n);

    if (! bypassed && m1 <= 0.0f)
        resumeHold = -1;

    for (int c = 0; c < channels; ++c)
    {
        buffer.applyGainRamp (c, 0, n, 1.0f - m0, 1.0f - m1);
        buffer.addFromWithRamp (c, 0, delayed.getReadPointer (c), n, m0, m1);
    }

    bypassMix = m1;
}

void InternalPlugin::runBypassDelay (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* delayed) noexcept
{
    const int n = input.getNumSamples();
    const int channels = juce::jmin (input.getNumChannels(), bypassDelayLine.getNumChannels(),
                                     delayed != nullptr ? delayed->getNumChannels() : maxChannelPointers);

    if (bypassLatency <= 0)
    {
        if (delayed != nullptr && delayed != &input)
            for (int c = 0; c < channels; ++c)
                delayed->copyFrom (c, 0, input, c, 0, n);

        return;
    }

    // A ring of latency + 1 samples: each sample is written where the one
    // read next is latency samples older.
    const int size = bypassDelayLine.getNumSamples();
    int pos = bypassDelayPos;

    for (int c = 0; c < channels; ++c)
    {
        const float* in = input.getReadPointer (c);
        float* out = delayed != nullptr ? delayed->getWritePointer (c) : nullptr;
        float* ring = bypassDelayLine.getWritePointer (c);
        pos = bypassDelayPos;

        for (int i = 0; i < n; ++i)
        {
            ring[pos] = in[i];

            if (++pos == size)
                pos = 0;

            if (out != nullptr)
                out[i] = ring[pos];
        }
    }

    bypassDelayPos = pos;
}

void InternalPlugin::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset)
{
    // One reading per chunk, so the dry copy, the fade and the mix agree.
    // While a load fades the wet signal out the effect still runs; once the
    // load applies its state the effect is skipped (see waitForEffectToStop).
    effectRunning.store (true);
    const bool loading = isLoadingInBackground();
    const bool saving = isSavingInBackground();
    const bool skipEffect = loading && ! loadFadeOut.load();

    if (skipEffect)
        effectRunning.store (false);

    fillWorkBuffer (buffer);

    const int n = workBuffer.getNumSamples();

    if (n > 0)
    {
        silenceNonFinite (workBuffer, n);
        inNode.processBlock (workBuffer);
        updatePlayHead (n);

        localMidi.clear();
        localMidi.addEvents (midi, 0, -1, 0);

        processMidi (workBuffer, midi);

        const int channels = workBuffer.getNumChannels();

        if (mixWhenEmbedded || isMaster || loading || dryDelaySamples > 0
            || outputFade.isSmoothing() || outputFade.getCurrentValue() < 0.0f)
        {
            dryBuffer.setSize (channels, n, false, false, true);

            for (int c = 0; c < channels; ++c)
                dryBuffer.copyFrom (c, 0, workBuffer, c, 0, n);

            if (dryDelaySamples > 0)
                delayDryCopy (channels, n);
        }

        if (skipEffect)
        {
            outputFade.setTargetValue (-100.0f);

            // The effect does not run: the output is the delayed dry signal
            // from the first sample on, so its timing does not jump.
            if (dryDelaySamples > 0)
                for (int c = 0; c < juce::jmin (channels, dryBuffer.getNumChannels()); ++c)
                    workBuffer.copyFrom (c, 0, dryBuffer, c, 0, n);
        }
        else
        {
            outputFade.setTargetValue (loading ? -100.0f : 0.0f);
            evaluateModulators (workBuffer);
            runAudioRateModulators (workBuffer);

            processEffect (workBuffer, localMidi);
            releaseIdleAudioRateModulators (n);

            // Dry/wet mix
            const int mixChannels = juce::jmin (channels, dryBuffer.getNumChannels());

            if ((mixWhenEmbedded || isMaster) && ! saving && mixChannels > 0 && dryBuffer.getNumSamples() >= n)
            {
                const bool enabled = enabledParam.getCurrentValue() != 0.0f;
                const float m = enabled ? juce::jlimit (0.0f, 1.0f, mixParam.getCurrentValue() / 100.0f) : 0.0f;

                // Fully wet with the ramp resting at 1: nothing to do. (A ramp
                // resting elsewhere, after "Mix" was lowered, still runs up.)
                if (! (enabled && m == 1.0f && ! mixRamp.isSmoothing() && mixRamp.getCurrentValue() == 1.0f))
                {
                    mixRamp.setTargetValue (m);
                    const float g0 = mixRamp.getCurrentValue();
                    const float g1 = mixRamp.skip (n);

                    for (int c = 0; c < mixChannels; ++c)
                    {
                        workBuffer.applyGainRamp (c, 0, n, g0, g1);
                        workBuffer.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), n, 1.0f - g0, 1.0f - g1);
                    }
                }
            }
        }

        // Bypass fade: the dry signal replaces the wet one while it is down.
        {
            const float d0 = outputFade.getCurrentValue();
            const float d1 = outputFade.skip (n);
            fadeLevel.store (d1, std::memory_order_relaxed);
            const float b = decibelsToFadeGain (d0);
            const float c = decibelsToFadeGain (d1);
            const int fadeChannels = juce::jmin (channels, dryBuffer.getNumChannels());

            if ((b != 1.0f || c != 1.0f) && dryBuffer.getNumSamples() >= n)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    workBuffer.applyGainRamp (ch, 0, n, b, c);

                    if (ch < fadeChannels)
                        workBuffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), n, 1.0f - b, 1.0f - c);
                }
            }
        }

        if (isMaster)
        {
            applyModulationSums();

            for (auto* p : params)
                if (p != nullptr)
                    if (auto* vo = p->getValueObject())
                        vo->publishModulationValue();

            limiter->process (workBuffer);

            outputMidi.addEvents (localMidi, 0, buffer.getNumSamples(), midiOffset);
        }

        outNode.processBlock (workBuffer);
        silenceNonFinite (workBuffer, n);
    }

    effectRunning.store (false);
    returnWorkBuffer (buffer, n);
}

void InternalPlugin::fillWorkBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannelPointers);
    const int numSamples = buffer.getNumSamples();

    if (isMaster && oversamplingFactor != 1)
    {
        if (oversampler == nullptr || numChannels != oversamplerChannels)
            rebuildOversampler (numChannels, hostChunk);

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, 0, (size_t) numSamples);
        auto up = oversampler->processSamplesUp (block);

        for (int c = 0; c < numChannels; ++c)
            channelPointers[(size_t) c] = up.getChannelPointer ((size_t) c);

        workBuffer = juce::AudioBuffer<float> (channelPointers.data(), numChannels, (int) up.getNumSamples());
        return;
    }

    if (workStorage.getNumChannels() < numChannels || workStorage.getNumSamples() < numSamples)
        workStorage.setSize (numChannels, numSamples, false, true, false); // only when a layout grows

    for (int c = 0; c < numChannels; ++c)
        channelPointers[(size_t) c] = workStorage.getWritePointer (c);

    workBuffer = juce::AudioBuffer<float> (channelPointers.data(), numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        if (buffer.hasBeenCleared())
            juce::FloatVectorOperations::clear (channelPointers[(size_t) c], numSamples);
        else
            juce::FloatVectorOperations::copy (channelPointers[(size_t) c], buffer.getReadPointer (c), numSamples);
    }
}

void InternalPlugin::returnWorkBuffer (juce::AudioBuffer<float>& buffer, int n)
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannelPointers);

    if (isMaster && oversamplingFactor != 1)
    {
        if (oversampler == nullptr || numChannels != oversamplerChannels)
            return;

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, 0, (size_t) buffer.getNumSamples());
        oversampler->processSamplesDown (block);
        return;
    }

    const int workChannels = workBuffer.getNumChannels();

    if (n <= 0 || workChannels <= 0)
        return;

    for (int i = 0; i < buffer.getNumChannels(); ++i)
        buffer.copyFrom (i, 0, workBuffer.getReadPointer (juce::jmin (i % 2, workChannels - 1)), juce::jmin (n, buffer.getNumSamples()));
}

void InternalPlugin::delayDryCopy (int numChannels, int numSamples) noexcept
{
    const int length = dryDelaySamples;
    const int lineChannels = juce::jmin (numChannels, dryDelayLine.getNumChannels(), dryBuffer.getNumChannels());

    if (length <= 0 || lineChannels <= 0 || dryDelayLine.getNumSamples() < length)
        return;

    // Each sample of the copy is swapped with the one the ring took in
    // length samples earlier.
    int pos = dryDelayPos;

    for (int done = 0; done < numSamples;)
    {
        const int run = juce::jmin (numSamples - done, length - pos);

        for (int c = 0; c < lineChannels; ++c)
        {
            auto* copy = dryBuffer.getWritePointer (c) + done;
            std::swap_ranges (copy, copy + run, dryDelayLine.getWritePointer (c) + pos);
        }

        done += run;
        pos = (pos + run) % length;
    }

    dryDelayPos = pos;
}

void InternalPlugin::updatePlayHead (int numWorkSamples)
{
    if (! isMaster)
        return;

    // The host's position when it gives one (and it is wanted), else the
    // own clock moves by the block.
    auto* host = getPlayHead();

    if (host != nullptr && host != transport && useHostTransport && ! isStandaloneProgram())
        transport->copyHostPosition (host);
    else
        transport->advancePosition (numWorkSamples, (float) workRate);

    blockTransport = ModTransport::make (transport->getPosition(), workRate);
}

void InternalPlugin::processMidi (juce::AudioBuffer<float>&, const juce::MidiBuffer& midi)
{
    outNode.processMidi (midi);

    if (isMaster)
    {
        for (const auto event : midi)
        {
            if (event.numBytes >= 2 && (event.data[0] & 0xf0) == 0xc0)
            {
                const int p = event.data[1];

                if (lastProgramNumber != -1 && lastProgramNumber < p && p <= lastProgramNumber + 10)
                    presetStepper->request (1);
                else if (lastProgramNumber - 10 <= p && p < lastProgramNumber)
                    presetStepper->request (-1);

                lastProgramNumber = p;
            }

            // The ring keeps short messages only; longer ones are not copied.
            if (event.numBytes <= 3)
                sharedData->pushRecentMidi (event.getMessage());
        }
    }

    if (! midi.isEmpty())
        for (auto* p : params)
            if (p != nullptr)
                p->processMidi (midi, {}, p->getValue());
}

//==============================================================================
// Modulator lists

// The value objects that the modulators moved in this block and in the one
// before (audio thread). Each entry holds a reference to its value object, so
// a parameter destroyed meanwhile cannot leave it dangling; a reference that
// turns out to be the last one is handed to the message thread to delete.
class InternalPlugin::ModTargets : public AutoMod::LinkTargetSink
{
public:
    static constexpr int capacity = 1024;
    static constexpr int releaseCapacity = 256;

    ModTargets()
    {
        current.reserve ((size_t) capacity);
        previous.reserve ((size_t) capacity);
    }

    ~ModTargets() override
    {
        for (auto* list : { &current, &previous })
            for (auto& t : *list)
                if (t.object->decReferenceCountWithoutDeleting())
                    delete t.object;

        drainReleased();
    }

    bool linkTargetTouched (MidiParam& param) noexcept override
    {
        auto* object = param.getValueObject();

        if (object == nullptr)
            return false;

        for (auto& t : current)
        {
            if (t.object == object)
            {
                t.publish = t.publish || param.publishModulation;
                return true;
            }
        }

        if ((int) current.size() >= capacity)
            return false;

        object->incReferenceCount();
        current.push_back ({ object, param.publishModulation });
        return true;
    }

    // The block's modulation sums become the targets' values; a target that
    // no modulator moves any more goes back to its own value.
    void apply() noexcept
    {
        for (auto& t : current)
        {
            auto& object = *t.object;
            const float h = object.modulationSum.exchange (0.0f, std::memory_order_relaxed);

            if (t.publish)
                object.modulationAmount.store (h, std::memory_order_relaxed);

            object.setValue (modulatedValue (object, std::isfinite (h) ? h : 0.0f), false);
        }

        for (auto& t : previous)
        {
            if (! contains (current, t.object))
            {
                auto& object = *t.object;
                object.modulationSum.store (0.0f, std::memory_order_relaxed);

                if (t.publish)
                {
                    object.modulationAmount.store (0.0f, std::memory_order_relaxed);
                    object.displayModulation.exchange (0.0f);
                }

                object.setValue (modulatedValue (object, 0.0f), false);
            }

            release (t.object);
        }

        previous.clear();
        std::swap (current, previous);
    }

    // Message thread: deletes the value objects whose last reference the
    // audio thread gave up.
    void drainReleased()
    {
        const auto scope = releaseFifo.read (releaseFifo.getNumReady());

        for (int i = 0; i < scope.blockSize1; ++i)
            delete released[(size_t) (scope.startIndex1 + i)];

        for (int i = 0; i < scope.blockSize2; ++i)
            delete released[(size_t) (scope.startIndex2 + i)];
    }

    int getNumTargets() const noexcept { return (int) previous.size(); }

private:
    struct Target
    {
        ParameterValueObject* object = nullptr;
        bool publish = false;
    };

    static bool contains (const std::vector<Target>& list, const ParameterValueObject* object) noexcept
    {
        for (const auto& t : list)
            if (t.object == object)
                return true;

        return false;
    }

    // The plain value at the value's own normalised position moved by
    // offset, ranged and quantised as the parameter itself does it: with
    // offset 0 exactly the parameter's own value.
    static float modulatedValue (const ParameterValueObject& object, float offset) noexcept
    {
        const auto ranges = object.readRanges();
        const auto& maxRange = ranges.active().maxRange;
        float n = object.normalisedValue.load (std::memory_order_relaxed);
        n = std::isfinite (n) ? n : 0.0f;

        float m = maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n + offset));
        m = ranges.active().currentRange.snapToLegalValue (m);
        m = object.quantizeValue (m);
        m = maxRange.snapToLegalValue (m);

        if (object.integerOnly.load (std::memory_order_relaxed))
            m = std::round (m);

        return m;
    }

    void release (ParameterValueObject* object) noexcept
    {
        if (! object->decReferenceCountWithoutDeleting())
            return;

        const auto scope = releaseFifo.write (1);

        if (scope.blockSize1 > 0)
            released[(size_t) scope.startIndex1] = object;
        else if (scope.blockSize2 > 0)
            released[(size_t) scope.startIndex2] = object;
        else
            delete object; // the queue is full: a last resort, never in a steady state
    }

    std::vector<Target> current, previous;
    juce::AbstractFifo releaseFifo { releaseCapacity };
    std::array<ParameterValueObject*, (size_t) releaseCapacity> released {};
};

//==============================================================================
// Releases on the message thread the list copies the audio thread gave up
// or never took.
class InternalPlugin::ModListJanitor : public juce::Timer
{
public:
    explicit ModListJanitor (InternalPlugin& o) : owner (o) { startTimer (200); }
    ~ModListJanitor() override { stopTimer(); }

    void timerCallback() override
    {
        owner.collectRetiredModLists();
        owner.modTargets->drainReleased();
    }

    InternalPlugin& owner;
};

//==============================================================================
AutoMod::LockedList& InternalPlugin::getModList (int pair) noexcept
{
    return pair == 0 ? mods : (pair == 1 ? metaMods : midiMods);
}

AutoMod::LockedStateList& InternalPlugin::getModStateList (int pair) noexcept
{
    return pair == 0 ? modStates : (pair == 1 ? metaModStates : midiModStates);
}

bool InternalPlugin::isMainListKind (int kind) noexcept
{
    switch (kind)
    {
        case AutoMod::emptyType:
        case AutoMod::waveType:
        case AutoMod::envFollowerType:
        case AutoMod::adsrType:
        case AutoMod::sequencerType:
        case AutoMod::curveType:
        case AutoMod::audioType:
            return true;
        default:
            return false;
    }
}

void InternalPlugin::publishModList (int pair)
{
    auto& list = getModList (pair);
    auto& states = getModStateList (pair);

    const juce::ScopedLock listLock (list.getLock());
    const juce::ScopedLock statesLock (states.getLock());

    AutoMod::syncModStates (states, list);

    auto copy = std::make_unique<ModListCopy>();
    copy->mods.ensureStorageAllocated (list.size());
    copy->states.ensureStorageAllocated (states.size());

    for (int i = 0; i < list.size(); ++i)
        copy->mods.add (list.getObjectPointerUnchecked (i));

    for (int i = 0; i < states.size(); ++i)
        copy->states.add (states.getObjectPointerUnchecked (i));

    modListSlots[(size_t) pair]->copies.publish (std::move (copy));
    modListChanges.fetch_or (1 << pair);
}

void InternalPlugin::markModListChanged (int listBits)
{
    for (int pair = 0; pair < 3; ++pair)
        if ((listBits & (1 << pair)) != 0)
            publishModList (pair);

    modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::takeModListChanges() noexcept
{
    const int bits = modListChanges.load();

    if (bits == 0)
        return;

    for (int pair = 0; pair < 3; ++pair)
    {
        const int bit = 1 << pair;

        if ((bits & bit) == 0)
            continue;

        auto& list = getModList (pair);
        auto& states = getModStateList (pair);

        if (! list.getLock().tryEnter())
            continue;

        if (states.getLock().tryEnter())
        {
            // Only the hold moves: the copy given up is deleted off the audio thread.
            modListSlots[(size_t) pair]->audio.acquireNewest();
            modListChanges.fetch_and (~bit);
            states.getLock().exit();
        }

        list.getLock().exit();
    }
}

void InternalPlugin::collectRetiredModLists()
{
    // Message thread. A copy given up may hold the last reference to a
    // modulator taken out of its list, and modulators go on this thread,
    // where their async callbacks run. A restore holds mainLock and
    // references of its own to modulators it replaces, so its copies wait
    // until it has ended. Outside the list locks: a modulator's destructor
    // may take time.
    const juce::ScopedTryLock sl (mainLock);

    if (sl.isLocked())
        for (auto& slot : modListSlots)
            slot->copies.collect();
}

const InternalPlugin::ModListCopy& InternalPlugin::getAudioModList (int pair) const noexcept
{
    // Holds a copy from construction on.
    return *modListSlots[(size_t) pair]->audio.get();
}

//==============================================================================
AutoMod::Ptr InternalPlugin::addMod (int kind)
{
    if (! isMainListKind (kind))
        return nullptr;

    auto mod = AutoMod::create (kind);

    if (mod == nullptr)
        return nullptr;

    mod->attachToProcessor (*this);

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        mods.add (mod);

        AutoMod::ModState::Ptr state (new AutoMod::ModState());
        mod->addState (state);
        modStates.insert (mods.size() - 1, state);

        publishModList (0);
    }

    modListBroadcaster.sendChangeMessage();
    return mod;
}

juce::ReferenceCountedObjectPtr<MetaMod> InternalPlugin::addMetaMod()
{
    juce::ReferenceCountedObjectPtr<MetaMod> mod (new MetaMod());

    {
        const juce::ScopedLock listLock (metaMods.getLock());
        const juce::ScopedLock statesLock (metaModStates.getLock());

        metaMods.add (mod.get());
        publishModList (1);
    }

    modListBroadcaster.sendChangeMessage();
    return mod;
}

void InternalPlugin::clearModLinkTargets (AutoMod& mod)
{
    if (mod.getModType() == AutoMod::emptyType)
        return;

    for (const auto& link : mod.getLinks())
    {
        if (auto* param = link.param.get())
        {
            if (auto* object = param->getValueObject())
            {
                object->displayModulation.exchange (0.0f);
                param->setModulationAmount (0.0f);

                if (mod.isAudioRate())
                    object->clearModulation();
            }
        }
    }
}

void InternalPlugin::removeMod (int index)
{
    AutoMod::Ptr removed;

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (! juce::isPositiveAndBelow (index, mods.size()))
            return;

        removed = mods[index];

        // The modulator's parameters go back to their own values once the
        // audio thread no longer sees the links.
        clearModLinkTargets (*removed);
        removed->removeAllLinks();

        if (mods.size() == 1)
        {
            removed->setModType (AutoMod::emptyType);
        }
        else
        {
            if (index < modStates.size())
            {
                removed->removeState (modStates.getObjectPointer (index));
                modStates.remove (index);
            }

            mods.remove (index);
        }

        publishModList (0);
    }

    modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::changeModType (int index, int kind)
{
    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (! juce::isPositiveAndBelow (index, mods.size()))
            return;

        const auto old = mods[index];

        if (old == nullptr || old->isPinned() || old->getModType() == kind)
            return;

        clearModLinkTargets (*old);
        old->removeAllLinks();

        AutoMod::Ptr next = isMainListKind (kind) ? AutoMod::create (kind) : nullptr;

        if (next == nullptr)
            next = new AutoMod();

        next->attachToProcessor (*this);

        if (index < modStates.size())
        {
            AutoMod::ModState::Ptr state (modStates[index]);
            old->removeState (state.get());
            next->addState (state);
        }

        mods.set (index, next);
        publishModList (0);
    }

    modListBroadcaster.sendChangeMessage();
}

AutoMod::Ptr InternalPlugin::findOrCreateMod (int kind, MidiParam* target)
{
    MidiParam* p = target;

    if (target != nullptr)
        if (auto* sharing = target->getSharingParam())
            p = sharing;

    const auto* targetObject = p != nullptr ? p->getValueObject() : nullptr;

    const auto hasLiveLink = [targetObject] (const AutoMod& mod)
    {
        for (const auto& link : mod.getLinks())
            if (auto* param = link.param.get())
                if (link.depth != 0.0f && param->getValueObject() == targetObject)
                    return true;

        return false;
    };

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (p != nullptr)
            for (int i = 0; i < mods.size(); ++i)
                if (auto* m = mods.getObjectPointer (i))
                    if (m->getModType() == kind && m->lastTarget.get() == p)
                        return m;

        for (int i = 0; i < mods.size(); ++i)
        {
            AutoMod::Ptr m (mods[i]);

            if (m == nullptr)
                continue;

            const int k = m->getModType();

            if (k == AutoMod::emptyType)
            {
                changeModType (i, kind);
                m = mods[i];

                // A kind without a class leaves the slot empty.
                if (m == nullptr || m->getModType() != kind)
                    return nullptr;

                if (p != nullptr)
                {
                    m->addLink (p, 1.0f);
                    m->lastTarget = p;
                }

                return m;
            }

            if (k != kind)
                continue;

            if (auto* last = m->lastTarget.get(); last != nullptr && last != p)
                continue;

            if (p == nullptr)
                return m;

            bool anyDepth = false;

            for (const auto& link : m->getLinks())
                anyDepth = anyDepth || link.depth != 0.0f;

            if (! anyDepth)
            {
                if (m->isPinned())
                    continue;

                m->lastTarget = p;
                const int existing = m->findLink (p);

                if (existing >= 0)
                    m->setLinkDepth (existing, 1.0f);
                else
                    m->addLink (p, 1.0f);

                return m;
            }

            if (hasLiveLink (*m))
            {
                m->lastTarget = p;
                return m;
            }
        }
    }

    auto m = addMod (kind);

    if (m != nullptr && p != nullptr)
    {
        m->addLink (p, 1.0f);
        m->lastTarget = p;
    }

    return m;
}

void InternalPlugin::setNumMods (int numMods)
{
    numMods = juce::jlimit (0, maxMods, numMods);

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        while (mods.size() > numMods)
        {
            const int last = mods.size() - 1;
            const AutoMod::Ptr mod (mods[last]);

            clearModLinkTargets (*mod);
            mod->removeAllLinks();

            if (last < modStates.size())
            {
                mod->removeState (modStates.getObjectPointer (last));
                modStates.remove (last);
            }

            mods.remove (last);
        }

        while (mods.size() < numMods)
            mods.add (new AutoMod());

        publishModList (0);
    }

    modListBroadcaster.sendChangeMessage();
}

AutoMod::Ptr InternalPlugin::getMod (int index) const
{
    return mods[index];
}

int InternalPlugin::getNumMods() const
{
    const juce::ScopedLock sl (mods.getLock()); // the loading thread may be changing it
    return mods.size();
}

int InternalPlugin::indexOfMod (const AutoMod* mod) const
{
    return mods.indexOf (mod);
}

void InternalPlugin::writeModulatorRecords (juce::ValueTree& session)
{
    struct ListRecord
    {
        AutoMod::LockedList& list;
        const char* countKey;
        const char* prefix;
    };

    const ListRecord records[] = { { mods, "numOfMods", "mod" },
                                   { metaMods, "numOfMetaMods", "metaMod" },
                                   { midiMods, "numOfMidiMods", "midiMod" } };

    for (const auto& r : records)
    {
        AutoMod::List copy;

        {
            const juce::ScopedLock sl (r.list.getLock());

            for (int i = 0; i < r.list.size(); ++i)
                copy.add (r.list.getObjectPointerUnchecked (i));
        }

        session.setProperty (r.countKey, copy.size(), nullptr);

        for (int i = 0; i < copy.size(); ++i)
            copy.getObjectPointerUnchecked (i)->writeRecord (session.getOrCreateChildWithName (r.prefix + juce::String (i), nullptr),
                                                            *this);
    }
}

//==============================================================================
float InternalPlugin::computeInputLevel (const juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    if (levelFollowsNotes)
        return heldNotes.load (std::memory_order_relaxed) >= 1 ? 1.0f : 0.0f;

    if (numSamples < 1 || buffer.hasBeenCleared() || buffer.getNumChannels() < 1)
        return 0.0f;

    const auto* data = buffer.getReadPointer (0);
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * (double) data[i];

    const auto level = (float) std::sqrt (sum / numSamples);
    return std::isfinite (level) ? level : 0.0f;
}

void InternalPlugin::evaluateModulators (juce::AudioBuffer<float>& buffer)
{
    takeModListChanges();

    if (! isMaster)
        return;

    const auto& main = getAudioModList (0);
    const auto& meta = getAudioModList (1);
    const auto& midi = getAudioModList (2);

    const bool hasWork = main.mods.size() > 1
                      || (main.mods.size() == 1 && main.mods.getObjectPointerUnchecked (0)->getModType() != AutoMod::emptyType)
                      || ! meta.mods.isEmpty() || ! midi.mods.isEmpty();

    if (! hasWork)
        return;

    const int n = buffer.getNumSamples();

    for (int i = 0; i < meta.mods.size() && i < meta.states.size(); ++i)
    {
        auto& state = *meta.states.getObjectPointerUnchecked (i);
        state.blockLength = n;
        state.transport = blockTransport;
        meta.mods.getObjectPointerUnchecked (i)->process (state);
    }

    bool levelKnown = false;
    float level = 0.0f;

    for (int i = 0; i < main.mods.size() && i < main.states.size(); ++i)
    {
        if (! levelKnown)
        {
            level = computeInputLevel (buffer, n);
            levelKnown = true;
        }

        auto& state = *main.states.getObjectPointerUnchecked (i);
        state.blockLength = n;
        state.inputLevel = level;
        state.transport = blockTransport;
        main.mods.getObjectPointerUnchecked (i)->process (state);
    }

    AutoMod::applyModLinks (main.mods, main.states, n, modTargets.get());
    AutoMod::applyModLinks (meta.mods, meta.states, n, modTargets.get());

    if (! midi.mods.isEmpty())
        AutoMod::applyModLinks (midi.mods, midi.states, n, modTargets.get());
}

namespace
{
// Calls fn (value object) for each live link target of mod that takes
// per-sample modulation.
template <typename Fn>
void forEachPerSampleTarget (const AutoMod& mod, Fn&& fn) noexcept
{
    mod.forEachLink ([&] (const ModLink& link)
    {
        if (auto* param = link.param.get())
            if (auto* object = param->getValueObject())
                if (object->perSampleModulation.load (std::memory_order_relaxed))
                    fn (*object);
    });
}
} // namespace

void InternalPlugin::runAudioRateModulators (juce::AudioBuffer<float>& buffer)
{
    const auto& main = getAudioModList (0);
    bool anyAudioRate = false;

    for (auto* mod : main.mods)
    {
        if (mod == nullptr || ! mod->isAudioRate())
            continue;

        anyAudioRate = true;
        const auto colour = mod->getColour();
        forEachPerSampleTarget (*mod, [colour] (ParameterValueObject& object) { object.modulationColour.set (colour); });
    }

    if (! isMaster || ! anyAudioRate)
        return;

    const int n = buffer.getNumSamples();

    for (auto* mod : main.mods)
    {
        if (mod == nullptr || ! mod->isAudioRate())
            continue;

        mod->beginAudioBlock();
        forEachPerSampleTarget (*mod, [n] (ParameterValueObject& object)
        {
            object.audioRateActive.store (false, std::memory_order_relaxed);
            object.prepareModulationBuffer (n);
        });
    }

    const double tempo = blockTransport.bpm;

    for (int i = 0; i < main.mods.size(); ++i)
    {
        auto* mod = main.mods.getObjectPointerUnchecked (i);

        if (mod == nullptr || ! mod->isAudioRate() || ! mod->isEnabled())
            continue;

        AutoMod::ModState* state = i < main.states.size() ? main.states.getObjectPointerUnchecked (i) : nullptr;

        if (state != nullptr)
            state->blockLength = n;

        mod->processAudio (buffer, workRate, tempo, state);

        const auto colour = mod->getColour();
        forEachPerSampleTarget (*mod, [colour] (ParameterValueObject& object) { object.modulationColour.set (colour); });
    }

    for (auto* mod : main.mods)
        if (mod != nullptr && mod->isAudioRate())
            forEachPerSampleTarget (*mod, [n] (ParameterValueObject& object) { object.applyModulation (n); });
}

void InternalPlugin::releaseIdleAudioRateModulators (int numSamples)
{
    for (auto* mod : getAudioModList (0).mods)
    {
        if (mod == nullptr || ! mod->isAudioRate() || mod->hasRunThisBlock())
            continue;

        mod->resetRunningOutput();
        forEachPerSampleTarget (*mod, [numSamples] (ParameterValueObject& object)
        {
            object.blockMax.exchange (0.0f);
            object.blockMin.exchange (0.0f);

            if (object.historyIndex.load (std::memory_order_relaxed) > 0)
                object.historyIndex.store (0, std::memory_order_relaxed);

            object.prepareModulationBuffer (numSamples);
        });
    }
}

void InternalPlugin::applyModulationSums()
{
    modTargets->apply();
}
