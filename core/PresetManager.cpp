/*
 * Saves, loads, imports and indexes a product's preset files. A load runs on the message thread,
 * where other threads post it: the display name leads to a file, which goes to the session state
 * and then to the records, or, without a local file, to a download request. A searcher, ticked by
 * the poll set up in pollOn, calls back into rescanFolders, which fills the records and the
 * navigator's names, and completeLibrary, which fills in and prunes the library's entries. Names
 * are added and sorted under the main lock; the state, the records and the library bring their own
 * locks.
 */
#include "core/PresetManager.h"

#include "core/Constants.h"
#include "core/FactoryPresets.h"
#include "core/PresetHost.h"
#include "core/PresetNavigator.h"
#include "core/PresetSearcher.h"
#include "core/SessionState.h"
#include "core/UiHooks.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "online/SafeFilePath.h"

namespace
{
const juce::Identifier presetType ("Preset");
const juce::Identifier nameId ("name");
const juce::Identifier presetNameId ("preset_name");
const juce::Identifier productNameId ("product_name");
const juce::Identifier productVersionId ("product_version");
const juce::Identifier packId ("pack");
const juce::Identifier pathId ("path");
const juce::Identifier idId ("id");
const juce::Identifier ownedId ("owned");
const juce::Identifier stateId ("state");
const juce::Identifier assetId ("asset");

// A static inside a function is one object for the whole process, so the last download request is
// shared by every manager in it, not kept per instance.
juce::CriticalSection& downloadRequestLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& lastDownloadRequest()
{
    static juce::String name;
    return name;
}

juce::CriticalSection& dumpFileLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File& dumpFileSetting()
{
    static juce::File file = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                                 .getChildFile ("vt_debug_recursive.txt");
    return file;
}

// A tree without a version counts as -1, below any real version: an entry at "1.30" beats a preset
// at "1.25" or one with no version, while two trees without a version are equal and cause no
// download.
double versionOf (const juce::ValueTree& tree)
{
    return tree.hasProperty (productVersionId) ? tree[productVersionId].toString().getDoubleValue() : -1.0;
}
} // namespace

const juce::String PresetManager::userPackName ("User");
const juce::String PresetManager::developerPackName ("Core");

PresetManager::PresetManager (PresetHost& h, SessionState& s, PresetNavigator& n, juce::CriticalSection& lock)
    : host (h), state (s), navigator (n), mainLock (lock), records (h, s, lock),
      alive (std::make_shared<PresetManager*> (this))
{
    // The jobs hold a bare pointer to this object, so the searcher must be stopped before the
    // manager's members go.
    PresetSearcher::Jobs jobs;
    jobs.isTopLevel = [this] { return host.isTopLevel(); };
    jobs.rescanFolders = [this] (const std::function<bool()>& shouldExit) { rescanFolders (shouldExit); };
    jobs.completeLibrary = [this] (const std::function<bool()>& shouldExit) { completeLibrary (shouldExit); };
    searcher = std::make_unique<PresetSearcher> (std::move (jobs));
}

PresetManager::~PresetManager()
{
    // The poll and the searcher both call into this object, so they end first. Dropping alive then
    // turns loads that are still queued by postLoad into no-ops.
    stopSearching();
    alive.reset();
}

