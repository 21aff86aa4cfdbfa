/*
 * Keeps a processor's session, preset meta tree and default session, and turns them into the
 * host's blob and back. A restore stores the new trees under lock, raises restoreGeneration and
 * sets restorePending. The load thread then applies the session, or the calling thread does in
 * loadStateTree, and finishRestore clears the flag unless a newer restore has begun. While the
 * flag is set, saves return the stored session, otherwise the live one. A load run holds mainLock
 * and may take lock, so lock must not be held while waiting for mainLock.
 */
#include "core/SessionState.h"

#include "core/ProcessingFrame.h"
#include "core/SafeTreeReader.h"

namespace
{
const juce::Identifier stateId ("state");
const juce::Identifier metaId ("meta");
const juce::Identifier assetId ("asset");
const juce::Identifier nameId ("name");
const juce::Identifier loadedPresetId ("loaded_preset");
const juce::Identifier inNodeId ("inNode");
const juce::Identifier outNodeId ("outNode");
const juce::Identifier numOfModsId ("numOfMods");
const juce::Identifier numOfMetaModsId ("numOfMetaMods");
const juce::Identifier swayvaneId ("Swayvane");
const juce::Identifier quillfenId ("Quillfen");
} // namespace

//==============================================================================
SessionState::SessionState (Client& c, ProcessingFrame& f, juce::CriticalSection& main)
    : client (c), frame (f), mainLock (main)
{
}

SessionState::~SessionState()
{
    // The load thread calls back into this object, so it has to end before the members are
    // destroyed.
    stopLoading();
}

juce::Identifier SessionState::typeFor (const juce::String& processorName)
{
    // "My Synth-2" becomes "MySynth2". A name with none of these characters falls back to
    // "invalid", because an Identifier must not be empty.
    const auto id = processorName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier ("invalid");
}

StateLoader* SessionState::getLoader()
{
    const juce::ScopedLock sl (lock);

    // Checked under the same lock in which stopLoading sets loadingStopped, so no loader can
    // appear after the stop.
    if (loader == nullptr && ! loadingStopped)
    {
        // The base is private, so the conversion has to be made here; make_unique could not do it.
        // The cast names StateLoader::Client because plain Client means the nested class.
        loader = std::make_unique<StateLoader> (static_cast<StateLoader::Client&> (*this), frame, mainLock);
        loaderPointer.store (loader.get());
    }

    // The raw pointer stays usable after the lock is released, since loader is not replaced until
    // this object is destroyed.
    return loader.get();
}

//==============================================================================
// Saving
juce::ValueTree SessionState::writeSession()
{
    const juce::ScopedLock sl (lock);
    juce::ValueTree session;

    if (restorePending)
    {
        // The state being restored, not the half-applied live one; the
        // host-visible values of a host's restore are live already, and the
        // host may have moved them since.
        session = juce::ValueTree (getType());
        // Copies the content only, so the result carries this processor's own type even when
        // stateTree is a "Quillfen" session or the empty "state" tree.
        session.copyPropertiesAndChildrenFrom (stateTree, nullptr);

        // True only if the newest restore handed over host records. If readBlob made restore 5 and
        // loadStateNode then made 6, the marks still say 5 and the live values, which belong to
        // neither session for certain, stay out.
        if (hostValuesGeneration == restoreGeneration.load())
            client.writeHostValues (session);
    }
    else
    {
        session = client.buildSession();
    }

    // A deep copy, so later edits of stateTree do not reach savedState.
    savedState = stateTree.createCopy();
    return session;
}

void SessionState::addSessionTo (juce::ValueTree& root)
{
    const juce::ScopedLock sl (lock);
    // The lock is re-entrant, so writeSession can take it again here.
    auto session = writeSession();
    auto child = root.getChildWithName (getType());

    // An existing child is refilled in place, so root never gets a second session of this type and
    // holders of the child see the new content.
    if (child.isValid())
        child.copyPropertiesAndChildrenFrom (session, nullptr);
    else
        root.appendChild (session, nullptr);

    const auto asset = metaTree.getChildWithName (assetId);

    // Copied because a tree node can have only one parent, and this one stays in metaTree.
    if (asset.isValid())
        root.addChild (asset.createCopy(), 0, nullptr);
}

