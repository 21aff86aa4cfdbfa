/*
 * Keeps the library's five value trees in memory, matches them with their index files and answers
 * lookups of packs, presets and clips. The trees hang under one root whose listener marks a
 * changed tree as unsaved; saveChanges writes the marked trees, first merging in what another
 * process wrote. Lookups work on the live nodes under managerLock, create a missing pack record on
 * the spot and queue a request on the client for its details. Construction ends by starting the
 * reader and the scan, and destruction stops the threads before the last save, so both orders
 * matter.
 */
#include "library/LibraryManager.h"

#include "core/Constants.h"
#include "library/AudioScanner.h"
#include "library/LibraryReader.h"
#include "library/PackDownloader.h"
#include "library/PresetFiles.h"
#include "online/API_Adaptor.h"

namespace
{
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier pathId ("path");
const juce::Identifier checkedServerId ("checkedServer");
const juce::Identifier ownedId ("owned");
const juce::String grainboxName ("Grainbox");

// The child of parent that stands for the same thing as node: same type and
// the same "id", else (when neither has a different id) the same "path" or
// "name"; a child without any of the three keys by its type alone.
juce::ValueTree findCounterpart (const juce::ValueTree& parent, const juce::ValueTree& node)
{
    const auto type = node.getType();

    // An equal id wins over path and name, so a pack that was renamed still finds its own record.
    if (node.hasProperty (idId))
        for (const auto& child : parent)
            if (child.hasType (type) && child.hasProperty (idId) && child[idId] == node[idId])
                return child;

    // Only the first key the node has decides: a node with a path that matches nothing is not
    // tried by name.
    for (const auto* key : { &pathId, &nameId })
    {
        if (! node.hasProperty (*key))
            continue;

        // Example: a pack read with id 7 and name "A" joins a live "A" without an id, such as one
        // a lookup made before loading ended. A live "A" with id 8 is refused, and the caller then
        // appends the read pack as a second record.
        for (const auto& child : parent)
            if (child.hasType (type) && child[*key] == node[*key]
                && ! (child.hasProperty (idId) && node.hasProperty (idId) && child[idId] != node[idId]))
                return child;

        return {};
    }

    // Containers such as the product nodes under "Presets" carry none of the keys, so their type
    // alone identifies them.
    if (! node.hasProperty (idId))
        for (const auto& child : parent)
            if (child.hasType (type) && ! child.hasProperty (idId) && ! child.hasProperty (pathId) && ! child.hasProperty (nameId))
                return child;

    return {};
}

// Adds what read holds to live: missing properties, and children merged
// into their counterparts or appended.
void mergeRead (juce::ValueTree live, const juce::ValueTree& read)
{
    // Filling the existing node, instead of replacing it, keeps references held elsewhere valid.
    // No matching takes place here, so siblings with equal keys are all copied.
    if (live.getNumChildren() == 0 && live.getNumProperties() == 0)
    {
        live.copyPropertiesAndChildrenFrom (read, nullptr);
        return;
    }

    for (int i = 0; i < read.getNumProperties(); ++i)
    {
        const auto key = read.getPropertyName (i);

        // The live value wins, so an older value in the file cannot undo a change made here. The
        // merge only adds: a property removed here returns if the file still has it.
        if (! live.hasProperty (key))
            live.setProperty (key, read[key], nullptr);
    }

    for (const auto& child : read)
    {
        // A node can have only one parent and child still belongs to read, hence the copy. Merging
        // the same file twice adds nothing for children with matching keys, which lets writeTree
        // repeat it after a failed write.
        if (auto counterpart = findCounterpart (live, child); counterpart.isValid())
            mergeRead (counterpart, child);
        else
            live.appendChild (child.createCopy(), nullptr);
    }
}
} // namespace

