/*
 * Checks StyleSheetHooks, through which the program asks for theme colours, installs its theme and
 * shows messages. Its current colours come from whichever StyleSheet is the default look-and-feel,
 * its starting ones from the default seed. Several tests therefore replace JUCE's global default,
 * and a scoped guard puts the old one back. The message test has to run the message loop until the
 * window turns up.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/DisplayWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/StyleSheetHooks.h"

namespace
{
using Role = UiHooks::ThemeColour;

// A look-and-feel of the test's own as the default, the previous one put back.
struct ScopedDefaultLookAndFeel
{
    // The old default is read in the initialiser, before the body replaces it; the other way round
    // it would be lost.
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel* lf) : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (lf);
    }

    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous;
};

struct RoleCase
{
    Role role;
    int colourId;
};

// Pairs each role with the sheet colour it must resolve to.
const RoleCase roleCases[] = { { Role::text, StyleSheet::textColourId },
                               { Role::control, StyleSheet::controlColourId },
                               { Role::yellow, StyleSheet::yellowColourId },
                               { Role::lightBlue, StyleSheet::lightBlueColourId } };

// Looks through the top-level windows on the desktop for a DisplayWindow with exactly this text;
// windows of other types are passed over.
bool displayWindowShows (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            if (window->getMessage() == text)
                return true;

    return false;
}
} // namespace

TEST (StyleSheetHooks, CurrentColoursAreTheDefaultSheetsAndStartingOnesTheDefaultSeeds)
{
    StyleSheetHooks hooks;
    StyleSheet sheet;
    // A seed other than the default, so that current and starting colours can be told apart.
    sheet.setSeedColour (juce::Colour (0xffc08040));
    const ScopedDefaultLookAndFeel scoped (&sheet);

    // Never given a seed, so it holds the starting colours to compare with, although another sheet
    // is the default.
    StyleSheet fresh;

    for (const auto& c : roleCases)
    {
        EXPECT_EQ (hooks.getThemeColour (c.role, true), sheet.findColour (c.colourId)) << (int) c.role;
        EXPECT_EQ (hooks.getThemeColour (c.role, false), fresh.findColour (c.colourId)) << (int) c.role;
    }

    // The seed shows in the current colours only.
    EXPECT_NE (hooks.getThemeColour (Role::control, true), hooks.getThemeColour (Role::control, false));
}

TEST (StyleSheetHooks, WithoutASheetCurrentColoursAreTheStartingOnes)
{
    StyleSheetHooks hooks;
    // Not a StyleSheet, so there is no current theme to read and both requests must give the same
    // colours.
    juce::LookAndFeel_V4 plain;
    const ScopedDefaultLookAndFeel scoped (&plain);

    for (const auto& c : roleCases)
        EXPECT_EQ (hooks.getThemeColour (c.role, true), hooks.getThemeColour (c.role, false)) << (int) c.role;
}

TEST (StyleSheetHooks, InstallsOneSheetAsTheDefaultLookAndFeel)
{
    StyleSheetHooks hooks;
    juce::LookAndFeel_V4 plain;
    // Declared last and so destroyed first: the previous default is back before the hooks and the
    // plain look-and-feel go.
    const ScopedDefaultLookAndFeel scoped (&plain);

    hooks.installTheme();
    auto* installed = StyleSheet::getDefaultStyleSheet();
    ASSERT_NE (installed, nullptr);

    // A second call must keep the sheet, since components may already be drawing with it.
    hooks.installTheme();
    EXPECT_EQ (StyleSheet::getDefaultStyleSheet(), installed);
}

TEST (StyleSheetHooks, TheProcessHasOneInstanceInstalled)
{
    StyleSheetHooks::install();
    auto* first = UiHooks::get();
    EXPECT_NE (dynamic_cast<StyleSheetHooks*> (first), nullptr);

    // Installing again must leave the same object in place, so pointers taken earlier stay good.
    StyleSheetHooks::install();
    EXPECT_EQ (UiHooks::get(), first);
}

TEST (StyleSheetHooks, MessagesBecomeDisplayWindows)
{
    // Without a display no window can be placed, so the test is skipped rather than failed.
    if (DisplayWindow::getMainDisplayArea().isEmpty())
        GTEST_SKIP() << "no display";

    StyleSheetHooks hooks;
    const juce::String text ("Shown through the hooks");
    hooks.showMessage (text);

    const auto end = juce::Time::getMillisecondCounter() + 10000;

    // The window may open only once messages are handled, so the loop runs in slices of 10 ms. It
    // stops as soon as the window is there, or after 10 seconds.
    while (! displayWindowShows (text) && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_TRUE (displayWindowShows (text));
}
