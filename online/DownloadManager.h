#pragma once

#include "online/FileDownloadTask.h"

#include <deque>
#include <memory>
#include <vector>

// The downloads of one web-service client: at most maxParallel at a time,
// each on its own FileDownloadTask; further ones wait in order and start as
// running ones end, so none is dropped.
//
// Where a download goes (start): "_" in the target's file name become
// blanks. A preset (".fx") is written to "<name>.fx.tmp" and, once complete,
// replaces the preset; an image (".png", ".jpg", ".jpeg") that does not exist
// yet is written to "<name>.tmp" and renamed; anything else is written to the
// target itself. An existing file that is not a preset is left as it is and
// nothing is downloaded. A download that fails leaves no file behind.
//
// Threads: start, isDownloading and the counts on any thread;
// startPending and cancelAll on the owner's thread (they destroy tasks, which
// waits for the tasks' threads). The listener is called on a task's thread,
// with no lock of the manager held. One lock (the task lock) guards the tasks
// and the waiting list.
class DownloadManager : public juce::URL::DownloadTaskListener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // A download ended: the final file (renamed from ".tmp") when ok; the
        // file it was going to on failure. Its slot is free by then; the
        // owner calls startPending to start waiting downloads.
        virtual void downloadFinished (const juce::URL& source, const juce::File& file, bool ok) = 0;
    };

    static constexpr int defaultMaxParallel = 32;

    // The time-out is in milliseconds, already scaled.
    DownloadManager (Listener& listener, int timeoutMs, int maxParallel = defaultMaxParallel);
    ~DownloadManager() override;

    enum class Outcome
    {
        started,
        waiting,     // maxParallel are running: it starts when one ends
        present,     // the file exists and is not a preset: nothing to do
        inProgress   // the same file is being downloaded already
    };

    Outcome start (const juce::URL& url, const juce::File& target);

    // True while a running or waiting download writes to the file or will
    // end in it; an empty file matches any unfinished download.
    bool isDownloading (const juce::File& file) const;

    // Destroys the tasks that have ended and starts waiting downloads while
    // fewer than maxParallel run.
    void startPending();

    // Cancels every download (partial files are deleted); nothing is reported.
    void cancelAll();

    int getNumRunning() const;
    int getNumWaiting() const;

    // Where a download for the target is written (see above); the target
    // itself, with "_" in its name made blanks, for anything that is neither
    // a preset nor a new image.
    static juce::File getFinalFile (const juce::File& target);
    static juce::File getWriteFile (const juce::File& finalFile);

private:
    struct Entry
    {
        std::unique_ptr<FileDownloadTask> task;
        juce::URL url;
        juce::File writeFile, finalFile;
        // The download has ended and its file is in place: the slot is free.
        bool handled = false;
    };

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void launch (Entry& entry);
    bool isBusyLocked (const juce::File& file) const;
    int countActiveLocked() const;

    Listener& listener;
    const int timeoutMs;
    const int maxParallel;

    juce::CriticalSection taskLock;
    std::vector<Entry> running;
    std::deque<Entry> waiting;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (DownloadManager)
};
