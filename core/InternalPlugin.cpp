#include "core/InternalPlugin.h"

#include "core/AccountClient.h"
#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/UiHooks.h"
#include "library/LibraryManager.h"
#include "modulation/MetaMod.h"
#include "ui/editor/AP_Editor.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour enabledColour (0xffffd700); // gold
const juce::Colour liveColour (0xffadd8e6);    // light blue

juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>>& constructingParent()
{
    static juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>> value;
    return value;
}

std::atomic<bool> userInfoRequested { false };

bool isStandaloneProgram()
{
    return juce::JUCEApplicationBase::isStandaloneApp();
}
} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      sharedData (getSharedData())
{
    if (auto* parent = constructingParent().get().get())
        parentPlugin = parent;

    embedded = parentPlugin != nullptr;

    if (! embedded)
    {
        ticker = std::make_unique<InstanceTicker>();

        // The message thread runs on while a host builds the instance
        // elsewhere: its ticks wait until the parameters are all in place.
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            ticker->hold();
            constructionHold = true;
        }
    }

    MySharedData::installThemeIfMissing();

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

    if (auto* vo = enabledParam.getValueObject())
    {
        vo->setIcon (IconIds::enable);
        vo->setAltIcon (IconIds::enableAlt);
    }

    if (auto* vo = liveParam.getValueObject())
        vo->setIcon (IconIds::live);

    liveMode = std::make_unique<LiveMode> (enabledParam, liveParam);

    presetNavigator.setPresets (&presetHooks);

    if (! embedded)
        presetManager.pollOn (getTicker());

    parameterPoll = getTicker().subscribe (50, [this] { pollParameters(); });

    loadDefaultAtStart = true;

    modulation.collectOn (getTicker());

    sharedData->registerPlugin (this);
}

InternalPlugin::~InternalPlugin()
{
    beginDestruction();

    // Pages on the desktop (settings, presets, account) may refer to this
    // instance: the product's own instance closes them first.
    if (isMaster)
        UiHooks::closeWindows();

    // The rescanner and the client's threads call into the processor: they end first.
    contentRescanner = nullptr;

    // Stopped outside the lock: the client's thread may be waiting for it
    // (a stored result reaches the preset replies through getAccount).
    AccountClient* client = nullptr;
    {
        const juce::ScopedLock sl (accountLock);
        client = account.get();
    }

    if (client != nullptr)
        client->getWebClient().stop();

    sharedData->unregisterPlugin (this);

    presetManager.stopPolling();

    stopBackgroundLoading();

    masterReference.clear();

    cancelPendingUpdate();

    account = nullptr;

    if (isMaster)
        storePluginSettings();

    liveMode = nullptr;

    // The audio thread has stopped: the lists and their copies go now, while
    // the parameters the modulators link to still exist. A modulator that
    // another holder keeps alive keeps its links.
    modulation.clear();

    for (auto* p : getParameters())
        p->removeListener (this);

    // The framework processor deletes the parameters it holds.
    params.clear();

    parameterPoll.reset();

    // An embedded processor's parent ticks on; a top-level processor's own
    // ticker stays held until it goes with the processor.
    if (auto* t = destructionHold.get(); t != nullptr && t != ticker.get())
        t->release();
}

void InternalPlugin::finishConstruction()
{
    if (constructionHold.exchange (false) && ticker != nullptr)
        ticker->release();
}

void InternalPlugin::beginDestruction()
{
    if (std::exchange (destructionStarted, true))
        return;

    if (auto* parent = parentPlugin.get())
        destructionHold = &parent->getTicker();
    else if (ticker != nullptr)
        destructionHold = ticker.get();

    if (auto* t = destructionHold.get())
        t->hold();
}

//==============================================================================
void InternalPlugin::pollParameters()
{
    for (auto* p : params)
        if (p != nullptr)
            p->poll();

    // Parameters held for the host but kept in no array.
    for (auto* p : getParameters())
        if (auto* param = dynamic_cast<MidiParam*> (p); param != nullptr && ! params.contains (param))
            param->poll();

    for (auto* p : { &enabledParam, &mixParam, &liveParam })
        p->poll();

    inNode.pollParameters();
    outNode.pollParameters();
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
    liveMode->reserveGestures (getParameters().size());

    // The state of a fresh instance, for blobs that cannot be read.
    sessionState.captureDefaultSession();

    const auto email = sharedData->getUserEmail();

    // Asked by the processor that owns the instance, not by its embedded effects.
    if (! embedded && email.isNotEmpty() && email != MySharedData::placeholderEmail && ! userInfoRequested.exchange (true))
        requestUserInfo (false);
}

