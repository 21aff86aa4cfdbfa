/*
 * Feeds links and preset names to DownloadPaths and compares the files it returns with paths below
 * the user data folders. The link tests first fix the service address through
 * ScopedServiceAddress, because a link below that address is read as a preset request and one on
 * another host as a media path. Only the preview test touches the disk, since its answer depends
 * on which clips exist. The other tests compare paths alone.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "online/DownloadPaths.h"
#include "online/ServiceAddress.h"

#include <cstdlib>

namespace
{
// Points the service at a fixed address for the test's lifetime.
struct ScopedServiceAddress
{
    // setenv copies its arguments, so the UTF-8 pointer need not outlive this call. The last
    // argument, 1, overwrites an address that is already set.
    explicit ScopedServiceAddress (const juce::String& address)
    {
        ::setenv (ServiceAddress::environmentVariable, address.toRawUTF8(), 1);
    }

    ~ScopedServiceAddress() { ::unsetenv (ServiceAddress::environmentVariable); }
};

const juce::String service ("https://service.example/api/");
} // namespace

TEST (DownloadPaths, MapsLinksBelowTheDownloadsFolder)
{
    const ScopedServiceAddress address (service);

    struct Case
    {
        const char* link;
        const char* expected; // relative to the user data folder
    };

    // Media paths turn underscores, %20 and + into spaces and drop the query. Preset links take
    // folder and file from product_name and preset_name and keep underscores, so Warm_Pad stays
    // Warm_Pad.fx although Big_Kit.wav becomes Big Kit.wav.
    const Case cases[] = {
        { "https://media.example/API/Media/1/Big_Kit.wav", "Downloads/API/Media/1/Big Kit.wav" },
        { "https://media.example/API/Media/5462/kick.wav", "Downloads/API/Media/1/kick.wav" },
        { "https://media.example/API/Media/a%20b+c.wav?token=1", "Downloads/API/Media/a b c.wav" },
        { "https://service.example/api/presets/download_preset/?preset_name=Warm%20Pad&product_name=P", "Presets/P/Warm Pad.fx" },
        { "https://service.example/api/presets/download_preset/?preset_name=Warm_Pad&product_name=Pixel+grind", "Presets/Pixel grind/Warm_Pad.fx" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        const auto file = DownloadPaths::localFileForURL (juce::URL (c.link), false);
        EXPECT_EQ (file.getRelativePathFrom (userRoot), juce::String (c.expected));
    }
}

TEST (DownloadPaths, HostileLinksWriteNothingOutsideTheirFolder)
{
    const ScopedServiceAddress address (service);

    const char* links[] = {
        "https://media.example/../../../etc/passwd",
        "https://media.example/API/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "https://media.example/API/..%2f..%2f..%2fetc/passwd",
        "https://media.example/API/..%5c..%5cx",
        "https://media.example/%2fetc%2fpasswd",
        "https://media.example/~root/.bashrc",
        "https://media.example/a/%00/../../x",
        "https://service.example/api/presets/download_preset/?preset_name=../../../../etc/cron.d/x&product_name=P",
        "https://service.example/api/presets/download_preset/?preset_name=x&product_name=../../..",
        "https://service.example/api/presets/download_preset/?preset_name=x&product_name=/etc",
        "https://service.example/api/presets/download_preset/?preset_name=x&product_name=..",
    };

    for (const auto* link : links)
    {
        SCOPED_TRACE (link);
        const auto file = DownloadPaths::localFileForURL (juce::URL (link), true);

        // An empty File is a refusal and passes. isAChildOf is false for the folder itself, so a
        // link that resolves to exactly one of the three folders fails too.
        if (file != juce::File())
        {
            EXPECT_TRUE (file.isAChildOf (userDownloadsFolder) || file.isAChildOf (userPresetsFolder)
                         || file.isAChildOf (commonDownloadsFolder))
                << file.getFullPathName();
        }
    }
}

TEST (DownloadPaths, APreviewStandsForTheFullClipBesideIt)
{
    const ScopedServiceAddress address (service);
    const auto folder = userDownloadsFolder.getChildFile ("API/Media/9");
    // Clips left by an interrupted run would change which file is chosen, so the folder is emptied
    // before as well as after.
    folder.deleteRecursively();
    folder.createDirectory();

    const juce::URL preview ("https://media.example/API/Media/9/xyz_p.mp3");
    // With no full clip present the preview maps to its own name, its underscore turned into a
    // space.
    EXPECT_EQ (DownloadPaths::localFileForURL (preview, false), folder.getChildFile ("xyz p.mp3"));

    // The first extension that exists, in the order .wav .aif .aiff .flac .mp3.
    folder.getChildFile ("xyz.flac").create();
    EXPECT_EQ (DownloadPaths::localFileForURL (preview, false), folder.getChildFile ("xyz.flac"));
    folder.getChildFile ("xyz.wav").create();
    // xyz.flac still exists here; .wav wins by its place in the order, not by being newer.
    EXPECT_EQ (DownloadPaths::localFileForURL (preview, false), folder.getChildFile ("xyz.wav"));

    folder.deleteRecursively();
}

TEST (DownloadPaths, APresetGoesIntoItsPackFolderWhenItHasOne)
{
    // The leading "ML " is dropped from the product, and warm_pad and WarmPad both come out as
    // Warm Pad. An empty pack adds no folder level.
    EXPECT_EQ (DownloadPaths::presetFile ("warm_pad", "ML Pixelgrind", "Core"),
               userPresetsFolder.getChildFile ("Pixelgrind/Core/Warm Pad.fx"));
    EXPECT_EQ (DownloadPaths::presetFile ("WarmPad", "Pixelgrind", ""),
               userPresetsFolder.getChildFile ("Pixelgrind/Warm Pad.fx"));

    // Names from a reply never leave the presets folder.
    EXPECT_EQ (DownloadPaths::presetFile ("x", "Pixelgrind", "../../.."),
               userPresetsFolder.getChildFile ("Pixelgrind/....../X.fx"));
    // A pack of ../../.. loses its slashes and stays as the plain name "......", but a product of
    // .. would still mean the parent folder, so the result is an empty File.
    EXPECT_EQ (DownloadPaths::presetFile ("x", "..", ""), juce::File());
}
