// InternalPlugin: the state tree, its background loading and the plug-in
// settings.

#include "core/InternalPlugin.h"

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/SafeTreeReader.h"
#include "modulation/MetaMod.h"

#include <cmath>

namespace
{
const juce::Identifier stateId ("state");
const juce::Identifier metaId ("meta");
const juce::Identifier assetId ("asset");
const juce::Identifier sessionId ("session");
const juce::Identifier nameId ("name");
const juce::Identifier loadedPresetId ("loaded_preset");
const juce::Identifier inNodeId ("inNode");
const juce::Identifier outNodeId ("outNode");
const juce::Identifier numOfModsId ("numOfMods");
const juce::Identifier numOfMetaModsId ("numOfMetaMods");
const juce::Identifier modTypeId ("modType");
const juce::Identifier modScalarsId ("mod_scalars");
const juce::Identifier phaseId ("Phase");
const juce::Identifier attackId ("Attack");
const juce::Identifier stepsId ("Steps");
const juce::Identifier midiTypeId ("midiType");
const juce::Identifier swayvaneId ("Swayvane");
const juce::Identifier quillfenId ("Quillfen");
const juce::Identifier pluginNameId ("pluginName");
const juce::Identifier loadedId ("loaded");
const juce::Identifier armToRecId ("armToRec");

const juce::Colour enabledColour (0xffffd700); // gold
const juce::Colour liveColour (0xffadd8e6);    // light blue

// Slots of a session that does not say how many it has.
constexpr int defaultNumMods = 4;
constexpr int numQuickLaunchSlots = 10;
// Quick-launch names kept in memory (only the first ten are stored).
constexpr int maxQuickLaunchNames = 128;

//==============================================================================
// The stop check of the load running on this thread, so a restore nested in
// it (an embedded processor's loadStateTree) stops with it.
thread_local const std::function<bool()>* activeStopCheck = nullptr;

struct ActiveStopCheck
{
    explicit ActiveStopCheck (const std::function<bool()>& check) : previous (activeStopCheck)
    {
        activeStopCheck = &check;
    }

    ~ActiveStopCheck() { activeStopCheck = previous; }

    const std::function<bool()>* previous;

    JUCE_DECLARE_NON_COPYABLE (ActiveStopCheck)
};

//==============================================================================
// A finite number from a property value (records read back from XML or
// older sessions may hold numbers as text).
bool readNumber (const juce::var& v, double& result)
{
    double d = 0.0;

    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        d = (double) v;
    }
    else if (v.isString())
    {
        const auto text = v.toString().trim();

        if (text.isEmpty() || text.length() > 40 || ! text.containsOnly ("0123456789.-+eE"))
            return false;

        d = text.getDoubleValue();
    }
    else
    {
        return false;
    }

    if (! std::isfinite (d))
        return false;

    result = d;
    return true;
}

// A count property: the fallback when it is missing, not a number or
// negative; at most maximum (the entries beyond are ignored).
int readCount (const juce::ValueTree& tree, const juce::Identifier& key, int fallback, int maximum)
{
    double d = 0.0;

    if (! tree.hasProperty (key) || ! readNumber (tree[key], d) || d < 0.0)
        return fallback;

    return d >= (double) maximum ? maximum : (int) d;
}

// A modulator kind number; -1 when it is not a whole number in range.
int readKind (const juce::var& v)
{
    double d = 0.0;

    if (! readNumber (v, d) || d != std::floor (d) || d < 0.0 || d > 1000.0)
        return -1;

    return (int) d;
}

// An older per-parameter list of depths, one per modulator: an array of
// numbers, or numbers separated by single blanks. Entries that are not
// numbers count as 0.
juce::Array<float> readDepthList (const juce::var& v)
{
    juce::Array<float> depths;

    const auto add = [&depths] (const juce::var& item)
    {
        double d = 0.0;
        depths.add (readNumber (item, d) && std::abs (d) < 1.0e6 ? (float) d : 0.0f);
    };

    if (const auto* array = v.getArray())
    {
        for (const auto& item : *array)
            add (item);
    }
    else if (v.isString())
    {
        const auto text = v.toString();

        if (text.isEmpty())
            return depths;

        int start = 0;

        for (;;)
        {
            const int blank = text.indexOfChar (start, ' ');
            add (text.substring (start, blank < 0 ? text.length() : blank));

            if (blank < 0 || depths.size() >= InternalPlugin::maxMods)
                break;

            start = blank + 1;
        }
    }

    return depths;
}

