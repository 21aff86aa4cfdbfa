#include "core/StateLoader.h"

#include "core/ProcessingFrame.h"

namespace
{
thread_local const StateLoader::StopCheck* activeStopCheck = nullptr;

juce::uint32 now() noexcept
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

//==============================================================================
StateLoader::ActiveStopCheck::ActiveStopCheck (const StopCheck& check) : previous (activeStopCheck)
{
    activeStopCheck = &check;
}

StateLoader::ActiveStopCheck::~ActiveStopCheck()
{
    activeStopCheck = previous;
}

const StateLoader::StopCheck* StateLoader::getActiveStopCheck() noexcept
{
    return activeStopCheck;
}

//==============================================================================
StateLoader::StateLoader (Client& c, ProcessingFrame& f, juce::CriticalSection& lock)
    : juce::Thread ("Plug Load-Save Thread"), client (c), frame (f), mainLock (lock)
{
}

StateLoader::~StateLoader()
{
    shutdown();
}

void StateLoader::requestState (juce::ValueTree session, juce::uint64 generation)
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

void StateLoader::requestSettings()
{
    const juce::ScopedLock sl (requestLock);

    if (closing)
        return;

    settingsPending = true;
    startLoading();
    ensureRunning();
}

void StateLoader::startLoading()
{
    // Under requestLock. From idle, a top-level processor's effect keeps
    // running while the frame fades it out (set before the frame learns of
    // the load, so it never switches to the dry signal at once). When a
    // load is already under way, its phase goes on.
    if (! busy.load())
        frame.beginLoadFade();

    busy.store (true);
}

void StateLoader::ensureRunning()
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
        frame.endLoadFade();
        busy.store (false);
    }
}

void StateLoader::shutdown()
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
    // never killed (it may hold the main lock).
    while (! waitForThreadToExit (6000))
        DBG ("Plug Load-Save Thread: still finishing a step");

    busy.store (false);
}

void StateLoader::run()
{
    for (;;)
    {
        juce::ValueTree session;
        juce::uint64 generation = 0;
        bool applyState = false;

        {
            const juce::ScopedLock sl (requestLock);

            if (threadShouldExit() || (! statePending && ! settingsPending))
            {
                active = false;
                frame.endLoadFade();
                busy.store (false);
                return;
            }

            if (statePending)
            {
                session = pendingSession;
                generation = pendingGeneration;
                pendingSession = {};
                statePending = false;
                applyState = true;
            }
            else
            {
                settingsPending = false;
            }
        }

        if (applyState)
            runState (session, generation);
        else
            runSettings();
    }
}

void StateLoader::runState (juce::ValueTree session, juce::uint64 generation)
{
    const StopCheck shouldStop = [this, generation]
    {
        return threadShouldExit() || ! client.isNewestRestore (generation);
    };

    const ActiveStopCheck scope (shouldStop);
    const juce::ScopedLock sl (mainLock);

    if (! switchEffectOff (shouldStop) || ! client.applyRestoredSession (session, shouldStop, generation))
        return;

    tree = session;
    client.restoreApplied (generation);
}

bool StateLoader::switchEffectOff (const StopCheck& shouldStop)
{
    if (shouldStop())
        return false;

    // The wet signal fades out while the effect still runs (a superseded run
    // leaves the rest of the fade to the next one)...
    if (frame.isFadingForLoad() && ! waitForFadeOut (shouldStop))
        return false;

    // ... then the effect is switched off, and nothing is applied before the
    // chunk that may still run it has ended.
    frame.endLoadFade();
    frame.waitForEffectToStop (shouldStop);
    return ! shouldStop();
}

bool StateLoader::waitForFadeOut (const StopCheck& shouldStop)
{
    // A processor that was never prepared has no audio to fade.
    if (! frame.hasBeenPrepared())
        return ! shouldStop();

    const auto start = now();
    auto lastMove = start;
    float level = frame.getFadeLevel();

    while (level > -100.0f && ! client.isProcessingSuspended())
    {
        if (shouldStop())
            return false;

        const auto t = now();

        // At most 500 ms; and when the fade has not moved for 200 ms no
        // audio is being processed.
        if (t - start >= 500 || t - lastMove >= 200)
            break;

        wait (25);

        const float next = frame.getFadeLevel();

        if (next != level)
        {
            level = next;
            lastMove = now();
        }
    }

    return ! shouldStop();
}

void StateLoader::runSettings()
{
    const StopCheck shouldStop = [this] { return threadShouldExit(); };
    const ActiveStopCheck scope (shouldStop);
    const juce::ScopedLock sl (mainLock);

    if (! switchEffectOff (shouldStop))
        return;

    client.loadSettings (tree, shouldStop);
}
