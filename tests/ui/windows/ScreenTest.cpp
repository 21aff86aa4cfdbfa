/*
 * Checks the Screen component, which covers the main display and shows one page in its centre. The
 * screen and its page are created with new and go away on their own, so the tests follow them with
 * safe pointers and a flag set by the page's destructor. Closing is asynchronous: hiding the page,
 * a key, a click or the page's removal only starts it, and pump() lets it finish. A page taken out
 * of the screen beforehand must survive it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/DisplayWindow.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

namespace
{
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Reports its own destruction through a flag of the caller, which is why the flag must be declared
// before the page and outlive it.
struct Page : juce::Component
{
    Page (bool& deletedFlag, int w, int h) : deleted (deletedFlag) { setSize (w, h); }
    ~Page() override { deleted = true; }
    bool& deleted;
};

juce::MouseEvent clickOn (juce::Component& c, juce::Point<int> at)
{
    const auto p = at.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (Screen, ShowsThePageCentredOnTheMainDisplay)
{
    bool deleted = false;
    // A page without a size is expected to receive the screen's default one.
    auto* page = new Page (deleted, 0, 0);
    juce::Component::SafePointer<Screen> screen (new Screen (page));

    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_EQ (page->getWidth(), Screen::defaultWidth);
    EXPECT_EQ (page->getHeight(), Screen::defaultHeight);
    EXPECT_EQ (page->getBoundsInParent().getCentre(), screen->getLocalBounds().getCentre());

    const auto area = DisplayWindow::getMainDisplayArea();

    // With no display available the area is empty and the desktop checks are skipped.
    if (! area.isEmpty())
    {
        EXPECT_TRUE (screen->isOnDesktop());
        EXPECT_EQ (screen->getScreenBounds(), area);
    }

    // Hiding the page counts as closing it; the screen then deletes both itself and the page.
    page->setVisible (false);
    pump();
    EXPECT_TRUE (screen == nullptr);
    EXPECT_TRUE (deleted);
}

TEST (Screen, EscapeAndClicksOutsideThePageCloseIt)
{
    struct Case { const char* what; bool closes; };
    const Case cases[] = { { "escape", true }, { "other key", false }, { "outside", true }, { "on page", false } };

    for (const auto& c : cases)
    {
        // New for each case, since a flag left true by one case would spoil the next.
        bool deleted = false;
        auto* page = new Page (deleted, 200, 100);
        juce::Component::SafePointer<Screen> screen (new Screen (page));
        const juce::String what (c.what);

        // The handlers are called directly, without hit testing. Even the click on the page goes
        // to the screen, which has to tell from the position whether it hit the page.
        if (what == "escape")
            screen->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else if (what == "other key")
            EXPECT_FALSE (screen->keyPressed (juce::KeyPress ('a')));
        else if (what == "outside")
            screen->mouseDown (clickOn (*screen, { 2, 2 }));
        else
            screen->mouseDown (clickOn (*screen, page->getBoundsInParent().getCentre()));

        pump();
        EXPECT_EQ (screen == nullptr, c.closes) << c.what;
        EXPECT_EQ (deleted, c.closes) << c.what;
        // Cleans up after the cases that stay open; where the screen has closed itself the pointer
        // is null and the delete does nothing.
        delete screen.getComponent();
    }
}

TEST (Screen, LetsGoOfAPageThatLeavesIt)
{
    bool deleted = false;
    // The settings window owns the page, so the flag shows when the window itself is destroyed.
    auto* window = new SettingsWindow ("Page", new Page (deleted, 200, 100), 1.0f);
    juce::Component::SafePointer<SettingsWindow> safeWindow (window);
    juce::Component::SafePointer<Screen> screen (new Screen (window));

    // Taken out of the screen (the "Desktop" button): the screen goes, the window stays.
    screen->removeChildComponent (window);
    pump();
    EXPECT_TRUE (screen == nullptr);
    ASSERT_TRUE (safeWindow != nullptr);
    // The screen deletes only a page it still holds; the window removed from it keeps its content.
    EXPECT_FALSE (deleted);

    // Deleting the page with its screen open closes the screen too.
    juce::Component::SafePointer<Screen> second (new Screen (window));
    // The screen must notice that its child is being destroyed, and must not delete it a second
    // time when it closes during pump().
    delete window;
    pump();
    EXPECT_TRUE (second == nullptr);
    EXPECT_TRUE (deleted);
}
