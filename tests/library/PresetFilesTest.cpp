/*
 * Exercises the preset file functions on real files below temporary folders. The path goes from
 * product, pack and name to a file, from a tree to XML text and back, and from a display name to
 * the file that carries it; renaming a folder's files and dumping a tree as text are checked on
 * their own. Several tests build a small tree with makePreset and store it with PresetFiles::write
 * before they look at the disk. Each test makes its own ScopedTempFolder, so none depends on files
 * left by another.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "library/PresetFiles.h"
#include "tests/core/ScopedTempFolder.h"

namespace
{
// The two children have a fixed order, "asset" at index 0 and "Rig" at index 1. The read-back test
// fetches the second one by index, so a child put in front of it would break that test.
juce::ValueTree makePreset (const juce::String& name)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", name, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    juce::ValueTree session ("Rig");
    // 0.25 is exact in binary and short in decimal, so it survives the way through XML text and
    // can be compared without a tolerance.
    session.setProperty ("value", 0.25, nullptr);
    preset.appendChild (session, nullptr);
    return preset;
}

// Every file below a folder, as paths relative to it.
juce::StringArray listAll (const juce::File& folder)
{
    juce::StringArray paths;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.add (entry.getFile().getRelativePathFrom (folder));

    // Directory iteration has no order to rely on. Sorting without regard to case makes the list
    // comparable with a literal one.
    paths.sort (true);
    return paths;
}
} // namespace

TEST (PresetFiles, HostileNamesNeverLeaveTheRoot)
{
    ScopedTempFolder outer ("preset-files");
    // The root sits one level below the temporary folder, so a file that climbs out of it by one
    // level still lands where listAll can see it. The "Presets" folder itself is the one entry
    // that the outer listing has and the root's listing lacks, hence the + 1 in the count below.
    const auto root = outer.folder.getChildFile ("Presets");
    root.createDirectory();

    // `written` says whether presetFile must produce a path at all. A refused name comes back as a
    // default File.
    struct Case { const char* product; const char* pack; const char* name; bool written; };
    const Case cases[] = {
        { "Rig", "User", "../../escape", true },     // separators removed: one name
        { "Rig", "..", "Name", false },
        { "..", "User", "Name", false },
        { "Rig", "User", "..", false },
        { "Rig", "User", "/etc/passwd", true },
        { "Rig", "User", "\\..\\x", true },
        { "Rig", "/abs", "Name", true },
        { "Rig", "User", "~root", true },
        { "Rig", "User", ".hidden", true },     // written without its leading dot
        { "Rig", ".", "Name", false },
        { "Rig", "User", "*", false },
        { "Rig", "User", "a*b?c[d]", true },
        { "Rig", "User", "tab\tand\nnewline", true },
        { "Rig", "User", "", false },
        { "", "User", "Name", false },
        { "Rig", "", "Name", false },
    };

    for (const auto& c : cases)
    {
        const auto file = PresetFiles::presetFile (root, c.product, c.pack, c.name);
        EXPECT_EQ (file != juce::File(), c.written) << c.product << "/" << c.pack << "/" << c.name;

        if (file != juce::File())
        {
            EXPECT_TRUE (file.isAChildOf (root)) << file.getFullPathName();
            EXPECT_FALSE (file.getFileName().startsWithChar ('.')) << file.getFullPathName();
            // Writing shows that the cleaned name is one the file system accepts, and it gives the
            // count after the loop something to find. Only the root was created above, so the
            // folders for product and pack have to come from the code under test.
            EXPECT_TRUE (PresetFiles::write (makePreset (c.name), file));
        }
    }

    // Everything written lies inside the root; nothing beside it.
    EXPECT_EQ (listAll (outer.folder).size(), listAll (root).size() + 1);

    // The check covers the whole relative path, so two dots left inside a file name fail as well,
    // not just a parent folder.
    for (const auto& path : listAll (root))
        EXPECT_FALSE (path.contains ("..")) << path;
}

TEST (PresetFiles, FindMatchesDisplayNamesNotPatterns)
{
    ScopedTempFolder temp ("preset-find");
    const auto root = temp.folder;
    const auto product = "Find Rig";

    // The lookups below mean nothing if a file is missing, so a failed write ends the test.
    // "Star*" loses its asterisk on the way to disk and is later found as "Star.fx".
    for (const auto* name : { "My Bass Lead", "Star*", "A" })
        ASSERT_TRUE (PresetFiles::write (makePreset (name), PresetFiles::presetFile (root, product, "User", name)));

    struct Case { const char* asked; const char* found; };
    // Underscores, doubled separators, letter case and a capital inside a word all lead to the
    // same display form, so four spellings find "My Bass Lead.fx".
    const Case cases[] = {
        { "my_bass lead", "My Bass Lead.fx" },
        { "myBass lead", "My Bass Lead.fx" },
        { "my bass__lead", "My Bass Lead.fx" },
        { "My Bass Lead", "My Bass Lead.fx" },
        { "*", "" },      // no wildcard: nothing is named "*"
        { "?", "" },
        { "Star", "Star.fx" },
        { "a", "A.fx" },
        { "B", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFiles::findIn (root, product, c.asked).getFileName(), juce::String (c.found)) << c.asked;
}

TEST (PresetFiles, OfTwoPacksTheNewerFileIsFound)
{
    ScopedTempFolder temp ("preset-newer");
    const auto older = PresetFiles::presetFile (temp.folder, "Rig", "Core", "Warm");
    const auto newer = PresetFiles::presetFile (temp.folder, "Rig", "User", "Warm");
    ASSERT_TRUE (PresetFiles::write (makePreset ("Warm"), older));
    ASSERT_TRUE (PresetFiles::write (makePreset ("Warm"), newer));
    // Two writes in a row can get the same time stamp, so the age is set by hand instead of
    // relying on the order of writing.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    EXPECT_EQ (PresetFiles::findIn (temp.folder, "Rig", "Warm"), newer);

    // Now the "User" file is two hours old and the "Core" file one hour. The answer flips, which
    // shows that the time decides and not the pack's name or the search order.
    newer.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    EXPECT_EQ (PresetFiles::findIn (temp.folder, "Rig", "Warm"), older);
}

TEST (PresetFiles, WrittenPresetsReadBackAndBrokenOnesAreKept)
{
    ScopedTempFolder temp ("preset-read");
    const auto file = temp.folder.getChildFile ("Good.fx");
    const auto preset = makePreset ("Good");
    ASSERT_TRUE (PresetFiles::write (preset, file));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));

    const auto read = PresetFiles::read (file);
    ASSERT_TRUE (read.ok()) << read.error;
    EXPECT_EQ (read.tree.getType().toString(), "Preset");
    EXPECT_EQ (read.tree["name"].toString(), "Good");
    EXPECT_EQ (read.tree.getChild (1).getType().toString(), "Rig");
    EXPECT_EQ ((double) read.tree.getChild (1)["value"], 0.25);

    struct Case { const char* fileName; const char* text; };
    // Among the cases are a file cut off in the middle of a tag, bytes that are not XML, and a
    // well-formed root without children, which read refuses too.
    const Case cases[] = {
        { "Truncated.fx", "<?xml version=\"1.0\"?>\n<Preset name=\"T\"><asset/><Ri" },
        { "NotXml.fx", "\x01\x02 binary junk" },
        { "Empty.fx", "" },
        { "NoChildren.fx", "<Preset name=\"Bare\"/>" },
    };

    for (const auto& c : cases)
    {
        const auto broken = temp.folder.getChildFile (c.fileName);
        broken.replaceWithText (c.text);
        // replaceWithText writes line feeds as "\r\n" by default, so the text on disk can differ
        // from c.text. The comparison after the read needs what was really stored.
        const auto before = broken.loadFileAsString();

        const auto result = PresetFiles::read (broken);
        EXPECT_FALSE (result.ok()) << c.fileName;
        EXPECT_TRUE (result.error.isNotEmpty()) << c.fileName;
        // A missing file loads as empty text, which could pass for an empty original, so existence
        // is checked before the content.
        ASSERT_TRUE (broken.existsAsFile()) << c.fileName;
        EXPECT_EQ (broken.loadFileAsString(), before) << c.fileName;
    }
}

TEST (PresetFiles, NamesBecomeTheirDisplayFormAndOnlyExactDuplicatesGo)
{
    ScopedTempFolder temp ("preset-names");
    const auto pack = temp.folder.getChildFile ("Pack");
    pack.createDirectory();

    // { file name, content }
    pack.getChildFile ("my_bass lead.fx").replaceWithText ("<Preset><a/></Preset>");
    // These two differ in case alone and have equal content, so one of them is a true duplicate.
    // They must be two separate files, so the test needs a file system that tells names apart by
    // case.
    pack.getChildFile ("warm pad.fx").replaceWithText ("<Preset><same/></Preset>");
    pack.getChildFile ("Warm Pad.fx").replaceWithText ("<Preset><same/></Preset>");
    // Both names have the display form "Dark Room" but their contents differ. Neither may be
    // deleted or overwritten, so this file keeps its old name and is reported in `kept`.
    pack.getChildFile ("dark_room.fx").replaceWithText ("<Preset><mine/></Preset>");
    pack.getChildFile ("Dark Room.fx").replaceWithText ("<Preset><theirs/></Preset>");
    pack.getChildFile ("Fine.fx").replaceWithText ("<Preset><f/></Preset>");
    pack.getChildFile ("notes.txt").replaceWithText ("left alone");

    const auto result = PresetFiles::normaliseNames (temp.folder, nullptr);

    EXPECT_EQ (listAll (pack), juce::StringArray ({ "Dark Room.fx", "dark_room.fx", "Fine.fx", "My Bass Lead.fx", "notes.txt", "Warm Pad.fx" }));
    EXPECT_EQ (pack.getChildFile ("My Bass Lead.fx").loadFileAsString(), "<Preset><a/></Preset>");
    EXPECT_EQ (pack.getChildFile ("Dark Room.fx").loadFileAsString(), "<Preset><theirs/></Preset>");
    EXPECT_EQ (result.removed.size(), 1);
    EXPECT_EQ (result.kept, juce::StringArray (pack.getChildFile ("dark_room.fx").getFullPathName()));

    // There is one entry for each preset that remains, so "Dark Room" appears twice. The list is
    // sorted because the order of reporting is not part of the check.
    auto names = result.displayNames;
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Dark Room", "Dark Room", "Fine", "My Bass Lead", "Warm Pad" }));

    // A change of case alone is a move, never a deletion.
    pack.getChildFile ("fine.fx").create();
    // With "Fine.fx" gone, nothing holds the display name, so the second run has to rename the
    // lower-case file and carry its content along.
    pack.getChildFile ("Fine.fx").deleteFile();
    pack.getChildFile ("fine.fx").replaceWithText ("<Preset><lower/></Preset>");
    PresetFiles::normaliseNames (temp.folder, nullptr);
    EXPECT_EQ (pack.getChildFile ("Fine.fx").loadFileAsString(), "<Preset><lower/></Preset>");
    EXPECT_FALSE (pack.getChildFile ("fine.fx").existsAsFile());
}

TEST (PresetFiles, TheDumpShowsTypesPropertiesAndChildren)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", "Dump", nullptr);
    tree.setProperty ("count", 3, nullptr);
    juce::ValueTree child ("asset");
    child.setProperty ("id", 7, nullptr);
    tree.appendChild (child, nullptr);

    // The second argument is the starting depth. Each level adds two spaces, properties stand one
    // level deeper than their tag, and they appear in the order in which they were set.
    EXPECT_EQ (PresetFiles::dumpText (tree, 0),
               "<Preset>\r\n"
               "  name [isObject: 0] = Dump\r\n"
               "  count [isObject: 0] = 3\r\n"
               "  <asset>\r\n"
               "    id [isObject: 0] = 7\r\n"
               "  </asset>\r\n"
               "</Preset>\r\n");

    ScopedTempFolder temp ("preset-dump");
    const auto file = temp.folder.getChildFile ("dump.txt");
    // Starting at depth 1 shifts every line by two spaces: the tag gets two and its properties
    // four.
    PresetFiles::dumpTree (tree, file, 1);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("  <Preset>\r\n    name"));
}