//==============================================================================
juce::File PresetManager::savePresetFile()
{
    if (state.isLoading())
        return {};

    const juce::ScopedLock main (mainLock);
    const auto product = host.getProductName();
    juce::ValueTree preset (presetType);

    {
        const juce::ScopedLock sl (state.getLock());
        auto meta = state.getMetaTree();
        // Product and version are set on the session's own meta tree, and the loop below copies
        // them into the preset. The version is text with two decimals, so 1.5 is stored as "1.50",
        // which versionOf reads back as a number.
        meta.setProperty (productNameId, product, nullptr);
        meta.setProperty (productVersionId, juce::String (host.getVersionNumber(), 2), nullptr);
        meta.getOrCreateChildWithName (assetId, nullptr);

        for (int i = 0; i < meta.getNumProperties(); ++i)
        {
            // Only plain values go into the file: object values cannot be stored as text, and
            // "owned" and "state" are left out.
            const auto key = meta.getPropertyName (i);

            if (key != ownedId && key != stateId && ! meta[key].isObject())
                preset.setProperty (key, meta[key], nullptr);
        }

        // The session, with a copy of the meta tree's "asset" in front.
        state.addSessionTo (preset);
    }

    auto name = preset[nameId].toString();

    if (name.isEmpty())
        name = preset[presetNameId].toString();

    if (name.isEmpty())
        return {};

    preset.setProperty (presetNameId, name, nullptr);

    // An ordinary account saves into "User" whatever pack the session names. A developer account
    // keeps the session's pack, and falls back to "Core" when there is none.
    auto pack = userPackName;

    if (host.isDeveloperAccount())
    {
        pack = preset[packId].toString();

        if (pack.isEmpty())
            pack = developerPackName;
    }

    const auto target = PresetFiles::presetFile (userPresetsFolder, product, pack, name);

    if (target == juce::File())
        return {};

    // The dump is started afresh at each save, so it holds the last preset only. An empty file as
    // the setting switches it off.
    if (const auto dump = getDebugDumpFile(); dump != juce::File())
    {
        dump.deleteFile();
        PresetFiles::dumpTree (preset, dump, 0);
    }

    if (! PresetFiles::write (preset, target))
        return {};

    host.presetsChanged();
    return target;
}

//==============================================================================
bool PresetManager::loadPreset (const juce::String& name, bool force)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postLoad (name, force);
        return false;
    }

    presetLoadRequested = true;
    bool loaded = false;
    host.runAsParent ([&] { loaded = loadOnMessageThread (name, force); });
    return loaded;
}

void PresetManager::postLoad (const juce::String& name, bool force)
{
    // The queued call holds only a weak pointer, so it neither keeps the manager alive nor touches
    // one that has been destroyed before the message is delivered.
    std::weak_ptr<PresetManager*> weak = alive;

    juce::MessageManager::callAsync ([weak, name, force]
    {
        if (const auto manager = weak.lock())
            (*manager)->loadPreset (name, force);
    });
}

bool PresetManager::loadOnMessageThread (const juce::String& name, bool force)
{
    const auto display = makeDisplayName (name);

    if (display.isEmpty())
        return false;

    const auto file = findPresetFile (display);

    // Without force, a preset that is already loaded is left alone, so edits made since are not
    // overwritten. The comparison ignores case: "warm pad" counts as "Warm Pad".
    if (! force && state.getLoadedPresetName().equalsIgnoreCase (display))
        return false;

    {
        // The request is noted before any download starts, so that takeRequestedPresetName can
        // later match the name against it.
        const juce::ScopedLock sl (namesLock);
        requestedPresetName = display;
    }

    auto& client = host.getWebClient();
    const bool local = file.existsAsFile();

    // A local file is refused only while that very file is being downloaded. Without a local file,
    // any running or waiting download of this client blocks a new request.
    if (local ? client.isDownloading (file) : client.getNumRunningDownloads() + client.getNumWaitingDownloads() > 0)
        return false;

    if (! local)
    {
        requestPresetDownload (display);
        return false;
    }

    auto preset = readPresetFile (file);

    if (! preset.isValid())
        return false;

    // A forced load forgets the last request, since requestPresetDownload would otherwise take the
    // request for a newer version below as a repeat and drop it.
    if (force)
        clearLastDownloadRequest();

    // A newer version known to the library is fetched; the local file loads meanwhile.
    if (auto* library = host.getLibrary())
    {
        const juce::ScopedLock sl (library->getLock());
        const auto entry = library->findPresetEntry (host.getProductName(), display);

        if (entry.isValid() && versionOf (entry) > versionOf (preset))
            requestPresetDownload (display);
    }

    // A readable file without a session for this product is not applied. Its name is kept as the
    // failed one and the navigator still moves to it, or to -1 when the name is not in the list.
    if (! state.holdsSession (preset))
    {
        reportUnreadable (file, "it holds no settings of " + host.getProductName());

        {
            const juce::ScopedLock sl (namesLock);
            failedPresetName = display;
        }

        navigator.setIndex (navigator.getNames().indexOf (display, true));
        state.resetPresetTrees();
        return false;
    }

    {
        // A host restore taken since the default load began wins: the check
        // and the start of the restore are one step under the state's lock,
        // which the host's restore takes too.
        const juce::ScopedLock sl (state.getLock());

        if (loadingDefault && hostRestored.load())
            return false;

        state.readAssetAndState (preset);
        state.loadStateNode (preset);
    }

    records.mergePresetInfo (preset, false);

    {
        const juce::ScopedLock sl (namesLock);
        failedPresetName.clear();
    }

    preset.removeProperty (stateId, nullptr);
    records.mergePresetInfo (preset, false);
    host.presetsChanged();
    return true;
}

