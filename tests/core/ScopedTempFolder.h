#pragma once

#include <JuceHeader.h>

// A fresh folder in the temporary directory, deleted with everything in it
// when the object goes.
struct ScopedTempFolder
{
    explicit ScopedTempFolder (const juce::String& prefix)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}))
    {
        folder.createDirectory();
    }

    ~ScopedTempFolder() { folder.deleteRecursively(); }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScopedTempFolder)
};
