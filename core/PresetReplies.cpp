/*
 * Takes finished web results from the client and applies those that concern presets: records are
 * merged, downloaded files are moved into their pack folder, and a preset waiting for its file is
 * loaded. Each result is handled and removed, kept for someone else, or ends the pass so that it
 * is met again later. Requests for a refresh or a reload start here too, and most of their replies
 * come back through the same pass. File work is done on the calling thread, while loads and
 * imports are posted to the message thread. The name of a pending reload links a request to its
 * download.
 */
#include "core/PresetReplies.h"

#include "core/Constants.h"
#include "online/EndpointCatalogue.h"
#include "online/SafeFilePath.h"

namespace
{
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier packId ("pack");
const juce::Identifier ownedId ("owned");
const juce::Identifier assetId ("asset");

// The endpoint's address (the configured base and its path), for comparing
// with a result's address.
juce::String addressOf (const juce::URL& url)
{
    // Passing false leaves out the query parameters, so an endpoint built with id 0 matches a
    // result for id 42 when the id travels as a parameter.
    return url.toString (false);
}

bool isEndpoint (const juce::String& address, const juce::URL& endpoint)
{
    return address.isNotEmpty() && address == addressOf (endpoint);
}

bool isUploadEndpoint (const juce::String& address)
{
    // Saving has two addresses: the upload of a preset and the update of one, the latter derived
    // from the get address by swapping its path.
    return address.isNotEmpty()
        && (address == addressOf (EndpointCatalogue::uploadPreset (juce::ValueTree ("p"), {}, {}))
            || address == addressOf (EndpointCatalogue::presetById (0, {})).replace ("presets/get_preset/", "presets/update/"));
}

// The endpoints whose replies are the processor's.
bool isPresetEndpoint (const juce::String& address)
{
    return isEndpoint (address, EndpointCatalogue::packById (0))
        || isEndpoint (address, EndpointCatalogue::presetById (0, {}))
        || isEndpoint (address, EndpointCatalogue::audioInfo (0, false, {}))
        || isUploadEndpoint (address);
}

int idOf (const juce::ValueTree& tree)
{
    return tree.getProperty (idId, -1);
}

// The preset a download's file stands for: "Name.fx", "Name.fx.tmp" and "Name.tmp" give Name.
juce::String presetNameOf (juce::File file)
{
    if (file.getFileExtension() == ".tmp")
        file = file.withFileExtension ({});

    return file.getFileNameWithoutExtension();
}
} // namespace

PresetReplies::PresetReplies (Owner& o) : owner (o) {}

PresetReplies::~PresetReplies()
{
    // Cleared first, so that calls still waiting in the message queue find a null reference and do
    // nothing.
    masterReference.clear();
}

void PresetReplies::onMessageThread (std::function<void()> f)
{
    juce::WeakReference<PresetReplies> weak (this);
    // The call is posted even from the message thread, so f never runs before this method returns.
    // Check and call happen in one message, so a destruction on the message thread cannot fall
    // between them.
    juce::MessageManager::callAsync ([weak, f = std::move (f)]
    {
        if (weak != nullptr)
            f();
    });
}

//==============================================================================
void PresetReplies::handleServerResponses()
{
    // One pass at a time: results stored on several threads at once are
    // each handled once.
    const juce::ScopedLock sl (passLock);
    auto& client = owner.getWebClient();
    // Purges results older than their lifetime first when more than nine are stored.
    const auto list = client.copyResults();

    // The list is a copy, so removing results from the client does not disturb the indexes.
    for (int i = list.size(); --i >= 0;)
    {
        const auto& result = list.results.getReference (i);
        const auto outcome = handle (result);

        // This result and those before it in the list stay with the client for a later pass;
        // results already handled are gone.
        if (outcome == Outcome::endPass)
            return;

        if (outcome == Outcome::handled)
            client.removeResult (result);
    }
}

