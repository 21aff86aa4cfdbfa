// InternalPlugin: the web service's preset replies and the content rescanner.
#include "core/InternalPlugin.h"

#include "core/MySharedData.h"
#include "core/UiHooks.h"
#include "library/LibraryManager.h"

void InternalPlugin::showDisplayWindow (const juce::String& text)
{
    UiHooks::notifyUser (text);
}

void InternalPlugin::reloadCurrentPreset()
{
    presetReplies.reloadCurrentPreset();
}

void InternalPlugin::startContentTask (int mode)
{
    // Created on the first call and kept, so later calls reuse the same rescanner and only pass it
    // a new mode.
    if (contentRescanner == nullptr)
        contentRescanner = std::make_unique<ContentRescanner> (rescannerHooks);

    contentRescanner->start (mode);
}

//==============================================================================
juce::String InternalPlugin::RepliesHooks::getPresetPack (const juce::String& name)
{
    auto& records = plugin.presetManager.getRecords();
    const juce::ScopedLock sl (records.getTreeLock());
    // The text is taken out while the tree lock is still held. A name without an entry or without
    // a "pack" property gives an empty string.
    return records.findPresetEntry (name)["pack"].toString();
}

void InternalPlugin::RepliesHooks::forgetPreset (const juce::String& name)
{
    plugin.presetManager.getRecords().removePresetEntry (name);

    // One lock covers reading the list, changing it and writing it back, so a change made by
    // another holder of mainLock can't be lost in between. The record is removed first, before
    // this lock is taken.
    const juce::ScopedLock sl (plugin.mainLock);
    auto names = plugin.getPresetNames();

    if (names.contains (name))
    {
        names.removeString (name);
        plugin.setPresetNames (names);
    }
}

void InternalPlugin::RepliesHooks::addOrUpdateSample (const juce::ValueTree& sample)
{
    if (auto* library = plugin.sharedData != nullptr ? plugin.sharedData->getLibraryManager() : nullptr)
        library->addOrUpdateSample (sample);
}

//==============================================================================
juce::String InternalPlugin::RescannerHooks::getLoadedPresetPack()
{
    const juce::ScopedLock sl (plugin.mainLock);
    // Preset details without a "pack" property count as "User".
    return plugin.getPresetMeta().getProperty ("pack", "User").toString();
}

void InternalPlugin::RescannerHooks::setLoadedPresetPack (const juce::String& pack)
{
    const juce::ScopedLock sl (plugin.mainLock);
    plugin.getPresetMeta().setProperty ("pack", pack, nullptr);
}

juce::ValueTree InternalPlugin::RescannerHooks::getPresetEntry (const juce::String& name)
{
    auto& records = plugin.presetManager.getRecords();
    auto entry = records.getOrCreatePresetEntry (name);
    const juce::ScopedLock sl (records.getTreeLock());
    // A deep copy, so the caller can read it without the tree lock. Asking for an unknown name
    // creates its entry as a side effect.
    return entry.createCopy();
}

juce::File InternalPlugin::RescannerHooks::saveLoadedPreset()
{
    const juce::ScopedLock sl (plugin.mainLock);
    return plugin.savePresetFile();
}

juce::ValueTree InternalPlugin::RescannerHooks::getPresetMeta()
{
    const juce::ScopedLock sl (plugin.mainLock);
    return plugin.getPresetMeta().createCopy();
}

bool InternalPlugin::RescannerHooks::mayUploadInBulk()
{
    // Without shared data the answer is no, so bulk upload needs a developer account that can be
    // looked up.
    return plugin.sharedData != nullptr && plugin.sharedData->isDeveloperAccount();
}
