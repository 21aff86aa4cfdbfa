/*
 * Drives a processor rig through the life of preset files: saving, loading by name, importing,
 * stepping and rescanning. A load is finished only after waitForLoad() or some pumping of the
 * message loop, so the Drive value is read after that, and it shows whether a session really took
 * effect. Rescans run in a searcher that has to be idle before names and files are checked.
 * Expected files are given by pack and preset name.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/MySharedData.h"
#include "core/PresetManager.h"
#include "core/PresetSearcher.h"
#include "library/LibraryManager.h"
#include "tests/core/PresetTestHelpers.h"

using presettest::PresetRig;

TEST (PresetManager, ASavedPresetLoadsBackUnderAnySpellingOfItsName)
{
    PresetRig rig;
    // Saving keeps the spelling as it was given, underscore included; the rescan at the end of the
    // test is what renames the file.
    const auto file = rig.saveWithDrive ("my_bass lead", 0.7f);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file, rig.fileIn ("User", "my_bass lead"));

    const auto written = PresetFiles::read (file).tree;
    EXPECT_EQ (written["preset_name"].toString(), "my_bass lead");
    EXPECT_EQ (written["product_name"].toString(), rig.getName());
    // The version is kept as text with two decimals, so 1.5 would be written as 1.50.
    EXPECT_EQ (written["product_version"].toString(), juce::String (rig.getVersionNumber(), 2));
    EXPECT_EQ (written.getChild (0).getType().toString(), "asset");
    EXPECT_TRUE (written.getChildWithName (rig.getStateType()).isValid());
    // Saving also renews the saved session, so it equals the current state right afterwards.
    EXPECT_TRUE (rig.getStateTree().isEquivalentTo (rig.getSavedState()));

    for (const auto* spelling : { "My Bass Lead", "my bass__lead", "myBass lead" })
    {
        // Drive is moved away and the preset trees are reset, so that the load is not turned down
        // as a repeat and 0.7 can only come from the file.
        rig.drive->setPlainValue (0.1f);
        rig.resetPresetTrees();
        EXPECT_TRUE (rig.loadPreset (spelling, false)) << spelling;
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_NEAR (rig.drive->getCurrentValue(), 0.7f, 1.0e-4f) << spelling;
        // The loaded name is the one stored in the file, not the spelling that was asked for.
        EXPECT_EQ (rig.getLoadedPresetName(), "my_bass lead");
    }

    // The rescan gives the file its display name and lists it.
    rig.triggerPresetSearch();
    ASSERT_TRUE (rig.getPresetManager().getSearcher().waitUntilIdle (4000));
    EXPECT_TRUE (rig.fileIn ("User", "My Bass Lead").existsAsFile());
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (rig.getPresetNames().contains ("My Bass Lead"));
}

TEST (PresetManager, SavingNeverDeletesOrChangesAnotherFile)
{
    PresetRig rig;
    // Two files that share the name already exist, one in another pack and one loose in the
    // product folder. The save has to go to the User pack and leave both byte for byte as they
    // are.
    const auto core = rig.fileIn ("Core", "Warm");
    const auto loose = rig.productFolder().getChildFile ("Warm.fx");
    ASSERT_TRUE (core.getParentDirectory().createDirectory());
    core.replaceWithText ("<Preset name=\"Warm\"><asset/></Preset>");
    loose.replaceWithText ("<Preset name=\"Warm\"><loose/></Preset>");

    const auto saved = rig.saveWithDrive ("Warm", 0.4f);
    EXPECT_EQ (saved, rig.fileIn ("User", "Warm"));
    EXPECT_EQ (core.loadFileAsString(), "<Preset name=\"Warm\"><asset/></Preset>");
    EXPECT_EQ (loose.loadFileAsString(), "<Preset name=\"Warm\"><loose/></Preset>");

    // The newest file of the name is the one found.
    core.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    // A full hour back puts both files clearly behind the saved one, whatever the time resolution
    // of the file system.
    loose.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    EXPECT_EQ (rig.findPresetFile ("warm"), saved);

    // Without a name nothing is written; a name that is no file name neither.
    for (const auto* name : { "", "..", "*" })
    {
        rig.nameCurrent (name);
        // An empty File is how savePresetFile() says that nothing was written.
        EXPECT_EQ (rig.savePresetFile(), juce::File()) << name;
    }
}

TEST (PresetManager, AContentAccountSavesIntoThePresetsPack)
{
    PresetRig rig;
    auto& account = rig.sharedData->getAccount();
    // The account counts as a content account here because the user's e-mail is also in the list
    // of developer accounts, so both are set, and both are undone before the last save.
    rig.sharedData->getUserData().setProperty ("email", "author@example.com", nullptr);
    account.setDeveloperAccounts ({ "author@example.com" });

    rig.getPresetMeta().setProperty ("pack", "Glitch Kit", nullptr);
    EXPECT_EQ (rig.saveWithDrive ("Shards", 0.3f), rig.fileIn ("Glitch Kit", "Shards"));
    // The target falls back in steps: the pack named in the preset, then the developer pack when
    // none is named, and the user pack once the account is an ordinary one.
    rig.getPresetMeta().removeProperty ("pack", nullptr);
    EXPECT_EQ (rig.saveWithDrive ("Dust", 0.3f), rig.fileIn (PresetManager::developerPackName, "Dust"));

    account.setDeveloperAccounts ({});
    rig.sharedData->getUserData().removeProperty ("email", nullptr);
    EXPECT_EQ (rig.saveWithDrive ("Mine", 0.3f), rig.fileIn (PresetManager::userPackName, "Mine"));
}

TEST (PresetManager, UnreadableFilesAreKeptAndReported)
{
    PresetRig rig;
    const auto broken = rig.fileIn ("User", "Broken");
    ASSERT_TRUE (broken.getParentDirectory().createDirectory());
    // The text breaks off inside a tag, so it cannot be parsed as XML.
    broken.replaceWithText ("<Preset name=\"Broken\"><asset/><Preset");

    EXPECT_FALSE (rig.loadPreset ("Broken", true));
    EXPECT_FALSE (rig.importPresetFile (broken));
    rig.triggerPresetSearch();
    ASSERT_TRUE (rig.getPresetManager().getSearcher().waitUntilIdle (4000));

    EXPECT_TRUE (broken.existsAsFile());
    const auto reported = rig.getPresetManager().getUnreadableFiles();
    // By now the file has failed a load, an import and a rescan, yet it is reported once. The
    // report begins with the full path and may carry more text after it.
    ASSERT_EQ (reported.size(), 1);
    EXPECT_TRUE (reported[0].startsWith (broken.getFullPathName())) << reported[0];
    EXPECT_TRUE (rig.getLoadedPresetName().isEmpty());
}

TEST (PresetManager, AFileWithoutThisProcessorsSessionIsAFailedLoadToStepFrom)
{
    PresetRig rig;
    const auto other = rig.fileIn ("User", "Elsewhere");
    ASSERT_TRUE (other.getParentDirectory().createDirectory());
    // This is well-formed XML with an asset, but its session has another type than the rig's
    // getStateType(), so there is nothing to apply.
    other.replaceWithText ("<Preset name=\"Elsewhere\"><asset/><OtherProduct/></Preset>");
    rig.saveWithDrive ("Alpha", 0.2f);
    rig.saveWithDrive ("Zulu", 0.9f);
    // The list is set by hand, so the failing preset is known to sit at index 1 without a rescan.
    rig.setPresetNames ({ "Alpha", "Elsewhere", "Zulu" });
    rig.resetPresetTrees();

    EXPECT_FALSE (rig.loadPreset ("Elsewhere", true));
    EXPECT_EQ (rig.getPresetManager().getFailedPresetName(), "Elsewhere");
    // The position moves to the failed preset although nothing was loaded. That lets the next step
    // go on to index 2, "Zulu"; without a position it would begin again at "Alpha".
    EXPECT_EQ (rig.getPresetIndex(), 1);
    EXPECT_TRUE (other.existsAsFile());

    rig.loadNextPreset();
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.getLoadedPresetName(), "Zulu");
    // A load that succeeds clears the failed name.
    EXPECT_TRUE (rig.getPresetManager().getFailedPresetName().isEmpty());
}

TEST (PresetManager, LoadingTheLoadedPresetAgainTakesForce)
{
    PresetRig rig;
    rig.saveWithDrive ("Again", 0.6f);
    ASSERT_TRUE (rig.loadPreset ("Again", true));
    ASSERT_TRUE (rig.waitForLoad());

    rig.drive->setPlainValue (0.1f);
    // Without force a name that is already loaded is turned down whatever its case, so an edit
    // such as Drive at 0.1 survives.
    EXPECT_FALSE (rig.loadPreset ("AGAIN", false));
    EXPECT_FALSE (rig.loadPreset ("again", false));
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.1f, 1.0e-4f);

    // With force the file is applied again and the edit is lost: Drive goes from 0.1 back to 0.6.
    EXPECT_TRUE (rig.loadPreset ("again", true));
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.6f, 1.0e-4f);
}

TEST (PresetManager, AMissingPresetIsAskedForOnceInARow)
{
    PresetRig rig;
    // The last request belongs to the class and not to a rig, so it outlives a test and is cleared
    // at both ends of this one.
    PresetManager::clearLastDownloadRequest();

    rig.requestPresetDownload ("Far Away");
    EXPECT_EQ (PresetManager::getLastDownloadRequest(), "Far Away");
    rig.requestPresetDownload ("Far Away"); // the second in a row is dropped
    // Dropping the repeat also forgets the name, which is why the third request goes through
    // again.
    EXPECT_EQ (PresetManager::getLastDownloadRequest(), "");
    rig.requestPresetDownload ("Far Away");
    EXPECT_EQ (PresetManager::getLastDownloadRequest(), "Far Away");

    EXPECT_FALSE (rig.loadPreset ("Nowhere", false));
    // A load that finds no file returns false and keeps the name as the requested preset.
    EXPECT_EQ (rig.getPresetManager().getRequestedPresetName(), "Nowhere");
    PresetManager::clearLastDownloadRequest();
}

TEST (PresetManager, ImportTakesAFileIntoTheListsAndItsPackFolder)
{
    PresetRig rig;
    const auto saved = rig.saveWithDrive ("Imported One", 0.5f);
    const auto loose = rig.productFolder().getChildFile ("Imported One.fx");
    // Moving a saved preset out of its pack gives a loose file with a complete session for this
    // product.
    ASSERT_TRUE (saved.moveFileTo (loose));

    ASSERT_TRUE (rig.importPresetFile (loose));
    const auto moved = rig.fileIn ("User", "Imported One");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (loose.existsAsFile());
    EXPECT_TRUE (rig.getPresetNames().contains ("Imported One"));

    const auto entry = rig.getOrCreatePresetEntry ("Imported One");
    // The entry points to the place the file was moved to, not to the one it was imported from.
    EXPECT_EQ (entry["path"].toString(), moved.getFullPathName());
    EXPECT_EQ (entry["product_name"].toString(), rig.getName());
    // The entry only describes the preset; the session stays in the file.
    EXPECT_FALSE (entry.getChildWithName (rig.getStateType()).isValid());

    // A different file already in the pack folder: the loose one stays put.
    const auto other = rig.productFolder().getChildFile ("Imported One.fx");
    // The extra element makes the content differ from the file in the pack, so neither can stand
    // in for the other.
    other.replaceWithText ("<Preset name=\"Imported One\" pack=\"User\"><asset/><x/></Preset>");
    const auto before = moved.loadFileAsString();
    // The import still succeeds, although no file is moved and the list does not grow.
    ASSERT_TRUE (rig.importPresetFile (other));
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (moved.loadFileAsString(), before);
    EXPECT_EQ (rig.getPresetNames().size(), 1);
}

TEST (PresetManager, StepsSkipPresetsWithoutFiles)
{
    PresetRig rig;

    for (const auto* name : { "A", "B", "C" })
        rig.saveWithDrive (name, 0.25f);

    rig.setPresetNames ({ "A", "B", "C" });

    // { index before, next?, files deleted, loaded after }
    struct Case { int index; bool next; const char* missing; const char* loaded; };
    // The list wraps round and missing files are passed over. From 0 forwards without "B", index 1
    // is skipped and 2 is loaded; from 0 backwards without "C", the step wraps to 2, skips it and
    // ends at 1. Index -1 stands for no position: forwards gives 0, and backwards gives -2, which
    // wraps over three names to 1.
    const Case cases[] = {
        { 2, true, "", "A" },
        { 2, false, "", "B" },
        { 0, true, "B", "C" },
        { 0, false, "C", "B" },
        { -1, true, "", "A" },
        { -1, false, "", "B" },
    };

    for (const auto& c : cases)
    {
        const auto missing = rig.fileIn ("User", c.missing);
        // The file is set aside under a name that is no preset and moved back at the end of the
        // round, because the rounds share the three files.
        const auto keep = missing.getSiblingFile ("kept.tmp");

        if (juce::String (c.missing).isNotEmpty())
            missing.moveFileTo (keep);

        // Trees and list are set anew so that a round with index -1 really starts with no preset
        // loaded and no position.
        rig.resetPresetTrees();
        rig.setPresetNames ({ "A", "B", "C" });

        if (c.index >= 0)
            rig.loadPresetAtIndex (c.index);

        ASSERT_TRUE (rig.waitForLoad());

        if (c.next)
            rig.loadNextPreset();
        else
            rig.loadPreviousPreset();

        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_EQ (rig.getLoadedPresetName(), juce::String (c.loaded)) << c.index << " " << c.next << " " << c.missing;

        if (juce::String (c.missing).isNotEmpty())
            keep.moveFileTo (missing);
    }
}

TEST (PresetManager, ProgramChangesStepThroughPresetFiles)
{
    PresetRig rig;

    for (const auto* name : { "One", "Two", "Three" })
        rig.saveWithDrive (name, 0.1f);

    rig.triggerPresetSearch();
    ASSERT_TRUE (rig.getPresetManager().getSearcher().waitUntilIdle (4000));
    // The list is sorted by name and not by order of saving, so the step after "One" below is
    // "Three".
    EXPECT_EQ (rig.getPresetNames(), juce::StringArray ({ "One", "Three", "Two" }));
    rig.resetPresetTrees();
    rig.prepareToPlay (48000.0, 64);

    // Sends a program change through a silent block, as a host would. The load follows later on
    // the message loop, hence the pumping after each call.
    const auto send = [&] (int program)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        auto midi = paramtest::bufferOf ({ juce::MidiMessage::programChange (1, program) });
        rig.processBlock (buffer, midi);
    };

    // The first program only sets the point to compare with. Going to 11 is then a step forwards,
    // which from no position lands on "One"; 12 goes on to "Three" and 11 returns to "One".
    send (10);
    send (11);
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getLoadedPresetName() == "One"; }));
    send (12);
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getLoadedPresetName() == "Three"; }));
    send (11);
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getLoadedPresetName() == "One"; }));

    // A quick-launch slot loads its preset by name.
    rig.setQuickPresetName (0, "two");
    EXPECT_TRUE (rig.loadPreset (rig.getQuickPresetName (0), false));
    // The name is already in place when loadPreset() returns, so it is checked before the wait.
    EXPECT_EQ (rig.getLoadedPresetName(), "Two");
    ASSERT_TRUE (rig.waitForLoad());
}

TEST (PresetManager, LoadsAskedForOnOtherThreadsRunOnTheMessageThread)
{
    PresetRig rig;
    rig.saveWithDrive ("Posted", 0.8f);
    rig.drive->setPlainValue (0.0f);
    rig.resetPresetTrees();

    // Starts as true, so that the false below must come from the call.
    bool returned = true;
    std::thread other ([&] { returned = rig.loadPreset ("Posted", false); });
    other.join();

    // False means only that the load was not done on the calling thread. The message loop has not
    // run since, so no name can be loaded yet; pumping then carries the load out.
    EXPECT_FALSE (returned);
    EXPECT_TRUE (rig.getLoadedPresetName().isEmpty());
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getLoadedPresetName() == "Posted"; }));
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.8f, 1.0e-4f);
}

TEST (PresetManager, TheDefaultLoadsOnlyIntoAFreshInstance)
{
    // { restored from a host, another preset asked for first, Drive afterwards, loaded }
    struct Case { bool restored; bool otherLoad; float drive; const char* loaded; };
    // Each way to end has its own Drive value: 0.75 comes from the default preset, 0.3 from the
    // restored session and 0.1 means that nothing was applied.
    const Case cases[] = { { false, false, 0.75f, "Default" }, { true, false, 0.3f, "" }, { false, true, 0.1f, "" } };

    for (const auto& c : cases)
    {
        PresetRig rig;
        rig.saveWithDrive ("Default", 0.75f);
        rig.resetPresetTrees();
        rig.drive->setPlainValue (0.3f);
        juce::MemoryBlock blob; // a session that names no preset
        rig.getStateInformation (blob);
        // Moved on after the session was taken at 0.3, so a restore can be told from an untouched
        // parameter.
        rig.drive->setPlainValue (0.1f);
        rig.loadDefaultAtStart = true;

        if (c.restored)
        {
            rig.setStateInformation (blob.getData(), (int) blob.getSize());
            ASSERT_TRUE (rig.waitForLoad());
        }

        if (c.otherLoad)
            rig.loadPreset ("Not There", false);

        rig.prepareToPlay (48000.0, 64);
        // The default is loaded from the message loop after prepareToPlay(), so the loop also has
        // to run in the rounds that expect no load, or they would prove nothing.
        paramtest::pump (100);
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_EQ (rig.getLoadedPresetName(), juce::String (c.loaded)) << c.restored << c.otherLoad;
        EXPECT_NEAR (rig.drive->getCurrentValue(), c.drive, 1.0e-4f) << c.restored << c.otherLoad;
    }
}

TEST (PresetManager, TheRescanListsEveryPresetOnceSortedAndSharesTheLibrarysTree)
{
    PresetRig rig;

    // Four files give three names, as "beta" and "BETA" lie in different packs but count as one
    // preset.
    for (const auto& [pack, name] : { std::pair { "User", "beta" }, { "Core", "Alpha" }, { "Other", "BETA" }, { "Core", "gamma_ray" } })
    {
        const auto file = rig.fileIn (pack, name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String ("<Preset name=\"") + name + "\"><asset/></Preset>");
    }

    // "Beta" is in the list before the rescan, and this is the spelling that stays.
    rig.setPresetNames ({ "Beta" });
    rig.triggerPresetSearch();
    ASSERT_TRUE (rig.getPresetManager().getSearcher().waitUntilIdle (4000));
    // "BETA" differs from "Beta" in case only: listed once.
    EXPECT_EQ (rig.getPresetNames(), juce::StringArray ({ "Alpha", "Beta", "Gamma Ray" }));

    auto* library = rig.sharedData->getLibraryManager();
    ASSERT_NE (library, nullptr);
    const auto shared = library->getPresetsTree (rig.getName());
    // ValueTree's == is true only when both refer to the same node, so this shows a shared tree
    // and not an equal copy.
    EXPECT_EQ (rig.getPresetsTree(), shared);
    EXPECT_TRUE (rig.getPresetManager().getRecords().isBoundToLibrary());

    // The tree belongs to the library as well, so it is read under the library's lock.
    const juce::ScopedLock sl (library->getLock());
    const auto entry = shared.getChildWithProperty ("name", "Gamma Ray");
    ASSERT_TRUE (entry.isValid());
    EXPECT_EQ (entry["pack"].toString(), "Core");
    // The path names the file as the rescan renamed it from "gamma_ray".
    EXPECT_EQ (entry["path"].toString(), rig.fileIn ("Core", "Gamma Ray").getFullPathName());
}