juce::File PresetManager::findPresetFile (const juce::String& name) const
{
    return PresetFiles::find (host.getProductName(), name);
}

juce::ValueTree PresetManager::readPresetFile (const juce::File& file)
{
    auto result = PresetFiles::read (file);

    if (! result.ok())
        reportUnreadable (file, result.error);

    return result.tree;
}

// Tells the user once per file and reason: the full text is the key, so the same file is reported
// again only when it fails for another reason. The lock is released before the log and the
// notification are called.
void PresetManager::reportUnreadable (const juce::File& file, const juce::String& why)
{
    const auto text = file.getFullPathName() + ": " + why;

    {
        const juce::ScopedLock sl (namesLock);

        if (unreadableFiles.contains (text))
            return;

        unreadableFiles.add (text);
    }

    juce::Logger::writeToLog ("Preset file not used: " + text);
    UiHooks::notifyUser ("The preset file \"" + file.getFileName() + "\" could not be used: " + why);
}

juce::StringArray PresetManager::getUnreadableFiles() const
{
    const juce::ScopedLock sl (namesLock);
    return unreadableFiles;
}

//==============================================================================
bool PresetManager::importPresetFile (const juce::File& file)
{
    auto result = PresetFiles::read (file);

    if (! result.ok())
    {
        reportUnreadable (file, result.error);
        return false;
    }

    auto preset = result.tree;

    // A file without a single property is rejected, but one that merely lacks a name is accepted
    // and named below.
    if (preset.getNumProperties() == 0)
    {
        reportUnreadable (file, "it names no preset");
        return false;
    }

    // The first name that is not empty wins: "name", then "preset_name", then the file's own name
    // without its extension.
    auto name = preset[nameId].toString();

    if (name.isEmpty())
        name = preset[presetNameId].toString();

    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    const auto product = host.getProductName();
    auto where = file;

    // A file directly in the product folder moves into its pack folder.
    if (file.getParentDirectory() == PresetFiles::productFolder (userPresetsFolder, product))
    {
        auto pack = preset[packId].toString();

        if (pack.isEmpty())
            pack = userPackName;

        const auto folder = PresetFiles::packFolder (userPresetsFolder, product, pack);
        const auto target = folder.getChildFile (file.getFileName());

        // The pack name comes from the preset itself, so the target is checked to lie inside the
        // pack folder. If it does not, the file stays where it is and is recorded there.
        if (folder != juce::File() && SafeFilePath::isInside (target, folder))
        {
            // A file already at the target is not overwritten. If both have the same content, the
            // source is deleted and the target is recorded; if they differ, both stay and the
            // record points at the source.
            if (! target.exists())
            {
                if (folder.createDirectory() && file.moveFileTo (target))
                    where = target;
            }
            else if (PresetFiles::haveSameContent (file, target) && file.deleteFile())
            {
                where = target;
            }
        }
    }

    {
        // The entry is fetched before the tree lock is taken, and the block ends before addName,
        // so the main lock is not requested while this function holds the tree lock.
        auto entry = records.getOrCreatePresetEntry (name);
        const juce::ScopedLock sl (records.getTreeLock());

        if (entry.isValid())
        {
            for (int i = 0; i < preset.getNumProperties(); ++i)
            {
                const auto key = preset.getPropertyName (i);

                if (key != stateId && key != nameId)
                    entry.setProperty (key, preset[key], nullptr);
            }

            // The record, not the session: the entry keeps the asset only.
            entry.removeAllChildren (nullptr);

            if (const auto asset = preset.getChildWithName (assetId); asset.isValid())
                entry.appendChild (asset.createCopy(), nullptr);

            // A pack named in the preset was copied by the loop above. Only when neither the
            // preset nor the entry has one does the folder name stand in, such as "Pads" for a
            // file in a folder of that name.
            if (! entry.hasProperty (packId))
                entry.setProperty (packId, where.getParentDirectory().getFileName(), nullptr);

            entry.setProperty (pathId, where.getFullPathName(), nullptr);
        }
    }

    addName (makeDisplayName (name), true);
    host.presetsChanged();
    return true;
}

