#include "online/StreamWatchdog.h"

#include <mutex>

StreamWatchdog::StreamWatchdog() : juce::Thread ("Stream watchdog")
{
}

StreamWatchdog::~StreamWatchdog()
{
    signalThreadShouldExit();
    notify();
    // The thread only ever waits on notify() or a deadline: it ends at once.
    stopThread (-1);
}

std::shared_ptr<StreamWatchdog> StreamWatchdog::getShared()
{
    static std::mutex mutex;
    static std::weak_ptr<StreamWatchdog> instance;

    const std::lock_guard<std::mutex> guard (mutex);
    auto result = instance.lock();

    if (result == nullptr)
    {
        result = std::make_shared<StreamWatchdog>();
        instance = result;
    }

    return result;
}

void StreamWatchdog::watch (juce::WebInputStream& stream, double deadlineMs)
{
    {
        const juce::ScopedLock sl (lock);
        entries.push_back ({ &stream, deadlineMs });

        // Started by the first stream: a process that never talks to the
        // service never runs it.
        if (! isThreadRunning())
            startThread();
    }

    notify();
}

void StreamWatchdog::unwatch (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);

    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.stream == &stream; }),
                   entries.end());
}

void StreamWatchdog::run()
{
    while (! threadShouldExit())
    {
        double next = -1.0;

        {
            const juce::ScopedLock sl (lock);
            const auto now = juce::Time::getMillisecondCounterHiRes();

            for (auto it = entries.begin(); it != entries.end();)
            {
                if (it->deadline <= now)
                {
                    // Under the lock: unwatch waits, so the stream still exists.
                    it->stream->cancel();
                    it = entries.erase (it);
                }
                else
                {
                    next = next < 0.0 ? it->deadline : juce::jmin (next, it->deadline);
                    ++it;
                }
            }
        }

        if (next < 0.0)
            wait (-1);
        else
            wait (juce::jmax (1, (int) std::ceil (next - juce::Time::getMillisecondCounterHiRes())));
    }
}