juce::ValueTree childOrEmpty (const juce::ValueTree& tree, const juce::Identifier& type)
{
    const auto child = tree.getChildWithName (type);
    return child.isValid() ? child : juce::ValueTree (type);
}

juce::uint32 now() noexcept
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

//==============================================================================
// The load thread
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o)
    : juce::Thread ("Plug Load-Save Thread"), owner (o)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    shutdown();
}

void InternalPlugin::PlugLoadSave::requestState (juce::ValueTree session, juce::uint64 generation)
{
    const juce::ScopedLock sl (requestLock);

    if (closing)
        return;

    if (! statePending || generation > pendingGeneration)
    {
        pendingSession = session;
        pendingGeneration = generation;
        statePending = true;
    }

    startLoading();
    ensureRunning();
    notify(); // a run waiting for the fade stops at once
}

void InternalPlugin::PlugLoadSave::requestSettings()
{
    const juce::ScopedLock sl (requestLock);

    if (closing)
        return;

    settingsPending = true;
    startLoading();
    ensureRunning();
}

void InternalPlugin::PlugLoadSave::startLoading()
{
    // Under requestLock. From idle, a top-level processor's effect keeps
    // running while the frame fades it out (set before the frame learns of
    // the load, so it never switches to the dry signal at once). When a
    // load is already under way, its phase goes on.
    if (! busy.load())
        owner.frame.beginLoadFade();

    busy.store (true);
}

void InternalPlugin::PlugLoadSave::ensureRunning()
{
    // Under requestLock. A run that has found nothing left to do has already
    // cleared `active` and only returns; wait for it before starting anew.
    if (active)
        return;

    active = true;
    waitForThreadToExit (-1);

    if (! startThread())
    {
        // No thread could be made: the requests stay queued for the next try,
        // and the frame is not left on the dry signal.
        active = false;
        owner.frame.endLoadFade();
        busy.store (false);
    }
}

void InternalPlugin::PlugLoadSave::shutdown()
{
    {
        const juce::ScopedLock sl (requestLock);
        closing = true;
        statePending = settingsPending = false;
        pendingSession = {};
    }

    signalThreadShouldExit();
    notify();

    // Every step of a run checks for the request, so it ends soon; it is
    // never killed (it may hold mainLock).
    while (! waitForThreadToExit (6000))
        DBG ("Plug Load-Save Thread: still finishing a step");

    busy.store (false);
}

void InternalPlugin::PlugLoadSave::run()
{
    for (;;)
    {
        juce::ValueTree session;
        juce::uint64 generation = 0;
        int next = loadSettings;

        {
            const juce::ScopedLock sl (requestLock);

            if (threadShouldExit() || (! statePending && ! settingsPending))
            {
                active = false;
                owner.frame.endLoadFade();
                busy.store (false);
                return;
            }

            if (statePending)
            {
                session = pendingSession;
                generation = pendingGeneration;
                pendingSession = {};
                statePending = false;
                next = applyState;
            }
            else
            {
                settingsPending = false;
            }

            mode.store (next);
        }

        if (next == applyState)
            runState (session, generation);
        else
            runSettings();
    }
}

void InternalPlugin::PlugLoadSave::runState (juce::ValueTree session, juce::uint64 generation)
{
    const StopCheck shouldStop = [this, generation]
    {
        return threadShouldExit() || owner.restoreGeneration.load() != generation;
    };

    const ActiveStopCheck scope (shouldStop);
    const juce::ScopedLock sl (owner.mainLock);

    if (! switchEffectOff (shouldStop) || ! owner.applySessionTree (session, shouldStop, generation))
        return;

    tree = session;
    owner.finishRestore (generation, true);
}

