#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

class StreamWatchdog;

// One download of a URL (HTTP GET, fields in the address) into a file, on a
// thread of its own. It stands in for juce::URL::downloadToFile, which on
// Linux creates the file and then connects on the caller's thread without a
// time-out, and returns no task (and never reports) when the connection fails.
//
// Here the caller never waits: the task connects on its own thread, within
// the time-out, and a transfer that brings nothing for that long is ended.
// Redirects are not followed (they could lead past the addresses a client
// may open): a 3xx reply is a failure. The listener's finished() is called exactly once
// unless the task is cancelled: true when a 2xx reply arrived whole and was
// written; false otherwise (no connection, an HTTP error, a dropped or stalled
// transfer, a write error, a refused address), and then the file is deleted.
// A cancelled task deletes its file and reports nothing.
//
// Threads: construct, cancel and destroy on any thread but the task's own;
// finished() and progress() run on the task's thread ("Download task"). The
// destructor cancels the transfer and waits for the thread, which does not
// take long once the stream is cancelled.
class FileDownloadTask : public juce::URL::DownloadTask,
                         private juce::Thread
{
public:
    // The time-out is in milliseconds, already scaled (ServiceAddress).
    FileDownloadTask (const juce::URL& url, const juce::File& target,
                      juce::URL::DownloadTaskListener* listener, int timeoutMs);
    ~FileDownloadTask() override;

    void cancel();

    // True once the transfer has ended (the listener may still be running).
    bool hasEnded() const noexcept { return ended.load(); }

    const juce::URL& getURL() const noexcept { return url; }
    const juce::File& getTargetFile() const noexcept { return targetLocation; }

private:
    void run() override;
    bool transfer();

    const juce::URL url;
    juce::URL::DownloadTaskListener* const listener;
    const int timeoutMs;
    std::shared_ptr<StreamWatchdog> watchdog;

    std::atomic<bool> ended { false };

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (FileDownloadTask)
};
