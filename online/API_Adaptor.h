#pragma once

#include <JuceHeader.h>

#include "online/ApiResult.h"
#include "online/ApiResultStore.h"
#include "online/DownloadManager.h"
#include "online/RequestQueue.h"
#include "online/SearchQuery.h"
#include "online/ServiceExchange.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>

class StreamWatchdog;

// The client of the web service. Every owner that talks to the service holds
// its own.
//
// Queued requests (form POSTs and downloads) go through the client's
// "API connection" thread, one form request at a time; downloads run in
// parallel on tasks of their own (DownloadManager, at most 32 at a time, more
// wait their turn). Each reply is stored as an ApiResult (ApiResultStore:
// keyed by the request, kept until removed or purged after about 5 s); then
// the optional onResultStored callback runs on the storing thread and a
// change message tells the owner's listeners on the message thread.
// Blocking calls perform their exchange on the caller's thread.
//
// Without a configured service (ServiceAddress), every request ends at once
// as a "connection error" result and nothing is sent. Every exchange ends
// within its time-out; a request that gets no usable reply (no connection, a
// time-out, a dropped connection, a reply that is not JSON) ends as a
// "connection error" result, never as a hang.
//
// Threads:
// - Requests, searches and downloads may be made on any thread; blocking
//   calls wait on the calling thread, up to their time-out. A thread that is
//   constructing a plug-in (ScopedConstruction) gets no blocking call: each
//   ends at once as a connection error, so a host waiting on it never waits
//   for the network.
// - The "API connection" thread performs queued requests, stores their
//   results and calls onResultStored; download tasks' threads store finished
//   downloads. The callback must not wait for the message thread.
// - lastQuery belongs to the message thread.
// - stop() (also run by the destructor) cancels every exchange in flight,
//   waits for the client's thread to end and for blocking calls on other
//   threads to return: each returns at once once cancelled. No thread is
//   ever killed.
// - The account record (userData) is shared by every client of the process;
//   it is read on the requesting thread and written (the balance) by the
//   blocking purchase on the calling thread.
class API_Adaptor : public juce::ChangeBroadcaster,
                    private juce::Thread,
                    private DownloadManager::Listener
{
public:
    using Request = ApiRequest;

    API_Adaptor();
    ~API_Adaptor() override;

    // Cancels every exchange in flight and every download, ends the client's
    // thread and drops the queue; later requests are not performed. Returns
    // once nothing of the client runs any more.
    void stop();

    //==============================================================================
    // Time-outs of the exchanges (milliseconds, before ServiceAddress's scale).
    static constexpr int queuedTimeoutMs = 3000;
    static constexpr int requestTimeoutMs = 5000;
    static constexpr int downloadTimeoutMs = 10000;
    static constexpr int crashUploadTimeoutMs = 4000;

    //==============================================================================
    // Results
    ApiResult getLatestResult() const { return results.getLatest(); }
    ApiResult getResult (int index) const { return results.get (index); }
    ApiResultList copyResults() { return results.copy(); }
    void purgeOldResults() { results.purgeOld(); }
    void removeResult (const ApiResult& result) { results.remove (result); }
    int getNumResults() const { return results.size(); }
    juce::CriticalSection& getResultsLock() noexcept { return results.getLock(); }
    // Empties the stored results, then the queue.
    void clearAll();
    // The clock of the results' ages (tests step time with it).
    void setClock (ApiResultStore::Clock clock) { results.setClock (std::move (clock)); }

    // Called after every stored result, on the storing thread; empty clears it.
    void setOnResultStored (std::function<void()> callback);

    // Messages for the user ("Purchase Complete!"): to the client's handler
    // when it has one, else to the process's default handler, else dropped.
    // Called on the thread of the call that shows them.
    void setNoticeHandler (std::function<void (const juce::String&)> handler);
    static void setDefaultNoticeHandler (std::function<void (const juce::String&)> handler);

    //==============================================================================
    // The account record shared by every client of the process.
    static void setUserData (juce::ValueTree tree);
    static juce::ValueTree getUserData();
    // Its "email" (empty without one) and "id" (-1 without one).
    static juce::String getAccountEmail();
    static int getAccountId();

    static const juce::String& placeholderEmail;

    //==============================================================================
    // Generic requests
    // Queues a request (type 1 form, type 3 download to target) unless the
    // same one is queued already.
    void addRequest (const juce::URL& url, int type, const juce::String& target);
    void addRequest (Request request);

    // A form request: blocking performs it on this thread, stores the reply
    // and returns it; queued returns a default result.
    ApiResult request (const juce::URL& url, bool blocking, int timeoutMs = requestTimeoutMs);

    // Converts a reply text and stores it (a text that is not JSON gives a
    // connection error result); then onResultStored.
    void storeResult (const juce::URL& url, const juce::String& text);

    //==============================================================================
    // Account endpoints (blocking; the trees carry "error_message" "connection
    // error" when no usable reply came)
    juce::ValueTree registerUser (const juce::String& email, const juce::String& userName, const juce::String& password);
    juce::ValueTree login (const juce::String& email, const juce::String& password);
    juce::ValueTree googleLogin (const juce::String& code, const juce::String& redirectUri);
    // Blocking: the reply as a tree "userData"; queued: an invalid tree.
    juce::ValueTree getUserInfoById (int userId, bool blocking);
    juce::ValueTree getUserInfoByEmail (const juce::String& email, bool blocking);
    void setUserInfo (const juce::ValueTree& info);
    // Shows "Profile Updated" or the error; true when the service took it.
    bool uploadProfileImage (const juce::File& image);
    void sendErrorEmail (const juce::String& subject, const juce::String& message);

    //==============================================================================
    // Presets and packs
    ApiResult getPresetById (int presetId, bool blocking);
    ApiResult getPresetByName (const juce::String& product, const juce::String& presetName, bool blocking);
    void getPackById (int packId);
    void getPackByName (const juce::String& product, const juce::String& packName);
    // Downloads into Presets/<product>/<pack>/<name>.fx, or
    // Presets/<product>/<name>.fx without a pack.
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& pack);
    ApiResult uploadPreset (const juce::ValueTree& presetMeta, const juce::File& presetFile, bool blocking);
    // Blocking; true when bought or already owned. Shows the outcome.
    bool purchasePreset (int presetId);
    void updatePackImage (bool clipPack, int packId, const juce::File& image);

    //==============================================================================
    // Clips
    void purchaseClip (int clipId);
    // Blocking; downloads the clip's link. The reply as a tree "resp".
    juce::ValueTree getAudioInfoLinks (int clipId, const juce::String& pack, bool owned);
    // Blocking: stores the reply (no change message); otherwise queued.
    void getAudioInfo (int clipId, bool blocking, bool owned);
    // Blocking: stores the reply and returns its tree; queued: an invalid tree.
    juce::ValueTree getAudioInfoByFilename (const juce::String& fileName, bool blocking, const juce::String& pack);
    void getClipPackInfoById (int packId);
    void getClipPackInfoByName (const juce::String& name);

    //==============================================================================
    // News, versions and reports
    void getAllCurrentVersions();
    void getNews();
    // Once per process: queues the start-of-use report.
    void startSession (const juce::String& productName, float version);

    //==============================================================================
    // Searches
    SearchQuery lastQuery;
    void search (const SearchQuery& query, bool clear);
    void nextPage();
    void searchAudio (const SearchQuery& query);
    void searchClipPacks (const SearchQuery& query);
    void getPresets (const SearchQuery& query);
    void searchPresetPacks (const SearchQuery& query);
    void searchAudioByPack (int packId, int page);
    void getPresetsByPack (int packId);

    //==============================================================================
    // Downloads
    // Downloads a link to its local file (localFileForURL). A link whose file
    // cannot be mapped safely, or that may not be reached, ends as a failed
    // download result.
    void downloadFile (const juce::URL& url);
    void downloadFile (const juce::String& url);
    // Abandons the form request in flight (nothing is stored for it), then downloadFile.
    void downloadURL (const juce::String& url);
    // Queues a download to a file inside the data folders (others are refused).
    void queueDownload (const juce::URL& url, const juce::File& target);
    bool isDownloading (const juce::File& file) const;
    int getNumRunningDownloads() const { return downloads.getNumRunning(); }
    int getNumWaitingDownloads() const { return downloads.getNumWaiting(); }

    // The local file of a download link: a preset download maps to
    // Presets/<product_name>/<preset_name>.fx in the user data folder; any
    // other link to its path below Downloads ("_" and "+" read as blanks,
    // escapes decoded, "/5462/" read as "/1/"), in the user data folder or,
    // when asked and it does not exist there, the machine-wide one. A preview
    // "<name>_p.mp3" maps to an existing "<name>" audio file beside it. Names
    // from the link never leave their folder: juce::File() when they would.
    static juce::File localFileForURL (const juce::URL& url, bool alternateRoot);

    //==============================================================================
    // Blocking calls on the constructing thread of a plug-in end at once.
    struct ScopedConstruction
    {
        ScopedConstruction();
        ~ScopedConstruction();
        JUCE_DECLARE_NON_COPYABLE (ScopedConstruction)
    };

    // A blocking form POST on this thread; the reply converted into a tree of
    // the root type (with "error_message" "connection error" when no usable
    // reply came). Nothing is stored.
    juce::ValueTree post (const juce::URL& url, int timeoutMs, const juce::Identifier& rootType);

