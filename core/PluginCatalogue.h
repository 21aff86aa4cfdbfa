#pragma once

#include <JuceHeader.h>

// The installed plug-ins: the formats scanned (VST3; VST where the framework
// hosts it) and the known list (the standalone program gives it a scanner
// that uses a child process). The
// list is read from its XML file when the catalogue is opened and written
// back at every change; a file that cannot be read leaves the list empty.
//
// Threads: message thread (the framework's scan reports its changes there).
class PluginCatalogue : private juce::ChangeListener
{
public:
    explicit PluginCatalogue (juce::File listFile);
    ~PluginCatalogue() override;

    // Adds the formats and the scanner and reads the file. Once.
    void open();

    const juce::File& getFile() const noexcept { return file; }

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    const juce::File file;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (PluginCatalogue)
};
