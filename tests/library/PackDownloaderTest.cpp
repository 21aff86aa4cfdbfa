#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "library/LibraryManager.h"
#include "library/PackDownloader.h"
#include "online/API_Adaptor.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/core/ZipTestHelpers.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
// The bytes are a real PNG rather than placeholder text because a test decodes the cached picture
// afterwards.
juce::String pngBase64()
{
    juce::Image image (juce::Image::RGB, 16, 16, true);
    image.clear (image.getBounds(), juce::Colours::darkgoldenrod);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

// An assetId of -1 stands for a preset without a clip. The pack name is `Lo-Fi Kit` whatever
// packId says, which lets a preset be listed by name yet belong to another pack. The name is
// repeated in the content so that a saved file can be recognised by its text.
juce::var preset (int id, const juce::String& name, int packId, int assetId, const juce::String& product = "Pixelgrind")
{
    return object ({ { "id", id }, { "name", name }, { "product_name", product }, { "pack", "Lo-Fi Kit" },
                     { "pack_id", packId }, { "asset_id", assetId },
                     { "content", "<Preset name=\"" + name + "\"><asset/><session/></Preset>" } });
}

// The pack; with a picture path, the stand-in names its picture's address.
juce::var loFiKit (const juce::String& picturePath = {})
{
    auto pack = object ({ { "id", 7 }, { "name", "Lo-Fi Kit" }, { "product_name", "Pixelgrind" } });

    if (picturePath.isNotEmpty())
        pack.getDynamicObject()->setProperty ("image_path", picturePath);

    return pack;
}

// Members are built in the order service, temp, library and destroyed in reverse, so the library
// goes away while the service and its folder still exist. The preset and downloads folders are
// shared between tests, so they are cleared before and after each one; otherwise files left by one
// test could satisfy the checks of the next.
struct PackRig
{
    PackRig()
    {
        userPresetsFolder.deleteRecursively();
        userDownloadsFolder.deleteRecursively();
        library.waitUntilLoaded (5000);
    }

    ~PackRig()
    {
        userPresetsFolder.deleteRecursively();
        userDownloadsFolder.deleteRecursively();
    }

    // The pack as the service describes it, merged into the library.
    juce::ValueTree fetchPack (int id, int presetCount)
    {
        // Merged into this node when the reply comes.
        const auto pack = library.getOrCreatePackById ("Pixelgrind", id);
        // `pack` is a handle to shared node data, so children merged into the node show up in it.
        // A missing `presets` child counts as 0. The wait's result is dropped: on a timeout the
        // pack is returned as it stands, and the caller has to check the count if it matters.
        waitUntil ([&]
        {
            // ValueTree has no locking of its own, so the count is read under the library's lock.
            const juce::ScopedLock sl (library.getLock());
            return pack.getChildWithName ("presets").getNumChildren() == presetCount;
        });
        return pack;
    }

    LibraryManager::PackDownloadReport waitForDownload (int timeoutMs = 20000)
    {
        // Relies on the enum order, with the finished states after `running`. After a timeout the
        // report comes back unfinished, and the caller's status check fails.
        waitUntil ([&] { return library.getPackDownloadReport().status > LibraryManager::PackDownloadReport::running; }, timeoutMs);
        return library.getPackDownloadReport();
    }

    juce::File presetFile (const juce::String& name) const
    {
        return userPresetsFolder.getChildFile ("Pixelgrind/Lo-Fi Kit/" + name + ".fx");
    }

    FakeService service;
    ScopedTempFolder temp { "PackDownloaderTest" };
    LibraryManager library { temp.folder.getChildFile ("Library") };
};
} // namespace

