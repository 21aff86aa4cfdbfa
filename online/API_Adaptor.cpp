/*
 * Carries form requests and downloads to the web service and turns the replies into ApiResults.
 * The queued route leads from addRequest through the queue to run() and perform() on the client's
 * thread; the blocking route runs exchange() on the caller's thread, and both convert replies in
 * makeResult. The endpoint methods further down choose a URL, a route and a time-out. exchangeLock
 * ties the routes to stop(): an exchange registers itself under that lock or sees the stop flag
 * and does not start. User callbacks are copied under their lock and called after it is released.
 */
#include "online/API_Adaptor.h"

#include "core/Constants.h"
#include "online/DownloadPaths.h"
#include "online/EndpointCatalogue.h"
#include "online/JsonToJuceReader.h"
#include "online/SafeFilePath.h"
#include "online/ServiceAccount.h"
#include "online/ServiceAddress.h"
#include "online/StreamWatchdog.h"
#include "online/UsageReports.h"

namespace
{
// Fallback for clients without a notice handler of their own. It needs its own lock because
// callbackLock belongs to a single client, while this handler is shared by the whole process.
struct DefaultNotices
{
    juce::CriticalSection lock;
    std::shared_ptr<std::function<void (const juce::String&)>> handler;
};

// A function-local static is built on the first call, in a thread-safe way, so a handler can be
// set even while other statics are still being initialised.
DefaultNotices& defaultNotices()
{
    static DefaultNotices notices;
    return notices;
}

// A depth rather than a flag, so scopes can nest: two nested scopes count 1, 2, then 1 when the
// inner one ends, and blocking calls stay refused until the outer one brings it back to 0. Other
// threads have their own count and are not affected.
thread_local int constructionDepth = 0;
} // namespace

const juce::String& API_Adaptor::placeholderEmail = EndpointCatalogue::placeholderEmail;

//==============================================================================
API_Adaptor::ScopedConstruction::ScopedConstruction()  { ++constructionDepth; }
// Must run on the thread that created the object, because the count it lowers belongs to the
// current thread.
API_Adaptor::ScopedConstruction::~ScopedConstruction() { --constructionDepth; }

//==============================================================================
API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection"),
      downloads (*this, ServiceAddress::scaleTimeout (downloadTimeoutMs)),
      watchdog (StreamWatchdog::getShared())
{
    // The event stays signalled while no blocking call is in flight. Without this first signal,
    // stop() would wait forever on a client that never made a blocking call.
    blockingCallsEnded.signal();
    // Can queue a request and so start the thread from inside the constructor; all members are
    // built by this point.
    reportCrash();
}

API_Adaptor::~API_Adaptor()
{
    // Has to come first: the client's thread uses the queue, the results and the download manager,
    // which are destroyed after this body.
    stop();
    masterReference.clear();
}

void API_Adaptor::stop()
{
    {
        // The flags are set and the exchanges cancelled under one hold of the lock. An exchange is
        // therefore either in the set and cancelled here, or takes the lock later, sees the flag
        // and never begins.
        const juce::ScopedLock sl (exchangeLock);
        stopping = true;
        signalThreadShouldExit();

        for (auto* e : exchanges)
            e->cancel();
    }

    notify();

    // The exchange in flight is cancelled and every wait of the thread ends
    // on notify(): it ends without being killed. (Called from the thread
    // itself, from a callback, it cannot wait for itself.)
    if (juce::Thread::getCurrentThreadId() != getThreadId())
        waitForThreadToExit (-1);

    // Blocking calls on other threads were cancelled too.
    blockingCallsEnded.wait (-1);
    // By now run() hands nothing more to the manager, so no download from the queue can follow the
    // ones cancelled here.
    downloads.cancelAll();
    queue.clear();
}

//==============================================================================
void API_Adaptor::setUserData (juce::ValueTree tree)   { ServiceAccount::set (tree); }
juce::ValueTree API_Adaptor::getUserData()              { return ServiceAccount::get(); }
juce::String API_Adaptor::getAccountEmail()             { return ServiceAccount::getEmail(); }
int API_Adaptor::getAccountId()                         { return ServiceAccount::getId(); }