PresetReplies::Outcome PresetReplies::handle (const ApiResult& result)
{
    const auto address = result.getAddress();

    // Tested before the general error check below, which would drop the result without clearing a
    // pending reload.
    if (result.getErrorMessage() == ApiResult::downloadFailed)
    {
        handleFailedDownload (result);
        return Outcome::handled;
    }

    // Replies for other owners of the client (the account's, purchases...)
    // stay for them, errors included.
    if (! result.isDownload() && ! isPresetEndpoint (address))
        return Outcome::keep;

    // An error from a preset endpoint is used up here without telling the owner.
    if (result.isError())
        return Outcome::handled;

    if (result.isDownload())
    {
        handleDownload (result);
        return Outcome::handled;
    }

    const auto& reply = result.tree;

    if (isEndpoint (address, EndpointCatalogue::packById (0)))
    {
        const juce::ScopedTryLock stl (owner.getMainLock());

        // The records change only under the main lock: a busy processor gets them in a later pass.
        if (! stl.isLocked())
            return Outcome::endPass;

        const auto name = reply[nameId].toString();

        if (name.isNotEmpty())
        {
            auto packs = owner.getPacksTree();
            auto pack = packs.getChildWithProperty (nameId, name);

            if (! pack.isValid())
            {
                pack = juce::ValueTree ("pack");
                pack.setProperty (nameId, name, nullptr);
                packs.appendChild (pack, nullptr);
            }

            // A reply without an id only marks the pack with -1 and keeps what was known about it.
            // With an id, the reply's contents replace the entry's, and properties missing from
            // the reply are removed.
            if (idOf (reply) == -1)
                pack.setProperty (idId, -1, nullptr);
            else
                pack.copyPropertiesAndChildrenFrom (reply, nullptr);
        }

        owner.onContentResult (result);
        return Outcome::handled;
    }

    if (isEndpoint (address, EndpointCatalogue::presetById (0, {})))
    {
        const auto record = reply.getChild (0);

        if (! record.isValid() || record[nameId].toString().isEmpty() || ! record.hasProperty (idId))
            return Outcome::endPass;

        // PresetRecords::mergePresetInfo takes a forced tree only when it has an id, which the
        // test above has made sure of.
        owner.mergePresetInfo (record, true);
        owner.onContentResult (result);
        return Outcome::handled;
    }

    if (isEndpoint (address, EndpointCatalogue::audioInfo (0, false, {})))
    {
        if (reply.getNumProperties() == 0 && reply.getNumChildren() == 0)
            return Outcome::endPass;

        // The preset may have changed since the request: a reply for asset 12 is not applied when
        // the current one is 15, but the owner still receives it.
        if (idOf (reply) != -1 && idOf (reply) == owner.getAssetId())
            updateAssetFromServer (reply, false);

        owner.onContentResult (result);
        return Outcome::handled;
    }

    if (isUploadEndpoint (address))
    {
        const auto record = reply.getChild (0);

        // The message depends on a record with an id coming back, not merely on a reply without an
        // error.
        if (record.isValid() && record.hasProperty (idId))
        {
            owner.mergePresetInfo (record, true);
            owner.showMessage ("Preset Saved");
        }

        return Outcome::handled;
    }

    return Outcome::keep;
}

void PresetReplies::handleDownload (const ApiResult& result)
{
    auto file = juce::File (result.text);
    const auto extension = file.getFileExtension();

    if (extension == ".fx" || extension == ".tmp")
    {
        const auto name = presetNameOf (file);

        // Into the pack its record names, inside the product's folder.
        if (auto xml = juce::parseXML (file))
        {
            // The pack name is text from the downloaded file, so each path part goes through
            // SafeFilePath::childNamed, and an empty File at any stage cancels the move. Pack
            // "Warm" and Pad.fx.tmp give Warm/Pad.fx in the product folder.
            const auto pack = xml->getStringAttribute (packId);
            const auto productFolder = SafeFilePath::childNamed (userPresetsFolder, owner.getProductName());
            const auto packFolder = productFolder != juce::File() ? SafeFilePath::childNamed (productFolder, pack) : juce::File();
            const auto target = packFolder != juce::File() ? SafeFilePath::childNamed (packFolder, name + ".fx") : juce::File();

            // The folder is created only once there is a different target to move to. If a step
            // fails, the file stays where it was downloaded.
            if (pack.isNotEmpty() && target != juce::File() && target != file
                && packFolder.createDirectory() && file.moveFileTo (target))
                file = target;
        }

        bool reloaded = false;
        {
            // Test and clear share one hold of the lock, so one request leads to one reload even
            // when downloads arrive on several threads.
            const juce::ScopedLock sl (pendingLock);

            if (pendingReload.isNotEmpty() && pendingReload == name)
            {
                pendingReload.clear();
                reloaded = true;
            }
        }

        // Just one case applies, in this order. A reload asked for replaces the session; a new
        // file for the loaded preset only refreshes its records and leaves the session alone;
        // otherwise a preset asked for earlier is loaded. Testing that request also clears it, so
        // it must come last.
        if (reloaded)
        {
            onMessageThread ([this, name] { owner.loadPreset (name, true); });
        }
        else if (name == owner.getLoadedPresetName())
        {
            onMessageThread ([this, name]
            {
                // Looked up by name when the message runs, since the file may have been moved into
                // a pack folder.
                const auto found = owner.findPresetFile (name);

                if (found.existsAsFile())
                {
                    owner.importPresetFile (found);
                    owner.presetRecordsChanged();
                }
            });
        }
        else if (owner.takeRequestedPreset (name))
        {
            onMessageThread ([this, name]
            {
                if (owner.findPresetFile (name).existsAsFile())
                    owner.loadPreset (name, true);
            });
        }
    }

    // Reached for every finished download, including files that are not presets.
    owner.onDownloadResult (result);
}