InstanceTicker& InternalPlugin::getTicker()
{
    if (auto* parent = parentPlugin.get())
        return parent->getTicker();

    // A processor whose parent has gone keeps polling on a ticker of its own.
    if (ticker == nullptr)
        ticker = std::make_unique<InstanceTicker>();

    return *ticker;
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

AccountClient& InternalPlugin::getAccount()
{
    if (auto* parent = parentPlugin.get())
        return parent->getAccount();

    const juce::ScopedLock sl (accountLock);

    if (account == nullptr)
    {
        account = std::make_unique<AccountClient> (*sharedData);
        // Every stored result passes the preset replies (on the storing thread).
        account->getWebClient().setOnResultStored ([this] { presetReplies.handleServerResponses(); });
    }

    return *account;
}

API_Adaptor& InternalPlugin::getWebClient()
{
    return getAccount().getWebClient();
}

void InternalPlugin::requestUserInfo (bool blocking)
{
    getAccount().requestUserInfo (blocking);
}

void InternalPlugin::reportSessionStart()
{
    if (isMaster)
        getAccount().reportSessionStart (getName(), getVersionNumber());
}

juce::String InternalPlugin::getVersionText()
{
    return presetManager.getRecords().getVersionText();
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
    return AP_Editor::create (*this);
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
    liveMode->gestureChanged (parameterIndex, gestureIsStarting);
}

void InternalPlugin::setLiveMode (bool live)
{
    liveMode->set (live);
}

//==============================================================================
void InternalPlugin::loadDefaultPreset()
{
    if (loadDefaultAtStart)
        presetManager.loadDefaultPreset (defaultPresetName);
}

//==============================================================================
bool InternalPlugin::PresetHooks::isDeveloperAccount() const
{
    return plugin.sharedData != nullptr && plugin.sharedData->isDeveloperAccount();
}

LibraryManager* InternalPlugin::PresetHooks::getLibrary() const
{
    return plugin.sharedData != nullptr ? plugin.sharedData->getLibraryManager() : nullptr;
}

void InternalPlugin::PresetHooks::runAsParent (const std::function<void()>& f)
{
    const auto previous = setConstructingParent (&plugin);
    f();
    restoreConstructingParent (previous);
}

//==============================================================================
// The processing frame
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    finishConstruction();

    const double r = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
    const int b = maximumBlockSize > 0 ? maximumBlockSize : 512;

    lastHostRate = (float) r;
    setRateAndBufferSizeDetails (r, b);

    frame.prepare (r, b, juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), oversamplingThreshold);

    // An instrument's modulators follow its held notes.
    modulation.prepare (getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone);

    if (isMaster)
    {
        if (juce::PluginHostType().isBitwigStudio())
            directHostGestures = false;

        // The process's rate belongs to the standalone program, whose one
        // processor this is; a plug-in instance keeps its rate to itself.
        if (isStandaloneProgram())
        {
            sharedData->hostSampleRate = (float) getWorkingSampleRate();
            sharedData->deviceSetup.bufferSize = getWorkingBlockSize();
        }
    }

    prepareEffect (getWorkingSampleRate(), getWorkingBlockSize());

    // The host bypass delays the input by the latency the host was told.
    frame.prepareDelays (getDryDelaySamples(), embedded ? 0 : getLatencySamples());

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

    if (getSampleRate() <= 0.0 || ! frame.isPrepared())
        return;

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

    frame.process (buffer, midi, bypassed);
}

//==============================================================================
bool InternalPlugin::FrameHooks::isEnabled() const
{
    return plugin.enabledParam.getCurrentValue() != 0.0f;
}

float InternalPlugin::FrameHooks::getMixPercent() const
{
    return plugin.mixParam.getCurrentValue();
}

void InternalPlugin::FrameHooks::beginChunk (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi)
{
    plugin.updatePlayHead (work.getNumSamples());
    plugin.processMidi (work, midi);
}

void InternalPlugin::FrameHooks::runEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    plugin.modulation.evaluateModulators (work, plugin.blockTransport);
    plugin.modulation.runAudioRateModulators (work, plugin.getWorkingSampleRate(), plugin.blockTransport);

    plugin.processEffect (work, midi);
    plugin.modulation.releaseIdleAudioRateModulators (work.getNumSamples());
}

void InternalPlugin::FrameHooks::endChunk()
{
    plugin.modulation.applyModulationSums();

    for (auto* p : plugin.params)
        if (p != nullptr)
            if (auto* vo = p->getValueObject())
                vo->publishModulationValue();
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
        transport->advancePosition (numWorkSamples, (float) getWorkingSampleRate());

    blockTransport = ModTransport::make (transport->getPosition(), getWorkingSampleRate());
}

void InternalPlugin::processMidi (juce::AudioBuffer<float>&, const juce::MidiBuffer& midi)
{
    outNode.processMidi (midi);

    if (isMaster)
    {
        for (const auto event : midi)
        {
            if (event.numBytes >= 2 && (event.data[0] & 0xf0) == 0xc0)
                presetNavigator.programChanged (event.data[1]);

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
juce::ReferenceCountedObjectPtr<MetaMod> InternalPlugin::addMetaMod()
{
    return modulation.addMetaMod();
}
