#pragma once

#include <JuceHeader.h>

class LibraryManager;

// What the browser asks of the sound library, in one place: pack lookups,
// the product's preset entries and the pack downloader of the library
// manager. Without a manager every answer is "nothing" (an invalid tree, not
// downloading, progress 0).
//
// Threads: any; the lookups take the manager lock themselves.
class BrowserLibrary
{
public:
    explicit BrowserLibrary (LibraryManager* manager);

    LibraryManager* getManager() const noexcept { return manager; }

    // The library's pack record of that name (made and asked for at the
    // service when missing); a copy taken under the manager lock.
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName) const;
    juce::ValueTree getPackById (const juce::String& productName, int packId) const;
    juce::ValueTree getAudioPack (int packId) const;
    juce::ValueTree getAudioPackByName (const juce::String& packName) const;

    // Preset entries of the product (a copy taken under the manager lock).
    juce::ValueTree copyPresetsTree (const juce::String& productName) const;

    bool isDownloadingPack (int packId) const;
    float getPackDownloadProgress (int packId) const;
    void downloadPack (const juce::String& productName, int packId);
    void stopPackDownloader();

private:
    LibraryManager* manager = nullptr;
};
