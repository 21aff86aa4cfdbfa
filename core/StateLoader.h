#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>

class ProcessingFrame;

// The "Plug Load-Save Thread" of a processor. It applies restored sessions
// and loads the plug-in settings once. A run starts when a request arrives
// and processes requests until none is left; a newer session replaces one not
// yet taken and stops the one being applied at its next step (its number is
// no longer the newest). Before it applies anything it lets the frame fade
// the effect out (at most 500 ms) and waits until the effect has stopped. It
// holds the processor's main lock while it works on a request, is stopped
// only cooperatively and never restarts itself.
//
// Threads: the requests, interrupt and shutdown may come from any thread;
// the client's functions are called on the load thread.
class StateLoader : private juce::Thread
{
public:
    using StopCheck = std::function<bool()>;

    // What the loader does its work for.
    class Client
    {
    public:
        virtual ~Client() = default;

        // Any thread: whether restore number generation is still the newest.
        virtual bool isNewestRestore (juce::uint64 generation) const = 0;
        // Load thread, main lock held, effect stopped: applies a restored
        // session; false when it stopped on shouldStop.
        virtual bool applyRestoredSession (juce::ValueTree session, const StopCheck& shouldStop, juce::uint64 generation) = 0;
        // Load thread, after a complete applyRestoredSession.
        virtual void restoreApplied (juce::uint64 generation) = 0;
        // Load thread, main lock held, effect stopped: the plug-in settings.
        // lastSession is the session of the last completed restore (or invalid).
        virtual void loadSettings (const juce::ValueTree& lastSession, const StopCheck& shouldStop) = 0;
        // The processor's audio processing is suspended: no fade to wait for.
        virtual bool isProcessingSuspended() const = 0;
    };

    StateLoader (Client& client, ProcessingFrame& frame, juce::CriticalSection& mainLock);
    ~StateLoader() override;

    void requestState (juce::ValueTree session, juce::uint64 generation);
    void requestSettings();
    // Wakes a run that waits for the fade, so a superseded one stops at once.
    void interrupt() { notify(); }
    // Ends the run and refuses further requests; waits until the thread has ended.
    void shutdown();

    // A request is waiting or being processed.
    bool isBusy() const noexcept { return busy.load(); }

    // The stop check of the load running on the calling thread (null when
    // none), so a restore nested in it stops with it.
    static const StopCheck* getActiveStopCheck() noexcept;

    // Makes check the calling thread's active stop check while it lives.
    class ActiveStopCheck
    {
    public:
        explicit ActiveStopCheck (const StopCheck& check);
        ~ActiveStopCheck();

    private:
        const StopCheck* previous;

        JUCE_DECLARE_NON_COPYABLE (ActiveStopCheck)
    };

private:
    void run() override;
    void startLoading();
    void ensureRunning();
    void runState (juce::ValueTree session, juce::uint64 generation);
    void runSettings();
    // Lets the frame fade the wet signal out (top-level processors), then
    // switches the effect off. False when the run is to stop.
    bool switchEffectOff (const StopCheck& shouldStop);
    // Waits (at most 500 ms) until the frame has faded the wet signal out.
    bool waitForFadeOut (const StopCheck& shouldStop);

    Client& client;
    ProcessingFrame& frame;
    juce::CriticalSection& mainLock;

    juce::CriticalSection requestLock;
    juce::ValueTree pendingSession;
    juce::uint64 pendingGeneration = 0;
    bool statePending = false, settingsPending = false, active = false, closing = false;

    // The session of the last completed state run (the settings load reads
    // the save-mode-2 parameters' MIDI settings from it).
    juce::ValueTree tree;
    std::atomic<bool> busy { false };

    JUCE_DECLARE_NON_COPYABLE (StateLoader)
};
