/*
 * Writes zip archives into a temporary data folder, lets DroppedArchives install them and compares
 * the files that result. Two table tests pin down the path rules alone: safeRelativePath
 * normalises or refuses an entry name, and isContentPath says whether a path may be installed.
 * Repeated runs go through a new object each time, so what was installed before has to be known
 * from disk. The last test goes through getSharedData and the shared user folders, so it tidies up
 * after itself.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/DroppedArchives.h"
#include "core/MySharedData.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/core/ZipTestHelpers.h"

namespace
{
// A data folder inside a temporary folder, so anything that escapes it lands
// beside it where the test can see it.
struct DataRoot
{
    DataRoot() { root.createDirectory(); }

    ScopedTempFolder outer { "DroppedArchivesTest" };
    juce::File root = outer.folder.getChildFile ("data");
};

// Fourteen entries: three are to be installed, one is a bare folder entry, and the other ten must
// turn up in the skipped list. The backslash name is meant to install as
// Presets/Pixelgrind/Core/Crushed.fx. The two entries flagged true hold a path as their content
// and must leave no link behind.
const std::vector<ziptest::Entry> hostileArchive {
    { "Presets/Pixelgrind/Core/Warm Hiss.fx", "<Preset name=\"Warm Hiss\"/>" },
    { "Presets/Pixelgrind/Core/", "" },
    { "Presets\\Pixelgrind\\Core\\Crushed.fx", "<Preset name=\"Crushed\"/>" },
    { "../escaped.fx", "outside" },
    { "Presets/../../escaped2.fx", "outside" },
    { "/tmp/absolute.fx", "outside" },
    { "Presets/Pixelgrind/Core/link.fx", "../../../../escaped3.fx", true },
    { "Presets/Pixelgrind/Core/dirlink", "/", true },
    { "Settings/user", "replaced account" },
    { "Settings/Pixelgrind.settings", "replaced settings" },
    { "Library/index.xml", "replaced library" },
    { "plugins_nonNative.xml", "replaced plug-in list" },
    { "Presets/Pixelgrind/Core/readme.txt", "not a preset" },
    { "Samples/Pixelgrind/hiss.wav", "RIFF" },
};

// Lists files and folders at every depth as relative paths, hidden ones included, so a leftover
// .unpacking would show up. The suffix keeps a symbolic link from matching a plain expected name.
// The sort is case-sensitive, which puts Settings/user ahead of plugins_nonNative.xml in the
// expected list.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::findDirectories))
        names.add (e.getFile().getRelativePathFrom (folder) + (e.getFile().isSymbolicLink() ? " (link)" : ""));

    names.sort (false);
    return names;
}
} // namespace

TEST (DroppedArchives, EntryNamesThatLeaveTheFolderAreRefused)
{
    struct Case { const char* name; const char* expected; };
    // An empty result means refused. Separators are unified and empty or single-dot parts dropped,
    // so Presets//P/./a.fx becomes Presets/P/a.fx. A double-dot part is refused rather than
    // resolved, even in Presets/../a.fx, which would still end inside the folder. A tilde is kept
    // as an ordinary folder name.
    const Case cases[] = {
        { "Presets/P/Core/a.fx", "Presets/P/Core/a.fx" },
        { "Presets\\P\\a.fx", "Presets/P/a.fx" },
        { "Presets//P/./a.fx", "Presets/P/a.fx" },
        { "../a.fx", "" },
        { "Presets/../a.fx", "" },
        { "Presets/..", "" },
        { "/etc/passwd", "" },
        { "\\server\\share\\a.fx", "" },
        { "C:/Windows/a.fx", "" },
        { "Presets/a\x01.fx", "" },
        { "Presets/a\n.fx", "" },
        { "Presets/a?.fx", "" },
        { "Presets/a*.fx", "" },
        { "~/a.fx", "~/a.fx" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name).quoted());
        EXPECT_EQ (DroppedArchives::safeRelativePath (c.name), juce::String (c.expected));
    }
}

TEST (DroppedArchives, OnlyPresetAndSampleFilesAreContent)
{
    struct Case { const char* path; bool content; };
    // Top folder and extension must both fit: a.wav counts under Samples but not under Library,
    // and a.fx counts under Presets but not under Samples. The extension's case does not matter,
    // as a.FX shows.
    const Case cases[] = {
        { "Presets/Pixelgrind/Core/a.fx", true },
        { "Presets/Pixelgrind/a.FX", true },
        { "Presets/Pixelgrind/Core/a.txt", false },
        { "Presets/a.xml", false },
        { "Samples/a.wav", true },
        { "SampleBanks/Bank/a.flac", true },
        { "Downloads/API/Media/1/a.mp3", true },
        { "Downloads/API/Media/1/a.exe", false },
        { "Samples/a.fx", false },
        { "Settings/user", false },
        { "Settings/Pixelgrind.settings", false },
        { "Library/index.xml", false },
        { "Library/a.wav", false },
        { "plugins_nonNative.xml", false },
        { "RecentlyCrashedPluginsList", false },
        { "Layouts/a.fx", false },
        { "Midi Maps/a.wav", false },
        { "Updates/a.wav", false },
        { "a.fx", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (DroppedArchives::isContentPath (c.path), c.content);
    }
}

TEST (DroppedArchives, AHostileArchiveInstallsOnlyItsPresetsAndSamplesOnce)
{
    DataRoot data;
    const auto& root = data.root;

    // What the archive must never touch.
    ASSERT_TRUE (root.getChildFile ("Settings/user").create());
    ASSERT_TRUE (root.getChildFile ("Settings/user").replaceWithText ("account"));
    ASSERT_TRUE (root.getChildFile ("plugins_nonNative.xml").replaceWithText ("plug-in list"));

    const auto archive = root.getChildFile ("Core Pack.zip");
    ASSERT_TRUE (ziptest::write (archive, hostileArchive));

    DroppedArchives archives (root);
    const auto outcome = archives.installNewArchives();

    EXPECT_EQ (outcome.archives, juce::Array<juce::File> { archive });
    // A sorted copy, so the check does not depend on the order of installation.
    auto installed = outcome.installed;
    installed.sort (false);
    EXPECT_EQ (installed, juce::StringArray ({ "Presets/Pixelgrind/Core/Crushed.fx",
                                               "Presets/Pixelgrind/Core/Warm Hiss.fx",
                                               "Samples/Pixelgrind/hiss.wav" }));

    EXPECT_EQ (root.getChildFile ("Presets/Pixelgrind/Core/Warm Hiss.fx").loadFileAsString(), "<Preset name=\"Warm Hiss\"/>");
    EXPECT_EQ (root.getChildFile ("Settings/user").loadFileAsString(), "account");
    EXPECT_EQ (root.getChildFile ("plugins_nonNative.xml").loadFileAsString(), "plug-in list");

    // Nothing else in the data folder (no links, no staging folder), nothing beside it.
    EXPECT_EQ (filesBelow (root), juce::StringArray ({ "Core Pack.zip",
                                                       "Presets", "Presets/Pixelgrind", "Presets/Pixelgrind/Core",
                                                       "Presets/Pixelgrind/Core/Crushed.fx",
                                                       "Presets/Pixelgrind/Core/Warm Hiss.fx",
                                                       "Samples", "Samples/Pixelgrind", "Samples/Pixelgrind/hiss.wav",
                                                       "Settings", "Settings/InstalledArchives.settings",
                                                       "Settings/user", "plugins_nonNative.xml" }));
    // The outer folder holds the data folder itself besides everything in it: 13 entries below
    // root make 14 below outer. An entry such as ../escaped.fx written beside root would make it
    // 15.
    EXPECT_EQ (filesBelow (data.outer.folder).size(), filesBelow (root).size() + 1);
    EXPECT_FALSE (juce::File ("/tmp/absolute.fx").exists());

    // Every left-out entry is accounted for.
    EXPECT_EQ (outcome.skipped.size(), 10) << outcome.skipped.joinIntoString ("\n");

    // Once: an edited preset survives the next start.
    ASSERT_TRUE (root.getChildFile ("Presets/Pixelgrind/Core/Warm Hiss.fx").replaceWithText ("edited"));
    root.getChildFile ("Samples/Pixelgrind/hiss.wav").deleteFile();

    // A new object stands in for the next start. The deleted sample must stay away too, so a
    // missing file is no reason to install again.
    const auto again = DroppedArchives (root).installNewArchives();
    EXPECT_TRUE (again.archives.isEmpty());
    EXPECT_TRUE (again.installed.isEmpty());
    EXPECT_EQ (root.getChildFile ("Presets/Pixelgrind/Core/Warm Hiss.fx").loadFileAsString(), "edited");
    EXPECT_FALSE (root.getChildFile ("Samples/Pixelgrind/hiss.wav").exists());
    EXPECT_TRUE (archive.existsAsFile());
}

TEST (DroppedArchives, ANewVersionOfAnArchiveIsInstalledAgain)
{
    DataRoot data;
    const auto archive = data.root.getChildFile ("Pack.zip");
    const auto preset = data.root.getChildFile ("Presets/Pixelgrind/Pack/Lo Fi.fx");

    ASSERT_TRUE (ziptest::write (archive, { { "Presets/Pixelgrind/Pack/Lo Fi.fx", "one" } }));
    EXPECT_EQ (DroppedArchives (data.root).installNewArchives().installed.size(), 1);
    EXPECT_EQ (preset.loadFileAsString(), "one");

    // The same archive name with other content has to count as new. The text grows from 3 to 11
    // characters, so the archive differs in more than its modification time, which two quick
    // writes could share.
    ASSERT_TRUE (ziptest::write (archive, { { "Presets/Pixelgrind/Pack/Lo Fi.fx", "two, longer" } }));
    EXPECT_EQ (DroppedArchives (data.root).installNewArchives().installed.size(), 1);
    EXPECT_EQ (preset.loadFileAsString(), "two, longer");

    EXPECT_TRUE (DroppedArchives (data.root).installNewArchives().archives.isEmpty());
}

TEST (DroppedArchives, OnlyArchivesDirectlyInTheFolderWithTheExactExtension)
{
    DataRoot data;
    const std::vector<ziptest::Entry> content { { "Presets/Pixelgrind/User/a.fx", "a" } };

    ASSERT_TRUE (ziptest::write (data.root.getChildFile ("Upper.ZIP"), content));
    ASSERT_TRUE (ziptest::write (data.root.getChildFile ("Downloads/Nested.zip"), content));
    ASSERT_TRUE (data.root.getChildFile ("Broken.zip").replaceWithText ("not an archive"));

    // Upper.ZIP has the wrong case, Nested.zip lies one folder too deep and Broken.zip cannot be
    // read as an archive. None is reported, and with nothing installed no record file is written.
    const auto outcome = DroppedArchives (data.root).installNewArchives();
    EXPECT_TRUE (outcome.archives.isEmpty());
    EXPECT_FALSE (data.root.getChildFile ("Presets").exists());
    EXPECT_FALSE (DroppedArchives (data.root).getRecordFile().exists());
}

TEST (DroppedArchives, AnInterruptedRunsStagingFolderIsRemoved)
{
    DataRoot data;
    const auto leftover = data.root.getChildFile (".unpacking/Presets/Pixelgrind/User/a.fx");
    ASSERT_TRUE (leftover.create());

    // No archive is present, so the staging folder has to go even when there is nothing to
    // install.
    DroppedArchives (data.root).installNewArchives();
    EXPECT_FALSE (data.root.getChildFile (".unpacking").exists());
}

TEST (DroppedArchives, TheUpdatesFolderLosesItsFilesButKeepsItsFolders)
{
    DataRoot data;
    const auto updates = data.root.getChildFile ("Updates");
    ASSERT_TRUE (updates.getChildFile ("installer.bin").create());
    ASSERT_TRUE (updates.getChildFile ("notes.txt").create());
    ASSERT_TRUE (updates.getChildFile ("kept/inner.txt").create());

    DroppedArchives (data.root).emptyUpdatesFolder();

    // inner.txt survives: deletion stops at the files directly in Updates.
    EXPECT_EQ (filesBelow (updates), juce::StringArray ({ "kept", "kept/inner.txt" }));
}

TEST (DroppedArchives, TheSharedObjectInstallsArchivesAtStartOnce)
{
    // The archive has to be in place before getSharedData is called, as the installation happens
    // while the shared object starts up.
    const auto archive = userRoot.getChildFile ("Dropped.zip");
    const auto preset = userPresetsFolder.getChildFile ("Pixelgrind/Dropped/Grit.fx");
    ASSERT_TRUE (ziptest::write (archive, { { "Presets/Pixelgrind/Dropped/Grit.fx", "grit" },
                                            { "Settings/user", "replaced" } }));
    ASSERT_TRUE (updatesFolder.getChildFile ("old.bin").create());

    {
        auto shared = getSharedData();
        EXPECT_EQ (preset.loadFileAsString(), "grit");
        EXPECT_FALSE (updatesFolder.getChildFile ("old.bin").exists());
        // A missing file reads as an empty string, so this holds whether or not a user file
        // exists.
        EXPECT_NE (settingsFolder.getChildFile ("user").loadFileAsString(), "replaced");
    }

    ASSERT_TRUE (preset.replaceWithText ("edited"));

    {
        auto shared = getSharedData();
        EXPECT_EQ (preset.loadFileAsString(), "edited");
    }

    // These are the shared user folders, not a temporary one. The record file goes too, so that a
    // later run does not take Dropped.zip for one already installed.
    archive.deleteFile();
    preset.getParentDirectory().deleteRecursively();
    DroppedArchives (userRoot).getRecordFile().deleteFile();
}
