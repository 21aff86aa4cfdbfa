/*
 * Checks how links and presets become local files by letting an API_Adaptor download from a
 * FakeService. A download is started by a call that does not wait; its outcome arrives later as a
 * stored result, for which the tests wait before they look at the disk. In a result, text is the
 * local path, while url is the local file after a success and the requested link after a failure.
 * Since files outlive a test run, tests that check a file's contents or absence first delete the
 * folder it belongs in.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "online/API_Adaptor.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
// The newest stored result once one is stored.
ApiResult waitForResult (API_Adaptor& client, int count = 1)
{
    // The count is the total number of stored results, not the number of new ones. A caller that
    // leaves old results in place must pass a higher count each time, or it gets the previous
    // result back at once.
    waitUntil ([&] { return client.getNumResults() >= count; });
    return client.getLatestResult();
}
} // namespace

TEST (API_Adaptor, DownloadsAPresetIntoItsPackFolderAndReportsTheFile)
{
    FakeService service;
    service.seed (object ({ { "presets", array ({ object ({ { "id", 5 }, { "name", "Warm Pad" }, { "product_name", "Pixelgrind" },
                                                          { "content", "<preset name=\"Warm Pad\"/>" } }) }) } }));
    // Clears what an earlier run may have left, so that the file checked below can only come from
    // this download.
    userPresetsFolder.deleteRecursively();
    API_Adaptor client;

    // The names are tidied before they are used: "warm_pad" becomes "Warm Pad" and "ML Pixelgrind"
    // becomes "Pixelgrind", which gives the path Pixelgrind/Core/Warm Pad.fx.
    client.downloadPreset ("warm_pad", "ML Pixelgrind", "Core");
    EXPECT_TRUE (client.isDownloading (userPresetsFolder.getChildFile ("Pixelgrind/Core/Warm Pad.fx")));

    const auto result = waitForResult (client);
    const auto file = userPresetsFolder.getChildFile ("Pixelgrind/Core/Warm Pad.fx");
    EXPECT_TRUE (result.isDownload());
    EXPECT_FALSE (result.isError());
    EXPECT_EQ (result.text, file.getFullPathName());
    EXPECT_EQ (result.url, juce::URL (file));
    EXPECT_EQ (file.loadFileAsString(), "<preset name=\"Warm Pad\"/>");
    // No partly written neighbour named "Warm Pad.fx.tmp" may be left beside the finished file.
    EXPECT_FALSE (file.withFileExtension (".fx.tmp").exists());
    EXPECT_FALSE (client.isDownloading (file));
}

TEST (API_Adaptor, AFailedDownloadIsReportedAndDoesNotBlockTheNextOne)
{
    FakeService service;
    userDownloadsFolder.deleteRecursively();
    API_Adaptor client;
    const auto link = service.link ("API/Media/1/kick.wav");
    const auto file = API_Adaptor::localFileForURL (juce::URL (link), false);

    client.downloadFile (link); // not there yet: 404
    auto result = waitForResult (client);
    EXPECT_EQ (result.getErrorMessage(), ApiResult::downloadFailed);
    EXPECT_EQ (result.url.toString (true), link);
    EXPECT_EQ (result.text, file.getFullPathName());
    EXPECT_FALSE (file.exists());

    service.seed (object ({ { "files", object ({ { "API/Media/1/kick.wav", "RIFF" } }) } }));
    // Takes the stored count back to zero. Otherwise the next waitForResult would be satisfied by
    // the old failure and return before the second download has finished.
    client.removeResult (result);
    client.downloadFile (link);
    result = waitForResult (client);
    EXPECT_TRUE (result.isDownload());
    EXPECT_EQ (file.loadFileAsString(), "RIFF");
}

TEST (API_Adaptor, HostileLinksWriteNothingOutsideTheDataFolders)
{
    FakeService service;
    // Whatever is asked for, the stand-in has it.
    service.seed (object ({ { "fallback_file", "owned" } }));
    API_Adaptor client;

    // These spell parent folders in different ways: %2e is an encoded dot, %2f a slash and %5c a
    // backslash, so "API/..%2f..%2f" decodes to "API/../../". The one that starts with a tilde
    // aims at the home folder instead.
    const char* paths[] = {
        "API/%2e%2e/%2e%2e/%2e%2e/%2e%2e/escaped-1",
        "API/..%2f..%2f..%2f..%2fescaped-2",
        "%2f%2e%2e%2f%2e%2e%2fescaped-3",
        "API/..%5c..%5c..%5cescaped-4",
        "~/escaped-5",
        "API/%2e%2e/escaped-6",
    };

    int stored = 0;

    for (const auto* path : paths)
    {
        SCOPED_TRACE (path);
        client.downloadFile (service.link (path));
        // Results pile up over the loop, so the third link, for example, waits until three are
        // stored.
        const auto result = waitForResult (client, ++stored);
        const auto written = juce::File (result.text);

        // Both outcomes are accepted: the link is refused, or it is downloaded to a file somewhere
        // below the downloads folder.
        if (! result.isError())
        {
            EXPECT_TRUE (written.isAChildOf (userDownloadsFolder)) << written.getFullPathName();
        }
    }

    // None of the files the links aim at exists anywhere above the downloads.
    for (auto folder = userDownloadsFolder; folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
        for (int i = 1; i <= 6; ++i)
            EXPECT_FALSE (folder.getParentDirectory().getChildFile ("escaped-" + juce::String (i)).exists()) << folder.getFullPathName();

    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("escaped-5").exists());
}

TEST (API_Adaptor, LinksThatMayNotBeOpenedAreReportedAsFailedDownloads)
{
    FakeService service;
    API_Adaptor client;

    for (const auto* link : { "http://media.example/API/a.wav", "file:///etc/hostname", "ftp://127.0.0.1/a.wav" })
    {
        SCOPED_TRACE (link);
        // Empties the stored results so that the wait below, which needs just one, cannot be met
        // by the previous link's failure.
        client.clearAll();
        client.downloadFile (juce::String (link));
        const auto result = waitForResult (client);
        EXPECT_EQ (result.getErrorMessage(), ApiResult::downloadFailed);
    }

    // The failures must be decided by the client itself, without a request to the service.
    EXPECT_TRUE (service.log().empty());
}

TEST (API_Adaptor, AClipsLinkIsDownloadedToItsLocalFile)
{
    FakeService service;
    ScopedAccount account ({ { "email", "ada@example.com" }, { "id", 7 } });
    service.seed (object ({ { "users", array ({ object ({ { "id", 7 }, { "email", "ada@example.com" }, { "owned_clips", array ({ 9 }) } }) }) },
                            { "clips", array ({ object ({ { "id", 9 }, { "name", "Kick" }, { "price", 2 },
                                                          { "download_path", "API/Media/5462/Big_Kick.wav" },
                                                          { "preview_path", "API/Media/5462/Big_Kick_p.mp3" } }) }) },
                            { "files", object ({ { "API/Media/5462/Big_Kick.wav", "RIFF kick" } }) } }));
    userDownloadsFolder.deleteRecursively();
    API_Adaptor client;

    // Asking for the links of an owned clip starts the download as well; nothing here calls
    // downloadFile. The reply holds the full link made from the clip's "download_path".
    const auto reply = client.getAudioInfoLinks (9, {}, true);
    EXPECT_EQ (reply.getType().toString(), "resp");
    EXPECT_EQ (reply["download_link"].toString(), service.link ("API/Media/5462/Big_Kick.wav"));

    const auto result = waitForResult (client);
    EXPECT_TRUE (result.isDownload());
    // The local path is not a plain copy of the link's: the folder 5462 becomes 1, and the
    // underscore in "Big_Kick.wav" becomes a space.
    EXPECT_EQ (juce::File (result.text), userDownloadsFolder.getChildFile ("API/Media/1/Big Kick.wav"));
    EXPECT_EQ (juce::File (result.text).loadFileAsString(), "RIFF kick");
}