//==============================================================================
void API_Adaptor::setOnResultStored (std::function<void()> callback)
{
    // An empty function becomes a null pointer, so store() has only the pointer to test. A thread
    // that copied the previous callback just before the swap may still be calling it after this
    // method returns.
    auto holder = callback ? std::make_shared<std::function<void()>> (std::move (callback)) : nullptr;
    const juce::ScopedLock sl (callbackLock);
    onResultStored = std::move (holder);
}

void API_Adaptor::setNoticeHandler (std::function<void (const juce::String&)> handler)
{
    auto holder = handler ? std::make_shared<std::function<void (const juce::String&)>> (std::move (handler)) : nullptr;
    const juce::ScopedLock sl (callbackLock);
    noticeHandler = std::move (holder);
}

void API_Adaptor::setDefaultNoticeHandler (std::function<void (const juce::String&)> handler)
{
    auto holder = handler ? std::make_shared<std::function<void (const juce::String&)>> (std::move (handler)) : nullptr;
    auto& notices = defaultNotices();
    const juce::ScopedLock sl (notices.lock);
    notices.handler = std::move (holder);
}

void API_Adaptor::notice (const juce::String& text)
{
    std::shared_ptr<std::function<void (const juce::String&)>> handler;

    {
        // Only the pointer is copied under the lock. A slow handler then holds up no other thread,
        // and replacing the handler meanwhile cannot destroy it in the middle of a call.
        const juce::ScopedLock sl (callbackLock);
        handler = noticeHandler;
    }

    if (handler == nullptr)
    {
        auto& notices = defaultNotices();
        const juce::ScopedLock sl (notices.lock);
        handler = notices.handler;
    }

    if (handler != nullptr)
        (*handler) (text);
}

//==============================================================================
void API_Adaptor::clearAll()
{
    // A form request already in flight is not cancelled, so its result can still arrive after the
    // clear; downloads already handed to the manager go on too.
    results.clear();
    queue.clear();
}

void API_Adaptor::addRequest (const juce::URL& url, int type, const juce::String& target)
{
    addRequest (Request (url, type, target));
}

void API_Adaptor::addRequest (Request request)
{
    // A quick way out without the lock; ensureThreadRunning tests the flag again under it, which
    // is the test that counts.
    if (stopping)
        return;

    // Only a form request without a time-out gets the default. One that brings its own, such as
    // the crash report with 4000 ms, keeps it.
    if (request.type == Request::form && request.timeoutMs <= 0)
        request.timeoutMs = queuedTimeoutMs;

    // A request that is refused as a duplicate needs no wake-up, since the one already queued has
    // caused it.
    if (queue.add (std::move (request)))
        ensureThreadRunning();
}

void API_Adaptor::ensureThreadRunning()
{
    // Under the lock stop() sets stopping with: never started after stop().
    const juce::ScopedLock sl (exchangeLock);

    if (stopping)
        return;

    // The thread is created by the first accepted request, so a client that never queues anything
    // has none.
    if (! isThreadRunning())
        startThread();

    // The signal is remembered until the thread next waits. A request added after the thread found
    // the queue empty but before it went to sleep therefore still wakes it.
    notify();
}

void API_Adaptor::run()
{
    while (! threadShouldExit())
    {
        // Done on every pass, because downloadFinished wakes this loop when a slot has become free
        // for a waiting download.
        downloads.startPending();

        Request request;
        bool taken = false;

        {
            // A download passes from the queue to the manager in one step, so
            // isDownloading never misses it on the way.
            const juce::ScopedLock sl (handoverLock);
            taken = queue.takeFirst (request);

            if (taken && request.type == Request::download)
            {
                // The manager runs the transfer on a task of its own, so the loop goes straight
                // back to the queue and can hand over several downloads in a row.
                downloads.start (request.url, juce::File (request.target));
                continue;
            }
        }

        if (taken)
        {
            perform (request);
            continue;
        }

        // Reached only when the queue has nothing left to take.
        results.purgeOld();

        // Woken by notify() for each new request, finished download and stop;
        // while results are stored, once a second to purge them.
        wait (results.size() > 0 ? 1000 : -1);
    }
}

