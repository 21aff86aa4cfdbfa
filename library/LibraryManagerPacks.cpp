// The library manager's side of the web service: pack records, pack
// downloads and archive installs.
#include "library/LibraryManager.h"

#include "core/Constants.h"
#include "library/ArchiveInstaller.h"
#include "library/PackDownloader.h"
#include "online/API_Adaptor.h"
#include "online/ServiceAddress.h"

namespace
{
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier pluginId ("plugin");
const juce::Identifier clipIdId ("clip_id");
const juce::Identifier ownedId ("owned");
// Packs of this product are kept in audioPacks, not under a product's own parent; mergePackInfo
// makes that choice.
const juce::String grainboxName ("Grainbox");
} // namespace

// Sorts a copy of the client's results by kind: downloads go to handleFinishedDownload, errors are
// passed over, and replies are told apart by their endpoint. No result is taken out singly here,
// so a branch may meet the same one again: a repeated merge sets the same values, and an archive
// is installed only while it is still on the requested list.
void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (client == nullptr || source != client.get())
        return;

    const auto list = client->copyResults();
    bool finishedDownload = false;

    for (int i = list.size(); --i >= 0;)
    {
        const auto& result = list.results.getReference (i);

        if (result.isDownload())
        {
            finishedDownload = true;
            handleFinishedDownload (juce::File (result.text));
            continue;
        }

        if (result.isError())
            continue;

        if (ServiceAddress::isEndpoint (result.url, "clip/get_pack_info/"))
        {
            // A ValueTree is a handle to shared nodes, so the merge gets a copy of its own instead
            // of the nodes held by the result.
            mergeAudioPackInfo (result.tree.createCopy());
        }
        else if (ServiceAddress::isEndpoint (result.url, "presets/get_pack/"))
        {
            // Without "plugin" there is no product to file the pack under, so such a reply is
            // dropped.
            if (result.tree.hasProperty (pluginId))
                mergePackInfo (result.tree[pluginId].toString(), result.tree.createCopy());
        }
        else if (ServiceAddress::isEndpoint (result.url, "clip/purchase/"))
        {
            if (result.tree.hasProperty (clipIdId))
            {
                // Held over both the lookup and the write, so the node cannot be taken out in
                // between by code using the same lock. A clip the library does not hold is
                // ignored.
                const juce::ScopedLock sl (managerLock);
                auto node = getSampleById ((int) result.tree[clipIdId]);

                if (node.isValid())
                    node.setProperty (ownedId, 1, nullptr);
            }
        }
    }

    if (finishedDownload)
        client->purgeOldResults();

    // Sent for every message of the client, also when the results held nothing but errors.
    sendChangeMessage();
}

// Finds the pack by id or makes it, overwrites its properties, then adds the presets it lacks.
// Callers hold managerLock and have checked that the record has both "id" and "name".
void LibraryManager::mergeInto (juce::ValueTree parent, const juce::ValueTree& record)
{
    auto pack = parent.getChildWithProperty (idId, record[idId]);

    if (! pack.isValid())
    {
        // No pack has this id, but one may have the name under another id. With "Keys" stored as 3
        // and a record "Keys" with id 7, pack 3 goes, presets included, and a new node takes its
        // place.
        const auto sameName = parent.getChildWithProperty (nameId, record[nameId]);

        if (sameName.isValid())
            parent.removeChild (sameName, nullptr);

        pack = juce::ValueTree ("pack");
        parent.appendChild (pack, nullptr);
    }

    // The record's properties replace the pack's (so "checkedServer" goes).
    for (int i = pack.getNumProperties(); --i >= 0;)
        if (! record.hasProperty (pack.getPropertyName (i)))
            pack.removeProperty (pack.getPropertyName (i), nullptr);

    for (int i = 0; i < record.getNumProperties(); ++i)
        pack.setProperty (record.getPropertyName (i), record[record.getPropertyName (i)], nullptr);

    // The record lists its presets as property values of one "presets" child, while the library
    // keeps one "preset" node per name. Presets are added and not removed: with "Bass" stored, a
    // record naming "Bass" and "Lead" adds just "Lead". A record without the child has no
    // properties to walk and leaves the list as it is.
    const auto names = record.getChildWithName ("presets");
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);

    for (int i = 0; i < names.getNumProperties(); ++i)
    {
        const auto name = names[names.getPropertyName (i)].toString();

        if (! list.getChildWithProperty (nameId, name).isValid())
            list.appendChild (juce::ValueTree ("preset", { { nameId, name } }), nullptr);
    }
}

