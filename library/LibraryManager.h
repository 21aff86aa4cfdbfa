#pragma once

#include <JuceHeader.h>

#include <memory>

class API_Adaptor;

// The sound library: samples, tracks, presets and packs as value trees, one
// per process (MySharedData owns it). Lookups share their nodes with the
// library. The manager lock guards the trees.
//
// This build keeps the trees in memory only: the index files, the reader,
// scanner and pack-downloader threads and the server lookups are not part of
// it yet, so the library never reports itself loaded.
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    LibraryManager();
    ~LibraryManager() override;

    juce::ValueTree getPresetsTree (const juce::String& productName);
    juce::ValueTree findPresetEntry (const juce::String& productName, const juce::String& presetName);
    juce::ValueTree getOrCreatePack (const juce::String& productName, const juce::String& packName);
    void addOrUpdateSample (const juce::ValueTree& sample);

    // Pack folders of a product under both data roots, natural order.
    static juce::StringArray listPackFolders (const juce::String& productName);
    // Preset names (without ".fx") of one pack folder under both roots.
    static juce::StringArray listPresetNames (const juce::String& productName, const juce::String& packName);

    bool isLoaded() const noexcept { return loaded.load(); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // The library's own web-service client (the preset browser uses it).
    std::unique_ptr<API_Adaptor> client;

private:
    juce::ValueTree root { "Library" };
    juce::ValueTree samples { "Samples" };
    juce::ValueTree tracks { "Tracks" };
    juce::ValueTree presets { "Presets" };
    juce::ValueTree packs { "Packs" };
    juce::ValueTree audioPacks { "AudioPacks" };
    std::atomic<bool> loaded { false };
    juce::CriticalSection managerLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