void PresetReplies::handleFailedDownload (const ApiResult& result)
{
    const auto name = presetNameOf (juce::File (result.text));
    bool wasReload = false;
    {
        const juce::ScopedLock sl (pendingLock);

        // Without the clearing, a later download of the same name would force a reload nobody is
        // waiting for.
        if (pendingReload.isNotEmpty() && pendingReload == name)
        {
            pendingReload.clear();
            wasReload = true;
        }
    }

    if (wasReload)
        owner.showMessage ("Could not download " + name + ": the local copy is kept");

    owner.onDownloadResult (result);
}

//==============================================================================
void PresetReplies::refreshCurrentPreset (bool blocking)
{
    if (! owner.isTopLevel())
        return;

    // Copied out under the lock, so that the request can follow once it is released. The id is
    // preferred; without id and name nothing is sent.
    int id = -1;
    juce::String name;
    {
        const juce::ScopedTryLock stl (owner.getMainLock());

        if (! stl.isLocked())
            return;

        const auto meta = owner.getPresetMeta();

        if (! meta.isValid())
            return;

        id = idOf (meta);
        name = meta[nameId].toString();

        if (name.isEmpty())
            name = meta["preset_name"].toString();
    }

    // The exchange runs without the lock: a load may go on meanwhile.
    if (id != -1)
        owner.getWebClient().getPresetById (id, blocking);
    else if (name.isNotEmpty())
        owner.getWebClient().getPresetByName (owner.getProductName(), name, blocking);
}

void PresetReplies::refreshPresetAsset (bool blocking)
{
    auto meta = owner.getPresetMeta();

    if (! meta.isValid())
        return;

    auto& client = owner.getWebClient();
    const int asset = owner.getAssetId();

    // A blocking request's own reply (the handler may have removed it from
    // the stored results already), applied when it names the asset asked for.
    auto apply = [this] (const juce::ValueTree& reply, int expectedId)
    {
        // An expected id of -1 accepts any reply, as a search by file name has no id to compare
        // with.
        if (reply.isValid() && ! reply.hasProperty (ApiResult::errorMessageId)
            && (expectedId == -1 || idOf (reply) == expectedId))
            updateAssetFromServer (reply, false);
    };

    if (asset != -1)
    {
        // Ownership is read before the child is emptied, because the request needs it. With the
        // old id gone, a blocking reply meets an asset without an id and is accepted by
        // updateAssetFromServer. A busy main lock leaves everything as it was.
        bool owned = false;
        {
            const juce::ScopedTryLock stl (owner.getMainLock());

            if (! stl.isLocked())
                return;

            auto child = meta.getOrCreateChildWithName (assetId, nullptr);
            owned = child[ownedId];
            child.removeAllProperties (nullptr);
        }

        if (blocking)
            apply (client.request (EndpointCatalogue::audioInfo (asset, owned, API_Adaptor::getAccountEmail()), true).tree, asset);
        else
            client.getAudioInfo (asset, false, owned);

        return;
    }

    const int oldAssetId = meta.getProperty ("asset_id", 0);

    if (oldAssetId != 0 && oldAssetId != -1)
        apply (client.request (EndpointCatalogue::audioInfo (oldAssetId, false, API_Adaptor::getAccountEmail()), true).tree, oldAssetId);
    else if (meta.hasProperty ("SampleBankName"))
        apply (client.getAudioInfoByFilename (meta["SampleBankName"].toString() + "_sample.flac", true, {}), -1);
}

