/*
 * Decides what an update table row offers and looks after the installer files behind it. Version
 * texts become floats through parseVersion, and actionFor weighs them together with whether the
 * product or its installer is present, and getButtonText turns the result into a label. The
 * functions share no state, so each can be called alone and in any order.
 */
#include "online/UpdateChecker.h"

#include "core/Constants.h"

juce::String UpdateChecker::getButtonText (Action action)
{
    switch (action)
    {
        case Action::getUpdate: return "Get Update";
        case Action::upToDate:  return "Up To Date";
        case Action::install:   return "Install";
        case Action::download:
        case Action::keep:      break;
    }

    return "Download";
}

juce::String UpdateChecker::reducedName (const juce::String& productName)
{
    return productName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

float UpdateChecker::parseVersion (const juce::var& version)
{
    const auto text = version.toString().trim();

    // Text with any other character counts as unreadable: "v1.2" gives 0, which actionFor never
    // sees as newer than an installed 1.0.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
        return 0.0f;

    return text.getFloatValue();
}

juce::ValueTree UpdateChecker::findInstalled (const juce::ValueTree& installed, const juce::String& productName)
{
    // The same reduction must have been used for the child's name: "My Synth 2" is looked up as
    // "MySynth2".
    const auto name = reducedName (productName);

    if (name.isEmpty() || ! installed.isValid())
        return {};

    return installed.getChildWithName (name);
}

UpdateChecker::Action UpdateChecker::actionFor (bool installedPresent, float installedVersion, float availableVersion,
                                                bool installerHere)
{
    if (installedPresent)
    {
        if (availableVersion > installedVersion)
            return Action::getUpdate;

        if (availableVersion == installedVersion)
            return Action::upToDate;

        return Action::keep;
    }

    return installerHere ? Action::install : Action::download;
}

juce::File UpdateChecker::installerFileFor (const juce::File& folder, const juce::String& downloadAddress)
{
    const juce::URL url (downloadAddress);
    const auto path = url.getSubPath (false);
    // The path is taken without its query, so "files/Setup%201.exe?x=1" yields "Setup 1.exe".
    const auto name = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false)).trim();

    // Checked after decoding, because "%2F" only then turns into "/". A separator or ".." would
    // let getChildFile leave the folder.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\:") || name.containsChar (0))
        return {};

    return folder.getChildFile (name);
}

int UpdateChecker::removeOldInstallers (const juce::File& folder, juce::Time now, double maxAgeDays)
{
    int removed = 0;

    if (! folder.isDirectory())
        return removed;

    const auto limit = now - juce::RelativeTime::days (maxAgeDays);

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, installerPatterns, juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (file.isSymbolicLink() || ! file.existsAsFile())
            continue;

        // Linux keeps no creation time; the last write of a download is when it arrived.
        if (file.getLastModificationTime() < limit && file.deleteFile())
            ++removed;
    }

    return removed;
}

int UpdateChecker::retryDelayMs (int failures)
{
    // The clamp keeps the shift within 0 to 6: 0 failures wait 1000 ms, 3 wait 8000 ms, and 6 or
    // more reach 64000 ms, cut to 60000.
    return juce::jmin (60000, 1000 * (1 << juce::jlimit (0, 6, failures)));
}

juce::File UpdateChecker::getUpdatesFolder()
{
    return updatesFolder;
}
