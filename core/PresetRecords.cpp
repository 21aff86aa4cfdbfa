/*
 * Keeps one entry per known preset in a shared tree and merges incoming records into it. The tree
 * and the lock guarding it are swapped together when the library takes over, so methods fetch both
 * for each use instead of keeping them. Entries are handles into the shared tree, which means that
 * changing one changes the list itself. A merge holds the main lock first, finds or makes the
 * entry, edits it under the tree lock, and tells the host once that lock is released.
 */
#include "core/PresetRecords.h"

#include "core/Constants.h"
#include "core/PresetHost.h"
#include "core/SessionState.h"
#include "library/LibraryManager.h"

namespace
{
const juce::Identifier presetType ("Preset");
const juce::Identifier nameId ("name");
const juce::Identifier presetNameId ("preset_name");
const juce::Identifier productNameId ("product_name");
const juce::Identifier idId ("id");
const juce::Identifier stateId ("state");
const juce::Identifier dirtyId ("dirty");
const juce::Identifier ownedId ("owned");
const juce::Identifier downloadLinkId ("download_link");
const juce::Identifier packId ("pack");
const juce::Identifier presetsId ("presets");
const juce::Identifier assetId ("asset");
const juce::Identifier assetIdKey ("asset_id");
const juce::Identifier assetClipId ("asset_clip");
const juce::Identifier pluginVersionId ("plugin_version");

// A missing key reads as -1, the same as a stored -1, so both count as having no id in the tests
// below.
int idOf (const juce::ValueTree& tree, const juce::Identifier& key = idId)
{
    return tree.hasProperty (key) ? (int) tree[key] : -1;
}
} // namespace

const juce::Array<juce::Identifier> PresetRecords::retiredKeys {
    "presetGroup", "preset_group", "group", "userEmail", "pluginVersion", "beatcellar_asset_id", "beatcellar_producer_name"
};

PresetRecords::PresetRecords (PresetHost& h, SessionState& s, juce::CriticalSection& lock)
    : host (h), state (s), mainLock (lock)
{
}

//==============================================================================
juce::ValueTree PresetRecords::getPresetsTree() const
{
    const juce::ScopedLock sl (handleLock);
    return presetsTree;
}

const juce::CriticalSection& PresetRecords::getTreeLock() const
{
    const juce::ScopedLock sl (handleLock);
    return *treeLock;
}

void PresetRecords::bindToLibrary (juce::ValueTree libraryTree)
{
    auto* library = host.getLibrary();

    if (! libraryTree.isValid() || library == nullptr)
        return;

    // Held to the end, so that no caller can fetch the tree or the lock while the two are being
    // exchanged.
    const juce::ScopedLock sl (handleLock);

    // Compares the handles, not the contents: binding the same tree again does nothing.
    if (presetsTree == libraryTree)
        return;

    // Entries known before the rescan join the library's tree.
    {
        const juce::ScopedLock own (ownLock);
        const juce::ScopedLock shared (library->getLock());

        // On equal names the library's entry wins and the processor's own is left behind. Copies
        // are appended because a child can have only one parent, and moving it would change the
        // tree being walked.
        for (const auto& entry : presetsTree)
        {
            const auto name = entry[nameId].toString();

            if (name.isNotEmpty() && ! libraryTree.getChildWithProperty (nameId, name).isValid())
                libraryTree.appendChild (entry.createCopy(), nullptr);
        }
    }

    presetsTree = libraryTree;
    treeLock = &library->getLock();
}

bool PresetRecords::isBoundToLibrary() const
{
    const juce::ScopedLock sl (handleLock);
    // The lock pointer doubles as the flag: it leaves ownLock only when the tree is bound.
    return treeLock != &ownLock;
}

juce::ValueTree PresetRecords::getOrCreatePresetEntry (const juce::String& name)
{
    auto display = makeDisplayName (name);

    if (display.isEmpty())
        return {};

    const auto loaded = state.getLoadedPresetName();

    // Entries are matched by exact case below. With "Warm Pad" loaded, a request for "warm pad"
    // would otherwise make a second entry for the same preset.
    if (loaded != display && loaded.equalsIgnoreCase (display))
        display = loaded;

    auto tree = getPresetsTree();
    // The search and the append share one hold of the lock, so two threads asking for a new name
    // cannot both add it.
    const juce::ScopedLock sl (getTreeLock());
    auto entry = tree.getChildWithProperty (nameId, display);

    if (! entry.isValid())
    {
        entry = juce::ValueTree (presetType);
        entry.setProperty (nameId, display, nullptr);
        tree.appendChild (entry, nullptr);
    }

    return entry;
}

juce::ValueTree PresetRecords::findPresetEntry (const juce::String& name) const
{
    const auto display = makeDisplayName (name);
    auto tree = getPresetsTree();
    const juce::ScopedLock sl (getTreeLock());
    return tree.getChildWithProperty (nameId, display);
}

bool PresetRecords::removePresetEntry (const juce::String& name)
{
    const auto display = makeDisplayName (name);
    auto tree = getPresetsTree();
    const juce::ScopedLock sl (getTreeLock());
    bool removed = false;

    // Runs backwards so that a removal does not shift the children still to be visited, and goes
    // on after a hit to remove duplicates too.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        if (tree.getChild (i)[nameId].toString() == display)
        {
            tree.removeChild (i, nullptr);
            removed = true;
        }
    }

    return removed;
}