TEST (PackDownloader, APackLandsInItsPresetFolderWithItsPictureAndClips)
{
    PackRig rig;
    rig.service.seed (object ({
        { "packs", array ({ loFiKit ("API/Media/packs/lofi.png") }) },
        { "presets", array ({ preset (71, "Dust", 7, 31), preset (72, "Tape Hiss", 7, 32), preset (73, "Crunch", 7, -1) }) },
        { "clips", array ({ object ({ { "id", 31 }, { "name", "dust" }, { "download_path", "API/Media/clips/lofi/dust.wav" } }),
                            object ({ { "id", 32 }, { "name", "hiss" }, { "download_path", "API/Media/clips/lofi/hiss.wav" } }) }) },
        { "files", object ({ { "API/Media/packs/lofi.png", object ({ { "base64", pngBase64() } }) },
                             { "API/Media/clips/lofi/dust.wav", "RIFF dust" },
                             { "API/Media/clips/lofi/hiss.wav", "RIFF hiss" } }) } }));

    const auto pack = rig.fetchPack (7, 3);
    ASSERT_EQ (pack.getChildWithName ("presets").getNumChildren(), 3);
    EXPECT_EQ (pack["plugin"].toString(), "Pixelgrind");
    EXPECT_EQ (pack["name"].toString(), "Lo-Fi Kit");

    rig.library.downloadPack ("Pixelgrind", 7);
    const auto report = rig.waitForDownload();

    EXPECT_EQ (report.status, LibraryManager::PackDownloadReport::complete) << report.failures.joinIntoString ("\n");
    // The total counts presets only: the picture and the two clips are not added to the 3.
    EXPECT_EQ (report.total, 3);
    EXPECT_EQ (report.done, 3);
    EXPECT_FLOAT_EQ (rig.library.getPackDownloadProgress(), 1.0f);
    EXPECT_FALSE (rig.library.isDownloadingPack (7));

    for (const auto* name : { "Dust", "Tape Hiss", "Crunch" })
        EXPECT_TRUE (rig.presetFile (name).loadFileAsString().contains (name)) << name;

    // The picture is cached where the browser looks for it, and is a picture.
    const auto picture = API_Adaptor::localFileForURL (juce::URL (pack["image_link"].toString()), false);
    ASSERT_TRUE (picture.existsAsFile()) << picture.getFullPathName();
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (picture).isValid());

    for (const auto* clip : { "API/Media/clips/lofi/dust.wav", "API/Media/clips/lofi/hiss.wav" })
        EXPECT_TRUE (API_Adaptor::localFileForURL (juce::URL (rig.service.link (clip)), false).existsAsFile()) << clip;
}

TEST (PackDownloader, FailuresAreReportedAndCompletionWaitsForEveryItem)
{
    PackRig rig;
    // Three things go wrong here in different ways: the clip of Dust points at a file that is not
    // seeded, Stray has a foreign product, and Borrowed has pack id 8 instead of 7. Only Crunch
    // succeeds in full.
    rig.service.seed (object ({
        { "packs", array ({ loFiKit() }) },
        { "presets", array ({ preset (71, "Dust", 7, 31),
                              preset (72, "Stray", 7, -1, "Other Product"), // the service cannot describe it for this product
                              preset (73, "Borrowed", 8, -1),               // listed by name, but another pack's
                              preset (74, "Crunch", 7, -1) }) },
        { "clips", array ({ object ({ { "id", 31 }, { "name", "dust" }, { "download_path", "API/Media/clips/missing.wav" } }) }) } }));

    // Every download is slow: completion must wait for them.
    rig.service.script (object ({ { "path", "presets/download_preset/" }, { "delay", 0.3 }, { "times", -1 } }));

    rig.fetchPack (7, 4);
    rig.library.downloadPack ("Pixelgrind", 7);
    const auto report = rig.waitForDownload();

    EXPECT_EQ (report.status, LibraryManager::PackDownloadReport::incomplete);
    // Failed items count as done too, so 4 is reached although only Dust and Crunch are saved. The
    // failed clip gets its own failure entry but does not cost Dust its preset file.
    EXPECT_EQ (report.done, 4);
    auto failures = report.failures.joinIntoString ("\n");
    EXPECT_EQ (report.failures.size(), 3) << failures;
    EXPECT_TRUE (failures.contains ("Stray: ")) << failures;
    EXPECT_TRUE (failures.contains ("Borrowed: belongs to another pack")) << failures;
    EXPECT_TRUE (failures.contains ("Dust (clip): ")) << failures;

    // Reported complete only with every download done.
    EXPECT_TRUE (rig.presetFile ("Dust").existsAsFile());
    EXPECT_TRUE (rig.presetFile ("Crunch").existsAsFile());
    EXPECT_FALSE (rig.presetFile ("Stray").exists());
    EXPECT_FALSE (rig.presetFile ("Borrowed").exists());
    EXPECT_FLOAT_EQ (rig.library.getPackDownloadProgress(), 1.0f);
}