LibraryManager::LibraryManager (const juce::File& folder)
    : index (folder == juce::File() ? libraryFolder : folder)
{
    client = std::make_unique<API_Adaptor>();
    packDownloader.reset (std::make_unique<PackDownloader> (*this));

    // Created before the scan is started below, because addScanDirectory passes only existing
    // folders to the scanner.
    userSamplesFolder.createDirectory();
    userSamplesFolder.getChildFile ("Downloads").createDirectory();

    root.appendChild (samples, nullptr);
    root.appendChild (tracks, nullptr);
    root.appendChild (presets, nullptr);
    root.appendChild (packs, nullptr);
    root.appendChild (audioPacks, nullptr);
    root.addListener (&changeTracker);

    audioFormats.registerBasicFormats();
    readSettingsFile();

    // From here on other threads may use the manager, so the trees, the audio formats and the
    // settings are set up before. The scan may enter samples while the reader is still busy;
    // takeIndexFile merges the files into whatever is there.
    reader.reset (std::make_unique<LibraryReader> (*this));
    reader->startThread();

    client->addChangeListener (this);
    addScanDirectory (userSamplesFolder.getChildFile ("Downloads"));
}

LibraryManager::~LibraryManager()
{
    // Set first: addScanDirectory then starts no further scan, and saveChanges also writes files
    // that have gone missing.
    closing = true;

    // No thread changes the trees while they are written.
    reader.reset();
    client->removeChangeListener (this);
    {
        const juce::ScopedLock sl (scannerLock);
        scanner.reset();
    }
    packDownloader.reset();
    client->stop();

    // The tracker stays registered until the saving is over, since a merge inside writeTree still
    // changes the trees.
    saveChanges();
    writeSettingsFile();

    root.removeListener (&changeTracker);
    client = nullptr;
}

//==============================================================================
juce::ValueTree& LibraryManager::treeAt (int i)
{
    // The order must be that of LibraryIndex::treeNames, because the same index picks the tree,
    // its file name and its entries in unsaved, writable and knownStamp.
    switch (i)
    {
        case 0: return samples;
        case 1: return tracks;
        case 2: return presets;
        case 3: return packs;
        default: return audioPacks;
    }
}

void LibraryManager::treeChanged (const juce::ValueTree& changed)
{
    auto t = changed;

    // Climbs to the ancestor directly below root. A change to root itself, such as adding
    // "directories", ends with an invalid tree and is ignored.
    while (t.isValid() && t.getParent() != root)
        t = t.getParent();

    if (! t.isValid())
        return;

    const auto i = LibraryIndex::treeNames.indexOf (t.getType().toString());

    if (i < 0)
        return; // "directories" lives in memory only

    unsaved[(size_t) i] = true;
    lastChange = juce::Time::getMillisecondCounter();

    if (auto* r = reader.get())
        r->changed();
}

void LibraryManager::takeIndexFile (int i, const LibraryIndex::ReadResult& result)
{
    const juce::ScopedLock sl (managerLock);
    knownStamp[(size_t) i] = index.stampOf (LibraryIndex::treeNames[i]);
    // Every entry of writable starts as false, so a tree cannot be written until its file has
    // passed through here.
    writable[(size_t) i] = result.mayBeWritten();

    if (result.outcome == LibraryIndex::Outcome::read)
    {
        auto& live = treeAt (i);
        // Must be taken before the merge, which fills the tree and, through the tracker, marks it
        // unsaved. That mark is withdrawn below only when the tree held nothing of its own.
        const bool wasEmpty = live.getNumChildren() == 0 && live.getNumProperties() == 0;
        mergeRead (live, result.tree);

        // Nothing was made before the file came: the tree is what the file holds.
        if (wasEmpty)
            unsaved[(size_t) i] = false;
    }

    // A file kept aside is written again from what the tree holds.
    if (result.outcome == LibraryIndex::Outcome::keptAside)
        unsaved[(size_t) i] = true;
}

void LibraryManager::finishLoading()
{
    {
        const juce::ScopedLock sl (managerLock);
        // Marks saved by an earlier run would keep packs from being asked for again. Removing one
        // counts as a change, so a tree that had any is written again.
        clearCheckedServer (packs);
        clearCheckedServer (audioPacks);
        loaded = true;
    }

    loadedEvent.signal();
    sendChangeMessage();
}