bool InternalPlugin::PlugLoadSave::switchEffectOff (const StopCheck& shouldStop)
{
    if (shouldStop())
        return false;

    // The wet signal fades out while the effect still runs (a superseded run
    // leaves the rest of the fade to the next one)...
    if (owner.frame.isFadingForLoad() && ! waitForFadeOut (shouldStop))
        return false;

    // ... then the effect is switched off, and nothing is applied before the
    // chunk that may still run it has ended.
    owner.frame.endLoadFade();
    owner.frame.waitForEffectToStop (shouldStop);
    return ! shouldStop();
}

bool InternalPlugin::PlugLoadSave::waitForFadeOut (const StopCheck& shouldStop)
{
    // A processor that was never prepared has no audio to fade.
    if (! owner.frame.hasBeenPrepared())
        return ! shouldStop();

    const auto start = now();
    auto lastMove = start;
    float level = owner.frame.getFadeLevel();

    while (level > -100.0f && ! owner.isSuspended())
    {
        if (shouldStop())
            return false;

        const auto t = now();

        // At most 500 ms; and when the fade has not moved for 200 ms no
        // audio is being processed.
        if (t - start >= 500 || t - lastMove >= 200)
            break;

        wait (25);

        const float next = owner.frame.getFadeLevel();

        if (next != level)
        {
            level = next;
            lastMove = now();
        }
    }

    return ! shouldStop();
}

void InternalPlugin::PlugLoadSave::runSettings()
{
    const StopCheck shouldStop = [this] { return threadShouldExit(); };
    const ActiveStopCheck scope (shouldStop);
    const juce::ScopedLock sl (owner.mainLock);

    if (! switchEffectOff (shouldStop))
        return;

    for (auto* p : owner.params)
        if (p != nullptr && p->saveMode == 2 && ! threadShouldExit())
            p->loadMidiSettings (tree);

    if (! threadShouldExit())
        owner.loadPluginSettings();

    owner.sendChangeMessage();
}

bool InternalPlugin::isLoadingInBackground()
{
    return (loadSave != nullptr && loadSave->isBusy()) || syncLoads.load() > 0;
}

bool InternalPlugin::isSavingInBackground()
{
    return false; // no save runs in the background
}

void InternalPlugin::stopBackgroundLoading()
{
    ++restoreGeneration; // a restore applied on another thread stops too

    if (loadSave != nullptr)
        loadSave->shutdown();
}

//==============================================================================
// The state tree
juce::Identifier InternalPlugin::getStateType() const
{
    const auto id = getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier ("invalid");
}

juce::ValueTree InternalPlugin::buildSessionTree()
{
    juce::ValueTree session (getStateType());
    enabledParam.writeToValueTree (session);

    for (auto* p : params)
        if (p != nullptr && p->saveMode == 0)
            p->writeToValueTree (session);

    inNode.saveState (session.getOrCreateChildWithName (inNodeId, nullptr));
    outNode.saveState (session.getOrCreateChildWithName (outNodeId, nullptr));

    writeModulatorRecords (session);

    saveExtraState (session);

    const juce::ScopedLock sl (stateTreeLock);

    if (metaTree.hasProperty (nameId))
        session.setProperty (loadedPresetId, metaTree[nameId], nullptr);

    return session;
}

juce::ValueTree InternalPlugin::writeSessionState()
{
    const juce::ScopedLock sl (stateTreeLock);
    juce::ValueTree session;

    if (restorePending)
    {
        // The state being restored, not the half-applied live one; the
        // host-visible values of a host's restore are live already, and the
        // host may have moved them since.
        session = juce::ValueTree (getStateType());
        session.copyPropertiesAndChildrenFrom (stateTree, nullptr);

        if (hostValuesGeneration == restoreGeneration.load())
            writeHostValues (session);
    }
    else
    {
        session = buildSessionTree();
    }

    savedState = stateTree.createCopy();
    return session;
}

