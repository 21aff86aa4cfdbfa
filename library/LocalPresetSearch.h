#pragma once

#include <JuceHeader.h>

#include <functional>

// The local half of the preset browser's search: which preset entries and
// packs of a processor match a search text, and the pack each preset is
// listed under.
//
// A preset entry matches when the text is empty or its "name", "pack",
// "title", "tags" or "producer" contains the text (case ignored); a pack
// when its "name", "pack_name" or "producer" does. A preset's pack is its
// "pack" ("User" when empty); for a file in the download cache it is the
// folder the file came in (see packNameFor), and a cached file that is gone
// is not listed.
//
// Threads: any; the trees passed in must not change while they are walked
// (the browser passes deep copies taken under the manager lock).
class LocalPresetSearch
{
public:
    using PresetFound = std::function<void (const juce::String& packName, const juce::ValueTree& entry)>;
    using PackFound = std::function<void (const juce::ValueTree& pack)>;
    using ShouldStop = std::function<bool()>;

    static bool presetMatches (const juce::ValueTree& entry, const juce::String& text);
    static bool packMatches (const juce::ValueTree& pack, const juce::String& text);

    // The pack a matching entry is listed under; empty when it is a cached
    // download whose file is gone (the entry is then not listed).
    static juce::String packNameFor (const juce::ValueTree& entry);

    // Calls found for every matching entry, in order. shouldStop is asked at
    // every match; false when it stopped the walk.
    static bool findPresets (const juce::ValueTree& presets, const juce::String& text,
                             const ShouldStop& shouldStop, const PresetFound& found);
    static bool findPacks (const juce::ValueTree& packs, const juce::String& text,
                           const ShouldStop& shouldStop, const PackFound& found);

    LocalPresetSearch() = delete;
};