bool LibraryManager::hasUnsavedChanges() const
{
    // A tree that may not be written is left out, since saveChanges skips it and it would be
    // reported as unsaved for good.
    for (size_t i = 0; i < (size_t) numTrees; ++i)
        if (unsaved[i] && writable[i])
            return true;

    return false;
}

// Returns false, with the tree marked unsaved again, when the file could not be replaced. Locks
// are taken in the order saveLock, process lock, manager lock.
bool LibraryManager::writeTree (int i)
{
    const auto& name = LibraryIndex::treeNames[i];
    // Held from the comparison of stamps to the new stamp, so that no other process can replace
    // the file between the merge and the write and lose its additions.
    const juce::InterProcessLock::ScopedLockType pl (index.getProcessLock());

    // Written by another process since: what it added joins the tree first.
    juce::ValueTree theirs;

    // A file that was missing and still is has stamp 0 on both sides and is not read. The reading
    // is done before managerLock is taken, so lookups need not wait for the disk.
    if (index.stampOf (name) != knownStamp[(size_t) i])
        if (const auto result = index.read (name); result.outcome == LibraryIndex::Outcome::read)
            theirs = result.tree;

    juce::MemoryBlock bytes;
    {
        const juce::ScopedLock sl (managerLock);

        if (theirs.isValid())
            mergeRead (treeAt (i), theirs);

        // Cleared after the merge, which sets the mark itself, and before the bytes are made,
        // under the same lock. A change made while the file is being written therefore marks the
        // tree again and is saved next time.
        unsaved[(size_t) i] = false;
        bytes = LibraryIndex::serialise (treeAt (i));
    }

    if (index.write (name, bytes))
    {
        knownStamp[(size_t) i] = index.stampOf (name);
        return true;
    }

    unsaved[(size_t) i] = true;
    return false;
}

bool LibraryManager::saveChanges()
{
    // The process lock does not exclude threads of this process, so this lock makes their saves
    // take turns.
    const juce::ScopedLock sl (saveLock);
    bool allSaved = true;

    for (int i = 0; i < numTrees; ++i)
    {
        // A skipped tree does not make the result false.
        if (! writable[(size_t) i])
            continue;

        // At the end, a file that went missing is written again too.
        const bool missing = closing && ! index.getFile (LibraryIndex::treeNames[i]).existsAsFile();

        if ((unsaved[(size_t) i] || missing) && ! writeTree (i))
            allSaved = false;
    }

    return allSaved;
}

//==============================================================================
juce::StringArray LibraryManager::getScanFolderList() const
{
    const juce::ScopedLock sl (managerLock);
    return scanFolders;
}

void LibraryManager::readSettings (juce::ValueTree settings)
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    const auto list = settings.getOrCreateChildWithName ("PathList", nullptr);
    const juce::ScopedLock sl (managerLock);

    for (const auto& entry : list)
    {
        const auto path = entry["path"].toString();

        // The test for an absolute path comes first because juce::File expects one. Entries are
        // appended to the list without a check for duplicates.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            scanFolders.add (path);
    }
}

void LibraryManager::writeSettings (juce::ValueTree settings) const
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    auto list = settings.getOrCreateChildWithName ("PathList", nullptr);
    const juce::ScopedLock sl (managerLock);

    // Entries are appended, so the caller passes a tree without a filled "PathList", as
    // writeSettingsFile does; otherwise they would be doubled.
    for (const auto& path : scanFolders)
        list.appendChild (juce::ValueTree ("pathType", { { "path", path } }), nullptr);
}

void LibraryManager::readSettingsFile()
{
    const auto result = index.read (LibraryIndex::settingsName, "settings");
    settingsWritable = result.mayBeWritten();

    if (result.outcome == LibraryIndex::Outcome::read)
        readSettings (result.tree);
}

bool LibraryManager::writeSettingsFile()
{
    if (! settingsWritable)
        return false;

    juce::ValueTree settings ("settings");
    writeSettings (settings);
    return index.write (LibraryIndex::settingsName, LibraryIndex::serialise (settings));
}

