/*
 * Checks that two buttons of the top bar open the right pages in windows of their own and that
 * hiding a page closes its window. Nothing here holds a pointer to a new window: openWindowWith
 * searches the desktop for a screen whose settings window contains the wanted page, and the test
 * polls it while the message loop runs.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/core/PresetTestHelpers.h"
#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/PresetBrowserLayout.h"
#include "ui/browser/PresetSavePanel.h"
#include "ui/editor/AP_Layout.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

namespace
{
// The settings window of the page a screen on the desktop shows.
SettingsWindow* openWindowWith (const std::function<bool (juce::Component*)>& isPage)
{
    auto& desktop = juce::Desktop::getInstance();

    // Screens that are already closing are skipped, so a window on its way out counts as gone even
    // while it is still on the desktop.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)); screen != nullptr && ! screen->isClosing())
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                if (isPage (window->getContent()))
                    return window;

    return nullptr;
}
} // namespace

TEST (AP_Layout, TheTopBarOpensTheBrowserAndTheSavePanel)
{
    presettest::PresetRig rig ("Wiring Rig");
    auto* panel = new juce::Component();
    panel->setSize (300, 200);
    AP_Layout layout (panel, &rig);

    struct Case { const char* button; juce::String title; std::function<bool (juce::Component*)> isPage; };
    const Case cases[] = {
        { "browse presets", "Wiring Rig Presets", [] (juce::Component* c) { return dynamic_cast<PresetBrowserLayout*> (c) != nullptr; } },
        { "save program", "Save Preset", [] (juce::Component* c) { return dynamic_cast<PresetSavePanel*> (c) != nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        juce::Button* button = nullptr;

        // Buttons are found by component name. A missing child and one that is no button both
        // leave the pointer null, which the assertion below reports.
        for (auto* child : layout.getChildren())
            if (child->getName() == c.button)
                button = dynamic_cast<juce::Button*> (child);

        ASSERT_NE (button, nullptr);
        button->triggerClick();
        // The click is delivered through the message loop, so the page cannot be expected right
        // after triggerClick.
        ASSERT_TRUE (browsertest::pump ([&c] { return openWindowWith (c.isPage) != nullptr; }));

        auto* window = openWindowWith (c.isPage);
        EXPECT_EQ (window->getTitle(), c.title);

        // The page hides itself: the screen goes with it.
        window->getContent()->setVisible (false);
        // Waiting for the page to go also keeps the cases apart, since the next one starts with
        // this window closed.
        EXPECT_TRUE (browsertest::pump ([&c] { return openWindowWith (c.isPage) == nullptr; }));
    }
}