void SessionState::writeBlob (juce::MemoryBlock& dest)
{
    juce::ValueTree root (stateId);

    {
        // One lock for the meta copy and the session, so a restore on
        // another thread cannot slip in between.
        const juce::ScopedLock sl (lock);
        // Takes properties only; the "asset" child is added by addSessionTo.
        root.copyPropertiesFrom (metaTree, nullptr);
        addSessionTo (root);
    }

    dest.reset();
    juce::MemoryOutputStream out (dest, false);
    root.writeToStream (out);
}

//==============================================================================
// Restoring
void SessionState::readBlob (const void* data, int sizeInBytes)
{
    const bool empty = data == nullptr || sizeInBytes <= 0;
    // Parsed before the lock is taken, so a large blob does not hold up other threads.
    auto root = empty ? juce::ValueTree() : SafeTreeReader::read (data, (size_t) sizeInBytes);

    const juce::ScopedLock sl (lock);
    juce::ValueTree session;

    if (root.isValid())
        session = takeSession (root);

    if (! session.isValid())
    {
        // The text tells three cases apart: no data, a readable tree without a session, and data
        // that could not be read.
        restoreDefaults (empty ? "The host gave an empty state; the settings of a new instance were restored."
                         : root.isValid() ? "The saved state holds no settings of " + client.getProcessorName()
                                                + "; the settings of a new instance were restored."
                                          : "The saved state is damaged and could not be read; "
                                            "the settings of a new instance were restored.");
        return;
    }

    lastError = {};
    readAssetAndState (root);
    // Has to run before applyHostRecords: recordHostSets stamps the marks with the generation made
    // here, and an earlier stamp would belong to the previous restore.
    startRestore (session);

    // A host reads the values back as soon as this returns: the host-visible
    // parameters take the session's values now; the load thread applies the
    // whole session later.
    client.applyHostRecords (session);
}

void SessionState::recordHostSets (const juce::Array<HostSetMark>& marks)
{
    const juce::ScopedLock sl (lock);
    hostSetsAtRestore = marks;
    hostValuesGeneration = restoreGeneration.load();
}

juce::Array<SessionState::HostSetMark> SessionState::getHostSetsFor (juce::uint64 generation) const
{
    const juce::ScopedLock sl (lock);

    // Restores are numbered from 1. Zero marks a restore that came from no host, and without this
    // test it would match the initial hostValuesGeneration.
    if (generation != 0 && generation == hostValuesGeneration)
        return hostSetsAtRestore;

    return {};
}

void SessionState::readAssetAndState (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (lock);
    // Replaces the whole property set: properties that tree lacks disappear from metaTree.
    metaTree.copyPropertiesFrom (tree, nullptr);

    // An older blob's session text is not preset information.
    metaTree.removeProperty (stateId, nullptr);

    const auto asset = tree.getChildWithName (assetId);

    // Goes in front so that a lookup by name finds this asset before one kept from an earlier
    // call.
    if (asset.isValid())
        metaTree.addChild (asset.createCopy(), 0, nullptr);

    metaTree.removeChild (metaTree.getChildWithName (stateId), nullptr);
}

// The returned child is still attached to tree and shares its node. Callers that need an
// independent session must copy it.
juce::ValueTree SessionState::takeSession (juce::ValueTree& tree) const
{
    const auto type = getType();
    auto session = tree.getChildWithName (type);

    if (! session.isValid() && type == swayvaneId)
        session = tree.getChildWithName (quillfenId);

    if (session.isValid())
    {
        // Trees are shared references, so the caller's tree loses the property too. The child wins
        // over the older text when both are present.
        tree.removeProperty (stateId, nullptr);
        return session;
    }

    // The older form: the session as hexadecimal text of a binary tree.
    if (tree.hasProperty (stateId))
        return SafeTreeReader::readHex (tree[stateId].toString());

    return {};
}