void PresetReplies::updateAssetFromServer (const juce::ValueTree& sample, bool force)
{
    // When the main lock is busy the record is not applied at all; nothing is queued here.
    const juce::ScopedTryLock stl (owner.getMainLock());

    if (! stl.isLocked())
        return;

    // The sample is registered even when it turns out below not to belong to the current preset. A
    // copy is passed, so the reply's own tree is not shared.
    owner.addOrUpdateSample (sample.createCopy());

    if (! sample.hasProperty (idId))
        return;

    auto meta = owner.getPresetMeta();

    if (! meta.isValid())
        return;

    auto asset = meta.getOrCreateChildWithName (assetId, nullptr);
    const int newId = idOf (sample);
    const int currentId = idOf (asset);

    // A sample with id 12 updates an asset with id 12 or none; an asset with id 15 is left alone
    // unless forced.
    if (newId == -1 || ! (force || currentId == -1 || currentId == newId))
        return;

    for (int i = 0; i < sample.getNumProperties(); ++i)
    {
        const auto key = sample.getPropertyName (i);

        if (key != ownedId)
            asset.setProperty (key, sample[key], nullptr);
    }

    // Ownership is never taken back here.
    if ((bool) sample[ownedId])
        asset.setProperty (ownedId, true, nullptr);

    // Read after the copy above, since the link comes from the asset's own properties and may just
    // have arrived.
    const auto link = getAssetDownloadURL();

    if (link.isNotEmpty())
    {
        const auto media = API_Adaptor::localFileForURL (juce::URL (link), false);

        if (! media.existsAsFile())
            owner.getWebClient().downloadFile (link);
    }

    owner.presetRecordsChanged();
}

juce::String PresetReplies::getAssetDownloadURL()
{
    const auto asset = owner.getPresetMeta().getChildWithName (assetId);
    juce::String link;

    for (const auto* key : { "download_link", "audio_link", "preview_link" })
    {
        // After the loop, link holds the first non-empty value in this order of keys, or an empty
        // text when all are missing.
        link = asset[key].toString();

        if (link.isNotEmpty())
            break;
    }

    return link.replace ("/API/Media/5462/", "/API/Media/1/");
}

//==============================================================================
void PresetReplies::reloadCurrentPreset()
{
    const auto name = owner.getLoadedPresetName();

    if (name.isEmpty())
        return;

    // Into the folder of the local copy when it lies in a pack folder of the
    // user's presets, else into the pack its record names.
    auto pack = owner.getPresetPack (name);
    const auto local = owner.findPresetFile (name);
    const auto productFolder = userPresetsFolder.getChildFile (owner.getProductName());

    // A local file Warm/Pad.fx in the product folder gives pack "Warm", whatever the record says.
    // Pad.fx directly in the product folder gives an empty pack. For a file elsewhere, or none,
    // the record's pack stands.
    if (local.existsAsFile() && local.getParentDirectory().getParentDirectory() == productFolder)
        pack = local.getParentDirectory().getFileName();
    else if (local.existsAsFile() && local.getParentDirectory() == productFolder)
        pack = {};

    {
        const juce::ScopedLock sl (pendingLock);
        // Set before the request goes out, because handleDownload may see the file on another
        // thread at once. There is one pending name, so a newer reload replaces an older one.
        pendingReload = name;
    }

    owner.getWebClient().downloadPreset (name, owner.getProductName(), pack);
}

juce::String PresetReplies::getPendingReload() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingReload;
}

void PresetReplies::deleteLocalPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    owner.forgetPreset (name);

    // Only the one file found is deleted, and only below the two presets folders. The rescan comes
    // last, so that it does not list the deleted file again; a file of the same name elsewhere can
    // still bring the name back.
    const auto file = owner.findPresetFile (name);

    if (file.existsAsFile() && (file.isAChildOf (userPresetsFolder) || file.isAChildOf (commonPresetsFolder)))
        file.deleteFile();

    owner.triggerPresetSearch();
}
