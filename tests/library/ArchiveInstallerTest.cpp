/*
 * Exercises archive installation on real folders, first through the installer and then through the
 * library manager that wraps it. The installer tests build a zip beside the target root, install
 * it, and compare the outcome record with what is on disk afterwards. The manager tests look at
 * the layer above: what happens to the archive file, which notices reach the handler, and which
 * addresses are refused.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "library/ArchiveInstaller.h"
#include "library/LibraryManager.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/core/ZipTestHelpers.h"

namespace
{
// Lists folders as well as files, so an empty folder left behind shows up in a comparison. The
// sort is needed because directory iteration has no fixed order; contents are not compared, which
// is why the tests also read single files.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::findDirectories))
        names.add (e.getFile().getRelativePathFrom (folder));

    names.sort (false);
    return names;
}
} // namespace

TEST (ArchiveInstaller, AnInstallThatFailsPartWayLeavesTheFolderAsItWas)
{
    ScopedTempFolder temp ("ArchiveInstallerUndo");
    const auto root = temp.folder.getChildFile ("data");
    ASSERT_TRUE (root.getChildFile ("Presets/Pixelgrind/Bass/Old.fx").create());
    ASSERT_TRUE (root.getChildFile ("Presets/Pixelgrind/Bass/Old.fx").replaceWithText ("mine"));
    // A folder where the archive has a file: that entry cannot be installed.
    ASSERT_TRUE (root.getChildFile ("Presets/Pixelgrind/Bass/Blocked.fx").createDirectory());
    // The archive lies outside root, so it does not appear in this snapshot.
    const auto before = filesBelow (root);

    const auto archive = temp.folder.getChildFile ("Bass.zip");
    // The three entries before the blocked one cover the three things an undo has to handle:
    // Old.fx overwrites a file, New.fx adds one to an existing folder, and Made.fx needs a new
    // folder. The blocked entry stands last so that, taken in order, the others are already in
    // place when it fails.
    ASSERT_TRUE (ziptest::write (archive, {
        { "Presets/Pixelgrind/Bass/Old.fx", "theirs" },
        { "Presets/Pixelgrind/Bass/New.fx", "new" },
        { "Presets/Pixelgrind/Fresh/Made.fx", "made" },
        { "Presets/Pixelgrind/Bass/Blocked.fx", "blocked" },
    }));

    const auto outcome = ArchiveInstaller::install (archive, root);
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.error.contains ("Blocked.fx")) << outcome.error;
    EXPECT_TRUE (outcome.installed.isEmpty());

    // Replaced files are back, added files and folders gone, no staging folder left.
    EXPECT_EQ (filesBelow (root), before);
    // The list of names would match even if the text were still "theirs", so the content is
    // checked separately.
    EXPECT_EQ (root.getChildFile ("Presets/Pixelgrind/Bass/Old.fx").loadFileAsString(), "mine");
    EXPECT_TRUE (archive.existsAsFile());

    // Without the obstacle the same archive installs whole.
    ASSERT_TRUE (root.getChildFile ("Presets/Pixelgrind/Bass/Blocked.fx").deleteRecursively());
    const auto again = ArchiveInstaller::install (archive, root);
    EXPECT_TRUE (again.ok) << again.error;
    EXPECT_EQ (again.installed.size(), 4);
    EXPECT_EQ (root.getChildFile ("Presets/Pixelgrind/Bass/Old.fx").loadFileAsString(), "theirs");
    EXPECT_EQ (root.getChildFile ("Presets/Pixelgrind/Fresh/Made.fx").loadFileAsString(), "made");
}

TEST (ArchiveInstaller, ArchivesThatCannotBeReadInstallNothing)
{
    ScopedTempFolder temp ("ArchiveInstallerUnreadable");
    const auto root = temp.folder.getChildFile ("data");
    root.createDirectory();

    const auto notZip = temp.folder.getChildFile ("broken.zip");
    // Starts with the letters a zip file starts with, so a check of the first two bytes alone
    // would accept it.
    ASSERT_TRUE (notZip.replaceWithText ("PK but not really an archive"));

    const auto outcome = ArchiveInstaller::install (notZip, root);
    EXPECT_FALSE (outcome.ok);
    EXPECT_FALSE (outcome.error.isEmpty());
    EXPECT_TRUE (filesBelow (root).isEmpty());
}

TEST (ArchiveInstaller, OnlyContentInsideTheRootIsInstalled)
{
    ScopedTempFolder temp ("ArchiveInstallerContent");
    const auto root = temp.folder.getChildFile ("data");
    root.createDirectory();
    const auto archive = temp.folder.getChildFile ("mixed.zip");
    // Two of the five entries may be installed. The first escape leaves root by its name. The
    // flagged entry has a harmless name, but its text climbs four levels from Lo-Fi, through
    // Pixelgrind, Presets and data, to the same escape.fx in the temporary folder. "Library/Packs"
    // stays inside root and is still refused.
    ASSERT_TRUE (ziptest::write (archive, {
        { "Presets/Pixelgrind/Lo-Fi/Dust.fx", "<Preset/>" },
        { "../escape.fx", "out" },
        { "Library/Packs", "index" },
        { "Presets/Pixelgrind/Lo-Fi/link.fx", "../../../../escape.fx", true },
        { "Downloads/API/Media/clips/dust.wav", "RIFF" },
    }));

    const auto outcome = ArchiveInstaller::install (archive, root);
    // Skipped entries do not make the install fail; they are reported in their own list.
    EXPECT_TRUE (outcome.ok) << outcome.error;
    auto installed = outcome.installed;
    // Sorted so that the comparison does not depend on the order of installation.
    installed.sort (false);
    EXPECT_EQ (installed, juce::StringArray ({ "Downloads/API/Media/clips/dust.wav", "Presets/Pixelgrind/Lo-Fi/Dust.fx" }));
    EXPECT_EQ (outcome.skipped.size(), 3);
    EXPECT_FALSE (temp.folder.getChildFile ("escape.fx").exists());
    EXPECT_FALSE (root.getChildFile ("Library").exists());
}

TEST (LibraryManager, AFailedArchiveInstallKeepsTheArchiveAndReportsIt)
{
    ScopedTempFolder temp ("LibraryArchives");
    LibraryManager library (temp.folder.getChildFile ("Library"));
    juce::StringArray notices;
    library.setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });

    // The manager works on the shared downloads and presets folders, not on the temporary one, so
    // the test has to clean up there itself at the end.
    const auto downloads = userDownloadsFolder.getChildFile ("API/Media/archives");
    downloads.createDirectory();

    // A good archive: installed, announced, deleted.
    const auto good = downloads.getChildFile ("Bass.zip");
    ASSERT_TRUE (ziptest::write (good, { { "Presets/Pixelgrind/Bass/Sub.fx", "<Preset/>" } }));
    EXPECT_TRUE (library.installArchive (good));
    EXPECT_TRUE (userPresetsFolder.getChildFile ("Pixelgrind/Bass/Sub.fx").existsAsFile());
    EXPECT_FALSE (good.exists());

    // A corrupt one: reported, kept for another try, nothing of it installed.
    const auto bad = downloads.getChildFile ("Broken.zip");
    ASSERT_TRUE (bad.replaceWithText ("not an archive"));
    EXPECT_FALSE (library.installArchive (bad));
    EXPECT_TRUE (bad.existsAsFile());

    // One notice per archive, in the order of the calls; a repeated or extra notice fails the
    // comparison too.
    EXPECT_EQ (notices, juce::StringArray ({ "New Presets Installed", "Install Failed" }));
    userPresetsFolder.getChildFile ("Pixelgrind/Bass").deleteRecursively();
    bad.deleteFile();
}

// The three addresses differ in kind: a foreign host over https, a local file and the loopback
// host. Being local gives an address no exemption.
TEST (LibraryManager, ArchivesAreTakenOnlyFromTheConfiguredService)
{
    ScopedTempFolder temp ("LibraryArchiveSources");
    LibraryManager library (temp.folder.getChildFile ("Library"));

    // No service configured in this suite: nothing is downloaded.
    for (const auto* address : { "https://elsewhere.example/pack.zip", "file:///tmp/pack.zip", "http://127.0.0.1:1/pack.zip" })
        EXPECT_FALSE (library.downloadArchive (juce::URL (address))) << address;
}
