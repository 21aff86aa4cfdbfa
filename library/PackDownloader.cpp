/*
 * Works through one pack on a worker thread: the preset names are copied under the manager's lock,
 * then each preset's record is requested and its preset and clip downloads are noted as pending.
 * collectFinished clears pending entries by matching the client's results or, failing that, by
 * looking at the disk. waitForPending polls it to hold the loop back and again to drain the rest
 * at the end. The report is shared through reportLock, while product and pack are set only when no
 * run is active.
 */
#include "library/PackDownloader.h"

#include "online/API_Adaptor.h"
#include "online/DownloadPaths.h"
#include "online/EndpointCatalogue.h"

namespace
{
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier pluginId ("plugin");
const juce::Identifier packId ("pack");
const juce::Identifier packIdId ("pack_id");
const juce::Identifier assetId ("asset_id");
const juce::Identifier imageLinkId ("image_link");
const juce::Identifier artworkLinkId ("artwork_link");
const juce::Identifier downloadLinkId ("download_link");
const juce::Identifier previewLinkId ("preview_link");

constexpr int pollMs = 50;
// With one poll every 50 ms, ten idle polls give the client about half a second to report a file
// before the disk decides.
constexpr int idlePollsToSettle = 10;
constexpr int stopGraceMs = 100;
} // namespace

PackDownloader::PackDownloader (LibraryManager& m)
    : juce::Thread ("Pack Downloader"), manager (m), client (std::make_unique<API_Adaptor>())
{
    client->addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    client->removeChangeListener (this);
    stop();
    client->stop();
}

void PackDownloader::start (const juce::String& productName, juce::ValueTree p)
{
    // The thread reads product and pack while it runs, so it must have ended before they are
    // replaced.
    stop();

    if (! p.isValid())
        return;

    {
        const juce::ScopedLock sl (manager.getLock());
        // The pack's own "plugin" takes precedence over the product name passed in.
        product = p[pluginId].toString().isNotEmpty() ? p[pluginId].toString() : productName;
        pack = p;
        // A pack without an id runs as -1, and run then skips the request for its contents.
        runningPackId = p.hasProperty (idId) ? (int) p[idId] : -1;
    }

    {
        const juce::ScopedLock sl (reportLock);
        // The report is reset before the thread starts, so a reader does not see the last run's
        // failures under the new pack.
        report = {};
        report.status = LibraryManager::PackDownloadReport::running;
        report.packId = runningPackId;
    }

    progress = 0.0f;
    startThread();
}

void PackDownloader::stop()
{
    if (! isThreadRunning())
        return;

    // The exit flag is set before the wake-up; woken first, the thread could find the flag clear
    // and go back to waiting.
    signalThreadShouldExit();
    notify();

    if (waitForThreadToExit (stopGraceMs))
        return;

    // A blocking request is in flight: cancelling the client ends it at once.
    // A cancelled client takes no more requests, so the next run gets a new one.
    client->stop();
    // The client may be replaced only once the thread has ended, as run uses it without a lock.
    // The listener then moves to the new client.
    waitForThreadToExit (-1);
    client->removeChangeListener (this);
    client = std::make_unique<API_Adaptor>();
    client->addChangeListener (this);
}

bool PackDownloader::isDownloading (int id) const
{
    return isThreadRunning() && runningPackId.load() == id;
}

LibraryManager::PackDownloadReport PackDownloader::getReport() const
{
    const juce::ScopedLock sl (reportLock);
    return report;
}

// Entries read like "Lead: download failed". One entry is enough for the run to end as incomplete.
void PackDownloader::fail (const juce::String& item, const juce::String& why)
{
    const juce::ScopedLock sl (reportLock);
    report.failures.add (item + ": " + why);
}

void PackDownloader::expect (const juce::File& file, const juce::String& item)
{
    if (file == juce::File())
        fail (item, "no local file for its download");
    else
        pending[file.getFullPathName()] = { item, 0 };
}

int PackDownloader::collectFinished()
{
    if (pending.empty())
        return 0;

    // Working on a copy allows results to be removed from the client inside the loop.
    const auto list = client->copyResults();

    for (const auto& result : list.results)
    {
        // A finished download's text is its file; a failed one names its target too.
        const auto it = pending.find (result.text);

        if (it == pending.end() || ! (result.isDownload() || result.isError()))
            continue;

        if (result.isError())
            fail (it->second.item, result.getErrorMessage());

        // Erased after fail, which still reads the item's name. Removing the result as well keeps
        // it from settling a later wait for the same file.
        pending.erase (it);
        client->removeResult (result);
    }

    // A download the client is not running and stored no result for (one it
    // dropped as a duplicate, or whose failure another replaced) ends by
    // what is on disk.
    for (auto it = pending.begin(); it != pending.end();)
    {
        const juce::File file (it->first);

        // The counter must reach ten polls in a row: the entry stays at counts 1 to 9 and is
        // settled at 10, and finding the download active sets it back to 0.
        if (client->isDownloading (file) || ++it->second.idlePolls < idlePollsToSettle)
        {
            if (client->isDownloading (file))
                it->second.idlePolls = 0;

            ++it;
            continue;
        }

        // A file on disk counts as success even though no result was seen for it.
        if (! file.existsAsFile())
            fail (it->second.item, "download failed");

        it = pending.erase (it);
    }

    return (int) pending.size();
}

