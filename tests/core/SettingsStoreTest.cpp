/*
 * Checks a store that keeps one settings tree per name and writes each to its own file in a
 * folder. A tree is obtained with get, changed in place and reaches the disk only through save or
 * saveAll. To prove that something was really written, the tests read it back with a second store
 * or straight from the file. The rest covers damaged files, empty names and writes that cannot
 * finish, each in a temporary folder of its own.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/SettingsStore.h"
#include "tests/core/ScopedTempFolder.h"

namespace
{
// Holds a number, a string and a child with a property, so a round trip covers both values and
// nesting.
juce::ValueTree makeWindowSettings()
{
    juce::ValueTree tree ("Pixelgrind");
    tree.setProperty ("width", 700, nullptr);
    tree.setProperty ("theme", "dark", nullptr);
    juce::ValueTree recent ("recent");
    recent.setProperty ("preset", "Warm Crunch", nullptr);
    tree.appendChild (recent, nullptr);
    return tree;
}
} // namespace

TEST (SettingsStore, TreesSurviveAWriteAndAReadByAnotherStore)
{
    ScopedTempFolder temp ("SettingsStoreTest");

    {
        // The inner scope ends this store before the next one is made, so what is read later comes
        // from the file.
        SettingsStore store (temp.folder);
        auto tree = store.get ("Pixelgrind");
        // Copies into the shared tree. Assigning to the variable would only point it at another
        // tree and leave the store's own unchanged.
        tree.copyPropertiesAndChildrenFrom (makeWindowSettings(), nullptr);
        EXPECT_TRUE (store.save ("Pixelgrind", tree));
    }

    EXPECT_TRUE (temp.folder.getChildFile ("Pixelgrind.settings").existsAsFile());

    SettingsStore next (temp.folder);
    const auto read = next.get ("Pixelgrind");
    EXPECT_EQ (read.getType().toString(), "Pixelgrind");
    EXPECT_EQ ((int) read["width"], 700);
    EXPECT_EQ (read["theme"].toString(), "dark");
    ASSERT_EQ (read.getNumChildren(), 1);
    EXPECT_EQ (read.getChildWithName ("recent")["preset"].toString(), "Warm Crunch");
}

TEST (SettingsStore, EveryHolderOfANameSharesOneTree)
{
    ScopedTempFolder temp ("SettingsStoreTest");
    SettingsStore store (temp.folder);

    auto a = store.get ("Swayvane");
    auto b = store.get ("Swayvane");
    a.setProperty ("depth", 3, nullptr);

    // ValueTree equality asks whether both refer to the same underlying tree, not whether the
    // contents match.
    EXPECT_EQ (a, b);
    EXPECT_EQ ((int) b["depth"], 3);
    EXPECT_NE (store.get ("Spanlark"), a);

    // Nothing is written until asked.
    EXPECT_FALSE (store.getFile ("Swayvane").existsAsFile());
}

TEST (SettingsStore, DamagedFilesGiveEmptyTreesAndStayOnDiskUntilSaved)
{
    ScopedTempFolder temp ("SettingsStoreTest");

    juce::MemoryOutputStream valid;
    makeWindowSettings().writeToStream (valid);
    const auto whole = valid.getMemoryBlock();

    struct Case { const char* what; juce::MemoryBlock contents; };
    // The truncated case keeps the first half of a valid file, so it begins like a good tree and
    // breaks off.
    const Case cases[] = {
        { "text", juce::MemoryBlock ("not a tree at all", 17) },
        { "truncated", juce::MemoryBlock (whole.getData(), whole.getSize() / 2) },
        { "one byte", juce::MemoryBlock ("\x01", 1) },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new store for each case, since one that had already handed out this name would give
        // the same tree again and not read the file.
        SettingsStore store (temp.folder);
        const auto file = store.getFile ("Pixelgrind");
        // Removes what the previous case saved. The file is then created before appending, so that
        // the empty case is an existing file of no bytes and not a missing one.
        file.deleteFile();
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (file.appendData (c.contents.getData(), c.contents.getSize()));

        auto tree = store.get ("Pixelgrind");
        // Damage gives a usable tree with nothing in it, so callers can set properties without
        // checking first.
        EXPECT_TRUE (tree.isValid());
        EXPECT_EQ (tree.getNumProperties(), 0);
        EXPECT_EQ (tree.getNumChildren(), 0);

        // Reading left the stored bytes alone.
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, c.contents);

        // A save replaces them with a readable tree.
        tree.setProperty ("width", 640, nullptr);
        EXPECT_TRUE (store.save ("Pixelgrind", tree));
        // Reads the file directly, as the store would answer from the tree it holds.
        EXPECT_EQ ((int) SettingsStore::readTreeFile (file)["width"], 640);
    }
}

TEST (SettingsStore, EmptyNamesGiveNoTreeAndWriteNothing)
{
    ScopedTempFolder temp ("SettingsStoreTest");
    SettingsStore store (temp.folder);

    EXPECT_FALSE (store.get ({}).isValid());
    EXPECT_FALSE (store.save ({}, makeWindowSettings()));
    EXPECT_FALSE (SettingsStore::saveIn (temp.folder, {}, makeWindowSettings()));
    // Refused calls must not leave an empty or nameless file behind either.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (SettingsStore, SaveAllWritesEveryRequestedTree)
{
    ScopedTempFolder temp ("SettingsStoreTest");

    {
        // This folder does not exist yet, so saving has to create it.
        SettingsStore store (temp.folder.getChildFile ("nested"));
        // The returned tree is a temporary, but it refers to the store's shared one, so the
        // property stays for saveAll.
        store.get ("One").setProperty ("n", 1, nullptr);
        store.get ("Two").setProperty ("n", 2, nullptr);
        store.saveAll();
    }

    SettingsStore next (temp.folder.getChildFile ("nested"));
    EXPECT_EQ ((int) next.get ("One")["n"], 1);
    EXPECT_EQ ((int) next.get ("Two")["n"], 2);
}

TEST (SettingsStore, AWriteThatCannotCompleteLeavesWhatWasThere)
{
    ScopedTempFolder temp ("SettingsStoreTest");

    // The folder cannot be made: a file stands in its place.
    const auto blocked = temp.folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file"));
    EXPECT_FALSE (SettingsStore::writeTreeFile (makeWindowSettings(), blocked.getChildFile ("x.settings")));
    EXPECT_EQ (blocked.loadFileAsString(), "a file");

    // The target is a folder: the written temporary file cannot replace it,
    // and it is removed again.
    const auto folderTarget = temp.folder.getChildFile ("Folder.settings");
    ASSERT_TRUE (folderTarget.createDirectory());
    // A file inside the folder makes any attempt to delete or replace the target visible.
    ASSERT_TRUE (folderTarget.getChildFile ("inside").replaceWithText ("kept"));
    EXPECT_FALSE (SettingsStore::writeTreeFile (makeWindowSettings(), folderTarget));
    EXPECT_EQ (folderTarget.getChildFile ("inside").loadFileAsString(), "kept");
    // Counts only the top level: "blocked" and "Folder.settings". A temporary file left behind
    // would be a third entry.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}
