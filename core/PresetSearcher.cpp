/*
 * Runs two kinds of background pass on one thread, one at a time. Both go through start, which
 * stores the mode that run branches on. A request made during a pass is dropped, not queued: the
 * poll tries again at a later tick, while a rescan has to be asked for anew.
 */
#include "core/PresetSearcher.h"

PresetSearcher::PresetSearcher (Jobs j) : juce::Thread ("Preset Searching"), jobs (std::move (j))
{
}

PresetSearcher::~PresetSearcher()
{
    stop();
}

void PresetSearcher::stop()
{
    poll.reset();
    const juce::ScopedLock sl (startLock);
    // Set under startLock: a start already in progress finishes first and its thread is waited for
    // below, and a later one sees the flag and returns.
    stopped = true;
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void PresetSearcher::start (Mode m, juce::Thread::Priority threadPriority)
{
    const juce::ScopedLock sl (startLock);

    if (stopped || isThreadRunning())
        return;

    // A thread that has just ended may still be finishing: wait for it.
    waitForThreadToExit (-1);
    // Stored before the thread starts, because run reads it once on entry.
    mode = m;
    startThread (threadPriority);
}

void PresetSearcher::triggerRescan()
{
    // Without an isTopLevel job the owner counts as top-level.
    if (jobs.isTopLevel != nullptr && ! jobs.isTopLevel())
        return;

    start (rescan, juce::Thread::Priority::normal);
}

void PresetSearcher::tick()
{
    if (libraryDone || (jobs.isTopLevel != nullptr && ! jobs.isTopLevel()))
    {
        poll.reset();
        return;
    }

    if (! isThreadRunning())
        start (library, juce::Thread::Priority::low);
}

void PresetSearcher::pollOn (InstanceTicker& ticker)
{
    poll = ticker.subscribe (tickIntervalMs, [this] { tick(); });
}

bool PresetSearcher::waitUntilIdle (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (isThreadRunning())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

void PresetSearcher::run()
{
    const std::function<bool()> exitAsked = [this] { return threadShouldExit(); };

    switch (mode.load())
    {
        case rescan:
            if (! threadShouldExit() && jobs.rescanFolders != nullptr)
                jobs.rescanFolders (exitAsked);

            // A plain bool is enough, as start waits for the previous run to end.
            rescanned = true;
            mode = done;
            break;

        case library:
            // The name list is filled once at start, so steps work at once.
            if (! rescanned && jobs.rescanFolders != nullptr && ! threadShouldExit())
                jobs.rescanFolders (exitAsked);

            rescanned = true;

            if (! libraryDone && jobs.completeLibrary != nullptr && ! threadShouldExit())
            {
                jobs.completeLibrary (exitAsked);

                // A pass cut short by an exit request also returns here and must not count as
                // complete.
                if (! threadShouldExit())
                    libraryDone = true;
            }

            break;

        default:
            break;
    }
}