bool PackDownloader::waitForPending (int limit)
{
    while (collectFinished() > limit)
    {
        if (threadShouldExit())
            return false;

        wait (pollMs);
    }

    // Asked again after the loop, so a stop is reported even if the last download finished at the
    // same moment.
    return ! threadShouldExit();
}

void PackDownloader::run()
{
    // A stopped run can leave entries behind, and they would count against this run's limit.
    pending.clear();

    juce::String packName, picture;
    int id = -1;
    juce::StringArray names;
    {
        const juce::ScopedLock sl (manager.getLock());
        packName = pack[nameId].toString();
        id = pack.hasProperty (idId) ? (int) pack[idId] : -1;
        picture = pack[imageLinkId].toString();

        if (picture.isEmpty())
            picture = pack[artworkLinkId].toString();

        for (const auto& preset : pack.getChildWithName ("presets"))
            names.add (preset[nameId].toString());
    }

    // A pack whose contents are not known yet is asked for first.
    if (names.isEmpty() && id != -1 && ! threadShouldExit())
    {
        // This blocks until the reply is there, so it is made without holding the manager's lock.
        const auto reply = client->request (EndpointCatalogue::packById (id), true);

        if (! reply.isError() && reply.tree.hasProperty (pluginId))
            manager.mergePackInfo (reply.tree[pluginId].toString(), reply.tree.createCopy());

        // pack is a handle to the library's node, and mergeInto fills an existing node of the same
        // id in place, so the merged presets can be read through it.
        const juce::ScopedLock sl (manager.getLock());

        for (const auto& preset : pack.getChildWithName ("presets"))
            names.add (preset[nameId].toString());
    }

    const auto finish = [this] (LibraryManager::PackDownloadReport::Status status)
    {
        {
            const juce::ScopedLock sl (reportLock);
            report.status = status;
        }

        // Sent after reportLock is released. The message is delivered asynchronously, so the
        // worker thread may send it.
        manager.sendChangeMessage();
    };

    const int n = names.size();
    {
        const juce::ScopedLock sl (reportLock);
        report.total = n;
    }

    // The pack's picture, cached for the browser.
    if (picture.isNotEmpty())
    {
        const auto file = API_Adaptor::localFileForURL (juce::URL (picture), false);

        // A picture already in the cache is not fetched again. One without a local file fails this
        // test too, and expect then reports it.
        if (! file.existsAsFile())
        {
            expect (file, "picture");
            client->downloadFile (picture);
        }
    }

    for (int i = 0; i < n; ++i)
    {
        // Room for this item: its blocking request and up to two downloads.
        if (! waitForPending (maxInFlight - 2))
        {
            client->clearAll();
            return finish (LibraryManager::PackDownloadReport::stopped);
        }

        const auto& name = names[i];
        const auto reply = client->getPresetByName (product, name, true);
        // A reply without children gives an invalid tree here, which is reported below as not
        // described.
        const auto record = reply.tree.getChild (0);

        if (threadShouldExit())
        {
            client->clearAll();
            return finish (LibraryManager::PackDownloadReport::stopped);
        }

        if (reply.isError() || ! record.isValid())
            fail (name, reply.isError() ? reply.getErrorMessage() : "not described by the service");
        else if (! record.hasProperty (packIdId) || (int) record[packIdId] != id)
            fail (name, "belongs to another pack");
        else
        {
            const auto presetPack = record[packId].toString().isNotEmpty() ? record[packId].toString() : packName;
            expect (DownloadPaths::presetFile (name, product, presetPack), name);
            client->downloadPreset (name, product, presetPack);

            const int clip = record.hasProperty (assetId) ? (int) record[assetId] : -1;

            if (clip != -1)
            {
                const auto links = client->getAudioInfoLinks (clip, {}, false);
                auto link = links[downloadLinkId].toString();

                // The preview stands in only when there is no download link property; one that is
                // present but empty is reported as a failure.
                if (! links.hasProperty (downloadLinkId))
                    link = links[previewLinkId].toString();

                if (link.isEmpty())
                    fail (name, "its clip has no link");
                else
                    expect (API_Adaptor::localFileForURL (juce::URL (link), false), name + " (clip)");
            }
        }

        {
            const juce::ScopedLock sl (reportLock);
            report.done = i + 1;
        }

        // Counts presets handled, failed ones included: the first of four gives 0.25. An empty
        // pack skips the loop, so there is no division by zero, and goes on to finish.
        progress = (float) (i + 1) / (float) n;
    }

    // Every download started here has finished.
    if (! waitForPending (0))
    {
        client->clearAll();
        return finish (LibraryManager::PackDownloadReport::stopped);
    }

    progress = 1.0f;
    const bool failed = ! getReport().failures.isEmpty();
    finish (failed ? LibraryManager::PackDownloadReport::incomplete : LibraryManager::PackDownloadReport::complete);
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != client.get())
        return;

    // A finished "<name>_sample.flac" brings its preset along.
    const auto list = client->copyResults();

    for (int i = list.size(); --i >= 0;)
    {
        const auto& result = list.results.getReference (i);

        if (! result.isDownload())
            continue;

        // The download cache reads "_" in a link as a blank.
        const auto fileName = juce::File (result.text).getFileName();

        // Both endings are 12 characters long, so "kick_sample.flac" gives the preset name "kick".
        if (fileName.endsWith ("_sample.flac") || fileName.endsWith (" sample.flac"))
            client->downloadPreset (fileName.dropLastCharacters (12), "SFZ", "User");
    }
}
