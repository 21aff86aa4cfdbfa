/*
 * Shows the plug-in list editor in a window that registers itself in a static list for as long as
 * it exists. The constructor adds it and the destructor removes it, which is what closeAll() and
 * the count rely on. The window holds a share of the shared object because the editor works
 * directly on its format manager and known list.
 */
#include "ui/windows/PluginListWindow.h"

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
juce::Array<PluginListWindow*>& openWindows()
{
    static juce::Array<PluginListWindow*> windows;
    return windows;
}

juce::Colour lookAndFeelColour (juce::LookAndFeel& lf, int colourId, juce::Colour fallback)
{
    // findColour() gives black for an id the look-and-feel does not know, so the id is tested
    // first.
    return lf.isColourSpecified (colourId) ? lf.findColour (colourId) : fallback;
}
} // namespace

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton,
                            true),
      sharedData (getSharedData())
{
    openWindows().add (this);

    setContentOwned (new juce::PluginListComponent (sharedData->formatManager,
                                                    sharedData->knownPlugins,
                                                    getCrashedPluginsFile(),
                                                    nullptr,
                                                    true),
                     true);

    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);

    auto& lf = getLookAndFeel();
    setBackgroundColour (lookAndFeelColour (lf, StyleSheet::backgroundColourId, getBackgroundColour()));
    setColour (juce::DocumentWindow::textColourId,
               lookAndFeelColour (lf, StyleSheet::accentColourId, findColour (juce::DocumentWindow::textColourId)));
}

PluginListWindow::~PluginListWindow()
{
    openWindows().removeFirstMatchingValue (this);
    // Deletes the editor while sharedData is still held; the base class would do it only after
    // that member is gone.
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    // Deleted after the button's callback has returned.
    juce::Component::SafePointer<PluginListWindow> safeThis (this);
    // Null if closeAll() deleted the window first, and deleting null does nothing.
    juce::MessageManager::callAsync ([safeThis] { delete safeThis.getComponent(); });
}

void PluginListWindow::closeAll()
{
    // Each delete shortens the list through the destructor, so the loop ends.
    while (! openWindows().isEmpty())
        delete openWindows().getLast();
}

int PluginListWindow::getNumOpenWindows()
{
    return openWindows().size();
}

juce::File PluginListWindow::getCrashedPluginsFile()
{
    return settingsFolder.getChildFile ("RecentlyCrashedPluginsList");
}