TEST (PackDownloader, NoMoreThanTenRequestsAreInFlight)
{
    PackRig rig;
    juce::Array<juce::var> presets;

    for (int i = 0; i < 30; ++i)
        presets.add (preset (100 + i, "Preset " + juce::String (i), 7, -1));

    rig.service.seed (object ({ { "packs", array ({ loFiKit() }) }, { "presets", juce::var (presets) } }));
    rig.service.script (object ({ { "path", "presets/download_preset/" }, { "delay", 0.2 }, { "times", -1 } }));

    const auto pack = rig.fetchPack (7, 30);
    // A separate downloader is used instead of the library's downloadPack so that its client's
    // counters can be read while it runs.
    PackDownloader downloader (rig.library);
    downloader.start ("Pixelgrind", pack);

    int most = 0;
    std::vector<float> progress;

    // Each pass samples the counters and then dispatches messages for 2 ms, so work posted to the
    // message thread still gets done during the polling.
    while (downloader.isThreadRunning())
    {
        auto& client = downloader.getClient();
        // One blocking request of the thread besides the downloads.
        most = std::max (most, client.getNumRunningDownloads() + client.getNumWaitingDownloads() + 1);
        progress.push_back (downloader.getProgress());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    EXPECT_LE (most, PackDownloader::maxInFlight);
    // The sum includes the extra 1, so a single download gives 2; anything above that needs at
    // least two at once.
    EXPECT_GT (most, 2); // downloads do run side by side
    // Equal neighbours pass, so progress may stand still between samples but must not go back.
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_EQ (downloader.getReport().status, LibraryManager::PackDownloadReport::complete)
        << downloader.getReport().failures.joinIntoString ("\n");

    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE (rig.presetFile ("Preset " + juce::String (i)).existsAsFile()) << i;
}

TEST (PackDownloader, AStopEndsTheDownloadPromptlyAndSaysSo)
{
    PackRig rig;
    juce::Array<juce::var> presets;

    for (int i = 0; i < 20; ++i)
        presets.add (preset (100 + i, "Slow " + juce::String (i), 7, -1));

    rig.service.seed (object ({ { "packs", array ({ loFiKit() }) }, { "presets", juce::var (presets) } }));
    rig.service.script (object ({ { "path", "presets/download_preset/" }, { "delay", 0.5 }, { "times", -1 } }));

    rig.fetchPack (7, 20);
    rig.library.downloadPack ("Pixelgrind", 7);
    // Two finished presets prove that the download is under way, while the delay on each of the 20
    // is there to leave others pending when the stop arrives.
    ASSERT_TRUE (waitUntil ([&] { return rig.library.getPackDownloadReport().done >= 2; }));
    EXPECT_TRUE (rig.library.isDownloadingPack (7));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    rig.library.stopPackDownloader();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
    // Checked straight after the call with no polling, so the stop has to be complete when
    // stopPackDownloader returns.
    EXPECT_FALSE (rig.library.isDownloadingPack (7));
    EXPECT_EQ (rig.library.getPackDownloadReport().status, LibraryManager::PackDownloadReport::stopped);

    // An empty product name only stops.
    rig.library.downloadPack ({}, 7);
    EXPECT_FALSE (rig.library.isDownloadingPack (7));
}

TEST (LibraryManager, ANewsArchiveFromTheServiceIsInstalled)
{
    PackRig rig;
    ScopedTempFolder zips ("PackArchives");
    const auto archive = zips.folder.getChildFile ("Bass.zip");
    // The archive's leading `Presets` folder maps to the user presets folder, so this entry is
    // expected there as Pixelgrind/Bass/Sub.fx.
    ASSERT_TRUE (ziptest::write (archive, { { "Presets/Pixelgrind/Bass/Sub.fx", "<Preset name=\"Sub\"/>" } }));
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);

    const auto corrupt = "not an archive";
    rig.service.seed (object ({ { "files", object ({ { "API/Media/news/Bass.zip", object ({ { "base64", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) } }) },
                                                     { "API/Media/news/Broken.zip", corrupt } }) } }));

    juce::StringArray notices;
    rig.library.setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });

    // A true result means only that the download was accepted. The outcome comes later through the
    // notice handler, as the broken archive shows by returning true as well.
    ASSERT_TRUE (rig.library.downloadArchive (juce::URL (rig.service.link ("API/Media/news/Bass.zip"))));
    ASSERT_TRUE (waitUntil ([&] { return notices.size() == 1; }));
    EXPECT_EQ (notices[0], "New Presets Installed");
    EXPECT_EQ (userPresetsFolder.getChildFile ("Pixelgrind/Bass/Sub.fx").loadFileAsString(), "<Preset name=\"Sub\"/>");
    EXPECT_FALSE (API_Adaptor::localFileForURL (juce::URL (rig.service.link ("API/Media/news/Bass.zip")), false).exists());

    ASSERT_TRUE (rig.library.downloadArchive (juce::URL (rig.service.link ("API/Media/news/Broken.zip"))));
    ASSERT_TRUE (waitUntil ([&] { return notices.size() == 2; }));
    EXPECT_EQ (notices[1], "Install Failed");
    // Unlike the installed archive, which is gone from the cache, one that fails to install stays
    // there.
    EXPECT_TRUE (API_Adaptor::localFileForURL (juce::URL (rig.service.link ("API/Media/news/Broken.zip")), false).existsAsFile());

    // Archives of other hosts are never fetched.
    EXPECT_FALSE (rig.library.downloadArchive (juce::URL ("https://elsewhere.example/API/Media/news/Bass.zip")));
}