private:
    using Reply = ServiceExchange::Reply;

    void run() override;
    void perform (Request& request);
    Reply exchange (const juce::URL& url, int timeoutMs);
    ApiResult makeResult (const juce::URL& url, const Reply& reply) const;
    void store (const ApiResult& result);
    void notice (const juce::String& text);
    void reportCrash();
    void ensureThreadRunning();

    void downloadFinished (const juce::URL& source, const juce::File& file, bool ok) override;

    ApiResultStore results;
    RequestQueue queue;
    DownloadManager downloads;
    // Held while a download passes from the queue to the manager (and by isDownloading).
    mutable juce::CriticalSection handoverLock;

    juce::CriticalSection callbackLock;
    std::shared_ptr<std::function<void()>> onResultStored;
    std::shared_ptr<std::function<void (const juce::String&)>> noticeHandler;

    // Exchanges in flight, cancelled by stop(); the worker's own is abandoned by downloadURL.
    juce::CriticalSection exchangeLock;
    std::set<ServiceExchange*> exchanges;
    ServiceExchange* workerExchange = nullptr;
    bool abandonWorkerExchange = false;
    int blockingCalls = 0;
    juce::WaitableEvent blockingCallsEnded { true };

    std::atomic<bool> stopping { false };
    std::shared_ptr<StreamWatchdog> watchdog;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