void API_Adaptor::perform (Request& request)
{
    // Downloads were already handed over by run(); a request of any other type is dropped here
    // without a result.
    if (request.type != Request::form)
        return;

    // Lives on this stack frame while the set holds a plain pointer to it, so it must be taken out
    // of the set before the method returns.
    ServiceExchange exchange (request.url, ServiceExchange::Method::post, ServiceAddress::scaleTimeout (request.timeoutMs));

    {
        const juce::ScopedLock sl (exchangeLock);

        // Repeats the test of run() under the lock, for a stop() that came between that test and
        // this point.
        if (threadShouldExit())
            return;

        exchanges.insert (&exchange);
        workerExchange = &exchange;
        // Nothing clears the flag after an exchange, so it is reset here; otherwise one
        // downloadURL call would also discard the replies that follow.
        abandonWorkerExchange = false;
    }

    const auto reply = exchange.perform();
    bool abandoned = false;

    {
        // stop() and downloadURL call cancel() through these pointers while holding the same lock,
        // so once the pointer is removed they can no longer reach the exchange.
        const juce::ScopedLock sl (exchangeLock);
        exchanges.erase (&exchange);
        workerExchange = nullptr;
        abandoned = abandonWorkerExchange;
    }

    // Cancelled by stop() or abandoned by downloadURL: nothing is stored.
    if (threadShouldExit() || abandoned)
        return;

    const auto result = makeResult (request.url, reply);
    store (result);

    // Runs on the client's thread, when the result is already stored but the listeners have not
    // been told yet.
    if (request.onDone)
        request.onDone (result);

    sendChangeMessage();
}

API_Adaptor::Reply API_Adaptor::exchange (const juce::URL& url, int timeoutMs)
{
    ServiceExchange exchange (url, ServiceExchange::Method::post, ServiceAddress::scaleTimeout (timeoutMs));

    {
        const juce::ScopedLock sl (exchangeLock);

        // The default reply is not complete, so makeResult turns it into a connection error and
        // callers need no special case.
        if (stopping || constructionDepth > 0)
            return {};

        exchanges.insert (&exchange);

        // Only the first of several overlapping calls resets the event and only the last one
        // signals it. With two calls the count goes 0, 1, 2, 1, 0: reset at the first step,
        // signalled at the last.
        if (blockingCalls++ == 0)
            blockingCallsEnded.reset();
    }

    auto reply = exchange.perform();

    {
        const juce::ScopedLock sl (exchangeLock);
        exchanges.erase (&exchange);

        if (--blockingCalls == 0)
            blockingCallsEnded.signal();
    }

    return reply;
}

// Has two ways to a connection error: the exchange did not complete, or its text is not JSON, in
// which case the text is passed along. An error that the service reports in valid JSON is parsed
// like any other reply, and callers find it in the tree.
ApiResult API_Adaptor::makeResult (const juce::URL& url, const Reply& reply) const
{
    if (! reply.complete)
        return ApiResult::makeFailure (url, ApiResult::connectionError);

    ApiResult result;
    result.url = juce::URL (url);
    result.text = reply.getText();

    if (! JsonToJuceReader::parse (result.text, result.tree))
        return ApiResult::makeFailure (url, ApiResult::connectionError, result.text);

    return result;
}

// Common end of both routes and of downloads. The result is stored before the callback runs, so
// the callback can already read it. Change messages are left to the callers, because storeResult
// and getAudioInfo send none.
void API_Adaptor::store (const ApiResult& result)
{
    if (stopping)
        return;

    results.store (result);

    std::shared_ptr<std::function<void()>> callback;

    {
        const juce::ScopedLock sl (callbackLock);
        callback = onResultStored;
    }

    if (callback != nullptr)
        (*callback)();
}

void API_Adaptor::storeResult (const juce::URL& url, const juce::String& text)
{
    // Dresses the text up as a completed reply, so it passes through the same conversion as one
    // from the network.
    Reply reply;
    reply.complete = true;
    reply.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    store (makeResult (url, reply));
}

