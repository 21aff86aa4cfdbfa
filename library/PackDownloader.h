#pragma once

#include <JuceHeader.h>

#include "library/LibraryManager.h"

#include <map>

class API_Adaptor;

// The "Pack Downloader" thread: downloads every preset of one pack with its
// audio clip, and the pack's picture, through a web-service client of its
// own. Presets land in Presets/<product>/<pack>/ of the user data folder,
// clips and the picture in the download cache (API_Adaptor::localFileForURL).
//
// At most maxInFlight requests are in flight at a time: the blocking preset
// or clip request of the thread plus the downloads not yet finished.
// Completion means every item done: the thread ends after every download it
// started has finished, successfully or not. A preset the service does not
// describe, describes in another pack, or whose file or clip cannot be
// downloaded is reported (LibraryManager::PackDownloadReport), never
// skipped silently; the progress reaches 1 when every item is done.
//
// Threads: start and stop on the message thread (LibraryManager); run on
// its own thread; the report and the progress are read on any thread.
// Stopping asks the thread to exit and waits for it: every wait of the
// thread is a wait (ms) that a stop ends, and a blocking request in flight is
// cancelled (the client is then replaced for the next run); the thread holds
// no lock while it waits and is never killed. Downloads of a stopped run
// are cancelled with its client, or dropped when still queued.
//
// A finished download "<name>_sample.flac" on the downloader's client brings
// the preset <name> of the product "SFZ" into the pack "User".
//
// A pack whose preset list is still empty is asked for (blocking) and
// merged into the library before the downloads start.
class PackDownloader : public juce::Thread,
                       public juce::ChangeListener
{
public:
    static constexpr int maxInFlight = 10;

    explicit PackDownloader (LibraryManager& manager);
    ~PackDownloader() override;

    // Downloads this pack (a node of the library's "Packs"); a running
    // download is stopped first.
    void start (const juce::String& productName, juce::ValueTree pack);
    // Asks the thread to exit and waits for it; queued requests are dropped.
    void stop();

    bool isDownloading (int packId) const;
    float getProgress() const noexcept { return progress.load(); }
    LibraryManager::PackDownloadReport getReport() const;

    // The client of the current run (replaced after a stop that cancelled it).
    API_Adaptor& getClient() noexcept { return *client; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void run() override;
    // Collects finished downloads from the client; the number still pending.
    int collectFinished();
    // Waits in steps while more than limit downloads are pending; false on a stop.
    bool waitForPending (int limit);
    void expect (const juce::File& file, const juce::String& item);
    void fail (const juce::String& item, const juce::String& why);

    LibraryManager& manager;
    std::unique_ptr<API_Adaptor> client;

    juce::String product;
    juce::ValueTree pack;
    std::atomic<float> progress { 0.0f };
    std::atomic<int> runningPackId { -1 };

    // The thread's: downloads started and not yet finished, by file.
    struct Pending
    {
        juce::String item;
        int idlePolls = 0; // polls that found the client not downloading it
    };
    std::map<juce::String, Pending> pending;

    mutable juce::CriticalSection reportLock;
    LibraryManager::PackDownloadReport report;

    JUCE_DECLARE_NON_COPYABLE (PackDownloader)
};
