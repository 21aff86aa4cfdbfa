#pragma once

#include <JuceHeader.h>

class AutoMod;
class InternalPlugin;

// What the code below the user interface asks of it without including it:
// short messages for the user, the theme as the default look-and-feel, the
// theme's colours, the effects' main panels and the closing of the windows
// the user interface put on the desktop. The user interface implements it (ui/look/StyleSheetHooks)
// and each program's entry point installs that implementation before it
// builds a processor: the plug-in factory, the standalone program, the test
// and benchmark programs. Without hooks, messages are dropped, no theme is
// installed and callers get their fallback colours.
class UiHooks
{
public:
    // Theme colours that parameters and modulators take theirs from.
    enum class ThemeColour
    {
        text,
        control,
        yellow,
        lightBlue
    };

    virtual ~UiHooks() = default;

    // Shows a short transient message to the user (a learn prompt, a learned
    // trigger). Any thread but the audio thread; never waits for the message
    // thread.
    virtual void showMessage (const juce::String& text) = 0;

    // Makes the theme the default look-and-feel unless it already is.
    // Message thread.
    virtual void installTheme() = 0;

    // A colour of the default look-and-feel (current: message thread only),
    // or of the theme every process starts with (any thread).
    virtual juce::Colour getThemeColour (ThemeColour role, bool current) = 0;

    // Opens the window that lists the installed plug-ins ("Manage Plugins").
    // Message thread. Nothing by default.
    virtual void showPluginList() {}

    // The main panel of an effect (the caller owns it), or null when the
    // user interface has none for it. Message thread.
    virtual juce::Component* createEffectPanel (InternalPlugin& effect) { juce::ignoreUnused (effect); return nullptr; }

    // The editor of a modulator (the caller owns it), or null when the user
    // interface has none for its kind. Message thread.
    virtual juce::Component* createModEditor (AutoMod& mod) { juce::ignoreUnused (mod); return nullptr; }

    // Closes the windows the user interface put on the desktop of its own
    // (settings pages, screens): a top-level processor's destructor calls it,
    // since such a page may refer to the processor. Message thread.
    virtual void closeDesktopWindows() {}

    //==============================================================================
    // The installed hooks, or null. Any thread.
    static UiHooks* get() noexcept;
    // Installs hooks that live until they are replaced or removed (null
    // removes them); returns the ones installed before. Any thread.
    static UiHooks* install (UiHooks* hooks) noexcept;

    // The installed hooks' showMessage; nothing without hooks.
    static void notifyUser (const juce::String& text);
    // The current theme's colour on the message thread, the starting theme's
    // elsewhere; the fallback without hooks.
    static juce::Colour findThemeColour (ThemeColour role, juce::Colour fallback);
    // The installed hooks' createEffectPanel; null without hooks.
    static juce::Component* createPanelFor (InternalPlugin& effect);
    // The installed hooks' createModEditor; null without hooks.
    static juce::Component* createEditorFor (AutoMod& mod);
    // The installed hooks' closeDesktopWindows when called on the message
    // thread; nothing elsewhere or without hooks.
    static void closeWindows();
};
