#pragma once

#include <JuceHeader.h>

#include "ui/browser/PropertiesBox.h"
#include "ui/browser/SearchLayout.h"
#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;
class LibraryManager;
class ShutdownGuard;

// The preset browser: the search panel (search box, toggles, pack and preset
// columns) and, while an item is focused, the details box below it. The
// editor shows it in a settings window; it hides itself after loading.
// Deleted exactly once, also when shutdown reaches it before its window
// (ShutdownGuard).
//
// Message thread only.
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 550, defaultHeight = 600;

    // library may be null (no online search).
    PresetBrowserLayout (InternalPlugin* plugin, LibraryManager* library);
    ~PresetBrowserLayout() override;

    // Opens a browser for the plug-in in a settings window on a screen.
    static PresetBrowserLayout* show (InternalPlugin* plugin);

    void showItemProperties (const juce::ValueTree& item);

    SearchLayout& getSearchLayout() noexcept { return search; }
    PropertiesBox& getDetailsBox() noexcept { return details; }
    ShutdownGuard* getShutdownGuard() const noexcept { return guard; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    SearchLayout search;
    PropertiesBox details;
    ShutdownGuard* guard = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
