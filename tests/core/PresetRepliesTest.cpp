/*
 * Checks how PresetReplies turns service replies into calls on its owner, using a fake owner
 * instead of a processor. FakeOwner writes most calls as short strings into a locked list, and the
 * tests wait for those strings or compare the list. Wired joins the owner's client to the replies,
 * so that each stored result starts a pass of handleServerResponses. Tests of purely local work
 * build only the owner and the replies and call them directly. Preset and media files are really
 * written to the user folders, which a new FakeOwner empties first.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/PresetReplies.h"
#include "online/EndpointCatalogue.h"
#include "tests/online/FakeService.h"

#include <mutex>

using namespace onlinetest;

namespace
{
const juce::String product = "Pixelgrind";

// A processor's preset records, kept here; every call is recorded.
struct FakeOwner : public PresetReplies::Owner
{
    FakeOwner()
    {
        // A file left by an earlier test or loop case would satisfy the existence checks, so each
        // owner starts without any.
        userPresetsFolder.getChildFile (product).deleteRecursively();
        userDownloadsFolder.deleteRecursively();
    }

    juce::String getProductName() override { return product; }
    bool isTopLevel() override { return true; }
    API_Adaptor& getWebClient() override { return client; }
    juce::CriticalSection& getMainLock() override { return mainLock; }
    juce::ValueTree getPresetMeta() override { return meta; }
    juce::ValueTree getPacksTree() override { return packs; }
    juce::String getLoadedPresetName() override { return meta["name"].toString(); }

    int getAssetId() override
    {
        // This creates the asset child when it is missing, and gives -1 while that child has no
        // id.
        return meta.getOrCreateChildWithName ("asset", nullptr).getProperty ("id", -1);
    }

    void mergePresetInfo (const juce::ValueTree& preset, bool force) override
    {
        // The merge is only noted, not applied to meta. Preset 41 named Grit with force gives
        // "merge Grit 41 force".
        record ("merge " + preset["name"].toString() + " " + preset["id"].toString() + (force ? " force" : ""));
    }

    juce::File findPresetFile (const juce::String& name) override
    {
        // Searches all packs of the product and takes the first file with that name. Without a
        // match the result is an empty File.
        for (const auto& e : juce::RangedDirectoryIterator (userPresetsFolder.getChildFile (product), true, "*.fx"))
            if (e.getFile().getFileNameWithoutExtension() == name)
                return e.getFile();

        return {};
    }

    juce::String getPresetPack (const juce::String&) override { return "Core"; }

    void importPresetFile (const juce::File& file) override
    {
        // The import has to arrive on the message thread, whichever thread stored the reply.
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        record ("import " + file.getRelativePathFrom (userPresetsFolder));
    }

    void loadPreset (const juce::String& name, bool force) override
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        record ("load " + name + (force ? " force" : ""));
    }

    bool takeRequestedPreset (const juce::String& name) override
    {
        // Comparing and clearing under one lock hands a request out at most once, even when two
        // replies arrive together. An empty request matches nothing, not even an empty name.
        const std::lock_guard<std::mutex> lock (mutex);

        if (requested.isEmpty() || requested != name)
            return false;

        requested.clear();
        return true;
    }

    void forgetPreset (const juce::String& name) override { record ("forget " + name); }
    void triggerPresetSearch() override { record ("search"); }
    void addOrUpdateSample (const juce::ValueTree& sample) override { record ("sample " + sample["id"].toString()); }
    // Counted instead of recorded, so the call lists that tests compare exactly do not contain it.
    void presetRecordsChanged() override { ++changes; }
    // Keeps only the last part of the address, without its trailing slash, as in "content
    // get_preset".
    void onContentResult (const ApiResult& result) override { record ("content " + result.getAddress().trimCharactersAtEnd ("/").fromLastOccurrenceOf ("/", false, false)); }
    void onDownloadResult (const ApiResult&) override { record ("download result"); }
    void showMessage (const juce::String& text) override { record ("message " + text); }

    void record (const juce::String& what)
    {
        // Calls can come from the client's threads while the test thread reads the list.
        const std::lock_guard<std::mutex> lock (mutex);
        calls.add (what);
    }

    juce::StringArray getCalls()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The caller gets a copy made under the lock and can read it while further calls are
        // added.
        return calls;
    }

    bool hasCall (const juce::String& what) { return getCalls().contains (what); }

    juce::File writePreset (const juce::String& pack, const juce::String& name, const juce::String& content)
    {
        // Pack "Core" and name "Grit" give Pixelgrind/Core/Grit.fx below the user presets folder.
        const auto file = userPresetsFolder.getChildFile (product).getChildFile (pack).getChildFile (name + ".fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    // The refresh test holds this from another thread to make the processor look busy.
    juce::CriticalSection mainLock;
    juce::ValueTree meta { "meta" }, packs { "packs" };
    std::mutex mutex;
    juce::StringArray calls;
    juce::String requested;
    std::atomic<int> changes { 0 };
    // Declared last, so it is destroyed before the lock, trees and call list that its replies lead
    // to.
    API_Adaptor client;
};

// The owner's client with the replies wired to its handler.
struct Wired
{
    Wired() { owner.client.setOnResultStored ([this] { replies.handleServerResponses(); }); }
    // The members are destroyed in reverse order, replies before the owner and its client.
    // Removing the handler and stopping the client first keeps a late result from calling into
    // replies that are gone.
    ~Wired() { owner.client.setOnResultStored ({}); owner.client.stop(); }

    FakeOwner owner;
    PresetReplies replies { owner };
};

int countOf (const juce::StringArray& calls, const juce::String& call)
{
    int n = 0;

    for (const auto& c : calls)
        n += c == call ? 1 : 0;

    return n;
}

juce::String presetXml (const juce::String& name, const juce::String& pack, const juce::String& marker)
{
    // The marker tells two copies of the same preset apart, such as "fresh" from the service and
    // "local" on disk.
    return "<?xml version=\"1.0\"?>\n<Preset name=\"" + name + "\" pack=\"" + pack + "\" marker=\"" + marker
         + "\"><asset/><Pixelgrind/></Preset>";
}

juce::var presetOnService (int id, const juce::String& name, const juce::String& content)
{
    return object ({ { "id", id }, { "name", name }, { "product_name", product }, { "content", content } });
}
} // namespace

TEST (PresetReplies, APresetRecordIsMergedAndAnUnusableOneEndsThePass)
{
    FakeService service;
    Wired w;
    auto& client = w.owner.client;

    // Stored without the handler, oldest first; then one pass.
    client.setOnResultStored ({});
    client.storeResult (EndpointCatalogue::presetById (1, {}), R"({"preset": {"name": "Older", "id": 1, "product_name": "Pixelgrind"}})");
    client.storeResult (EndpointCatalogue::presetById (2, {}), R"({"preset": {"name": "No Id"}})");
    client.storeResult (EndpointCatalogue::presetById (3, {}), R"({"preset": {"name": "Newer", "id": 3, "product_name": "Pixelgrind"}})");
    client.storeResult (EndpointCatalogue::presetById (4, {}), R"({"error_message": "Preset not found"})");
    ASSERT_EQ (client.getNumResults(), 4);

    // The pass goes from the newest result back. Result 4 is an error and is dropped without a
    // merge, 3 is merged and reported, and 2 has no id and ends the pass, so 1 is not reached.
    w.replies.handleServerResponses();

    EXPECT_EQ (w.owner.getCalls(), juce::StringArray ({ "merge Newer 3 force", "content get_preset" }));
    // The unusable record and everything older stay for the next pass.
    EXPECT_EQ (client.getNumResults(), 2);
    // Results are kept oldest first, so index 0 is the request for preset 1.
    EXPECT_EQ (client.getResult (0).url.getParameterValues()[0], "1");
}

TEST (PresetReplies, ARefreshAsksForTheRecordByIdOrByName)
{
    FakeService service;
    service.seed (object ({ { "presets", array ({ presetOnService (41, "Grit", {}) }) } }));
    Wired w;

    w.owner.meta.setProperty ("name", "Grit", nullptr);
    w.replies.refreshCurrentPreset (true);
    // The merge is checked straight after the refresh, so with true the call must not return
    // before the reply is handled.
    EXPECT_TRUE (w.owner.hasCall ("merge Grit 41 force"));

    // A preset known only by "preset_name" is refreshed by that name; one with an id by its id.
    w.owner.meta = juce::ValueTree ("meta");
    w.owner.meta.setProperty ("preset_name", "Grit", nullptr);
    w.replies.refreshCurrentPreset (true);
    w.owner.meta.setProperty ("id", 41, nullptr);
    w.replies.refreshCurrentPreset (true);

    const auto log = service.log();
    // One request for each refresh: the first by the loaded name, the second by preset_name, the
    // third by id although preset_name is still set.
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[1].field ("preset_name"), "Grit");
    EXPECT_EQ (log[2].field ("preset_id"), "41");

    // Nothing while the processor's lock is busy elsewhere.
    std::thread holder ([&] { const juce::ScopedLock sl (w.owner.mainLock); juce::Thread::sleep (300); });
    // The lock is re-entrant, so only another thread can make it look busy to this one. The pause
    // gives that thread time to take it, and its 300 ms outlast the refresh.
    juce::Thread::sleep (50);
    w.replies.refreshCurrentPreset (true);
    holder.join();
    // The skipped refresh sent no request, so the log still has three.
    EXPECT_EQ (service.log().size(), 3u);
}

TEST (PresetReplies, APackRecordGoesIntoThePacksTree)
{
    FakeService service;
    service.seed (object ({ { "packs", array ({ object ({ { "id", 3 }, { "name", "Core" }, { "product_name", product }, { "price", 0 } }) }) } }));
    Wired w;

    w.owner.client.getPackByName (product, "Core");
    // The tree is read right after this wait, which relies on the pack being stored before the
    // content result is reported.
    ASSERT_TRUE (waitUntil ([&] { return w.owner.hasCall ("content get_pack"); }));

    const auto pack = w.owner.packs.getChildWithProperty ("name", "Core");
    ASSERT_TRUE (pack.isValid());
    EXPECT_EQ ((int) pack["id"], 3);
    // The pack gets a child for its presets although the seeded record lists none.
    EXPECT_TRUE (pack.getChildWithName ("presets").isValid());
    EXPECT_EQ (w.owner.client.getNumResults(), 0);
}

TEST (PresetReplies, AnAssetRecordUpdatesTheLoadedPresetsAssetAndFetchesItsMedia)
{
    FakeService service;
    // The record's path names folder 5462, while the file is seeded in folder 1. The address and
    // the local copy checked below both use folder 1.
    service.seed (object ({ { "clips", array ({ object ({ { "id", 77 }, { "name", "Hiss" }, { "price", 0 },
                                                         { "download_path", "API/Media/5462/Hiss.wav" } }) }) },
                            { "files", object ({ { "API/Media/1/Hiss.wav", "RIFF hiss" } }) } }));
    Wired w;
    // This handle shares its node with the owner's meta tree, so the checks below see what the
    // refresh writes there.
    auto asset = w.owner.meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 77, nullptr);
    asset.setProperty ("owned", true, nullptr);

    w.replies.refreshPresetAsset (true);

    EXPECT_EQ ((int) asset["id"], 77);
    EXPECT_EQ (asset["name"].toString(), "Hiss");
    EXPECT_TRUE ((bool) asset["owned"]);
    EXPECT_TRUE (w.owner.hasCall ("sample 77"));
    EXPECT_TRUE (w.replies.getAssetDownloadURL().endsWith ("/API/Media/1/Hiss.wav")) << w.replies.getAssetDownloadURL();

    const auto media = userDownloadsFolder.getChildFile ("API/Media/1/Hiss.wav");
    // The record is in place when the refresh returns, but the media file arrives later and has to
    // be waited for.
    EXPECT_TRUE (waitUntil ([&] { return media.existsAsFile(); }));
    EXPECT_GT (w.owner.changes.load(), 0);
}

TEST (PresetReplies, AnAssetRecordChangesOnlyItsOwnAssetAndNeverTakesOwnershipBack)
{
    FakeOwner owner;
    PresetReplies replies (owner);
    auto asset = owner.meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 5, nullptr);
    asset.setProperty ("owned", true, nullptr);

    struct Case { int id; bool owned; bool force; int expectedId; const char* expectedName; };
    // The cases run in order on one asset, so each starts from the result of the one before. The
    // first two leave id 5 without a name, the second showing that force does not help a record
    // without an id. The third sets "Five". The fourth replaces the id and has to come last, since
    // the earlier ones expect 5.
    const Case cases[] = {
        { 6, false, false, 5, "" },       // another asset
        { -1, false, true, 5, "" },       // no id
        { 5, false, false, 5, "Five" },   // the same asset: ownership stays
        { 6, false, true, 6, "Six" },     // forced
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        juce::ValueTree sample ("response");
        sample.setProperty ("id", c.id, nullptr);
        sample.setProperty ("owned", c.owned, nullptr);
        sample.setProperty ("name", c.id == 5 ? "Five" : "Six", nullptr);
        replies.updateAssetFromServer (sample, c.force);

        EXPECT_EQ ((int) asset["id"], c.expectedId);
        EXPECT_EQ (asset["name"].toString(), juce::String (c.expectedName));
        // Each record says owned is false, yet the flag stays true, even when a forced record
        // changes the id to 6.
        EXPECT_TRUE ((bool) asset["owned"]);
    }
}

TEST (PresetReplies, AReloadReplacesTheFileOnlyAfterAGoodDownload)
{
    // A void failure means that nothing is scripted and the service answers normally.
    struct Case { const char* what; juce::var failure; bool replaced; };
    const Case cases[] = {
        { "good download", {}, true },
        { "service error", object ({ { "status", 500 }, { "body", "broken" } }), false },
        { "not found", object ({ { "status", 404 } }), false },
        { "cut short", object ({ { "truncate", true } }), false },
        { "dropped", object ({ { "drop", true } }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeService service;
        service.seed (object ({ { "presets", array ({ presetOnService (8, "Grit", presetXml ("Grit", "Core", "fresh")) }) } }));

        if (! c.failure.isVoid())
        {
            // A copied var refers to the same object, so the path set next also appears in the
            // case's own failure.
            auto failure = c.failure;
            failure.getDynamicObject()->setProperty ("path", "presets/download_preset/");
            service.script (failure);
        }

        Wired w;
        const auto local = w.owner.writePreset ("Core", "Grit", presetXml ("Grit", "Core", "local"));
        w.owner.meta.setProperty ("name", "Grit", nullptr);

        w.replies.reloadCurrentPreset();
        EXPECT_EQ (w.replies.getPendingReload(), "Grit");
        // Until the download ends the local copy is there.
        EXPECT_TRUE (local.existsAsFile());

        // This result is reported for good and failed downloads alike, so it marks the end of the
        // transfer in each case.
        ASSERT_TRUE (waitUntil ([&] { return w.owner.hasCall ("download result"); }, 10000));
        // The load may follow the download result. After a failure the 300 ms give a wrong load
        // the chance to show up. The return value is not needed, because the call list is checked
        // below.
        waitUntil ([&] { return w.owner.hasCall ("load Grit force"); }, c.replaced ? 5000 : 300);

        EXPECT_TRUE (local.existsAsFile());
        EXPECT_EQ (local.loadFileAsString().contains ("fresh"), c.replaced);
        EXPECT_EQ (local.loadFileAsString().contains ("local"), ! c.replaced);
        EXPECT_EQ (w.owner.hasCall ("load Grit force"), c.replaced);
        EXPECT_EQ (w.owner.hasCall ("message Could not download Grit: the local copy is kept"), ! c.replaced);
        // The pending name is cleared on failure too, so a failed reload does not linger.
        EXPECT_EQ (w.replies.getPendingReload(), "");

        // No temporary file is left in the pack folder.
        EXPECT_EQ (local.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    }
}

TEST (PresetReplies, AFinishedDownloadLoadsThePresetAskedForAndRefreshesTheLoadedOne)
{
    FakeService service;
    // One preset was asked for, one is already loaded, and one is neither and has a pack name that
    // climbs out of its folder.
    service.seed (object ({ { "presets", array ({ presetOnService (8, "Asked For", presetXml ("Asked For", "Bright", "x")),
                                                  presetOnService (9, "Loaded", presetXml ("Loaded", "Core", "y")),
                                                  presetOnService (10, "Other", presetXml ("Other", "../../../Escape", "z")) }) } }));
    Wired w;
    w.owner.requested = "Asked For";
    w.owner.meta.setProperty ("name", "Loaded", nullptr);

    for (const auto* name : { "Asked For", "Loaded", "Other" })
        w.owner.client.downloadPreset (name, product, {});

    // The three downloads may finish in any order, so the wait counts their results and also looks
    // for the load and the import that follow from them.
    ASSERT_TRUE (waitUntil ([&] { return countOf (w.owner.getCalls(), "download result") == 3
                                         && w.owner.hasCall ("load Asked For force") && w.owner.hasCall ("import Pixelgrind/Core/Loaded.fx"); }, 10000))
        << w.owner.getCalls().joinIntoString ("\n");

    // Each went into the pack its record names; a hostile pack name stays inside the product folder.
    EXPECT_TRUE (userPresetsFolder.getChildFile ("Pixelgrind/Bright/Asked For.fx").existsAsFile());
    EXPECT_TRUE (userPresetsFolder.getChildFile ("Pixelgrind/Core/Loaded.fx").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("Escape").exists());
    EXPECT_FALSE (userPresetsFolder.getChildFile ("Escape").exists());
    // A missing file would come back as an empty File, which is no child of the folder, so this
    // also shows that the preset was written.
    EXPECT_TRUE (w.owner.findPresetFile ("Other").isAChildOf (userPresetsFolder.getChildFile (product)));

    // The preset asked for is taken once; the loaded one is not loaded again.
    EXPECT_TRUE (w.owner.requested.isEmpty());
    // The loaded preset is refreshed by importing its new file, without a load call.
    EXPECT_FALSE (w.owner.hasCall ("load Loaded force"));
    EXPECT_FALSE (w.owner.hasCall ("load Other force"));
}

TEST (PresetReplies, DeletingALocalPresetForgetsItAndDeletesItsFile)
{
    FakeOwner owner;
    PresetReplies replies (owner);
    const auto file = owner.writePreset ("User", "Mine", "<Preset/>");
    const auto other = owner.writePreset ("User", "Other", "<Preset/>");

    replies.deleteLocalPreset ("Mine");

    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (other.existsAsFile());
    // The exact list also fixes the order: the preset is forgotten before the search is triggered,
    // and nothing else is called.
    EXPECT_EQ (owner.getCalls(), juce::StringArray ({ "forget Mine", "search" }));
}

TEST (PresetReplies, AnUploadReplyMergesTheRecordAndSaysSo)
{
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 9 }, { "email", "dev@example.com" } }) }) } }));
    // The account uses the email of the seeded user. It is declared before the client, so it is in
    // place first and outlives it.
    ScopedAccount account ({ { "email", "dev@example.com" } });
    Wired w;
    const auto file = w.owner.writePreset ("Core", "Grit", presetXml ("Grit", "Core", "x"));

    // This tree is separate from the owner's meta and has no id, so the id in the merge comes from
    // the reply.
    juce::ValueTree meta ("meta");
    meta.setProperty ("name", "Grit", nullptr);
    meta.setProperty ("product_name", product, nullptr);
    w.owner.client.uploadPreset (meta, file, true);

    EXPECT_TRUE (waitUntil ([&] { return w.owner.hasCall ("message Preset Saved"); }));
    // The merge is the first call, ahead of the message. Only the start is compared, which leaves
    // the rest of the id and the force mark open.
    EXPECT_TRUE (w.owner.getCalls()[0].startsWith ("merge Grit 50"));
}