TEST (PackDownloader, APackNotYetDescribedIsAskedForBeforeItsPresetsDownload)
{
    PackRig rig;
    rig.service.seed (object ({ { "packs", array ({ loFiKit() }) },
                                { "presets", array ({ preset (71, "Dust", 7, -1), preset (72, "Crunch", 7, -1) }) } }));

    // No lookup first: the library knows only the pack's id.
    rig.library.downloadPack ("Pixelgrind", 7);
    const auto report = rig.waitForDownload();

    EXPECT_EQ (report.status, LibraryManager::PackDownloadReport::complete) << report.failures.joinIntoString ("\n");
    // The count of 2 has to come from a description fetched during the download, since this test
    // never calls fetchPack.
    EXPECT_EQ (report.total, 2);
    EXPECT_TRUE (rig.presetFile ("Dust").existsAsFile());
    EXPECT_TRUE (rig.presetFile ("Crunch").existsAsFile());
}

TEST (PackDownloader, AFinishedSampleDownloadBringsItsPresetAlong)
{
    PackRig rig;
    rig.service.seed (object ({
        { "presets", array ({ object ({ { "id", 90 }, { "name", "Kick" }, { "product_name", "SFZ" }, { "content", "<Preset name=\"Kick\"/>" } }) }) },
        { "files", object ({ { "API/Media/samples/Kick_sample.flac", "fLaC" } }) } }));

    PackDownloader downloader (rig.library);
    // Only the sample is requested. The seeded preset shares the part of the file name before
    // `_sample`, and having no pack it is expected in the `User` folder of its product.
    downloader.getClient().downloadFile (rig.service.link ("API/Media/samples/Kick_sample.flac"));

    const auto preset = userPresetsFolder.getChildFile ("SFZ/User/Kick.fx");
    // A file can exist before its download has ended, so both conditions must hold before the
    // content is compared.
    EXPECT_TRUE (waitUntil ([&] { return preset.existsAsFile() && ! downloader.getClient().isDownloading (preset); }));
    EXPECT_EQ (preset.loadFileAsString(), "<Preset name=\"Kick\"/>");
}

TEST (LibraryManager, ABoughtClipIsMarkedOwned)
{
    PackRig rig;
    // The account used below has the id of this seeded user, whose balance of 10 covers the clip's
    // price of 2.
    rig.service.seed (object ({ { "users", array ({ object ({ { "id", 900 }, { "email", "buyer@example.com" }, { "balance", 10 } }) }) },
                                { "clips", array ({ object ({ { "id", 31 }, { "name", "dust" }, { "price", 2 } }) }) } }));
    ScopedAccount account ({ { "id", 900 }, { "email", "buyer@example.com" } });

    rig.library.addOrUpdateSample (juce::ValueTree ("clip", { { "id", 31 }, { "name", "dust" } }));
    // Confirms that the clip starts out unowned, so that the later check shows a change made by
    // the purchase.
    EXPECT_FALSE (rig.library.isSampleOwned (31));

    rig.library.client->purchaseClip (31);
    EXPECT_TRUE (waitUntil ([&] { return rig.library.isSampleOwned (31); }));
}