void InternalPlugin::writeHostValues (juce::ValueTree& session)
{
    // Records of the live values (see writeSessionState).
    enabledParam.writeToValueTree (session);

    for (auto* p : params)
        if (p != nullptr && p->getParameterIndex() >= 0 && p->saveMode == 0)
            p->writeToValueTree (session);
}

void InternalPlugin::addSessionToState (juce::ValueTree& root)
{
    const juce::ScopedLock sl (stateTreeLock);
    auto session = writeSessionState();
    auto child = root.getChildWithName (getStateType());

    if (child.isValid())
        child.copyPropertiesAndChildrenFrom (session, nullptr);
    else
        root.appendChild (session, nullptr);

    const auto asset = metaTree.getChildWithName (assetId);

    if (asset.isValid())
        root.addChild (asset.createCopy(), 0, nullptr);
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& dest)
{
    juce::ValueTree root (stateId);

    {
        // One lock for the meta copy and the session, so a restore on
        // another thread cannot slip in between.
        const juce::ScopedLock sl (stateTreeLock);
        root.copyPropertiesFrom (metaTree, nullptr);
        addSessionToState (root);
    }

    dest.reset();
    juce::MemoryOutputStream out (dest, false);
    root.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    const bool empty = data == nullptr || sizeInBytes <= 0;
    auto root = empty ? juce::ValueTree() : SafeTreeReader::read (data, (size_t) sizeInBytes);

    const juce::ScopedLock sl (stateTreeLock);
    juce::ValueTree session;

    if (root.isValid())
        session = takeSession (root);

    if (! session.isValid())
    {
        restoreDefaults (empty ? "The host gave an empty state; the settings of a new instance were restored."
                         : root.isValid() ? "The saved state holds no settings of " + getName()
                                                + "; the settings of a new instance were restored."
                                          : "The saved state is damaged and could not be read; "
                                            "the settings of a new instance were restored.");
        return;
    }

    lastStateError = {};
    readAssetAndState (root);
    startRestore (session);

    // A host reads the values back as soon as this returns: the host-visible
    // parameters take the session's values now; the load thread applies the
    // whole session later.
    applyHostRecords (session);
}

void InternalPlugin::applyHostRecords (const juce::ValueTree& session)
{
    const juce::ScopedLock sl (stateTreeLock);
    hostSetsAtRestore.clearQuick();

    for (auto* p : params)
    {
        if (p != nullptr && p->getParameterIndex() >= 0 && p->saveMode != 2)
        {
            p->applyHostRecord (session);
            hostSetsAtRestore.add ({ p, p->hostSetCount.load (std::memory_order_acquire) });
        }
    }

    hostValuesGeneration = restoreGeneration.load();
}

void InternalPlugin::readAssetAndState (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (stateTreeLock);
    metaTree.copyPropertiesFrom (tree, nullptr);

    // An older blob's session text is not preset information.
    metaTree.removeProperty (stateId, nullptr);

    const auto asset = tree.getChildWithName (assetId);

    if (asset.isValid())
        metaTree.addChild (asset.createCopy(), 0, nullptr);

    metaTree.removeChild (metaTree.getChildWithName (stateId), nullptr);
}

juce::ValueTree InternalPlugin::takeSession (juce::ValueTree& tree) const
{
    const auto type = getStateType();
    auto session = tree.getChildWithName (type);

    if (! session.isValid() && type == swayvaneId)
        session = tree.getChildWithName (quillfenId);

    if (session.isValid())
    {
        tree.removeProperty (stateId, nullptr);
        return session;
    }

    // The older form: the session as hexadecimal text of a binary tree.
    if (tree.hasProperty (stateId))
        return SafeTreeReader::readHex (tree[stateId].toString());

    return {};
}

void InternalPlugin::LoadStateNode (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (stateTreeLock);
    const auto session = takeSession (tree);

    // Without a session of its own the processor applies its current one again.
    startRestore (session.isValid() ? session : stateTree);
}

