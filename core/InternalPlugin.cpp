#include "core/InternalPlugin.h"

#include "core/AccountClient.h"
#include "core/Constants.h"
#include "core/HandOver.h"
#include "core/MySharedData.h"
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
    if (auto* parent = constructingParent().get().get())
        parentPlugin = parent;

    embedded = parentPlugin != nullptr;

    if (! embedded)
        ticker = std::make_unique<InstanceTicker>();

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

    if (! embedded)
        presetNavigator.pollStepsOn (getTicker());

    parameterPoll = getTicker().subscribe (50, [this] { pollParameters(); });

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

    sharedData->registerPlugin (this);
}

InternalPlugin::~InternalPlugin()
{
    sharedData->unregisterPlugin (this);

    presetNavigator.stopPolling();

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
        account = std::make_unique<AccountClient> (*sharedData);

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

    lastHostRate = (float) r;
    setRateAndBufferSizeDetails (r, b);

    frame.prepare (r, b, juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), oversamplingThreshold);

    levelFollowsNotes = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;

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
    plugin.evaluateModulators (work);
    plugin.runAudioRateModulators (work);

    plugin.processEffect (work, midi);
    plugin.releaseIdleAudioRateModulators (work.getNumSamples());
}

void InternalPlugin::FrameHooks::endChunk()
{
    plugin.applyModulationSums();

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
class InternalPlugin::ModListJanitor
{
public:
    explicit ModListJanitor (InternalPlugin& o)
        : owner (o), poll (o.getTicker().subscribe (200, [this] { collect(); }))
    {
    }

    void collect()
    {
        owner.collectRetiredModLists();
        owner.modTargets->drainReleased();
    }

    InternalPlugin& owner;
    InstanceTicker::Registration poll;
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
        state.lastValueOnly = true;   // applyModLinks reads the last value alone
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
        state.lastValueOnly = true;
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

        mod->processAudio (buffer, getWorkingSampleRate(), tempo, state);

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