//==============================================================================
juce::ValueTree LibraryManager::getPresetsTree (const juce::String& productName)
{
    const juce::ScopedLock sl (managerLock);

    if (productName == grainboxName)
        return samples;

    // The product name becomes a node type, and a type cannot be empty.
    if (productName.isEmpty())
        return {};

    return presets.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::findPresetEntry (const juce::String& productName, const juce::String& presetName)
{
    const juce::ScopedLock sl (managerLock);
    // Even a search that finds nothing creates the product's node, through getPresetsTree. For an
    // empty product name it runs on an invalid tree and gives an invalid entry.
    return getPresetsTree (productName).getChildWithProperty (nameId, presetName);
}

// The caller holds managerLock. Packs without a product are gathered under a node "invalid", as a
// node type cannot be empty.
juce::ValueTree LibraryManager::packParent (const juce::String& productName)
{
    return packs.getOrCreateChildWithName (productName.isEmpty() ? "invalid" : productName, nullptr);
}

juce::ValueTree LibraryManager::getOrCreatePack (const juce::String& productName, const juce::String& packName)
{
    if (productName == grainboxName)
        return getOrCreateAudioPackByName (packName);

    const juce::ScopedLock sl (managerLock);
    auto parent = packParent (productName);
    const auto display = makeDisplayName (packName);

    auto pack = parent.getChildWithProperty (nameId, packName);

    if (! pack.isValid())
        pack = parent.getChildWithProperty (nameId, display);

    if (! pack.isValid())
    {
        // Kept even before the index is read: the file's record is merged into it.
        pack = juce::ValueTree ("pack");
        pack.setProperty (nameId, display, nullptr);
        parent.appendChild (pack, nullptr);
    }

    // Brings a record found under the raw name to the display form. Setting an equal value sends
    // no change, so repeated lookups do not mark the tree unsaved.
    if (packName != display)
        pack.setProperty (nameId, display, nullptr);

    if (! pack.hasProperty (idId) && ! pack.hasProperty (checkedServerId))
    {
        // Marked before the request is queued, so further lookups do not ask again while the
        // answer is pending.
        pack.setProperty (checkedServerId, true, nullptr);

        if (client != nullptr)
            client->getPackByName (productName, packName);
    }

    return pack;
}

juce::ValueTree LibraryManager::getOrCreatePackById (const juce::String& productName, int packId)
{
    if (productName == grainboxName)
        return getOrCreateAudioPack (packId);

    const juce::ScopedLock sl (managerLock);
    auto parent = packParent (productName);
    auto pack = parent.getChildWithProperty (idId, packId);

    // An invalid pack has no properties, so an unknown id enters here as well. Example: the first
    // call for id 42 creates, marks and requests the record, and the second just returns it.
    if (packId != -1 && ! pack.hasProperty (checkedServerId))
    {
        if (! pack.isValid())
        {
            pack = juce::ValueTree ("pack");
            pack.setProperty (idId, packId, nullptr);
            parent.appendChild (pack, nullptr);
        }

        pack.setProperty (checkedServerId, true, nullptr);

        if (client != nullptr)
            client->getPackById (packId);
    }

    return pack;
}

juce::ValueTree LibraryManager::getOrCreateAudioPack (int packId)
{
    const juce::ScopedLock sl (managerLock);
    auto pack = audioPacks.getChildWithProperty (idId, packId);

    // Unlike getOrCreatePackById, this asks only when it creates the record; one read from the
    // index is returned as it is.
    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty (idId, packId, nullptr);
        pack.setProperty (checkedServerId, true, nullptr);
        audioPacks.appendChild (pack, nullptr);

        if (client != nullptr)
            client->getClipPackInfoById (packId);
    }

    return pack;
}