//==============================================================================
void PresetRecords::mergePresetInfo (const juce::ValueTree& preset, bool force)
{
    // Only tries the lock, so a caller never waits here; a merge that finds it busy is dropped,
    // not queued.
    const juce::ScopedTryLock tryMain (mainLock);

    if (! tryMain.isLocked() || ! preset.isValid())
        return;

    const auto name = preset[nameId].toString();

    if (name.isEmpty() || preset[productNameId].toString() != host.getProductName())
        return;

    if (force && ! preset.hasProperty (idId))
        return;

    auto entry = getOrCreatePresetEntry (name);

    // A caller may pass the entry itself. The replacement below would empty it before copying from
    // it.
    if (! entry.isValid() || entry == preset)
        return;

    {
        const juce::ScopedLock sl (getTreeLock());
        const int entryId = idOf (entry);
        const int treeId = idOf (preset);
        bool propertyMerge = false;

        // Entry id 7 and tree id 7, or an entry without an id, merge property by property. Entry 7
        // and a tree without an id also merge unless forced, and the entry keeps 7. Entry 7 and
        // tree id 9 replace the contents, but the entry keeps its place in the list, so handles to
        // it stay valid.
        if (entryId == -1 || entryId == treeId)
        {
            propertyMerge = true;
        }
        else if (entry[nameId].toString().equalsIgnoreCase (name))
        {
            if (! force && treeId == -1)
            {
                propertyMerge = true;
            }
            else
            {
                entry.removeAllProperties (nullptr);
                entry.removeAllChildren (nullptr);
                entry.copyPropertiesAndChildrenFrom (preset.createCopy(), nullptr);
            }
        }
        else
        {
            // Reached when the ids differ and the entry's name, which is in display form, differs
            // from the tree's raw name by more than case.
            return;
        }

        // Only properties are merged on this path; the entry's children stay as they are. A tree
        // of type "asset" changes nothing here, yet the host is still notified.
        if (propertyMerge && preset.getType() != assetId)
        {
            for (int i = 0; i < preset.getNumProperties(); ++i)
            {
                const auto key = preset.getPropertyName (i);
                const auto& value = preset[key];

                if (key == stateId || key == dirtyId)
                    continue;

                if ((key == nameId || key == presetNameId) && value.toString().isEmpty())
                    continue;

                if (key == ownedId)
                {
                    if (! (bool) entry[ownedId] && (bool) value)
                        entry.setProperty (key, value, nullptr);

                    continue;
                }

                // Force can only write the same id again here, because an entry with a different
                // id was replaced above.
                if (key == idId)
                {
                    if ((int) value != -1 && (force || idOf (entry) == -1))
                        entry.setProperty (key, value, nullptr);

                    continue;
                }

                if (key == downloadLinkId && value.toString().endsWith ("fx"))
                    continue;

                // Compared as text, so the number 5 and the text "5" count as equal and no change
                // is signalled. A key the entry lacks reads as empty, so an empty value does not
                // add it.
                if (entry[key].toString() != value.toString())
                    entry.setProperty (key, value, nullptr);
            }

            // Runs after the copy, as the tree may just have brought these keys in.
            for (const auto& key : retiredKeys)
                entry.removeProperty (key, nullptr);
        }
    }

    host.presetsChanged();
}

//==============================================================================
juce::ValueTree PresetRecords::getPacksTree()
{
    if (auto* library = host.getLibrary())
    {
        // The names are collected first, each once, so that the tree lock is released before the
        // library is asked for its records.
        juce::StringArray packs;

        {
            auto tree = getPresetsTree();
            const juce::ScopedLock sl (getTreeLock());

            for (const auto& entry : tree)
                if (entry[packId].toString().isNotEmpty())
                    packs.addIfNotAlreadyThere (entry[packId].toString());
        }

        const juce::ScopedLock sl (library->getLock());

        for (const auto& pack : packs)
        {
            auto record = library->getOrCreatePack (host.getProductName(), pack);

            if (record.isValid())
                record.getOrCreateChildWithName (presetsId, nullptr);
        }
    }

    // The loop above works on the library's records; the processor's own packs tree is returned as
    // it stands.
    return packsTree;
}

juce::StringArray PresetRecords::getPackNames() const
{
    return LibraryManager::listPackFolders (host.getProductName());
}

juce::StringArray PresetRecords::getPackPresetNames (const juce::String& pack) const
{
    return LibraryManager::listPresetNames (host.getProductName(), pack);
}

//==============================================================================
int PresetRecords::getAssetId()
{
    const juce::ScopedLock sl (state.getLock());
    auto meta = state.getMetaTree();
    const auto asset = meta.getOrCreateChildWithName (assetId, nullptr);

    // The first id other than -1 wins: an "asset" child without an id and an "asset_id" of 12 give
    // 12. An id of 0 counts as found.
    for (const auto id : { idOf (asset), idOf (meta, assetIdKey), idOf (meta, assetClipId) })
        if (id != -1)
            return id;

    return -1;
}

juce::String PresetRecords::getVersionText()
{
    const juce::ScopedLock sl (state.getLock());
    auto meta = state.getMetaTree();
    const auto asset = meta.getOrCreateChildWithName (assetId, nullptr);

    const auto versionOf = [] (const juce::ValueTree& t)
    {
        return t.hasProperty (pluginVersionId) ? t[pluginVersionId].toString() : juce::String ("0");
    };

    // A meta tree with version 1.2 and an "asset" child without one give "1.2 0".
    return versionOf (meta) + " " + versionOf (asset);
}