void InternalPlugin::startRestore (juce::ValueTree session)
{
    const juce::ScopedLock sl (stateTreeLock);
    stateTree = session;
    savedState = session;

    // "loaded_preset" names the preset file the session came from; comparing
    // against that file belongs to the preset files. Until they are read, the
    // restored session is the reference.

    restorePending = true;
    const auto generation = ++restoreGeneration;

    if (loadSave != nullptr)
        loadSave->requestState (session.createCopy(), generation);
}

juce::ValueTree InternalPlugin::getDefaultSession() const
{
    const juce::ScopedLock sl (stateTreeLock);

    if (defaultSession.isValid())
        return defaultSession.createCopy();

    // Before the parameters were registered: every parameter at its default,
    // one empty modulator slot, no macro knobs.
    juce::ValueTree session (getStateType());
    session.setProperty (numOfModsId, 1, nullptr);
    session.setProperty (numOfMetaModsId, 0, nullptr);
    session.appendChild (juce::ValueTree (inNodeId), nullptr);
    session.appendChild (juce::ValueTree (outNodeId), nullptr);
    return session;
}

void InternalPlugin::restoreDefaults (const juce::String& reason)
{
    const juce::ScopedLock sl (stateTreeLock);
    resetPresetTrees();
    lastStateError = reason;
    const auto session = getDefaultSession();
    startRestore (session);
    applyHostRecords (session);
}

void InternalPlugin::resetPresetTrees()
{
    const juce::ScopedLock sl (stateTreeLock);
    metaTree = juce::ValueTree (metaId);
    stateTree = juce::ValueTree (stateId);
}

void InternalPlugin::loadStateTree (juce::ValueTree tree)
{
    // Supersedes a restore of this processor that is waiting or running.
    const auto generation = ++restoreGeneration;

    if (loadSave != nullptr)
        loadSave->notify();

    juce::ValueTree session;

    {
        const juce::ScopedLock sl (stateTreeLock);
        resetPresetTrees();

        if (tree.isValid())
        {
            auto copy = tree.createCopy();
            readAssetAndState (copy);
            session = takeSession (copy);
        }

        if (session.isValid())
            stateTree = session;

        savedState = stateTree;
        restorePending = true;
    }

    const std::function<bool()> outer = activeStopCheck != nullptr ? *activeStopCheck : std::function<bool()>();
    const StopCheck shouldStop = [this, generation, outer]
    {
        return (outer != nullptr && outer()) || juce::Thread::currentThreadShouldExit()
            || restoreGeneration.load() != generation;
    };

    bool completed = false;

    {
        struct Counter
        {
            explicit Counter (std::atomic<int>& c) : count (c) { ++count; }
            ~Counter() { --count; }
            std::atomic<int>& count;
        } counter (syncLoads);

        const ActiveStopCheck scope (shouldStop);
        const juce::ScopedLock sl (mainLock);
        frame.endLoadFade();
        frame.waitForEffectToStop (shouldStop);
        completed = ! shouldStop() && applySessionTree (session.isValid() ? session.createCopy() : juce::ValueTree(), shouldStop);
    }

    if (completed)
        finishRestore (generation, false);
}

void InternalPlugin::finishRestore (juce::uint64 generation, bool fromLoadThread)
{
    {
        const juce::ScopedLock sl (stateTreeLock);

        if (generation == restoreGeneration.load())
            restorePending = false;
    }

    sendChangeMessage();

    if (! fromLoadThread)
        return;

    // The host learns the values the load changed, and the details, on the
    // message thread; the settings load follows the first restore of the
    // top-level processor.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, before = valuesBeforeLoad]
    {
        if (auto* p = weakThis.get())
        {
            p->startSettingsLoad();
            p->notifyHostOfRestoredValues (before);
            p->updateHostDisplay();
        }
    });
}

void InternalPlugin::notifyHostOfRestoredValues (const juce::Array<float>& before)
{
    // The values were set without telling the host; tell it those that
    // differ from what it knew when the load began (all, without a record).
    const auto& hosted = getParameters();

    for (int i = 0; i < hosted.size(); ++i)
        if (auto* p = hosted[i]; p != nullptr && (i >= before.size() || before[i] != p->getValue()))
            p->sendValueChangedMessageToListeners (p->getValue());
}