// Tests for presence only, in the order takeSession searches; the hexadecimal text is not decoded
// here.
bool SessionState::holdsSession (const juce::ValueTree& tree) const
{
    const auto type = getType();
    return tree.getChildWithName (type).isValid()
        || (type == swayvaneId && tree.getChildWithName (quillfenId).isValid())
        || tree.hasProperty (stateId);
}

// Takes the session alone: metaTree and lastError keep their values.
void SessionState::loadStateNode (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (lock);
    const auto session = takeSession (tree);

    // Without a session of its own the processor applies its current one again.
    startRestore (session.isValid() ? session : stateTree);
}

// Both stateTree and savedState refer to the given node afterwards, while the loader gets its own
// copy. Once loading was stopped there is no loader; the trees are still taken, and restorePending
// stays set so saves return them.
void SessionState::startRestore (juce::ValueTree session)
{
    const juce::ScopedLock sl (lock);
    stateTree = session;
    savedState = session;

    // "loaded_preset" names the preset file the session came from; comparing
    // against that file belongs to the preset files. Until they are read, the
    // restored session is the reference.

    restorePending = true;
    const auto generation = ++restoreGeneration;

    if (auto* l = getLoader())
        l->requestState (session.createCopy(), generation);
}

void SessionState::captureDefaultSession()
{
    const juce::ScopedLock sl (lock);

    // The first capture stays, so later calls cannot replace it with settings the user has
    // changed.
    if (! defaultSession.isValid())
        defaultSession = client.buildSession();
}

juce::ValueTree SessionState::getDefaultSession() const
{
    const juce::ScopedLock sl (lock);

    // A copy, because the caller makes the result its stateTree and edits there must not alter the
    // default.
    if (defaultSession.isValid())
        return defaultSession.createCopy();

    // Before the parameters were registered: every parameter at its default,
    // one empty modulator slot, no macro knobs.
    juce::ValueTree session (getType());
    session.setProperty (numOfModsId, 1, nullptr);
    session.setProperty (numOfMetaModsId, 0, nullptr);
    session.appendChild (juce::ValueTree (inNodeId), nullptr);
    session.appendChild (juce::ValueTree (outNodeId), nullptr);
    return session;
}

void SessionState::restoreDefaults (const juce::String& reason)
{
    const juce::ScopedLock sl (lock);
    // Clears the meta tree first, so the name and asset of the previous preset do not outlive its
    // session.
    resetPresetTrees();
    lastError = reason;
    const auto session = getDefaultSession();
    startRestore (session);
    client.applyHostRecords (session);
}

// Assigns new trees instead of emptying the old ones, so anyone still holding an old tree keeps
// its content.
void SessionState::resetPresetTrees()
{
    const juce::ScopedLock sl (lock);
    metaTree = juce::ValueTree (metaId);
    stateTree = juce::ValueTree (stateId);
}