// Pass false for sort when adding many names, as scanPresetFolder does; rescanFolders then sorts
// once at the end.
void PresetManager::addName (const juce::String& displayName, bool sort)
{
    if (displayName.isEmpty())
        return;

    const juce::ScopedLock main (mainLock);
    navigator.addName (displayName);

    if (sort)
        navigator.sortNames (true);
}

//==============================================================================
void PresetManager::requestPresetDownload (const juce::String& name)
{
    {
        const juce::ScopedLock sl (downloadRequestLock());
        auto& last = lastDownloadRequest();

        // A request equal to the last one is dropped and also clears the memory, so the one after
        // it goes out again: of three requests for "Lead" in a row, the first and third are sent.
        if (name == last)
        {
            last.clear();
            return;
        }

        last = name;
    }

    // The request lock is already released here, so it is not held during the calls to the records
    // and the web client. loadOnMessageThread may still hold the library's lock at this point.
    const auto pack = records.getOrCreatePresetEntry (name)[packId].toString();
    host.getWebClient().downloadPreset (name, host.getProductName(), pack);
}

juce::String PresetManager::getLastDownloadRequest()
{
    const juce::ScopedLock sl (downloadRequestLock());
    return lastDownloadRequest();
}

void PresetManager::clearLastDownloadRequest()
{
    const juce::ScopedLock sl (downloadRequestLock());
    lastDownloadRequest().clear();
}

//==============================================================================
void PresetManager::triggerPresetSearch()
{
    searcher->triggerRescan();
}

bool PresetManager::isSearching() const
{
    return searcher->isBusy();
}

// One subscription serves two rates: the navigator's steps at each call, the searcher's tick only
// when enough time has added up. The subscription lives in poll, so resetting poll ends both.
void PresetManager::pollOn (InstanceTicker& ticker)
{
    poll = ticker.subscribe (PresetNavigator::stepPollIntervalMs, [this]
    {
        navigator.takeSteps();

        // Despite its name this adds up milliseconds. With a poll of 50 ms and a search interval
        // of 500 ms, each tenth call would reach the searcher.
        ticksSinceSearch += PresetNavigator::stepPollIntervalMs;

        if (ticksSinceSearch >= PresetSearcher::tickIntervalMs)
        {
            ticksSinceSearch = 0;

            if (! searcher->isLibraryDone())
                searcher->tick();
        }
    });
}

void PresetManager::stopPolling()
{
    poll.reset();
}

void PresetManager::stopSearching()
{
    poll.reset();
    searcher->stop();
}

