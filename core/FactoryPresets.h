#pragma once

#include <JuceHeader.h>

// The presets that ship with the program (resources/presets, built into the
// binary): the "Core" pack of the product. They are written into the user's
// presets folder the first time a processor of the product needs its presets
// (a marker in the settings folder remembers it, with the pack's version, so
// a preset the user deleted stays deleted until a newer pack ships). A file
// that is there already is never overwritten.
//
// Threads: any; installs are serialised within the process.
class FactoryPresets
{
public:
    static const juce::String packName;          // "Core"
    static const juce::String productName;       // the product the pack belongs to
    static constexpr int packVersion = 1;

    struct Preset
    {
        juce::String name;  // the file name without ".fx"
        const char* data = nullptr;
        int size = 0;
    };

    // The built-in presets of a product (none for other products).
    static juce::Array<Preset> list (const juce::String& product);

    // Installs the product's presets into the user presets folder unless the
    // marker says this pack version was installed; returns the number of
    // files written.
    static int installIfNeeded (const juce::String& product);

    // Writes the presets missing below presetsRoot/<product>/Core; returns
    // the number written.
    static int install (const juce::String& product, const juce::File& presetsRoot);

    // The marker file of a product.
    static juce::File markerFile (const juce::String& product);

    FactoryPresets() = delete;
};