ApiResult API_Adaptor::request (const juce::URL& url, bool blocking, int timeoutMs)
{
    if (! blocking)
    {
        Request r (url, Request::form, {});
        // The timeoutMs argument counts for blocking calls only: request (url, false, 8000) still
        // gets 3000 ms.
        r.timeoutMs = queuedTimeoutMs;
        addRequest (std::move (r));
        return {};
    }

    const auto result = makeResult (url, exchange (url, timeoutMs));
    store (result);

    if (! stopping)
        sendChangeMessage();

    return result;
}

juce::ValueTree API_Adaptor::post (const juce::URL& url, int timeoutMs, const juce::Identifier& rootType)
{
    // The type of a ValueTree is fixed when it is created, so the reply is copied into a new tree
    // of the wanted type. This tree is valid even when the reply was empty.
    juce::ValueTree tree (rootType);
    tree.copyPropertiesAndChildrenFrom (makeResult (url, exchange (url, timeoutMs)).tree, nullptr);
    return tree;
}

//==============================================================================
void API_Adaptor::reportCrash()
{
    const auto log = UsageReports::getCrashLogFile();

    // The file is tested first, so the claim is made only when there is a log to send.
    if (! log.existsAsFile() || ! UsageReports::claimCrashReport())
        return;

    Request r (UsageReports::makeCrashReport (getAccountEmail(), log), Request::form, {});
    r.timeoutMs = crashUploadTimeoutMs;

    // Deleted only once the service has taken it; otherwise kept for a later run.
    r.onDone = [log] (const ApiResult& result)
    {
        // Works on the lambda's own copy of the file object, since it runs on the client's thread
        // after reportCrash has returned.
        if (! result.isError())
            log.deleteFile();
    };

    addRequest (std::move (r));
}

void API_Adaptor::startSession (const juce::String& productName, float version)
{
    if (UsageReports::claimSessionStart())
        request (UsageReports::makeSessionStart (getAccountEmail(), productName, version), false);
}

//==============================================================================
void API_Adaptor::downloadFile (const juce::String& url)
{
    if (url.isNotEmpty())
        downloadFile (juce::URL (url));
}

void API_Adaptor::downloadFile (const juce::URL& url)
{
    if (url.isEmpty())
        return;

    // When the link maps to no acceptable file, the empty file object goes on to queueDownload,
    // which lies outside both data folders and so ends as a failed download result.
    queueDownload (url, localFileForURL (url, false));
}

void API_Adaptor::downloadURL (const juce::String& url)
{
    {
        // The lock keeps the worker's exchange alive while it is cancelled. Blocking calls on
        // other threads are left alone.
        const juce::ScopedLock sl (exchangeLock);

        if (workerExchange != nullptr)
        {
            // Cancelling alone is not enough: the exchange may have completed just before, and
            // perform() would then store its reply. The flag makes it drop the reply in that case
            // too.
            abandonWorkerExchange = true;
            workerExchange->cancel();
        }
    }

    downloadFile (url);
}

void API_Adaptor::queueDownload (const juce::URL& url, const juce::File& target)
{
    if (stopping)
        return;

    const bool inside = SafeFilePath::isInside (target, userRoot) || SafeFilePath::isInside (target, commonRoot);

    if (! inside || ! ServiceAddress::isReachable (url))
    {
        // Reported, never dropped without a word.
        store (ApiResult::makeFailure (url, ApiResult::downloadFailed, target.getFullPathName()));
        sendChangeMessage();
        return;
    }

    // Compared by target, not by link: a second link to the same file is ignored while the first
    // is queued or being downloaded, so two transfers do not write to one file.
    if (isDownloading (target))
        return;

    target.getParentDirectory().createDirectory();
    addRequest (url, Request::download, target.getFullPathName());
}

bool API_Adaptor::isDownloading (const juce::File& file) const
{
    const juce::ScopedLock sl (handoverLock);
    return queue.hasDownloadTo (file) || downloads.isDownloading (file);
}