// Adds a folder's presets to the navigator's names and to the records. The names are added before
// the tree lock is taken, because addName takes the main lock.
void PresetManager::scanPresetFolder (const juce::File& folder, const std::function<bool()>& shouldExit)
{
    const auto result = PresetFiles::normaliseNames (folder, shouldExit);
    const auto product = host.getProductName();

    for (const auto& display : result.displayNames)
        addName (display, false);

    auto tree = records.getPresetsTree();
    const juce::ScopedLock sl (records.getTreeLock());

    // The files and display names run in parallel: index i in both means the same preset.
    for (int i = 0; i < result.files.size(); ++i)
    {
        const auto& file = result.files.getReference (i);
        const auto& display = result.displayNames[i];
        auto entry = tree.getChildWithProperty (nameId, display);

        if (! entry.isValid())
        {
            entry = juce::ValueTree (presetType);
            entry.setProperty (nameId, display, nullptr);
            tree.appendChild (entry, nullptr);
        }

        // A file lying directly in the scanned folder gets the product name as its pack, others
        // the name of their folder. cleanLibraryPresets recognises such loose files by that
        // product name.
        if (! entry.hasProperty (packId))
            entry.setProperty (packId, file.getParentDirectory() == folder ? product : file.getParentDirectory().getFileName(), nullptr);

        // A path that still leads to a file is kept, so of two presets with the same display name
        // the first one scanned holds the entry. A path whose file has gone is replaced.
        if (! juce::File (entry[pathId].toString()).existsAsFile())
            entry.setProperty (pathId, file.getFullPathName(), nullptr);
    }
}

void PresetManager::rescanFolders (const std::function<bool()>& shouldExit)
{
    const auto product = host.getProductName();

    // A plain file in the folder's place is reported and left untouched, and the scan goes on.
    if (userPresetsFolder.existsAsFile())
        reportUnreadable (userPresetsFolder, "a file stands where the presets folder belongs");
    else
        userPresetsFolder.createDirectory();

    FactoryPresets::installIfNeeded (product);

    // The common folder comes first, so its path stays in the entry when the user's folder holds a
    // preset of the same display name.
    for (const auto& root : { commonPresetsFolder, userPresetsFolder })
    {
        if (shouldExit())
            return;

        const auto folder = PresetFiles::productFolder (root, product);

        if (folder != juce::File())
            scanPresetFolder (folder, shouldExit);
    }

    if (auto* library = host.getLibrary())
        records.bindToLibrary (library->getPresetsTree (product));

    {
        const juce::ScopedLock main (mainLock);
        navigator.sortNames (false);
    }

    host.presetsChanged();
}

//==============================================================================
void PresetManager::completeLibrary (const std::function<bool()>& shouldExit)
{
    auto* library = host.getLibrary();

    if (library == nullptr)
        return;

    const auto product = host.getProductName();
    auto tree = library->getPresetsTree (product);
    // Entries are gathered under the library's lock and completed after it is released, so the
    // lock is not held while files are read and changes to the tree cannot upset the iteration. An
    // entry with no id, or with id -1, counts as unknown.
    juce::Array<juce::ValueTree> unknown;

    {
        const juce::ScopedLock sl (library->getLock());

        for (const auto& entry : tree)
            if (! entry.hasProperty (idId) || (int) entry[idId] == -1)
                unknown.add (entry);
    }

    for (auto& entry : unknown)
    {
        if (shouldExit())
            return;

        completeEntryFromFile (entry, shouldExit);
    }

    cleanLibraryPresets (tree, shouldExit);
    host.presetsChanged();
}