bool InternalPlugin::isRestoringState() const
{
    const juce::ScopedLock sl (stateTreeLock);
    return restorePending;
}

juce::String InternalPlugin::getLastStateError() const
{
    const juce::ScopedLock sl (stateTreeLock);
    return lastStateError;
}

juce::ValueTree InternalPlugin::getStateTree() const
{
    const juce::ScopedLock sl (stateTreeLock);
    return stateTree;
}

juce::ValueTree InternalPlugin::getSavedState() const
{
    const juce::ScopedLock sl (stateTreeLock);
    return savedState;
}

juce::ValueTree InternalPlugin::getSettingsTree() const
{
    const juce::ScopedLock sl (stateTreeLock);
    return settingsTree;
}

juce::String InternalPlugin::getLoadedPresetName() const
{
    const juce::ScopedLock sl (stateTreeLock);

    if (metaTree.hasProperty (nameId))
        return metaTree[nameId].toString();

    return stateTree[loadedPresetId].toString();
}

//==============================================================================
// Applying a session (the load thread, or the caller of loadStateTree)
bool InternalPlugin::applySessionTree (juce::ValueTree tree, const StopCheck& shouldStop, juce::uint64 generation)
{
    // What the host knows now: the values it was told (see applyHostRecords)
    // and those it changed since; the host learns what the load changes.
    const auto& hosted = getParameters();
    valuesBeforeLoad.clearQuick();

    for (auto* p : hosted)
        valuesBeforeLoad.add (p->getValue());

    // A session without records applies nothing.
    if (! tree.isValid() || tree.getNumChildren() == 0)
        return ! shouldStop();

    if (shouldStop())
        return false;

    // Values a host sets after handing the state over stay the host's.
    juce::Array<HostSetMark> hostSets;

    {
        const juce::ScopedLock sl (stateTreeLock);

        if (generation != 0 && generation == hostValuesGeneration)
            hostSets = hostSetsAtRestore;
    }

    // The enable switch comes back as it was saved (a host shows it).
    enabledParam.readFromValueTree (tree);

    const auto olderSession = tree.getChildWithName (sessionId);

    for (auto* p : params)
        if (p != nullptr && (p->saveMode == 0 || (p->saveMode == 1 && olderSession.isValid())))
            p->readFromValueTree (tree);

    if (! readModRecords (tree, shouldStop))
        return false;

    readOldDepthLists (tree);

    if (! readMetaModRecords (tree, shouldStop) || shouldStop())
        return false;

    inNode.loadState (childOrEmpty (tree, inNodeId));
    outNode.loadState (childOrEmpty (tree, outNodeId));

    // The host-visible parameters' own records are the authority for their
    // values: the modulators' records carry the same ones, except in a save
    // made while a restore was being applied (see writeSessionState).
    for (auto* p : params)
        if (p != nullptr && p->getParameterIndex() >= 0 && p->saveMode == 0)
            p->applyHostRecord (tree);

    if (olderSession.isValid())
        loadSessionExtras (olderSession);

    loadExtraState (tree);

    for (const auto& mark : hostSets)
        if (mark.param->hostSetCount.load (std::memory_order_acquire) != mark.count)
            mark.param->setNormalisedValue (mark.param->lastHostValue.load (std::memory_order_relaxed), false);

    return ! shouldStop();
}

