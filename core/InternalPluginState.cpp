// InternalPlugin: its side of the state (the session's records, applying a
// session) and the plug-in settings.

#include "core/InternalPlugin.h"

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "modulation/MetaMod.h"

#include <cmath>

namespace
{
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
const juce::Identifier armToRecId ("armToRec");

// Slots of a session that does not say how many it has.
constexpr int defaultNumMods = 4;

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
} // namespace

//==============================================================================
bool InternalPlugin::isLoadingInBackground()
{
    return sessionState.isLoading();
}

bool InternalPlugin::isSavingInBackground()
{
    return false; // no save runs in the background
}

//==============================================================================
// The session's records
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

    const juce::ScopedLock sl (getStateTreeLock());
    const auto meta = sessionState.getMetaTree();

    if (meta.hasProperty (nameId))
        session.setProperty (loadedPresetId, meta[nameId], nullptr);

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

void InternalPlugin::getStateInformation (juce::MemoryBlock& dest)
{
    sessionState.writeBlob (dest);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // A restored instance is no longer fresh: the default preset stays away.
    presetManager.noteHostRestore();
    sessionState.readBlob (data, sizeInBytes);
}

void InternalPlugin::applyHostRecords (const juce::ValueTree& session)
{
    // Under the state's lock (see SessionState::Client).
    juce::Array<SessionState::HostSetMark> marks;

    for (auto* p : params)
    {
        if (p != nullptr && p->getParameterIndex() >= 0 && p->saveMode != 2)
        {
            p->applyHostRecord (session);
            marks.add ({ p, p->hostSetCount.load (std::memory_order_acquire) });
        }
    }

    sessionState.recordHostSets (marks);
}

void InternalPlugin::StateHooks::restoreFinished (bool onLoadThread)
{
    plugin.sendChangeMessage();

    if (! onLoadThread)
        return;

    // The host learns the values the load changed, and the details, on the
    // message thread; the settings load follows the first restore of the
    // top-level processor.
    juce::WeakReference<InternalPlugin> weakThis (&plugin);
    juce::MessageManager::callAsync ([weakThis, before = plugin.valuesBeforeLoad]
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

juce::ValueTree InternalPlugin::getSettingsTree() const
{
    return pluginSettings != nullptr ? pluginSettings->getTree() : juce::ValueTree ("settings");
}

juce::String InternalPlugin::getLoadedPresetName() const
{
    return sessionState.getLoadedPresetName();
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
    const auto hostSets = sessionState.getHostSetsFor (generation);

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

        const AutoMod::Ptr mod (modulation.metaMods[i]);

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

//==============================================================================
// Plug-in settings
void InternalPlugin::StateHooks::loadSettings (const juce::ValueTree& lastSession, const StopCheck& shouldStop)
{
    for (auto* p : plugin.params)
        if (p != nullptr && p->saveMode == 2 && ! shouldStop())
            p->loadMidiSettings (lastSession);

    if (! shouldStop())
        plugin.loadPluginSettings();

    plugin.sendChangeMessage();
}

void InternalPlugin::startSettingsLoad()
{
    if (! isMaster)
        return;

    if (pluginSettings == nullptr)
        pluginSettings = std::make_unique<PluginSettings> (settingsHooks, *sharedData);

    if (pluginSettings->prefetch (getName()))
        sessionState.requestSettingsLoad();
}

void InternalPlugin::loadPluginSettings()
{
    if (! juce::Thread::currentThreadShouldExit() && pluginSettings != nullptr)
        pluginSettings->load (getName());
}

void InternalPlugin::storePluginSettings()
{
    if (pluginSettings != nullptr)
        pluginSettings->store();
}

void InternalPlugin::SettingsHooks::readSettings (juce::ValueTree& settings)
{
    plugin.liveParam.readFromValueTree (settings);
    plugin.setLiveMode (plugin.liveParam.getCurrentValue() != 0.0f);

    plugin.armToRec = (bool) settings.getProperty (armToRecId, plugin.armToRec);

    {
        juce::StringArray names;

        for (int i = 0; i < PresetNavigator::numQuickLaunchSlots; ++i)
            names.add (settings.getProperty ("favorite" + juce::String (i), juce::String()).toString());

        plugin.presetNavigator.setQuickNames (names);
    }

    for (auto* p : plugin.params)
        if (p != nullptr)
            p->loadMidiSettings (settings);

    plugin.loadExtraSettings (settings);
}

void InternalPlugin::SettingsHooks::writeSettings (juce::ValueTree& settings)
{
    const auto names = plugin.presetNavigator.getQuickNames();

    for (int i = 0; i < PresetNavigator::numQuickLaunchSlots; ++i)
        settings.setProperty ("favorite" + juce::String (i), names[i], nullptr);

    plugin.liveParam.writeToValueTree (settings);
    settings.setProperty (armToRecId, plugin.armToRec, nullptr);

    for (auto* p : plugin.params)
        if (p != nullptr)
            p->saveMidiSettings (settings);
}