void API_Adaptor::downloadFinished (const juce::URL& source, const juce::File& file, bool ok)
{
    if (ok)
    {
        ApiResult result;
        // A finished download is identified by the URL of its local file, a failed one by the link
        // it came from. Listeners that match results by URL have to expect both.
        result.url = juce::URL (file);
        result.text = file.getFullPathName();
        store (result);
    }
    else
    {
        store (ApiResult::makeFailure (source, ApiResult::downloadFailed, file.getFullPathName()));
    }

    if (! stopping)
        sendChangeMessage();

    // The task's slot is free: waiting downloads start on the client's thread.
    notify();
}

juce::File API_Adaptor::localFileForURL (const juce::URL& url, bool alternateRoot)
{
    return DownloadPaths::localFileForURL (url, alternateRoot);
}

//==============================================================================
// Account endpoints
namespace
{
const juce::Identifier responseType ("response");
const juce::Identifier userDataType ("userData");
const juce::Identifier balanceId ("balance");

// Does for a stored result what post() does for one that is not stored: it gives a copy of the
// reply's tree the root type the caller expects.
juce::ValueTree asTree (const ApiResult& result, const juce::Identifier& rootType)
{
    juce::ValueTree tree (rootType);
    tree.copyPropertiesAndChildrenFrom (result.tree, nullptr);
    return tree;
}
} // namespace

juce::ValueTree API_Adaptor::registerUser (const juce::String& email, const juce::String& userName, const juce::String& password)
{
    return post (EndpointCatalogue::registerUser (email, userName, password), 6000, responseType);
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    return post (EndpointCatalogue::login (email, password), 8000, responseType);
}

juce::ValueTree API_Adaptor::googleLogin (const juce::String& code, const juce::String& redirectUri)
{
    return post (EndpointCatalogue::googleLogin (code, redirectUri), 8000, "tree");
}

juce::ValueTree API_Adaptor::getUserInfoById (int userId, bool blocking)
{
    // Covers the -1 that getAccountId returns without an account: no request is made and the tree
    // is invalid.
    if (userId <= 0)
        return {};

    const auto url = EndpointCatalogue::userInfoById (userId);

    if (! blocking)
    {
        request (url, false);
        return {};
    }

    return asTree (request (url, true, 5000), userDataType);
}

juce::ValueTree API_Adaptor::getUserInfoByEmail (const juce::String& email, bool blocking)
{
    const auto url = EndpointCatalogue::userInfoByEmail (email);

    if (! blocking)
    {
        request (url, false);
        return {};
    }

    // Stored too, so the owner's listeners see the account's details.
    return asTree (request (url, true, 6000), userDataType);
}

void API_Adaptor::setUserInfo (const juce::ValueTree& info)
{
    // The reply is discarded, so the caller does not learn whether the service accepted the
    // change.
    post (EndpointCatalogue::setUserInfo (getAccountEmail(), info), 3000, responseType);
}

bool API_Adaptor::uploadProfileImage (const juce::File& image)
{
    const auto reply = post (EndpointCatalogue::uploadProfileImage (getAccountEmail(), image), 10000, responseType);

    // Two properties are looked at: errorMessageId for failures this client made itself when no
    // usable reply came, and "errorMessage" below for a refusal in the reply.
    if (reply[ApiResult::errorMessageId].toString() == ApiResult::connectionError)
    {
        notice (ApiResult::connectionError);
        // Blocks as well, so a failed upload can take both time-outs in turn: 10000 ms for the
        // image and 5000 ms for this report, before scaling.
        sendErrorEmail ("ERROR", "connection error trying to upload preset");
        return false;
    }

    if (reply.hasProperty ("errorMessage"))
    {
        const auto message = reply["errorMessage"].toString();
        notice (message);
        sendErrorEmail ("ERROR", "connection error " + message);
        return false;
    }

    notice ("Profile Updated");
    return true;
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    post (EndpointCatalogue::errorEmail (subject, message), 5000, responseType);
}

//==============================================================================
// Presets and packs
ApiResult API_Adaptor::getPresetById (int presetId, bool blocking)
{
    return request (EndpointCatalogue::presetById (presetId, getAccountEmail()), blocking);
}

ApiResult API_Adaptor::getPresetByName (const juce::String& product, const juce::String& presetName, bool blocking)
{
    return request (EndpointCatalogue::presetByName (product, presetName, getAccountEmail()), blocking);
}

