#include "ui/browser/BrowserLibrary.h"

#include "library/LibraryManager.h"

BrowserLibrary::BrowserLibrary (LibraryManager* m) : manager (m) {}

juce::ValueTree BrowserLibrary::getPack (const juce::String& productName, const juce::String& packName) const
{
    if (manager == nullptr || productName.isEmpty())
        return {};

    const juce::ScopedLock sl (manager->getLock());
    return manager->getOrCreatePack (productName, packName).createCopy();
}

juce::ValueTree BrowserLibrary::getPackById (const juce::String&, int) const { return {}; }
juce::ValueTree BrowserLibrary::getAudioPack (int) const { return {}; }
juce::ValueTree BrowserLibrary::getAudioPackByName (const juce::String&) const { return {}; }

juce::ValueTree BrowserLibrary::copyPresetsTree (const juce::String& productName) const
{
    if (manager == nullptr)
        return {};

    const juce::ScopedLock sl (manager->getLock());
    return manager->getPresetsTree (productName).createCopy();
}

bool BrowserLibrary::isDownloadingPack (int) const { return false; }
float BrowserLibrary::getPackDownloadProgress (int) const { return 0.0f; }
void BrowserLibrary::downloadPack (const juce::String&, int) {}
void BrowserLibrary::stopPackDownloader() {}