void SessionState::loadStateTree (juce::ValueTree tree)
{
    // Supersedes a restore of this processor that is waiting or running.
    const auto generation = ++restoreGeneration;

    // Reads the pointer instead of calling getLoader, so no load thread is made just to be
    // interrupted.
    if (auto* l = loaderPointer.load())
        l->interrupt();

    juce::ValueTree session;

    {
        const juce::ScopedLock sl (lock);
        resetPresetTrees();

        if (tree.isValid())
        {
            // takeSession may remove a property, which must not reach the caller's tree.
            auto copy = tree.createCopy();
            readAssetAndState (copy);
            session = takeSession (copy);
        }

        // Without a session stateTree remains the empty "state" tree, and the client is given an
        // invalid tree below.
        if (session.isValid())
            stateTree = session;

        savedState = stateTree;
        restorePending = true;
    }

    const auto* active = StateLoader::getActiveStopCheck();
    const StopCheck outer = active != nullptr ? *active : StopCheck();
    // Stops for an enclosing restore that is stopping, for the thread being asked to exit, or for
    // a newer generation. The enclosing check is captured by value.
    const StopCheck shouldStop = [this, generation, outer]
    {
        return (outer != nullptr && outer()) || juce::Thread::currentThreadShouldExit()
            || restoreGeneration.load() != generation;
    };

    bool completed = false;

    {
        // Counts from before the wait for mainLock until after its release, on every way out, so
        // isLoading covers the waiting time too.
        struct Counter
        {
            explicit Counter (std::atomic<int>& c) : count (c) { ++count; }
            ~Counter() { --count; }
            std::atomic<int>& count;
        } counter (syncLoads);

        const StateLoader::ActiveStopCheck scope (shouldStop);
        const juce::ScopedLock sl (mainLock);
        frame.endLoadFade();
        frame.waitForEffectToStop (shouldStop);
        // Asked again because the wait may have ended on shouldStop. Generation 0 makes
        // getHostSetsFor return no marks.
        completed = ! shouldStop() && client.applySession (session.isValid() ? session.createCopy() : juce::ValueTree(), shouldStop, 0);
    }

    if (completed)
        finishRestore (generation, false);
}

bool SessionState::applyRestoredSession (juce::ValueTree session, const StopCheck& shouldStop, juce::uint64 generation)
{
    return client.applySession (session, shouldStop, generation);
}

void SessionState::loadSettings (const juce::ValueTree& lastSession, const StopCheck& shouldStop)
{
    client.loadSettings (lastSession, shouldStop);
}

void SessionState::finishRestore (juce::uint64 generation, bool onLoadThread)
{
    {
        const juce::ScopedLock sl (lock);

        // If restore 4 begins while 3 is finishing, 3 leaves the flag set for 4. The client is
        // called after the lock is released.
        if (generation == restoreGeneration.load())
            restorePending = false;
    }

    client.restoreFinished (onLoadThread);
}

//==============================================================================
bool SessionState::isRestoring() const
{
    const juce::ScopedLock sl (lock);
    return restorePending;
}

// Takes no lock, so a caller is never held up by a save or restore.
bool SessionState::isLoading() const noexcept
{
    const auto* l = loaderPointer.load();
    return (l != nullptr && l->isBusy()) || syncLoads.load() > 0;
}

juce::String SessionState::getLastError() const
{
    const juce::ScopedLock sl (lock);
    return lastError;
}

// Returns a handle to the shared node, not a copy; the same holds for getSavedState and
// getMetaTree.
juce::ValueTree SessionState::getStateTree() const
{
    const juce::ScopedLock sl (lock);
    return stateTree;
}

juce::ValueTree SessionState::getSavedState() const
{
    const juce::ScopedLock sl (lock);
    return savedState;
}

juce::ValueTree SessionState::getMetaTree() const
{
    const juce::ScopedLock sl (lock);
    return metaTree;
}

juce::String SessionState::getLoadedPresetName() const
{
    const juce::ScopedLock sl (lock);

    // Tests for the property, not its text, so an empty name in the meta tree still wins.
    if (metaTree.hasProperty (nameId))
        return metaTree[nameId].toString();

    return stateTree[loadedPresetId].toString();
}

//==============================================================================
void SessionState::requestSettingsLoad()
{
    if (auto* l = getLoader())
        l->requestSettings();
}

void SessionState::stopLoading()
{
    ++restoreGeneration; // a restore applied on another thread stops too
    StateLoader* l = nullptr;

    {
        const juce::ScopedLock sl (lock);
        loadingStopped = true;
        l = loader.get();
    }

    // Not under the lock: the run being finished may still take it.
    if (l != nullptr)
        l->shutdown();
}