bool InternalPlugin::readModRecords (juce::ValueTree tree, const StopCheck& shouldStop)
{
    const int n = readCount (tree, numOfModsId, defaultNumMods, maxMods);
    setNumMods (n);

    for (int i = 0; i < n; ++i)
    {
        if (shouldStop())
            return false;

        const auto record = tree.getChildWithName ("mod" + juce::String (i));
        auto mod = getMod (i);

        if (mod == nullptr)
            continue; // the list changed meanwhile

        if (record.hasProperty (modTypeId))
        {
            int kind = readKind (record[modTypeId]);
            const bool known = isMainListKind (kind);

            // A kind this list cannot hold empties the slot.
            if (! known)
                kind = AutoMod::emptyType;

            // A pinned slot keeps its kind; a record of another kind is skipped.
            if (mod->isPinned() && mod->getModType() != kind)
                continue;

            changeModType (i, kind);
            mod = getMod (i);

            if (mod == nullptr || mod->getModType() != kind)
                continue;

            clearModLinkTargets (*mod);
            mod->loadState (record);

            if (known)
                mod->readLinks (record, *this);
        }
        else if (record.getNumChildren() == 0)
        {
            if (mod->isPinned())
                continue;

            changeModType (i, AutoMod::emptyType);

            if (auto empty = getMod (i))
            {
                clearModLinkTargets (*empty);
                empty->removeAllLinks();
            }
        }
        else
        {
            // Older records without a kind: guessed from what they hold.
            const int kind = record.getChildWithName (phaseId).isValid()   ? (int) AutoMod::waveType
                           : record.getChildWithName (attackId).isValid()  ? (int) AutoMod::adsrType
                           : record.getChildWithName (stepsId).isValid()   ? (int) AutoMod::sequencerType
                           : record.hasProperty (midiTypeId)               ? (int) AutoMod::midiType
                                                                           : -1;

            if (kind < 0)
                continue;

            changeModType (i, kind);
            mod = getMod (i);

            // Only into a modulator of that kind (a pinned slot of another
            // kind, or a kind without a class, stays as it is).
            if (mod != nullptr && mod->getModType() == kind)
            {
                clearModLinkTargets (*mod);
                mod->loadState (record);
            }
        }
    }

    return true;
}

void InternalPlugin::readOldDepthLists (juce::ValueTree tree)
{
    for (auto* p : params)
    {
        if (p == nullptr)
            continue;

        const auto record = tree.getChildWithName (p->getRecordKey());

        if (! record.hasProperty (modScalarsId))
            continue;

        const auto depths = readDepthList (record[modScalarsId]);

        for (int j = 0; j < depths.size() && j < getNumMods(); ++j)
        {
            if (depths[j] == 0.0f)
                continue;

            if (auto mod = getMod (j))
                if (mod->findLink (p) < 0)
                    mod->addLink (p, depths[j]);
        }
    }
}

bool InternalPlugin::readMetaModRecords (juce::ValueTree tree, const StopCheck& shouldStop)
{
    // Older sessions without the count leave the macro knobs as they are.
    const int n = readCount (tree, numOfMetaModsId, -1, maxMods);

    if (n < 0)
        return true;

    setNumMetaMods (n);

    for (int i = 0; i < n; ++i)
    {
        if (shouldStop())
            return false;

        const AutoMod::Ptr mod (metaMods[i]);

        if (mod == nullptr)
            continue;

        const auto record = tree.getChildWithName ("metaMod" + juce::String (i));
        const bool isMetaRecord = ! record.hasProperty (modTypeId) || readKind (record[modTypeId]) == AutoMod::metaType;

        // The record holds the knob's links; its position is not saved.
        clearModLinkTargets (*mod);
        mod->loadState (record.isValid() ? record : juce::ValueTree ("metaMod"));

        if (isMetaRecord)
            mod->readLinks (record, *this);
    }

    return true;
}

void InternalPlugin::setNumMetaMods (int numMods)
{
    numMods = juce::jlimit (0, maxMods, numMods);

    {
        const juce::ScopedLock listLock (metaMods.getLock());
        const juce::ScopedLock statesLock (metaModStates.getLock());

        while (metaMods.size() > numMods)
        {
            const int last = metaMods.size() - 1;
            const AutoMod::Ptr mod (metaMods[last]);

            clearModLinkTargets (*mod);
            mod->removeAllLinks();

            if (last < metaModStates.size())
            {
                mod->removeState (metaModStates.getObjectPointer (last));
                metaModStates.remove (last);
            }

            metaMods.remove (last);
        }

        while (metaMods.size() < numMods)
            metaMods.add (new MetaMod());

        publishModList (1);
    }

    modListBroadcaster.sendChangeMessage();
}

