#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/StateLoader.h"

class MidiParam;
class ProcessingFrame;

// The state of a processor as its host and its owner see it, and the
// restores of it. The host's blob is the binary value tree of a root
// "state": the properties of the preset meta tree, a copy of its "asset"
// child first when there is one, then the session tree, whose type is the
// processor's state type (the letters, digits and _ of its name). What a
// session holds is the client's (see Client::buildSession).
//
// A restore (readBlob, loadStateNode) takes the new session at once and
// applies it on the load thread (StateLoader, made at the first such
// restore). From the call until the session is applied, isRestoring and
// isLoading are true, and every save (writeBlob, writeSession) returns the
// session being restored instead of the half-applied live state. A newer
// restore supersedes an older one at its next step. An embedded processor's
// restore (loadStateTree) is applied on the calling thread.
//
// A blob that is not one complete value tree (corrupt, truncated, empty) or
// holds no session of this processor restores the default session and
// leaves a text in getLastError.
//
// Threads: everything may be called on any thread. The trees, the restore
// bookkeeping and the host records are guarded by getLock (held briefly,
// never while waiting for the main lock); the load thread holds the main
// lock for each of its runs.
class SessionState : private StateLoader::Client
{
public:
    using StopCheck = StateLoader::StopCheck;

    // How many values a host-visible parameter had taken from the host when
    // a host's restore handed its records over.
    struct HostSetMark
    {
        MidiParam* param = nullptr;
        juce::uint32 count = 0;
    };

    // The processor's side of its state.
    class Client
    {
    public:
        virtual ~Client() = default;

        virtual juce::String getProcessorName() const = 0;
        // The session of the live state.
        virtual juce::ValueTree buildSession() = 0;
        // The records of the live host-visible values, into a session.
        virtual void writeHostValues (juce::ValueTree& session) = 0;
        // Under getLock: the host-visible parameters take the session's
        // records at once; the client hands the marks to recordHostSets.
        virtual void applyHostRecords (const juce::ValueTree& session) = 0;
        // Applies a session (load thread or the caller of loadStateTree, main
        // lock held, effect stopped). generation: the restore being applied
        // (0 when it came from no host). False when it stopped on shouldStop.
        virtual bool applySession (juce::ValueTree session, const StopCheck& shouldStop, juce::uint64 generation) = 0;
        // A restore has been applied completely.
        virtual void restoreFinished (bool onLoadThread) = 0;
        // Load thread, main lock held, effect stopped.
        virtual void loadSettings (const juce::ValueTree& lastSession, const StopCheck& shouldStop) = 0;
        virtual bool isProcessingSuspended() const = 0;
    };

    SessionState (Client& client, ProcessingFrame& frame, juce::CriticalSection& mainLock);
    ~SessionState() override;

    // The session type for a processor name.
    static juce::Identifier typeFor (const juce::String& processorName);
    juce::Identifier getType() const { return typeFor (client.getProcessorName()); }

    //==============================================================================
    // The host's blob.
    void writeBlob (juce::MemoryBlock& dest);
    void readBlob (const void* data, int sizeInBytes);

    // The session tree of the current state (of the state being restored,
    // while a restore runs). Makes the saved state a copy of the state tree.
    juce::ValueTree writeSession();
    // Puts the session into the child of root typed getType() and a copy of
    // the meta tree's "asset" first in root.
    void addSessionTo (juce::ValueTree& root);
    // The meta tree takes the properties of tree and, in front, a copy of
    // its "asset" child.
    void readAssetAndState (juce::ValueTree tree);
    // Takes the session of tree (its child typed getType(), for "Swayvane"
    // also "Quillfen", or the older hexadecimal "state" property; without
    // one the current state tree) and starts applying it in the background.
    // An invalid tree does nothing.
    void loadStateNode (juce::ValueTree tree);
    // True when tree holds a session of this processor (see loadStateNode).
    bool holdsSession (const juce::ValueTree& tree) const;
    // A restore from a subtree written by addSessionTo, applied on the
    // calling thread (an owner's load thread keeps the owner's frame on the
    // dry signal meanwhile), so the owner's restore completes as one.
    void loadStateTree (juce::ValueTree tree);
    // The meta and state trees become new empty trees "meta" and "state".
    void resetPresetTrees();

    // The session of a fresh instance, for blobs that cannot be read: the
    // client's live session when first called.
    void captureDefaultSession();

    //==============================================================================
    // A restore was taken and is not yet applied completely.
    bool isRestoring() const;
    // A restore is waiting or being applied (on the load thread or a caller's).
    bool isLoading() const noexcept;
    // The load thread has been made (by a background restore or settings load).
    bool hasLoadThread() const noexcept { return loaderPointer.load() != nullptr; }
    juce::String getLastError() const;
    juce::ValueTree getStateTree() const;
    juce::ValueTree getSavedState() const;
    juce::ValueTree getMetaTree() const;
    // The preset's name in the meta tree, else the session's "loaded_preset".
    juce::String getLoadedPresetName() const;
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Records the marks of a host's restore (the newest one), under getLock.
    void recordHostSets (const juce::Array<HostSetMark>& marks);
    // The marks recorded for restore number generation (empty for another).
    juce::Array<HostSetMark> getHostSetsFor (juce::uint64 generation) const;

    //==============================================================================
    // The load thread's settings run (top-level processors, once).
    void requestSettingsLoad();
    // Stops the load thread (cooperatively, waiting until it has ended) and
    // any restore running on another thread; later restores are not applied.
    void stopLoading();

private:
    juce::ValueTree takeSession (juce::ValueTree& tree) const;
    juce::ValueTree getDefaultSession() const;
    void startRestore (juce::ValueTree session);
    void restoreDefaults (const juce::String& reason);
    void finishRestore (juce::uint64 generation, bool onLoadThread);
    // Null once loading was stopped.
    StateLoader* getLoader();

    // StateLoader::Client
    bool isNewestRestore (juce::uint64 generation) const override { return restoreGeneration.load() == generation; }
    bool applyRestoredSession (juce::ValueTree session, const StopCheck& shouldStop, juce::uint64 generation) override;
    void restoreApplied (juce::uint64 generation) override { finishRestore (generation, true); }
    void loadSettings (const juce::ValueTree& lastSession, const StopCheck& shouldStop) override;
    bool isProcessingSuspended() const override { return client.isProcessingSuspended(); }

    Client& client;
    ProcessingFrame& frame;
    juce::CriticalSection& mainLock;

    mutable juce::CriticalSection lock;
    juce::ValueTree metaTree { "meta" }, stateTree { "state" }, savedState { "state" };
    bool restorePending = false;
    juce::String lastError;
    // Counts restores; a load run whose number is no longer the newest stops.
    std::atomic<juce::uint64> restoreGeneration { 0 };
    // Restores applied on the calling thread (loadStateTree) in progress.
    std::atomic<int> syncLoads { 0 };
    juce::ValueTree defaultSession;
    // The marks of the host's restore numbered hostValuesGeneration.
    juce::Array<HostSetMark> hostSetsAtRestore;
    juce::uint64 hostValuesGeneration = 0;

    // Made at the first background restore or settings load (under lock);
    // the audio thread reads the pointer.
    std::unique_ptr<StateLoader> loader;
    std::atomic<StateLoader*> loaderPointer { nullptr };
    bool loadingStopped = false;

    JUCE_DECLARE_NON_COPYABLE (SessionState)
};