void API_Adaptor::getPackById (int packId)
{
    request (EndpointCatalogue::packById (packId), false);
}

void API_Adaptor::getPackByName (const juce::String& product, const juce::String& packName)
{
    request (EndpointCatalogue::packByName (product, packName), false);
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& pack)
{
    // The target is built from the names instead of the link, because the pack is not among the
    // values the link is made from. queueDownload still checks that it lies inside the data
    // folders.
    queueDownload (EndpointCatalogue::downloadPreset (presetName, productName),
                   DownloadPaths::presetFile (presetName, productName, pack));
}

ApiResult API_Adaptor::uploadPreset (const juce::ValueTree& presetMeta, const juce::File& presetFile, bool blocking)
{
    return request (EndpointCatalogue::uploadPreset (presetMeta, presetFile, getAccountEmail()), blocking);
}

bool API_Adaptor::purchasePreset (int presetId)
{
    if (getAccountId() == -1)
    {
        notice ("Not Logged In!");
        return false;
    }

    const auto url = EndpointCatalogue::purchasePreset (getAccountId(), presetId);
    // Calls exchange() instead of request(), which would send the change message right away. Here
    // it goes out only once the new balance is in the account record, and a failed purchase sends
    // none.
    const auto result = makeResult (url, exchange (url, 20000));

    // Stored too, for the listeners.
    store (result);

    // A balance in the reply is the sign of a completed purchase.
    if (result.tree.hasProperty (balanceId))
    {
        auto balance = result.tree[balanceId];

        // A balance sent as text is stored as a number: "12.50" becomes 12.5, and text that does
        // not start with a number becomes 0.
        if (balance.isString())
            balance = balance.toString().getDoubleValue();

        // Copies of a ValueTree share the same data, so setting the property on the returned copy
        // changes the record that all clients read.
        getUserData().setProperty (balanceId, balance, nullptr);
        notice ("Purchase Complete!");

        if (! stopping)
            sendChangeMessage();

        return true;
    }

    // Only messages from the service are shown as they are. Connection errors, and replies with
    // neither a balance nor an error, fall through to the general message at the end.
    if (result.isError() && ! result.isConnectionError())
    {
        // Counts as success for the caller, but shows no notice and leaves the balance as it was.
        if (result.getErrorMessage() == "Already Owned")
            return true;

        notice (result.getErrorMessage());
        return false;
    }

    notice ("Purchase Failed!");
    return false;
}

void API_Adaptor::updatePackImage (bool clipPack, int packId, const juce::File& image)
{
    addRequest (EndpointCatalogue::packImageUpdate (clipPack, packId, image), Request::form, {});
}

//==============================================================================
// Clips
void API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return;

    if (getAccountId() == -1)
    {
        notice ("Not Logged In!");
        return;
    }

    // The outcome comes only as a stored result; unlike purchasePreset, this does not write a new
    // balance to the account record.
    request (EndpointCatalogue::purchaseClip (getAccountId(), clipId), false);
}

juce::ValueTree API_Adaptor::getAudioInfoLinks (int clipId, const juce::String& pack, bool owned)
{
    if (clipId == -1)
        return {};

    const auto reply = post (EndpointCatalogue::audioInfoLinks (clipId, ServiceAccount::hasEmail(), getAccountEmail(), pack, owned),
                             10000, "resp");

    auto link = reply["download_link"].toString();

    // The preview is used only when "download_link" is absent. If it is present but empty, the
    // link stays empty and nothing is downloaded; the same happens when the reply has neither
    // property.
    if (! reply.hasProperty ("download_link"))
        link = reply["preview_link"].toString();

    if (link.isNotEmpty())
        downloadFile (link);

    return reply;
}

void API_Adaptor::getAudioInfo (int clipId, bool blocking, bool owned)
{
    if (clipId <= 0)
        return;

    const auto url = EndpointCatalogue::audioInfo (clipId, owned, getAccountEmail());

    if (! blocking)
    {
        request (url, false);
        return;
    }

    // The caller reads the stored result; no change message.
    store (makeResult (url, exchange (url, 3000)));
}