//==============================================================================
// Plug-in settings
void InternalPlugin::setLiveMode (bool live)
{
    if (auto* vo = enabledParam.getValueObject())
    {
        vo->setColour (live ? liveColour : enabledColour, false);
        vo->integerOnly = true;
    }

    liveParam.setNormalisedValue (live ? 1.0f : 0.0f, true);

    enabledParam.setKeyMode (live ? 2 : 1);
    enabledParam.setMaxRange (0.0f, 1.0f);
    enabledParam.setRange (0.0f, 1.0f);
}

void InternalPlugin::startSettingsLoad()
{
    if (! isMaster || settingsLoadRequested)
        return;

    settingsLoadRequested = true;

    {
        const juce::ScopedLock sl (stateTreeLock);
        settingsTree.setProperty (loadedId, true, nullptr);

        // The shared tree is looked up (and its file read) here on the
        // message thread, where the shared object keeps its trees.
        prefetchedSettings = sharedData->getSettings (getName());
    }

    loadSave->requestSettings();
}

void InternalPlugin::loadPluginSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    juce::ValueTree settings;

    {
        const juce::ScopedLock sl (stateTreeLock);
        settings = prefetchedSettings;
        prefetchedSettings = {};
    }

    if (! settings.isValid())
        settings = sharedData->getSettings (getName());

    if (! settings.isValid())
        return;

    settings.setProperty (pluginNameId, getName(), nullptr);

    liveParam.readFromValueTree (settings);
    setLiveMode (liveParam.getCurrentValue() != 0.0f);

    armToRec = (bool) settings.getProperty (armToRecId, armToRec);

    {
        juce::StringArray names;

        for (int i = 0; i < numQuickLaunchSlots; ++i)
            names.add (settings.getProperty ("favorite" + juce::String (i), juce::String()).toString());

        const juce::ScopedLock sl (stateTreeLock);
        quickLaunchNames = names;
    }

    for (auto* p : params)
        if (p != nullptr)
            p->loadMidiSettings (settings);

    loadExtraSettings (settings);

    // Handed to other threads only once this thread has finished filling it.
    {
        const juce::ScopedLock sl (stateTreeLock);
        settingsTree = settings;
    }

    sharedData->settingsLoaded = true;
}

void InternalPlugin::storePluginSettings()
{
    juce::ValueTree settings;
    juce::StringArray names;

    {
        const juce::ScopedLock sl (stateTreeLock);
        settings = settingsTree;
        names = quickLaunchNames;
    }

    if (! settings.isValid())
        return;

    for (int i = 0; i < numQuickLaunchSlots; ++i)
        settings.setProperty ("favorite" + juce::String (i), names[i], nullptr);

    liveParam.writeToValueTree (settings);
    settings.setProperty (armToRecId, armToRec, nullptr);

    for (auto* p : params)
        if (p != nullptr)
            p->saveMidiSettings (settings);

    // Only a tree that was loaded carries the name: before that nothing of
    // the user's settings would be written back.
    const auto name = settings[pluginNameId].toString();

    if (name.isEmpty() || name != juce::File::createLegalFileName (name))
        return;

    const auto file = settingsFolder.getChildFile (name + ".settings");

    if (file.isDirectory())
        file.deleteRecursively();

    MySharedData::saveSettings (name, settings);
}

juce::String InternalPlugin::getQuickPresetName (int slot) const
{
    const juce::ScopedLock sl (stateTreeLock);
    return juce::isPositiveAndBelow (slot, quickLaunchNames.size()) ? quickLaunchNames[slot] : juce::String();
}

void InternalPlugin::setQuickPresetName (int slot, const juce::String& name)
{
    if (slot < 0 || slot >= maxQuickLaunchNames)
        return;

    const juce::ScopedLock sl (stateTreeLock);

    while (quickLaunchNames.size() <= slot)
        quickLaunchNames.add ({});

    quickLaunchNames.set (slot, name);
}
