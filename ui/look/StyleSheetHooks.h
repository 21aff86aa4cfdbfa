#pragma once

#include <JuceHeader.h>

#include "core/UiHooks.h"

// The user interface's side of UiHooks: a message for the user becomes a
// DisplayWindow, the theme is a StyleSheet, and theme colours come from the
// default look-and-feel or, off the message thread and while it has none,
// from the default seed's palette (the colours a new StyleSheet has); the
// effects' panels are the ones of ui/panels, the modulators' editors those of
// ui/mods, and the desktop windows closed are the settings windows and
// screens (ui/windows) and the link viewers.
class StyleSheetHooks final : public UiHooks
{
public:
    StyleSheetHooks() = default;
    ~StyleSheetHooks() override;

    void showMessage (const juce::String& text) override;
    void installTheme() override;
    juce::Colour getThemeColour (ThemeColour role, bool current) override;
    void showPluginList() override;
    juce::Component* createEffectPanel (InternalPlugin& effect) override;
    juce::Component* createModEditor (AutoMod& mod) override;
    void closeDesktopWindows() override;

    // Installs the process's one instance unless it is installed. Any thread;
    // each program's entry point calls it before it builds a processor.
    static void install();

    JUCE_DECLARE_NON_COPYABLE (StyleSheetHooks)
};
