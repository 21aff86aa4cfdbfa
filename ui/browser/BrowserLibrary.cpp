/*
 * Passes the browser's questions on to the library manager and answers with nothing when there is
 * none. The pack lookups check their arguments first, because asking the manager creates a record
 * for a pack it doesn't have. They hold the manager lock while copying, so callers can walk the
 * result without the lock, but changes to it don't reach the library.
 */
#include "ui/browser/BrowserLibrary.h"

#include "library/LibraryManager.h"

BrowserLibrary::BrowserLibrary (LibraryManager* m) : manager (m) {}

juce::ValueTree BrowserLibrary::getPack (const juce::String& productName, const juce::String& packName) const
{
    if (manager == nullptr || productName.isEmpty())
        return {};

    const juce::ScopedLock sl (manager->getLock());
    // The copy is finished before sl lets go of the lock, since the return value is built before
    // locals are destroyed.
    return manager->getOrCreatePack (productName, packName).createCopy();
}

juce::ValueTree BrowserLibrary::getPackById (const juce::String& productName, int packId) const
{
    if (manager == nullptr || productName.isEmpty() || packId < 0)
        return {};

    const juce::ScopedLock sl (manager->getLock());
    return manager->getOrCreatePackById (productName, packId).createCopy();
}

juce::ValueTree BrowserLibrary::getAudioPack (int packId) const
{
    if (manager == nullptr || packId < 0)
        return {};

    const juce::ScopedLock sl (manager->getLock());
    return manager->getOrCreateAudioPack (packId).createCopy();
}

juce::ValueTree BrowserLibrary::getAudioPackByName (const juce::String& packName) const
{
    if (manager == nullptr || packName.isEmpty())
        return {};

    const juce::ScopedLock sl (manager->getLock());
    return manager->getOrCreateAudioPackByName (packName).createCopy();
}

juce::ValueTree BrowserLibrary::copyPresetsTree (const juce::String& productName) const
{
    if (manager == nullptr)
        return {};

    const juce::ScopedLock sl (manager->getLock());
    return manager->getPresetsTree (productName).createCopy();
}

bool BrowserLibrary::isDownloadingPack (int packId) const
{
    return manager != nullptr && manager->isDownloadingPack (packId);
}

float BrowserLibrary::getPackDownloadProgress (int packId) const
{
    // The manager's progress carries no pack id, so it is passed on just for the pack being
    // downloaded: with pack 7 at 0.4, asking for pack 9 gives 0. The test also covers a null
    // manager.
    return isDownloadingPack (packId) ? manager->getPackDownloadProgress() : 0.0f;
}

void BrowserLibrary::downloadPack (const juce::String& productName, int packId)
{
    if (manager != nullptr && productName.isNotEmpty() && packId >= 0)
        manager->downloadPack (productName, packId);
}

void BrowserLibrary::stopPackDownloader()
{
    if (manager != nullptr)
        manager->stopPackDownloader();
}
