/*
 * Runs ContentRescanner against an owner that keeps its presets as small files and records, and
 * against a fake online service. The rescanner works through a list of presets on a task of its
 * own, asks the owner to load, refresh or save them, and packs exports into the owner's installers
 * folder. The owner notes each load request, save and progress text, which the tests compare once
 * the task has ended. A service has to exist before the owner and the rescanner that use it, and
 * the rescanner has to go first.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/ContentRescanner.h"
#include "core/DroppedArchives.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/online/FakeService.h"

#include <map>
#include <mutex>

using namespace onlinetest;

namespace
{
// Also the name of the product's folder, both below the user presets and in the installers folder.
const juce::String product = "Pixelgrind";

// A processor's presets as files below the test's data root, with records
// kept here; loads take a few milliseconds and are seen by isLoading.
struct FakeOwner : public ContentRescanner::Owner
{
    // Starts from empty preset and download folders, so nothing from an earlier test is exported
    // or found as already downloaded. The folders are shared, so a second owner would delete the
    // files of one still in use.
    FakeOwner()
    {
        presetsRoot().deleteRecursively();
        userDownloadsFolder.deleteRecursively();
    }

    static juce::File presetsRoot() { return userPresetsFolder.getChildFile (product); }

    // Writes the preset file and keeps its record. pack chooses the folder and recordPack what the
    // record says, so a test can make the two disagree; an empty recordPack leaves the property
    // out. Records and paths are kept by name alone, so a name used again in another pack replaces
    // the first record and path but is listed twice in names.
    juce::File addPreset (const juce::String& pack, const juce::String& name, const juce::String& recordPack,
                          juce::ValueTree asset = {})
    {
        const auto file = presetsRoot().getChildFile (pack).getChildFile (name + ".fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<Preset name=\"" + name + "\" pack=\"" + pack + "\"/>");

        juce::ValueTree entry ("Preset");
        entry.setProperty ("name", name, nullptr);

        if (recordPack.isNotEmpty())
            entry.setProperty ("pack", recordPack, nullptr);

        // A preset without a clip still has an asset child, only without an id.
        entry.appendChild (asset.isValid() ? asset : juce::ValueTree ("asset"), nullptr);

        const std::lock_guard<std::mutex> lock (mutex);
        entries[name] = entry;
        files.set (name, file.getFullPathName());
        names.add (name);
        return file;
    }

    juce::String getProductName() override { return product; }
    juce::StringArray getPresetNames() override { const std::lock_guard<std::mutex> lock (mutex); return names; }
    juce::String getLoadedPresetName() override { const std::lock_guard<std::mutex> lock (mutex); return loaded; }

    // A loaded preset without a pack property counts as one of the "User" pack.
    juce::String getLoadedPresetPack() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return meta.getProperty ("pack", "User").toString();
    }

    // Changes the loaded copy only; the record in entries keeps its old pack.
    void setLoadedPresetPack (const juce::String& pack) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        meta.setProperty ("pack", pack, nullptr);
    }

    // Hands out a copy, since a ValueTree shares its data and the task thread could otherwise
    // change the record outside the lock. An unknown name gives a Preset tree without properties.
    juce::ValueTree getPresetEntry (const juce::String& name) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = entries.find (name);
        return found != entries.end() ? found->second.createCopy() : juce::ValueTree ("Preset");
    }

    // The packs are the folders on disk, whatever the records say. They are sorted because a
    // directory iterator promises no order and the tests compare the progress texts in order.
    juce::StringArray getPackNames() override
    {
        juce::StringArray packs;

        for (const auto& e : juce::RangedDirectoryIterator (presetsRoot(), false, "*", juce::File::findDirectories))
            packs.add (e.getFile().getFileName());

        packs.sort (true);
        return packs;
    }

    juce::StringArray getPackPresetNames (const juce::String& pack) override
    {
        juce::StringArray result;

        for (const auto& e : juce::RangedDirectoryIterator (presetsRoot().getChildFile (pack), false, "*.fx"))
            result.add (e.getFile().getFileNameWithoutExtension());

        result.sort (true);
        return result;
    }

    juce::File findPresetFile (const juce::String& name) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return files.containsKey (name) ? juce::File (files[name]) : juce::File();
    }

    // Notes every request, even one that is then ignored because the name is unknown or already
    // loaded. Otherwise the preset becomes the loaded one at once, as a copy of its record, while
    // isLoading stays true for 20 ms more.
    void requestPresetLoad (const juce::String& name) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        loadRequests.add (name);

        if (entries.count (name) == 0 || name == loaded)
            return;

        loaded = name;
        meta = entries[name].createCopy();
        loadingUntil = juce::Time::getMillisecondCounter() + 20;
    }

    bool isLoading() override { return juce::Time::getMillisecondCounter() < loadingUntil.load(); }
    bool isSaving() override { return false; }
    void refreshCurrentPreset (bool blocking) override { EXPECT_TRUE (blocking); ++presetRefreshes; }
    void refreshPresetAsset (bool blocking) override { EXPECT_TRUE (blocking); ++assetRefreshes; }

    // Writes nothing: it notes the name and pack, such as "Crushed in Core", and returns the
    // existing file.
    juce::File saveLoadedPreset() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        saves.add (loaded + " in " + meta.getProperty ("pack", "User").toString());
        return files.containsKey (loaded) ? juce::File (files[loaded]) : juce::File();
    }

    // The product name goes into the copy only, so the loaded meta stays as it was.
    juce::ValueTree getPresetMeta() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto copy = meta.createCopy();
        copy.setProperty ("product_name", product, nullptr);
        return copy;
    }

    void onContentScan (bool share) override { EXPECT_TRUE (share); ++contentScans; }
    bool mayUploadInBulk() override { return developer; }
    API_Adaptor& getWebClient() override { return client; }

    void showProgress (const juce::String& text) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        progress.add (text);
    }

    juce::File getInstallersFolder() override { return installers.folder; }
    juce::File getBrokenClipList() override { return installers.folder.getChildFile ("broken clip list.txt"); }
    juce::File getCommonRoot() override { return commonFolder.folder; }

    // Guards the containers, the loaded name and the meta against the task thread. It is not
    // recursive, so an override that holds it must not call another that locks it;
    // saveLoadedPreset reads the pack from meta itself for that reason. The tests read these
    // members without it when no task is running.
    std::mutex mutex;
    juce::StringArray names, loadRequests, saves, progress;
    std::map<juce::String, juce::ValueTree> entries;
    juce::StringPairArray files;
    juce::String loaded;
    juce::ValueTree meta { "meta" };
    // Atomic, because isLoading reads it without taking the mutex.
    std::atomic<juce::uint32> loadingUntil { 0 };
    std::atomic<int> presetRefreshes { 0 }, assetRefreshes { 0 }, contentScans { 0 };
    bool developer = false;

    ScopedTempFolder installers { "pack_installers" };
    ScopedTempFolder commonFolder { "common_root" };
    API_Adaptor client;
};

// Runs one mode to its end.
void runMode (ContentRescanner& rescanner, int mode)
{
    rescanner.start (mode);
    // A failed ASSERT leaves only this helper; the test that called it goes on to its own checks.
    ASSERT_TRUE (rescanner.waitForTask (20000));
}

// The names inside an archive, sorted so that the order of packing does not matter.
juce::StringArray archiveEntries (const juce::File& archive)
{
    juce::ZipFile zip (archive);
    juce::StringArray names;

    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);

    names.sort (false);
    return names;
}

juce::ValueTree assetWithId (int id)
{
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", id, nullptr);
    return asset;
}
} // namespace

TEST (ContentRescanner, ExportingAllPacksWritesOneArchivePerPackThatInstallsIntoTheDataFolder)
{
    FakeService service;
    // The service knows clip 77 and holds its file, but has no clip 78, which the Glass preset
    // refers to.
    service.seed (object ({ { "clips", array ({ object ({ { "id", 77 }, { "name", "Hiss" }, { "price", 0 },
                                                         { "download_path", "API/Media/1/Hiss.wav" } }) }) },
                            { "files", object ({ { "API/Media/1/Hiss.wav", "RIFF hiss" } }) } }));
    ScopedAccount account ({ { "email", "dev@example.com" } });

    FakeOwner owner;
    // Between them the presets cover a clip that can be fetched, no clip at all, a clip that is
    // missing, and the User pack, which must get no archive.
    owner.addPreset ("Core", "Warm Hiss", "Core", assetWithId (77));
    owner.addPreset ("Core", "Crushed", "Core");
    owner.addPreset ("Bright", "Glass", "Bright", assetWithId (78));
    owner.addPreset ("User", "Mine", "User");

    // An older archive of a pack is replaced.
    const auto productFolder = owner.installers.folder.getChildFile ("Pixelgrind");
    ASSERT_TRUE (productFolder.createDirectory());
    // This text is no zip file, so the entries read from Core.zip below can only come from a new
    // archive.
    ASSERT_TRUE (productFolder.getChildFile ("Core.zip").replaceWithText ("old"));

    ContentRescanner rescanner (owner);
    rescanner.setWaitStepMs (5);
    runMode (rescanner, ContentRescanner::exportAllPacks);

    juce::StringArray archives;

    for (const auto& e : juce::RangedDirectoryIterator (productFolder, false, "*.zip"))
        archives.add (e.getFile().getFileName());

    archives.sort (false);
    EXPECT_EQ (archives, juce::StringArray ({ "Bright.zip", "Core.zip" }));

    // Paths in an archive start at the data folder: media goes below Downloads under its download
    // path, presets below Presets, product and pack.
    EXPECT_EQ (archiveEntries (productFolder.getChildFile ("Core.zip")),
               juce::StringArray ({ "Downloads/API/Media/1/Hiss.wav",
                                    "Presets/Pixelgrind/Core/Crushed.fx",
                                    "Presets/Pixelgrind/Core/Warm Hiss.fx" }));
    // The service knows no clip 78: the preset goes without its media, which is listed.
    EXPECT_EQ (archiveEntries (productFolder.getChildFile ("Bright.zip")),
               juce::StringArray ({ "Presets/Pixelgrind/Bright/Glass.fx" }));
    // One line per missing clip: pack, preset, clip id and a last field, which is empty here.
    EXPECT_EQ (owner.getBrokenClipList().loadFileAsString(), "Bright : Glass : 78 : \n");

    // Progress per preset of each pack, as the share done before it.
    EXPECT_EQ (owner.progress, juce::StringArray ({ "EXPORT - Bright : Glass 0.0%",
                                                    "EXPORT - Core : Crushed 0.0%",
                                                    "EXPORT - Core : Warm Hiss 50.0%" }));
    // Records that named their folder's pack: nothing loaded or saved.
    EXPECT_TRUE (owner.loadRequests.isEmpty());
    EXPECT_TRUE (owner.saves.isEmpty());

    // The archive unpacks into a data folder where the preset and its media belong.
    ScopedTempFolder data ("rescanner-install");
    productFolder.getChildFile ("Core.zip").copyFileTo (data.folder.getChildFile ("Core.zip"));
    const auto outcome = DroppedArchives (data.folder).installNewArchives();
    // Three files: the two presets of Core and the one media file.
    EXPECT_EQ (outcome.installed.size(), 3);
    EXPECT_EQ (data.folder.getChildFile ("Downloads/API/Media/1/Hiss.wav").loadFileAsString(), "RIFF hiss");
    EXPECT_TRUE (data.folder.getChildFile ("Presets/Pixelgrind/Core/Warm Hiss.fx").existsAsFile());
}

TEST (ContentRescanner, ExportingCopiesAPresetOnceAndLeavesUserPresetsOut)
{
    FakeService service;
    FakeOwner owner;
    const auto file = owner.addPreset ("Core", "Crushed", "Core");
    owner.addPreset ("User", "Mine", "User");
    // This file lies beside the pack folders, not in one, so it has no pack to be exported under.
    const auto loose = owner.presetsRoot().getChildFile ("Loose.fx");
    loose.replaceWithText ("<Preset/>");
    owner.files.set ("Loose", loose.getFullPathName());

    ContentRescanner rescanner (owner);
    rescanner.setWaitStepMs (5);
    // exportPreset is called directly, not through start(), so its result can be checked without
    // waiting for a task.
    rescanner.exportPreset ("Mine");
    rescanner.exportPreset ("Loose");
    EXPECT_FALSE (owner.installers.folder.getChildFile ("Pixelgrind").exists());

    rescanner.exportPreset ("Crushed");
    // The export folder of a pack repeats the layout of the data folder, which is why product and
    // pack appear twice in the path.
    const auto target = owner.installers.folder.getChildFile ("Pixelgrind/Core/Presets/Pixelgrind/Core/Crushed.fx");
    EXPECT_EQ (target.loadFileAsString(), file.loadFileAsString());

    // The source changes after the first export. The second export must leave the copy that is
    // already there, so the change does not reach it.
    file.replaceWithText ("<Preset name=\"Crushed\" changed=\"1\"/>");
    rescanner.exportPreset ("Crushed");
    EXPECT_FALSE (target.loadFileAsString().contains ("changed"));
}

TEST (ContentRescanner, AnExportedPresetCarriesItsFoldersPack)
{
    FakeService service;
    FakeOwner owner;
    // One record names no pack and the other the wrong one. Both files lie in Core, so each preset
    // has to be loaded, given the pack Core and saved.
    owner.addPreset ("Core", "Crushed", "");
    owner.addPreset ("Core", "Glass", "Bright");

    ContentRescanner rescanner (owner);
    rescanner.setWaitStepMs (5);
    rescanner.exportPreset ("Crushed");
    rescanner.exportPreset ("Glass");

    EXPECT_EQ (owner.loadRequests, juce::StringArray ({ "Crushed", "Glass" }));
    EXPECT_EQ (owner.saves, juce::StringArray ({ "Crushed in Core", "Glass in Core" }));
    // Correcting the pack is a plain save and must not set off a content scan.
    EXPECT_EQ (owner.contentScans.load(), 0);
}

TEST (ContentRescanner, RefreshingAllPresetsUploadsOnlyForDeveloperAccounts)
{
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 9 }, { "email", "dev@example.com" } }) }) } }));
    ScopedAccount account ({ { "email", "dev@example.com" } });

    for (bool developer : { false, true })
    {
        SCOPED_TRACE (developer ? "developer" : "ordinary account");
        FakeOwner owner;
        owner.developer = developer;
        owner.addPreset ("Core", "Crushed", "Core");
        owner.addPreset ("Core", "Glass", "Core");
        // A repeated and an empty name. Both count towards the progress but must not be loaded
        // again.
        owner.names.add ("Glass");
        owner.names.add ("");

        ContentRescanner rescanner (owner);
        rescanner.setWaitStepMs (5);
        runMode (rescanner, ContentRescanner::refreshAll);

        // Four names make steps of 25, and the share includes the current name: the first shows 1
        // / 4 = 25.0. The export texts, in contrast, start at 0.0%.
        EXPECT_EQ (owner.progress, juce::StringArray ({ "REFRESH - Crushed 25.0", "REFRESH - Glass 50.0",
                                                        "REFRESH - Glass 75.0", "REFRESH -  100.0" }));
        EXPECT_EQ (owner.loadRequests, juce::StringArray ({ "Crushed", "Glass" }));
        EXPECT_EQ (owner.presetRefreshes.load(), 2);
        EXPECT_EQ (owner.assetRefreshes.load(), 2);
        // Each account refreshes both presets, but only the developer pass saves them and scans
        // their content.
        EXPECT_EQ (owner.saves.size(), developer ? 2 : 0);
        EXPECT_EQ (owner.contentScans.load(), developer ? 2 : 0);
    }

    int uploads = 0;

    // The service outlives both passes, so its log holds the requests of both. Two uploads in all
    // match the two presets of the developer pass.
    for (const auto& r : service.log())
        if (r.path.contains ("presets/upload_preset"))
            ++uploads;

    EXPECT_EQ (uploads, 2);
}

TEST (ContentRescanner, RefreshingAnEmptyListShowsNothingAndEndsAtOnce)
{
    FakeService service;
    FakeOwner owner;
    ContentRescanner rescanner (owner);

    const auto start = juce::Time::getMillisecondCounter();
    runMode (rescanner, ContentRescanner::refreshAll);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_TRUE (owner.progress.isEmpty());
}

TEST (ContentRescanner, DownloadingAPackLoadsEachOfItsPresetsInOrder)
{
    FakeService service;
    // Pack 3 and its two presets, tied to it by pack_id.
    service.seed (object ({ { "packs", array ({ object ({ { "id", 3 }, { "name", "Core" }, { "product_name", "Pixelgrind" } }) }) },
                            { "presets", array ({ object ({ { "id", 31 }, { "name", "Crushed" }, { "pack_id", 3 }, { "product_name", "Pixelgrind" } }),
                                                  object ({ { "id", 32 }, { "name", "Glass" }, { "pack_id", 3 }, { "product_name", "Pixelgrind" } }) }) } }));
    FakeOwner owner;
    owner.addPreset ("Core", "Crushed", "Core");
    owner.addPreset ("Core", "Glass", "Core");
    // start() takes only a mode, so the pack to download is that of the loaded preset. Without
    // this line it would read as "User".
    owner.meta.setProperty ("pack", "Core", nullptr);

    ContentRescanner rescanner (owner);
    rescanner.setWaitStepMs (5);
    runMode (rescanner, ContentRescanner::downloadPack);

    EXPECT_EQ (owner.loadRequests, juce::StringArray ({ "Crushed", "Glass" }));
    EXPECT_EQ (owner.presetRefreshes.load(), 2);
}

TEST (ContentRescanner, ANewTaskStopsTheRunningOne)
{
    FakeService service;
    FakeOwner owner;

    // Each load lasts 20 ms in this owner, so 50 of them in turn take about a second, long enough
    // for the next task to come in between.
    for (int i = 0; i < 50; ++i)
        owner.addPreset ("Core", "Preset " + juce::String (i), "Core");

    ContentRescanner rescanner (owner);
    rescanner.setWaitStepMs (20);
    rescanner.start (ContentRescanner::refreshAll);
    // Waits for the first refresh, so that the list is really being worked on when the second task
    // starts.
    EXPECT_TRUE (waitUntil ([&] { return owner.presetRefreshes.load() > 0; }, 10000));

    const auto start = juce::Time::getMillisecondCounter();
    runMode (rescanner, ContentRescanner::refreshCurrent);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    // Fewer requests than presets show that the first task was cut short and did not run to its
    // end beforehand.
    EXPECT_LT (owner.loadRequests.size(), 50);
}