juce::ValueTree API_Adaptor::getAudioInfoByFilename (const juce::String& fileName, bool blocking, const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};

    const auto url = EndpointCatalogue::audioInfoByFilename (fileName, pack, ServiceAccount::hasEmail(), getAccountEmail());

    if (! blocking)
    {
        request (url, false);
        return {};
    }

    return request (url, true, 3000).tree;
}

void API_Adaptor::getClipPackInfoById (int packId)
{
    request (EndpointCatalogue::clipPackById (packId), false);
}

void API_Adaptor::getClipPackInfoByName (const juce::String& name)
{
    request (EndpointCatalogue::clipPackByName (name), false);
}

//==============================================================================
// News and versions
void API_Adaptor::getAllCurrentVersions()
{
    request (EndpointCatalogue::allCurrentVersions(), false);
}

void API_Adaptor::getNews()
{
    request (EndpointCatalogue::news(), false);
}

//==============================================================================
// Searches
void API_Adaptor::search (const SearchQuery& query, bool clear)
{
    // This empties the whole queue, so requests of other kinds and downloads still waiting there
    // are dropped along with the previous search.
    if (clear)
        clearAll();

    lastQuery = query;

    // Modes 0 and 2 queue two requests each, one for the items and one for their packs; modes 1
    // and 3 queue the packs alone, and other values queue nothing. Each search gets a copy because
    // it assigns its argument to lastQuery, the very object the argument comes from.
    switch (lastQuery.searchMode)
    {
        case 0: searchAudio (SearchQuery (lastQuery)); searchClipPacks (SearchQuery (lastQuery)); break;
        case 1: searchClipPacks (SearchQuery (lastQuery)); break;
        case 2: getPresets (SearchQuery (lastQuery)); searchPresetPacks (SearchQuery (lastQuery)); break;
        case 3: searchPresetPacks (SearchQuery (lastQuery)); break;
        default: break;
    }
}

void API_Adaptor::nextPage()
{
    // While pages stays at 3, calls starting from page 0 move to 1, 2 and 3, and further calls do
    // nothing.
    if (lastQuery.page >= lastQuery.pages)
        return;

    ++lastQuery.page;
    // Passes false so that the results of earlier pages and the waiting requests are kept.
    search (SearchQuery (lastQuery), false);
}

void API_Adaptor::searchAudio (const SearchQuery& query)
{
    lastQuery = query;
    request (lastQuery.makeAudioSearch (getAccountEmail()), false);
}

void API_Adaptor::searchClipPacks (const SearchQuery& query)
{
    lastQuery = query;
    request (lastQuery.makeClipPackSearch (getAccountEmail()), false);
}

void API_Adaptor::getPresets (const SearchQuery& query)
{
    lastQuery = query;
    request (lastQuery.makePresetSearch (getAccountEmail()), false);
}

void API_Adaptor::searchPresetPacks (const SearchQuery& query)
{
    lastQuery = query;
    request (lastQuery.makePresetPackSearch (getAccountEmail()), false);
}

void API_Adaptor::searchAudioByPack (int packId, int page)
{
    // Replaces the previous search text and mode, so what reads lastQuery afterwards sees this
    // pack. The page argument goes into the request only.
    lastQuery.packId = packId;
    lastQuery.page = 0;
    lastQuery.pages = 1;
    lastQuery.searchMode = 0;
    lastQuery.search = {};

    // Inside a host there is no application object: the product's name stands in.
    auto platform = juce::String ("Pixelgrind");

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        platform = app->getApplicationName();

    request (SearchQuery::makeAudioByPack (packId, page, platform, getAccountEmail()), false);
}

void API_Adaptor::getPresetsByPack (int packId)
{
    lastQuery.packId = packId;
    lastQuery.page = 0;
    lastQuery.pages = 1;
    // Mode 2 makes a later nextPage() go on with preset searches, where searchAudioByPack sets
    // mode 0 for audio.
    lastQuery.searchMode = 2;
    lastQuery.search = {};
    request (SearchQuery::makePresetsByPack (packId, getAccountEmail()), false);
}
