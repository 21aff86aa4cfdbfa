/*
 * Tests the library's in-memory trees and the index files behind them. Most tests start a manager
 * on a temporary folder, wait until its reader thread has loaded the files, change trees under the
 * library's lock, and let the manager's destruction write them. A second manager, or a direct read
 * of the file, then shows what survived. Inner scopes set that order and matter as much as the
 * calls. Later tests disturb the cycle with damaged files, early stops, two managers on one folder
 * and a framework shutdown.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "library/LibraryManager.h"
#include "tests/core/ScopedTempFolder.h"

namespace
{
// Works in the shared presets folder, and the destructor deletes everything below the product's
// name. The name has to belong to the test alone.
struct ScopedProductFolders
{
    explicit ScopedProductFolders (const juce::String& p) : product (p) {}
    ~ScopedProductFolders() { userPresetsFolder.getChildFile (product).deleteRecursively(); }

    void add (const juce::String& pack, const juce::String& preset = {})
    {
        const auto folder = userPresetsFolder.getChildFile (product).getChildFile (pack);
        folder.createDirectory();

        // Without a preset name only the pack folder is made, which gives an empty pack.
        if (preset.isNotEmpty())
            folder.getChildFile (preset).create();
    }

    const juce::String product;
};
} // namespace

TEST (LibraryManager, PacksAreFoundByNameOrDisplayFormAndAskedForOnce)
{
    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (5000));
    EXPECT_TRUE (library.isLoaded());

    auto pack = library.getOrCreatePack ("Rig", "My Pack");
    EXPECT_EQ (pack["name"].toString(), "My Pack");
    EXPECT_TRUE ((bool) pack["checkedServer"]);

    // Comparing two ValueTrees asks whether they are the same node, not whether their contents are
    // equal. Each spelling therefore has to lead to the existing record and not to a copy of it.
    for (const auto* spelling : { "my pack", "my_pack", "myPack", "My Pack" })
        EXPECT_EQ (library.getOrCreatePack ("Rig", spelling), pack) << spelling;

    // Another product's pack of the same name is another record.
    EXPECT_NE (library.getOrCreatePack ("Other Rig", "My Pack"), pack);

    // A pack the service knows is not asked about.
    auto known = library.getOrCreatePack ("Rig", "Known");
    // Turns the record into one with an id and no marker. The next lookup must hand it back
    // without setting the marker again.
    known.removeProperty ("checkedServer", nullptr);
    known.setProperty ("id", 12, nullptr);
    EXPECT_FALSE (library.getOrCreatePack ("Rig", "Known").hasProperty ("checkedServer"));
}

TEST (LibraryManager, PresetEntriesAreSharedAndFoundByExactName)
{
    LibraryManager library;
    auto tree = library.getPresetsTree ("Rig");
    EXPECT_EQ (library.getPresetsTree ("Rig"), tree);
    EXPECT_EQ (library.getPresetsTree ("Grainbox").getType().toString(), "Samples");

    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", "Warm Pad", nullptr);
    {
        // The library's own threads read and write the same trees, so changes from outside are
        // made under its lock.
        const juce::ScopedLock sl (library.getLock());
        tree.appendChild (entry, nullptr);
    }

    EXPECT_EQ (library.findPresetEntry ("Rig", "Warm Pad"), entry);
    EXPECT_FALSE (library.findPresetEntry ("Rig", "warm pad").isValid());
    EXPECT_FALSE (library.findPresetEntry ("Other", "Warm Pad").isValid());
}

TEST (LibraryManager, FoldersAndPresetNamesOnDiskStayInsideThePresetsRoot)
{
    ScopedProductFolders folders ("Listing Rig");
    folders.add ("Pack 10", "Ten.fx");
    folders.add ("Pack 9", "Nine.fx");
    folders.add ("Pack 9", "notes.txt");
    folders.add ("alpha");

    // The order ignores case and compares numbers by value: "alpha" comes before "Pack", and 9
    // before 10, where a plain text sort would put "Pack 10" first.
    EXPECT_EQ (LibraryManager::listPackFolders ("Listing Rig"), juce::StringArray ({ "alpha", "Pack 9", "Pack 10" }));
    // The text file in the same pack is left out, and the preset is listed without its extension.
    EXPECT_EQ (LibraryManager::listPresetNames ("Listing Rig", "Pack 9"), juce::StringArray ({ "Nine" }));

    // Names that would leave the folder list nothing.
    for (const auto* hostile : { "..", "../..", "/", "*" })
    {
        EXPECT_TRUE (LibraryManager::listPackFolders (hostile).isEmpty()) << hostile;
        EXPECT_TRUE (LibraryManager::listPresetNames ("Listing Rig", hostile).isEmpty()) << hostile;
    }
}

//==============================================================================
namespace
{
// Reads straight from disk without a manager, so a test sees what was really written. A file that
// cannot be opened gives an invalid tree, whose type name is empty and matches none of the
// expected names.
juce::ValueTree readIndexFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// Waits until the condition holds, without a message loop; false at the time-out.
bool pollUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        // Looked at only after the condition has failed, so a condition that already holds passes
        // whatever the time-out is.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (10);
    }

    return true;
}

// Appends without looking for an existing entry, so calling it twice with one name makes two
// nodes. The tests that count children rely on this.
void addPreset (LibraryManager& library, const juce::String& product, const juce::String& name)
{
    const juce::ScopedLock sl (library.getLock());
    library.getPresetsTree (product).appendChild (juce::ValueTree ("Preset", { { "name", name }, { "pack", "Core" } }), nullptr);
}
} // namespace

TEST (LibraryManager, IndexesSurviveTwoRuns)
{
    ScopedTempFolder temp ("LibraryIndexRuns");
    const auto folder = temp.folder.getChildFile ("Library");

    {
        // The scope ends this manager, and with it the run, before the next one opens the same
        // folder.
        LibraryManager first (folder);
        ASSERT_TRUE (first.waitUntilLoaded (5000));
        addPreset (first, "Rig", "Warm Pad");
        first.getOrCreatePack ("Rig", "Glitch Kit"); // marked checked
        first.addOrUpdateSample (juce::ValueTree ("sample", { { "id", 41 }, { "name", "Kick" } }));
    }

    // Run 2 reads what the first run wrote, and run 3 what run 2 left behind. An entry that was
    // doubled or lost on rewriting would show in the third.
    for (int run = 2; run <= 3; ++run)
    {
        LibraryManager next (folder);
        ASSERT_TRUE (next.waitUntilLoaded (5000)) << run;
        EXPECT_TRUE (next.findPresetEntry ("Rig", "Warm Pad").isValid()) << run;
        EXPECT_EQ (next.getSampleById (41)["name"].toString(), "Kick") << run;

        // Declared after the manager, so the lock is released before the manager is destroyed at
        // the end of the round.
        const juce::ScopedLock sl (next.getLock());
        // Climbs from the product's tree through "Presets" to the root and down into "Packs".
        // getOrCreatePack would not do here: it would create a missing pack and set the marker
        // whose absence is checked below.
        const auto pack = next.getPresetsTree ("Rig").getParent().getParent().getChildWithName ("Packs")
                              .getChildWithName ("Rig").getChildWithProperty ("name", "Glitch Kit");
        ASSERT_TRUE (pack.isValid()) << run;
        // Asked about once per run of the program.
        EXPECT_FALSE (pack.hasProperty ("checkedServer")) << run;
        EXPECT_EQ (next.getPresetsTree ("Rig").getNumChildren(), 1) << run;
    }

    // Each file holds one tree of its name and no more.
    for (const auto& name : LibraryIndex::treeNames)
        EXPECT_EQ (readIndexFile (folder.getChildFile (name)).getType().toString(), name);

    // Settings are not among the tree names and are checked apart; the file name has a capital,
    // the tree's type does not.
    EXPECT_EQ (readIndexFile (folder.getChildFile ("Settings")).getType().toString(), "settings");
}

TEST (LibraryManager, ADamagedIndexFileIsKeptAsideAndRebuilt)
{
    ScopedTempFolder temp ("LibraryIndexDamaged");
    const auto folder = temp.folder.getChildFile ("Library");

    {
        LibraryManager first (folder);
        ASSERT_TRUE (first.waitUntilLoaded (5000));
        addPreset (first, "Rig", "Warm Pad");
        first.addOrUpdateSample (juce::ValueTree ("sample", { { "id", 41 } }));
    }

    // Damage of several kinds: garbage, a cut-off tree, a tree of another name.
    const auto samplesBytes = [&] { juce::MemoryBlock b; folder.getChildFile ("Samples").loadFileAsData (b); return b; }();
    const juce::MemoryBlock cut (samplesBytes.getData(), samplesBytes.getSize() - 3);

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
    };

    // The third case is a well-formed tree, so parsing it succeeds; it is damaged only in that its
    // type does not match the file's name.
    const Case cases[] = {
        { "Presets", juce::MemoryBlock ("\x01\xff\xfe garbage", 12) },
        { "Samples", cut },
        { "Tracks", LibraryIndex::serialise (juce::ValueTree ("Samples")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = folder.getChildFile (c.file);
        // Done while no manager is alive, so the damage is not overwritten by a pending save
        // before the next manager reads it.
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        {
            LibraryManager damaged (folder);
            ASSERT_TRUE (damaged.waitUntilLoaded (5000));

            // The damaged file is kept as it was, beside the index.
            const auto aside = damaged.getIndex().findKeptAside (c.file);
            // Exactly one copy is expected, byte for byte as it was, so nothing is lost by
            // rebuilding the index file.
            ASSERT_EQ (aside.size(), 1);
            juce::MemoryBlock kept;
            aside[0].loadFileAsData (kept);
            EXPECT_EQ (kept, c.bytes);
            aside[0].deleteFile();

            // The other files were still read.
            if (juce::String (c.file) != "Presets")
            {
                EXPECT_TRUE (damaged.findPresetEntry ("Rig", "Warm Pad").isValid());
            }

            if (juce::String (c.file) != "Samples")
            {
                EXPECT_TRUE (damaged.getSampleById (41).isValid());
            }

            // Rebuilt: readable again, even before the manager goes.
            EXPECT_TRUE (pollUntil ([&] { return readIndexFile (file).getType().toString() == c.file; }));
        }

        // Checked again once the manager has gone, because its destruction may write the file a
        // second time.
        EXPECT_EQ (readIndexFile (file).getType().toString(), c.file);

        // Put back what the first run wrote, for the next case.
        LibraryManager repair (folder);
        ASSERT_TRUE (repair.waitUntilLoaded (5000));

        // addPreset would make a second node, so it runs only when the preset was lost. The sample
        // needs no such check, since adding it again updates the record with the same id.
        if (! repair.findPresetEntry ("Rig", "Warm Pad").isValid())
            addPreset (repair, "Rig", "Warm Pad");

        repair.addOrUpdateSample (juce::ValueTree ("sample", { { "id", 41 } }));
    }
}

TEST (LibraryManager, ChangesAreSavedWhileRunningThroughATemporaryFile)
{
    ScopedTempFolder temp ("LibraryIndexSaves");
    const auto folder = temp.folder.getChildFile ("Library");
    LibraryManager library (folder);
    ASSERT_TRUE (library.waitUntilLoaded (5000));

    addPreset (library, "Rig", "Saved While Running");
    // True right after the change, although the tree was altered directly and no save method was
    // called: the library notices changes to its trees by itself.
    EXPECT_TRUE (library.hasUnsavedChanges());

    // Written about a second after the change, with the manager still alive.
    EXPECT_TRUE (pollUntil ([&]
    {
        const auto tree = readIndexFile (folder.getChildFile ("Presets"));
        return tree.getChildWithName ("Rig").getChildWithProperty ("name", "Saved While Running").isValid();
    }));
    // Polled on its own, since the file can be readable a moment before the library counts the
    // change as saved.
    EXPECT_TRUE (pollUntil ([&] { return ! library.hasUnsavedChanges(); }));

    // Only index files in the folder: no temporary file is left behind.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, juce::File::FollowSymlinks::no))
        EXPECT_TRUE (LibraryIndex::treeNames.contains (entry.getFile().getFileName())
                     || entry.getFile().getFileName() == "Settings") << entry.getFile().getFileName();

    // The loop above ignores hidden files, so names that start with a dot need a pass of their
    // own.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        ADD_FAILURE() << "left behind: " << entry.getFile().getFileName();
}

TEST (LibraryManager, AStopDuringReadingNeverEmptiesTheUnreadFiles)
{
    ScopedTempFolder temp ("LibraryIndexStops");
    const auto folder = temp.folder.getChildFile ("Library");

    {
        LibraryManager first (folder);
        ASSERT_TRUE (first.waitUntilLoaded (5000));

        // Many entries make the presets file slow enough to read that a stop can fall in the
        // middle of it.
        for (int i = 0; i < 300; ++i)
            addPreset (first, "Rig", "Preset " + juce::String (i));

        first.getOrCreatePackById ("Rig", 9);
        first.addOrUpdateSample (juce::ValueTree ("sample", { { "id", 41 } }));
    }

    // A whole run first: it drops the packs' "checkedServer".
    {
        LibraryManager settle (folder);
        ASSERT_TRUE (settle.waitUntilLoaded (5000));
    }

    // Taken after the settling run, since that run still changes the files. The blocks are kept in
    // the order of the tree names and compared by index below.
    juce::Array<juce::MemoryBlock> before;

    for (const auto& name : LibraryIndex::treeNames)
    {
        juce::MemoryBlock bytes;
        folder.getChildFile (name).loadFileAsData (bytes);
        before.add (bytes);
    }

    // Managers that go at once stop their reader wherever it is: whatever
    // was not read stays on disk as it was.
    for (int round = 0; round < 20; ++round)
    {
        {
            // Created and destroyed with no wait between. Trees that were not read are still empty
            // in memory, and writing them out now would wipe the files.
            LibraryManager shortLived (folder);
        }

        for (int i = 0; i < LibraryIndex::treeNames.size(); ++i)
        {
            juce::MemoryBlock bytes;
            folder.getChildFile (LibraryIndex::treeNames[i]).loadFileAsData (bytes);
            // Compares bytes rather than trees, so a needless rewrite that changes the file in any
            // way fails as well.
            EXPECT_EQ (bytes, before[i]) << LibraryIndex::treeNames[i] << " round " << round;
        }
    }
}

TEST (LibraryManager, TwoManagersOnOneFolderNeverCorruptEachOthersFiles)
{
    ScopedTempFolder temp ("LibraryIndexTwoProcesses");
    const auto folder = temp.folder.getChildFile ("Library");

    {
        // Two managers in one process stand in for two programs sharing the folder. Both are
        // destroyed at the end of this scope, so their last writes are done before the files are
        // judged.
        LibraryManager standalone (folder), plugin (folder);
        ASSERT_TRUE (standalone.waitUntilLoaded (5000));
        ASSERT_TRUE (plugin.waitUntilLoaded (5000));

        auto writeMany = [] (LibraryManager& library, const juce::String& product)
        {
            for (int i = 0; i < 200; ++i)
            {
                addPreset (library, product, "P" + juce::String (i));
                // Saving after each entry gives up to 200 writes per thread that can collide,
                // instead of one at the end.
                library.saveChanges();
            }
        };

        std::thread a ([&] { writeMany (standalone, "Standalone"); });
        std::thread b ([&] { writeMany (plugin, "Plugin"); });
        a.join();
        b.join();
    }

    // Every file is one whole tree: the next run reads them all and keeps nothing aside.
    LibraryManager next (folder);
    ASSERT_TRUE (next.waitUntilLoaded (5000));

    for (const auto& name : LibraryIndex::treeNames)
    {
        EXPECT_EQ (readIndexFile (folder.getChildFile (name)).getType().toString(), name);
        EXPECT_TRUE (next.getIndex().findKeptAside (name).isEmpty()) << name;
    }

    // The last writer's presets are whole.
    const auto standaloneCount = next.getPresetsTree ("Standalone").getNumChildren();
    const auto pluginCount = next.getPresetsTree ("Plugin").getNumChildren();
    // One product has to be complete, but the other's count is left open: the test demands whole
    // files here, not that both writers win.
    EXPECT_TRUE (standaloneCount == 200 || pluginCount == 200) << standaloneCount << " " << pluginCount;
}

TEST (LibraryManager, WhatAnotherProcessWroteIsKeptWhenTheTreeIsWritten)
{
    ScopedTempFolder temp ("LibraryIndexOtherProcess");
    const auto folder = temp.folder.getChildFile ("Library");
    // Both load the folder while it is still empty, so neither has the other's entry in memory.
    LibraryManager standalone (folder), plugin (folder);
    ASSERT_TRUE (standalone.waitUntilLoaded (5000));
    ASSERT_TRUE (plugin.waitUntilLoaded (5000));

    // Both started from the same files; each adds its own entry and writes.
    addPreset (standalone, "Rig", "From The Standalone");
    ASSERT_TRUE (standalone.saveChanges());
    juce::Thread::sleep (5); // a later modification time
    addPreset (plugin, "Rig", "From The Plug-in");
    // This manager loaded before the first entry was written, so its save has to take that entry
    // from the file. Writing its own memory alone would drop it.
    ASSERT_TRUE (plugin.saveChanges());

    const auto tree = readIndexFile (folder.getChildFile ("Presets")).getChildWithName ("Rig");
    EXPECT_TRUE (tree.getChildWithProperty ("name", "From The Standalone").isValid());
    EXPECT_TRUE (tree.getChildWithProperty ("name", "From The Plug-in").isValid());
    // Two and not more: merging must not double an entry that is both in memory and on disk.
    EXPECT_EQ (tree.getNumChildren(), 2);

    // The writer took the other's entry in as well.
    EXPECT_TRUE (plugin.findPresetEntry ("Rig", "From The Standalone").isValid());
}

TEST (LibraryManager, APlainFileInPlaceOfTheFolderIsKeptAsideAndReplaced)
{
    ScopedTempFolder temp ("LibraryIndexPlainFile");
    const auto folder = temp.folder.getChildFile ("Library");
    // Puts a file at the very path where the library wants its folder, so no index file can be
    // created until it is moved away.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    {
        LibraryManager library (folder);
        ASSERT_TRUE (library.waitUntilLoaded (5000));
        addPreset (library, "Rig", "Warm Pad");
    }

    EXPECT_TRUE (folder.isDirectory());

    for (const auto& name : LibraryIndex::treeNames)
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    int kept = 0;

    // The file is set aside next to the folder, under the folder's name with "unreadable" added.
    // It counts only if its text is unchanged.
    for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "Library unreadable*", juce::File::findFiles))
        kept += entry.getFile().loadFileAsString() == "not a folder" ? 1 : 0;

    EXPECT_EQ (kept, 1);
}

TEST (LibraryManager, LookupsMadeWhileReadingAreKeptAndMergedWithTheFiles)
{
    ScopedTempFolder temp ("LibraryIndexEarlyLookups");
    const auto folder = temp.folder.getChildFile ("Library");

    {
        LibraryManager first (folder);
        ASSERT_TRUE (first.waitUntilLoaded (5000));
        first.getOrCreatePack ("Rig", "Stored Pack").setProperty ("id", 3, nullptr);
        addPreset (first, "Rig", "Stored");
    }

    LibraryManager library (folder);
    // No wait comes before these calls, so they race with the reader thread. The checks below have
    // to hold whether a lookup comes before or after the file is read.
    auto early = library.getOrCreatePack ("Rig", "Early Pack");
    auto stored = library.getOrCreatePack ("Rig", "Stored Pack");
    addPreset (library, "Rig", "Early");
    ASSERT_TRUE (library.waitUntilLoaded (5000));

    // A juce::CriticalSection can be entered again by the thread that holds it, so library calls
    // that lock it themselves still work below.
    const juce::ScopedLock sl (library.getLock());
    // A node handed out early must still be attached after loading. Replacing the trees with those
    // from the files would leave the caller holding a detached one.
    EXPECT_TRUE (early.getParent().isValid());
    EXPECT_EQ (library.getOrCreatePack ("Rig", "Early Pack"), early);
    // One node for the stored pack, with what the file knew about it.
    EXPECT_EQ (library.getOrCreatePack ("Rig", "Stored Pack"), stored);
    // The id was known only to the file, so it must have been merged into the node the caller
    // already holds.
    EXPECT_EQ ((int) stored["id"], 3);
    EXPECT_EQ (stored.getParent().getNumChildren(), 2);
    EXPECT_TRUE (library.findPresetEntry ("Rig", "Early").isValid());
    EXPECT_TRUE (library.findPresetEntry ("Rig", "Stored").isValid());
}

TEST (LibraryManager, ScanFoldersThatNoLongerExistLeaveTheSettings)
{
    ScopedTempFolder temp ("LibrarySettings");
    const auto folder = temp.folder.getChildFile ("Library");
    const auto kept = temp.folder.getChildFile ("Kept");
    const auto gone = temp.folder.getChildFile ("Gone");
    kept.createDirectory();

    juce::ValueTree settings ("settings");
    auto list = settings.getOrCreateChildWithName ("PathList", nullptr);

    // One folder that exists, one that was never created, an empty path and a relative one; only
    // the first may stay.
    for (const auto& path : { kept.getFullPathName(), gone.getFullPathName(), juce::String(), juce::String ("relative/path") })
        list.appendChild (juce::ValueTree ("pathType", { { "path", path } }), nullptr);

    // Written before a manager exists, so the manager finds it as the settings of an earlier run.
    ASSERT_TRUE (LibraryIndex (folder).write ("Settings", LibraryIndex::serialise (settings)));

    {
        LibraryManager library (folder);
        // Read with no wait for loading: the settings are ready as soon as the constructor
        // returns, unlike the trees.
        EXPECT_EQ (library.getScanFolderList(), juce::StringArray (kept.getFullPathName()));
    }

    // Read after the manager has gone, which shows that the list was shortened in the file and not
    // just in memory.
    const auto written = readIndexFile (folder.getChildFile ("Settings"));
    ASSERT_EQ (written.getChildWithName ("PathList").getNumChildren(), 1);
    EXPECT_EQ (written.getChildWithName ("PathList").getChild (0)["path"].toString(), kept.getFullPathName());
    EXPECT_TRUE (written.getChildWithName ("Library").isValid());
}

TEST (LibraryManager, LookupsByIdAskTheServiceOnlyForRealIds)
{
    ScopedTempFolder temp ("LibraryLookups");
    LibraryManager library (temp.folder.getChildFile ("Library"));
    ASSERT_TRUE (library.waitUntilLoaded (5000));

    // An id of -1 stands for no id: the lookups give invalid trees and no record is created for
    // it.
    EXPECT_FALSE (library.getOrCreatePackById ("Rig", -1).isValid());
    EXPECT_FALSE (library.getSampleById (-1).isValid());
    EXPECT_FALSE (library.isSampleOwned (-1));

    const auto pack = library.getOrCreatePackById ("Rig", 12);
    EXPECT_EQ ((int) pack["id"], 12);
    // A pack made from an id alone is marked just like one made from a name, and a second lookup
    // gives the same node.
    EXPECT_TRUE ((bool) pack["checkedServer"]);
    EXPECT_EQ (library.getOrCreatePackById ("Rig", 12), pack);

    EXPECT_EQ (library.getPresetsTree ("Grainbox").getType().toString(), "Samples");
    EXPECT_EQ (library.getOrCreatePack ("Grainbox", "drum_kit").getParent().getType().toString(), "AudioPacks");
    // The underscore form becomes a display name when the pack is created, "drum_kit" turning into
    // "Drum Kit".
    EXPECT_EQ (library.getOrCreatePack ("Grainbox", "drum_kit")["name"].toString(), "Drum Kit");

    library.addOrUpdateSample (juce::ValueTree ("clip", { { "id", 5 }, { "owned", true } }));
    EXPECT_TRUE (library.isSampleOwned (5));
    // The newer record has the same id but no "owned" property, and ownership ends. An update
    // replaces what was known and does not just add to it.
    library.addOrUpdateSample (juce::ValueTree ("clip", { { "id", 5 } }));
    EXPECT_FALSE (library.isSampleOwned (5));
}

//==============================================================================
TEST (LibraryManager, PackRecordsMergeByIdThenByName)
{
    ScopedTempFolder temp ("LibraryMerges");
    LibraryManager library (temp.folder.getChildFile ("Library"));
    ASSERT_TRUE (library.waitUntilLoaded (5000));

    // Builds a record as the merge methods take it. A void id or name leaves the property out
    // altogether, and presets become numbered properties of a child tree: { "A", "B" } gives 0 =
    // "A" and 1 = "B".
    auto record = [] (juce::var id, juce::var name, juce::StringArray presets)
    {
        juce::ValueTree r ("response");

        if (! id.isVoid())
            r.setProperty ("id", id, nullptr);

        if (! name.isVoid())
            r.setProperty ("name", name, nullptr);

        juce::ValueTree list ("presets");

        for (int i = 0; i < presets.size(); ++i)
            list.setProperty (juce::String (i), presets[i], nullptr);

        r.appendChild (list, nullptr);
        return r;
    };

    // A pack X without id is replaced by the record of id 7 named X.
    auto old = library.getOrCreatePack ("P", "X");
    ASSERT_FALSE (old.hasProperty ("id"));
    library.mergePackInfo ("P", record (7, "X", { "A", "B" }));
    // The same id again, with one preset already known and one new: "B" must not be doubled and
    // "C" is added after it.
    library.mergePackInfo ("P", record (7, "X", { "B", "C" }));

    const juce::ScopedLock sl (library.getLock());
    // A handle on the live tree, so the count checked again further down reflects the later merges
    // as well.
    const auto parent = library.getPresetsTree ("P").getParent().getParent().getChildWithName ("Packs").getChildWithName ("P");
    // The record without an id was taken out of the tree, so a caller still holding it has a
    // detached node.
    EXPECT_FALSE (old.getParent().isValid());
    ASSERT_EQ (parent.getNumChildren(), 1);
    const auto pack = parent.getChild (0);
    EXPECT_EQ ((int) pack["id"], 7);
    EXPECT_FALSE (pack.hasProperty ("checkedServer"));

    // One preset node per name across both merges.
    juce::StringArray names;

    for (const auto& p : pack.getChildWithName ("presets"))
        names.add (p["name"].toString());

    EXPECT_EQ (names, juce::StringArray ({ "A", "B", "C" }));

    // Records without an id or a name change nothing.
    library.mergePackInfo ("P", record ({}, "Y", { "Z" }));
    library.mergePackInfo ("P", record (8, {}, { "Z" }));
    EXPECT_EQ (parent.getNumChildren(), 1);

    // Audio packs go under "AudioPacks" (for "Grainbox" too).
    library.mergePackInfo ("Grainbox", record (3, "Drums", {}));
    library.mergeAudioPackInfo (record (3, "Drums", {}));
    // The two methods lead to one record for id 3. A second one would appear here as another child
    // of the same parent.
    EXPECT_EQ (library.getOrCreateAudioPack (3).getParent().getNumChildren(), 1);
}

// Covers a host that shuts the framework down while a manager is still alive. The manager must not
// delete its threads a second time and must still write its index when it goes.
TEST (LibraryManager, TheFrameworksShutdownBeforeTheManagerDeletesItsThreadsOnce)
{
    // In a child process: the framework's shutdown deletes every
    // DeletedAtShutdown object of the process, then the manager goes.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The exit code tells which step failed: 2 when loading timed out, 3 when a scan was still
    // running after the shutdown, 4 when the preset was not in the file, and 0 when it was. The
    // scan folder is added so that there is scanning work at the moment deleteAll runs, and the
    // manager is reset before the file is read because its destruction writes the entry.
    EXPECT_EXIT (
        {
            ScopedTempFolder temp ("LibraryShutdownOrder");
            const auto folder = temp.folder.getChildFile ("Library");
            {
                auto library = std::make_unique<LibraryManager> (folder);

                if (! library->waitUntilLoaded (5000))
                    std::_Exit (2);

                library->addScanDirectory (temp.folder);
                addPreset (*library, "Rig", "Kept Through Shutdown");
                juce::DeletedAtShutdown::deleteAll();

                // Its threads are gone; the manager still writes its index when it goes.
                if (library->isScanning())
                    std::_Exit (3);

                library.reset();
            }

            const auto tree = readIndexFile (folder.getChildFile ("Presets"));
            std::_Exit (tree.getChildWithName ("Rig").getChildWithProperty ("name", "Kept Through Shutdown").isValid() ? 0 : 4);
        },
        ::testing::ExitedWithCode (0), "");
}
