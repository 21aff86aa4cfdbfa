#pragma once

#include <JuceHeader.h>

// The rules of the update table: which action a product row offers, where a
// downloaded installer of a product lies, and the clean-up of old installer
// files. Nothing here deletes a folder or anything outside "Updates".
//
// Threads: any (no state).
class UpdateChecker
{
public:
    enum class Action
    {
        download,  // not installed, no installer here: "Download"
        getUpdate, // a newer version is available: "Get Update"
        upToDate,  // the installed version is the available one: "Up To Date"
        install,   // not installed, its installer is here: "Install"
        keep       // installed is newer than available: the button stays as it was
    };

    static juce::String getButtonText (Action action);

    // The product name reduced to letters, digits and "_": the child of the
    // installed tree and the products page's path.
    static juce::String reducedName (const juce::String& productName);

    // A version as the service writes it; 0 when missing or unreadable.
    static float parseVersion (const juce::var& version);

    // The installed tree's child for the product (invalid when none).
    static juce::ValueTree findInstalled (const juce::ValueTree& installed, const juce::String& productName);

    static Action actionFor (bool installedPresent, float installedVersion, float availableVersion, bool installerHere);

    // The installer of a download address: the last segment of its path,
    // decoded, directly in the folder; juce::File() when the address has no
    // usable file name. Nothing is created or deleted.
    static juce::File installerFileFor (const juce::File& folder, const juce::String& downloadAddress);

    // Deletes installer files (*.pkg, *.exe) directly in the folder that were
    // last written more than maxAgeDays before now. Folders, links and other
    // files stay. Returns the number deleted.
    static int removeOldInstallers (const juce::File& folder, juce::Time now, double maxAgeDays = 3.0);
    static constexpr const char* installerPatterns = "*.pkg;*.exe";

    // The wait before asking again after a reply without products: 1 s,
    // doubling per failure, at most a minute.
    static int retryDelayMs (int failures);

    static juce::File getUpdatesFolder();

    UpdateChecker() = delete;
};