juce::ValueTree LibraryManager::getOrCreateAudioPackByName (const juce::String& packName)
{
    const juce::ScopedLock sl (managerLock);
    const auto display = makeDisplayName (packName);
    auto pack = audioPacks.getChildWithProperty (nameId, packName);

    if (! pack.isValid())
        pack = audioPacks.getChildWithProperty (nameId, display);

    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty (nameId, display, nullptr);
        audioPacks.appendChild (pack, nullptr);
    }

    if (packName != display)
        pack.setProperty (nameId, display, nullptr);

    // Same rule as in getOrCreatePack: a record with an id is already known to the service, and a
    // marked one has been asked for.
    if (! pack.hasProperty (idId) && ! pack.hasProperty (checkedServerId))
    {
        pack.setProperty (checkedServerId, true, nullptr);

        if (client != nullptr)
            client->getClipPackInfoByName (packName);
    }

    return pack;
}

void LibraryManager::addOrUpdateSample (const juce::ValueTree& sample)
{
    const int id = sample.hasProperty (idId) ? (int) sample[idId] : -1;

    if (id == -1)
        return;

    const juce::ScopedLock sl (managerLock);
    auto node = samples.getChildWithProperty (idId, id);

    if (! node.isValid())
    {
        node = juce::ValueTree ("sample");
        node.setProperty (idId, id, nullptr);
        samples.appendChild (node, nullptr);
    }

    // Replaces the whole content, so a key absent from the new record disappears, while the node
    // itself stays the same for those who hold it.
    node.copyPropertiesAndChildrenFrom (sample, nullptr);
}

juce::ValueTree LibraryManager::getSampleById (int clipId)
{
    if (clipId == -1)
        return {};

    const juce::ScopedLock sl (managerLock);
    auto node = samples.getChildWithProperty (idId, clipId);

    // No placeholder is entered, so each lookup asks again until addOrUpdateSample has stored the
    // record.
    if (! node.isValid() && client != nullptr)
        client->getAudioInfo (clipId, false, false);

    return node;
}

bool LibraryManager::isSampleOwned (int clipId)
{
    const juce::ScopedLock sl (managerLock);
    // An unknown clip counts as not owned, but this lookup also requests it, so a later call may
    // answer differently.
    const auto node = getSampleById (clipId);
    return node.isValid() && (bool) node.getProperty (ownedId, false);
}

void LibraryManager::clearCheckedServer (juce::ValueTree tree)
{
    // The parameter is a handle to the shared node, so the removal reaches the caller's tree. The
    // caller holds managerLock.
    tree.removeProperty (checkedServerId, nullptr);

    for (auto child : tree)
        clearCheckedServer (child);
}

//==============================================================================
juce::StringArray LibraryManager::listPackFolders (const juce::String& productName)
{
    juce::StringArray result;

    for (const auto& presetsRoot : { commonPresetsFolder, userPresetsFolder })
    {
        const auto folder = PresetFiles::productFolder (presetsRoot, productName);

        if (! folder.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
            result.addIfNotAlreadyThere (entry.getFile().getFileNameWithoutExtension());
    }

    // Sorted only after both roots are gathered, so their folders are mixed in one order.
    result.sortNatural();
    return result;
}

juce::StringArray LibraryManager::listPresetNames (const juce::String& productName, const juce::String& packName)
{
    juce::StringArray result;

    for (const auto& presetsRoot : { commonPresetsFolder, userPresetsFolder })
    {
        const auto folder = PresetFiles::packFolder (presetsRoot, productName, packName);

        if (! folder.isDirectory())
            continue;

        // A preset present under both roots is listed twice, the machine-wide one first.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.fx", juce::File::findFiles))
            result.add (entry.getFile().getFileNameWithoutExtension());
    }

    return result;
}

//==============================================================================
void LibraryManager::setNoticeHandler (std::function<void (const juce::String&)> handler)
{
    const juce::ScopedLock sl (noticeLock);
    noticeHandler = std::move (handler);
}

void LibraryManager::notice (const juce::String& text)
{
    std::function<void (const juce::String&)> handler;
    {
        const juce::ScopedLock sl (noticeLock);
        // The handler is copied and called without the lock, so it may take its time or call
        // setNoticeHandler without being destroyed while it runs.
        handler = noticeHandler;
    }

    if (handler)
        handler (text);
}
