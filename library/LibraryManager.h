#pragma once

#include <JuceHeader.h>

#include <memory>

class API_Adaptor;

// The sound library: samples, tracks, presets and packs as value trees, one
// per process (MySharedData owns it). Lookups share their nodes with the
// library. The manager lock (getLock, re-entrant) guards the trees: every
// change and walk of a tree or node taken from here holds it.
//
// This build keeps the trees in memory only: the index files, the reader,
// scanner and pack-downloader threads are not part of it yet, so there is
// nothing to wait for: the library counts as loaded from the start.
//
// Threads: any. Lookups queue their server requests on the manager's client.
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    LibraryManager();
    ~LibraryManager() override;

    // The preset entries of a product ("Grainbox": the samples), made when missing.
    juce::ValueTree getPresetsTree (const juce::String& productName);
    // The first entry whose "name" is presetName (case counts), or invalid.
    juce::ValueTree findPresetEntry (const juce::String& productName, const juce::String& presetName);
    // The pack record of that name (found by the name or its display form;
    // a new one is named in display form). A record with neither "id" nor
    // "checkedServer" is marked checked and the service asked for the pack.
    juce::ValueTree getOrCreatePack (const juce::String& productName, const juce::String& packName);
    void addOrUpdateSample (const juce::ValueTree& sample);

    // Pack folders of a product under the machine-wide, then the user
    // presets root, once each, in natural order (case ignored).
    static juce::StringArray listPackFolders (const juce::String& productName);
    // Preset names (without ".fx") of one pack folder under both roots.
    static juce::StringArray listPresetNames (const juce::String& productName, const juce::String& packName);

    const juce::CriticalSection& getLock() const noexcept { return managerLock; }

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
