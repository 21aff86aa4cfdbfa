/*
 * Lays out a search panel with a details box beneath it and wires the two together. An item
 * focused in the search reaches showItemProperties, which fills and shows the box or hides it,
 * then lays out again. A load reported by either child hides the whole browser. The constructor
 * takes a guard that the destructor releases.
 */
#include "ui/browser/PresetBrowserLayout.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "library/LibraryManager.h"
#include "ui/browser/ShutdownGuard.h"
#include "ui/look/StyleSheet.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* plugin, LibraryManager* library)
    : search (plugin, library),
      details (plugin, library != nullptr ? library->client.get() : nullptr),
      guard (ShutdownGuard::create (*this))
{
    setName ("preset browser");
    addAndMakeVisible (search);
    addChildComponent (details);

    search.onItemFocused = [this] (juce::ValueTree item) { showItemProperties (item); };
    search.getColumns().onPresetLoaded = [this] { setVisible (false); };
    details.onLoaded = [this] { setVisible (false); };

    setSize (defaultWidth, defaultHeight);
    setRepaintsOnMouseActivity (true);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    if (guard != nullptr)
        guard->release();
}

PresetBrowserLayout* PresetBrowserLayout::show (InternalPlugin* plugin)
{
    if (plugin == nullptr)
        return nullptr;

    auto shared = getSharedData();
    auto* browser = new PresetBrowserLayout (plugin, shared != nullptr ? shared->getLibraryManager() : nullptr);
    new Screen (new SettingsWindow (plugin->getName() + " Presets", browser, 1.25f));
    return browser;
}

void PresetBrowserLayout::showItemProperties (const juce::ValueTree& item)
{
    // An invalid item hides the box but leaves its former item in place.
    if (item.isValid())
        details.setItem (item);

    details.setVisible (item.isValid());
    // Showing or hiding a child does not change this component's size, so JUCE would not lay out
    // by itself.
    resized();
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = w - 20;

    if (details.isVisible())
    {
        // At 550 by 600 the search spans y 10 to 550 and the box takes 550 to 590.
        search.setBounds (10, 10, b, h - 60);
        details.setBounds (10, h - 50, b, 40);
    }
    else
    {
        search.setBounds (10, 10, b, h - 20);
        details.setBounds (10, h, b, 0);
    }
}
