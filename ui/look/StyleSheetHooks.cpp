/*
 * Routes calls made through UiHooks to the concrete windows, panels and style sheet. install()
 * registers one function-local static object, and its destructor withdraws that pointer if it is
 * still the registered one. A theme colour is looked up in two stages: the default look-and-feel
 * when the caller wants the current colour, then a starting colour that needs no look-and-feel
 * object.
 */
#include "ui/look/StyleSheetHooks.h"

#include "ui/look/DisplayWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/mods/ModLinkViewer.h"
#include "ui/mods/ModUIBase.h"
#include "ui/panels/EffectPanels.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/PluginListWindow.h"

namespace
{
int colourIdFor (UiHooks::ThemeColour role)
{
    switch (role)
    {
        case UiHooks::ThemeColour::text:      return StyleSheet::textColourId;
        case UiHooks::ThemeColour::control:   return StyleSheet::controlColourId;
        case UiHooks::ThemeColour::yellow:    return StyleSheet::yellowColourId;
        case UiHooks::ThemeColour::lightBlue: return StyleSheet::lightBlueColourId;
    }

    return StyleSheet::textColourId;
}

juce::Colour startingColour (UiHooks::ThemeColour role)
{
    switch (role)
    {
        case UiHooks::ThemeColour::yellow:    return juce::Colour (StyleSheet::yellowArgb);
        case UiHooks::ThemeColour::lightBlue: return juce::Colour (StyleSheet::lightBlueArgb);
        case UiHooks::ThemeColour::text:
        case UiHooks::ThemeColour::control:   break;
    }

    // Yellow and light blue have returned by now; text and control depend on the seed, so the
    // palette is computed anew for each such call.
    const auto palette = StyleSheet::computePalette (StyleSheet::getDefaultSeedColour());
    return role == UiHooks::ThemeColour::text ? palette.text : palette.control;
}
} // namespace

StyleSheetHooks::~StyleSheetHooks()
{
    // At the end of the process: nothing may reach this object afterwards.
    if (UiHooks::get() == this)
        UiHooks::install (nullptr);
}

void StyleSheetHooks::showMessage (const juce::String& text)
{
    showDisplayWindow (text);
}

void StyleSheetHooks::showPluginList()
{
    // The window deletes itself when closed.
    new PluginListWindow();
}

void StyleSheetHooks::installTheme()
{
    if (StyleSheet::getDefaultStyleSheet() == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());
}

juce::Colour StyleSheetHooks::getThemeColour (ThemeColour role, bool current)
{
    if (current)
    {
        const int id = colourIdFor (role);
        auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();

        // JUCE's findColour asserts on an id that nobody has set, hence the test before it. An
        // ARGB of 0 counts as unset and falls through to the starting colour.
        if (lf.isColourSpecified (id))
            if (const auto c = lf.findColour (id); c.getARGB() != 0)
                return c;
    }

    return startingColour (role);
}

juce::Component* StyleSheetHooks::createEffectPanel (InternalPlugin& effect)
{
    // The leading :: picks the free function; without it the name would find this member, which
    // would call itself without end.
    return ::createEffectPanel (effect);
}

juce::Component* StyleSheetHooks::createModEditor (AutoMod& mod)
{
    return ::createModEditor (mod);
}

void StyleSheetHooks::closeDesktopWindows()
{
    ModLinkViewer::closeAll();
    ::closeDesktopWindows();
}

void StyleSheetHooks::install()
{
    static StyleSheetHooks hooks;

    if (UiHooks::get() != &hooks)
        UiHooks::install (&hooks);
}