void LibraryManager::mergePackInfo (const juce::String& productName, const juce::ValueTree& record)
{
    if (productName == grainboxName)
        return mergeAudioPackInfo (record);

    // mergeInto matches on these two; a missing id would compare equal to that of a pack which has
    // none.
    if (! record.hasProperty (idId) || ! record.hasProperty (nameId))
        return;

    const juce::ScopedLock sl (managerLock);
    mergeInto (packParent (productName), record);
}

void LibraryManager::mergeAudioPackInfo (const juce::ValueTree& record)
{
    if (! record.hasProperty (idId) || ! record.hasProperty (nameId))
        return;

    const juce::ScopedLock sl (managerLock);
    mergeInto (audioPacks, record);
}

//==============================================================================
void LibraryManager::downloadPack (const juce::String& productName, int packId)
{
    stopPackDownloader();

    if (productName.isEmpty())
        return;

    const auto pack = getOrCreatePackById (productName, packId);

    // The name is copied under the lock and used after it, so the lock is not held during the
    // client call.
    juce::String packName;
    {
        const juce::ScopedLock sl (managerLock);
        packName = pack[nameId].toString();
    }

    // A pack without a name cannot be asked for this way; the downloader can still ask for it by
    // id.
    if (packName.isNotEmpty())
        client->getPackByName (productName, packName);

    if (pack.isValid())
        if (auto* downloader = packDownloader.get())
            downloader->start (productName, pack);
}

void LibraryManager::stopPackDownloader()
{
    if (auto* downloader = packDownloader.get())
        downloader->stop();
}

// Like the two getters below, this works without a downloader: false here, 0 for the progress and
// a default report.
bool LibraryManager::isDownloadingPack (int packId) const
{
    auto* downloader = packDownloader.get();
    return downloader != nullptr && downloader->isDownloading (packId);
}

float LibraryManager::getPackDownloadProgress() const
{
    auto* downloader = packDownloader.get();
    return downloader != nullptr ? downloader->getProgress() : 0.0f;
}

LibraryManager::PackDownloadReport LibraryManager::getPackDownloadReport() const
{
    auto* downloader = packDownloader.get();
    return downloader != nullptr ? downloader->getReport() : PackDownloadReport();
}

//==============================================================================
bool LibraryManager::downloadArchive (const juce::URL& url)
{
    // An empty base is refused explicitly below, since every address starts with an empty string.
    // The address is taken without its query parameters, so ".zip" is tested against the path.
    const auto base = ServiceAddress::getBase();
    const auto address = url.toString (false);

    // Only archives of the configured service.
    if (base.isEmpty() || ! address.startsWith (base) || ! address.endsWithIgnoreCase (".zip")
        || ! ServiceAddress::isReachable (url))
        return false;

    const auto file = API_Adaptor::localFileForURL (url, false);

    if (file == juce::File())
        return false;

    {
        // Listed before the download starts: handleFinishedDownload ignores files that are not on
        // the list, and the result could otherwise arrive first.
        const juce::ScopedLock sl (archiveLock);
        requestedArchives.addIfNotAlreadyThere (file);
    }

    client->downloadFile (url);
    // True means the download was handed to the client, not that the archive arrived or was
    // installed.
    return true;
}

void LibraryManager::handleFinishedDownload (const juce::File& file)
{
    {
        const juce::ScopedLock sl (archiveLock);

        // Only archives this manager asked for are installed, once.
        if (! requestedArchives.contains (file))
            return;

        // Taken off before installing, so a later message about the same file does nothing. After
        // a failed install the archive has to be requested again to come back through here.
        requestedArchives.removeFirstMatchingValue (file);
    }

    if (file.getFileExtension() == ".zip" && file.existsAsFile())
        installArchive (file);
}

bool LibraryManager::installArchive (const juce::File& archive)
{
    const auto outcome = ArchiveInstaller::install (archive, userRoot);

    if (! outcome.ok)
    {
        // The archive stays for another try; nothing of it is left installed.
        notice ("Install Failed");
        return false;
    }

    // Deleted only after a successful install, as the presets are in place by then.
    archive.deleteFile();
    notice ("New Presets Installed");
    return true;
}
