#pragma once

#include <JuceHeader.h>

#include <memory>

class MySharedData;

// The "Available Plugins" window: the framework's plug-in list editor over the
// shared formats and known list, with the record of files whose scan crashed
// in "RecentlyCrashedPluginsList" in the settings folder. Created with new;
// its close button deletes it. Message thread.
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

    // Deletes every open list window (the program calls it when it quits, so
    // no window keeps the shared object alive past the end).
    static void closeAll();
    static int getNumOpenWindows();

    static juce::File getCrashedPluginsFile();

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