// Fills gaps in a library entry from its local preset file. The lock is taken once for the name
// and again for the writing, with the file read in between.
void PresetManager::completeEntryFromFile (juce::ValueTree entry, const std::function<bool()>& shouldExit)
{
    auto* library = host.getLibrary();
    juce::String name;

    {
        const juce::ScopedLock sl (library->getLock());
        name = entry[nameId].toString();
    }

    if (name.isEmpty())
        return;

    const auto file = findPresetFile (name);

    if (! file.existsAsFile())
        return;

    auto preset = readPresetFile (file);

    if (! preset.isValid())
        return;

    // The folder decides the pack here, replacing any pack stored in the file.
    preset.setProperty (packId, file.getParentDirectory().getFileName(), nullptr);
    juce::ValueTree asset;

    {
        const juce::ScopedLock sl (library->getLock());
        entry.removeProperty (stateId, nullptr);

        for (int i = 0; i < preset.getNumProperties(); ++i)
        {
            if (shouldExit())
                return;

            const auto key = preset.getPropertyName (i);

            // Values the library already has take precedence; only missing ones are filled in, as
            // text.
            if (key != stateId && ! entry.hasProperty (key))
                entry.setProperty (key, preset[key].toString(), nullptr);
        }

        entry.getOrCreateChildWithName (assetId, nullptr);
        asset = preset.getChildWithName (assetId);
    }

    if (asset.isValid())
        host.applyAssetRecord (asset);
}

// Removes entries without a name, those of loose files, those with neither id nor path, and
// duplicates. Needs a library, which completeLibrary has checked, and holds its lock throughout.
void PresetManager::cleanLibraryPresets (juce::ValueTree tree, const std::function<bool()>& shouldExit)
{
    auto* library = host.getLibrary();
    const auto product = host.getProductName();
    const juce::ScopedLock sl (library->getLock());
    juce::StringArray seen;

    // Counting down keeps the indices still to be visited valid after a removal. It also means the
    // last duplicate stays: with "Lead" of pack "User" at 2 and 5, entry 5 is kept and entry 2
    // goes.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        if (shouldExit())
            return;

        auto entry = tree.getChild (i);
        const auto display = makeDisplayName (entry[nameId].toString());
        const auto pack = entry[packId].toString();

        if (display.isEmpty())
        {
            tree.removeChild (i, nullptr);
            continue;
        }

        entry.removeProperty (stateId, nullptr);

        // An entry of a file lying directly in the product folder: the entry
        // goes, the file stays (it still loads by name).
        if (pack.equalsIgnoreCase (product)
            || (! entry.hasProperty (idId) && ! entry.hasProperty (pathId)))
        {
            tree.removeChild (i, nullptr);
            continue;
        }

        const auto key = display + pack;

        if (seen.contains (key))
        {
            tree.removeChild (i, nullptr);
            continue;
        }

        seen.add (key);
    }
}

//==============================================================================
void PresetManager::loadDefaultPreset (const juce::String& name)
{
    if (! isFreshInstance() || state.getLoadedPresetName().isNotEmpty())
        return;

    FactoryPresets::installIfNeeded (host.getProductName());
    const juce::ScopedValueSetter<bool> defaultLoad (loadingDefault, true);
    loadPreset (name, false);
}

juce::String PresetManager::getRequestedPresetName() const
{
    const juce::ScopedLock sl (namesLock);
    return requestedPresetName;
}

// Claims the pending request: a matching name is cleared as it is taken, so a second claim for it
// fails. An empty name never matches, since empty means that nothing is pending.
bool PresetManager::takeRequestedPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (namesLock);

    if (name.isEmpty() || requestedPresetName != name)
        return false;

    requestedPresetName.clear();
    return true;
}

void PresetManager::noteHostRestore()
{
    // The flag makes a default load that is still under way give up at its check. Clearing the
    // name as well means that a preset requested earlier can no longer be claimed.
    hostRestored = true;

    const juce::ScopedLock sl (namesLock);
    requestedPresetName.clear();
}

juce::String PresetManager::getFailedPresetName() const
{
    const juce::ScopedLock sl (namesLock);
    return failedPresetName;
}

void PresetManager::setDebugDumpFile (const juce::File& file)
{
    const juce::ScopedLock sl (dumpFileLock());
    dumpFileSetting() = file;
}

juce::File PresetManager::getDebugDumpFile()
{
    const juce::ScopedLock sl (dumpFileLock());
    return dumpFileSetting();
}
