#pragma once

#include <JuceHeader.h>

// Named settings trees, each kept in the file "<name>.settings" of one
// folder. A tree is read from its file on first request and then kept here,
// so every holder of the name shares one tree. Files are written through a
// temporary file that then replaces the old one: a failed write leaves the
// old file. A file that cannot be read whole gives an empty tree and is left
// on disk as it is until the tree is next saved.
//
// Threads: the trees are requested on the message thread, where they are
// kept; a tree handed to another thread goes with its owner's lock.
class SettingsStore
{
public:
    explicit SettingsStore (juce::File folder);

    // The tree of the name, typed after it (invalid for an empty name).
    juce::ValueTree get (const juce::String& name);

    // Writes a tree into the file of the name. False when nothing was
    // written (an empty name, or the file could not be replaced).
    bool save (const juce::String& name, const juce::ValueTree& tree) const;
    static bool saveIn (const juce::File& inFolder, const juce::String& name, const juce::ValueTree& tree);

    // Writes every tree requested so far.
    void saveAll() const;

    juce::File getFile (const juce::String& name) const;
    const juce::File& getFolder() const noexcept { return folder; }

    // A tree in the framework's binary form, written through a temporary file.
    // With ownerOnly the file is readable and writable by its owner alone
    // (set before anything is written into it).
    static bool writeTreeFile (const juce::ValueTree& tree, const juce::File& target, bool ownerOnly = false);
    // The tree of a file checked completely before the framework reads it;
    // invalid when the file is missing or damaged.
    static juce::ValueTree readTreeFile (const juce::File& file);

private:
    juce::File folder;
    juce::ValueTree trees { "ALLSettings" };

    JUCE_DECLARE_NON_COPYABLE (SettingsStore)
};
