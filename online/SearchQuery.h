#pragma once

#include <JuceHeader.h>

// One online search of the preset browser, and the requests it makes.
//
// searchMode: 0 audio clips and clip packs, 1 clip packs, 2 presets and
// preset packs, 3 preset packs; any other mode searches nothing.
// page is the page to fetch, pages the number of pages the service reported.
//
// Threads: a plain record; the builders read only it and their arguments.
struct SearchQuery
{
    juce::String search;
    juce::String productName;
    juce::String artistName;
    int artistId = -1;
    juce::String genre;
    juce::String packName;
    int packId = -1;
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String clipType;
    bool searchOnline = true;
    bool searchLocal = true;
    bool ownedOnly = false;
    int page = 1;
    int pages = 1;
    int searchMode = 0;

    // The requests of each search; accountEmail is the account record's
    // "email" (empty when it has none).
    juce::URL makeAudioSearch (const juce::String& accountEmail) const;      // audioclip/search_audio/
    juce::URL makeClipPackSearch (const juce::String& accountEmail) const;   // clip/search_packs/
    juce::URL makePresetSearch (const juce::String& accountEmail) const;     // presets/get_presets/
    juce::URL makePresetPackSearch (const juce::String& accountEmail) const; // presets/search_packs/

    // The clips of one pack (audioclip/search_audio/), page as given;
    // platform is the name of the running program.
    static juce::URL makeAudioByPack (int packId, int page, const juce::String& platform, const juce::String& accountEmail);
    // The presets of one pack (presets/get_presets/), first page.
    static juce::URL makePresetsByPack (int packId, const juce::String& accountEmail);

    // The clip search sends tempo bounds from these values up.
    static constexpr float clipSearchMinBpmLow = 80.0f;
    static constexpr float clipSearchMinBpmHigh = 85.0f;
};
