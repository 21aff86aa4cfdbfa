#pragma once

#include <JuceHeader.h>

#include <memory>

// Cancels web streams that outlive their deadline. The framework's curl
// streams only know a connection time-out in whole seconds and a minimum
// transfer speed; a reply that trickles in, or a test's short time-out,
// needs a deadline of its own. One watchdog serves the whole process: it
// lives while a holder of getShared() does (every web-service client holds
// it); its thread starts with the first stream it watches and sleeps until
// the earliest deadline.
//
// Threads: watch and unwatch from any thread; cancel runs on the
// "Stream watchdog" thread under the watchdog's lock. unwatch returns only
// once the stream is no longer being cancelled, so the stream may then be
// destroyed.
class StreamWatchdog : private juce::Thread
{
public:
    StreamWatchdog();
    ~StreamWatchdog() override;

    static std::shared_ptr<StreamWatchdog> getShared();

    // Cancels the stream at the deadline (juce::Time::getMillisecondCounterHiRes).
    void watch (juce::WebInputStream& stream, double deadlineMs);
    void unwatch (juce::WebInputStream& stream);

private:
    struct Entry
    {
        juce::WebInputStream* stream;
        double deadline;
    };

    void run() override;

    juce::CriticalSection lock;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (StreamWatchdog)
};
