/*
 * Checks how a settings window treats the page it owns and the list of desktop windows. Every test
 * wraps a small page that sets a flag when deleted, and the closing tests read that flag and a
 * safe pointer to see what is gone. Whether the program is in front comes from a replaceable
 * static function, which the tests swap and put back, so the real focus does not decide the
 * result. Tests that need a real desktop window skip themselves without a display.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/windows/SettingsWindow.h"

namespace
{
void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool hasDisplay()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

// A page that notes its deletion.
struct Page : juce::Component
{
    explicit Page (bool& deletedFlag, int w = 420, int h = 400) : deleted (deletedFlag) { setSize (w, h); }
    ~Page() override { deleted = true; }
    // A reference, so the flag must outlive the page; the tests declare it before the window.
    bool& deleted;
};

juce::MouseEvent pressAt (juce::Component& c, juce::Component& eventComponent, int x, int y)
{
    // The position is relative to eventComponent, while c is only passed as the originator, so one
    // press can be aimed at the window or at its page.
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &eventComponent, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Makes the program look in front (or not) for one test.
struct ScopedFront
{
    // The old function is saved before the new one goes in, and the destructor puts it back even
    // when a test returns early.
    explicit ScopedFront (bool inFront) : previous (SettingsWindow::isProgramInFront)
    {
        SettingsWindow::isProgramInFront = [inFront] { return inFront; };
    }

    ~ScopedFront() { SettingsWindow::isProgramInFront = previous; }
    std::function<bool()> previous;
};
} // namespace

TEST (SettingsWindow, FramesAScaledPage)
{
    ScopedFront front (true);
    bool deleted = false;
    auto* window = new SettingsWindow ("Page", new Page (deleted), 1.25f);
    juce::Component::SafePointer<SettingsWindow> safe (window);

    EXPECT_EQ (window->getName(), "Settings Window");
    // The page of 420 by 400 at 1.25 is 525 by 500. The frame adds 4 on the left, right and bottom
    // and 28 on top: 525 + 8 = 533 and 500 + 32 = 532.
    EXPECT_EQ (window->getWidth(), 533);
    EXPECT_EQ (window->getHeight(), 532);
    EXPECT_EQ (window->getContent()->getBoundsInParent().getPosition(), juce::Point<int> (4, 28));
    // Both buttons step in from the right by 22: 533 - 22 = 511, then 511 - 22 = 489.
    EXPECT_EQ (window->getCloseButton().getBounds(), juce::Rectangle<int> (511, 2, 20, 20));
    EXPECT_EQ (window->getDesktopButton().getBounds(), juce::Rectangle<int> (489, 2, 20, 20));
    EXPECT_EQ (window->getCloseButton().getButtonText(), "X");

    // "X" deletes the window and its page.
    window->getCloseButton().triggerClick();
    // triggerClick only posts the click, so nothing closes until the message loop runs.
    pump (50);
    EXPECT_TRUE (safe == nullptr);
    EXPECT_TRUE (deleted);
}

TEST (SettingsWindow, HidingThePageClosesTheWindow)
{
    ScopedFront front (true);
    bool deleted = false;
    auto* page = new Page (deleted);
    juce::Component::SafePointer<SettingsWindow> safe (new SettingsWindow ("Page", page, 1.0f));
    page->setVisible (false);
    pump (50);
    EXPECT_TRUE (safe == nullptr);
    EXPECT_TRUE (deleted);
}

TEST (SettingsWindow, TitleBarPressTakesTheWindowOntoTheDesktop)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    ScopedFront front (true);

    struct Case { int y; bool onPage; bool leaves; };
    // The first two cases pin the lower edge of the title bar: y 29 takes the window out, y 30
    // does not. The third is high enough but lands on the page.
    const Case cases[] = { { 29, false, true }, { 30, false, false }, { 10, true, false } };

    for (const auto& c : cases)
    {
        bool deleted = false;
        juce::Component parent;
        parent.setSize (800, 700);
        auto* window = new SettingsWindow ("Page", new Page (deleted), 1.0f);
        parent.addAndMakeVisible (window);

        auto& target = c.onPage ? *window->getContent() : static_cast<juce::Component&> (*window);
        window->mouseDown (pressAt (*window, target, 100, c.y));

        EXPECT_EQ (window->isOnDesktop(), c.leaves) << c.y;
        EXPECT_EQ (getDesktopWindows().contains (window), c.leaves) << c.y;
        // Once on the desktop the "Desktop" button is hidden.
        EXPECT_EQ (window->getDesktopButton().isVisible(), ! c.leaves) << c.y;
        delete window;
        EXPECT_FALSE (getDesktopWindows().contains (window));
    }
}

TEST (SettingsWindow, LeavesItsScreenOnlyWhenAnotherProgramStaysInFront)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    bool inFront = true;
    const auto previous = SettingsWindow::isProgramInFront;
    // Captured by reference so the test can flip the answer midway; the old function must be back
    // before inFront goes out of scope.
    SettingsWindow::isProgramInFront = [&inFront] { return inFront; };

    bool deleted = false;
    juce::Component parent;
    parent.setSize (800, 700);
    auto* window = new SettingsWindow ("Page", new Page (deleted), 1.0f);
    parent.addAndMakeVisible (window);

    // Nothing has keyboard focus (a click in a host's own window): it stays.
    for (int i = 0; i < 10; ++i)
        window->checkForeground();
    EXPECT_FALSE (window->isOnDesktop());

    inFront = false;
    // Starts at 1, so it makes one tick fewer than the limit.
    for (int i = 1; i < SettingsWindow::leaveAfterTicks; ++i)
        window->checkForeground();
    EXPECT_FALSE (window->isOnDesktop());

    // Back in front in between starts the count again.
    inFront = true;
    window->checkForeground();
    inFront = false;
    for (int i = 1; i < SettingsWindow::leaveAfterTicks; ++i)
        window->checkForeground();
    EXPECT_FALSE (window->isOnDesktop());

    // This tick completes an unbroken run of leaveAfterTicks.
    window->checkForeground();
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), nullptr);

    SettingsWindow::isProgramInFront = previous;
    delete window;
}

TEST (SettingsWindow, ClosingDesktopWindowsDeletesSettingsWindows)
{
    closeDesktopWindows(); // an empty list does nothing
    EXPECT_TRUE (getDesktopWindows().isEmpty());

    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    ScopedFront front (true);
    bool deleted = false;
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Page", new Page (deleted), 1.0f));
    putOnDesktop (window);
    putOnDesktop (window); // listed once

    auto other = std::make_unique<juce::Component>();
    other->setSize (50, 50);
    putOnDesktop (other.get());
    EXPECT_EQ (getDesktopWindows().size(), 2);

    // The settings window is deleted, but the plain component is only taken off the desktop, as it
    // still belongs to the unique_ptr.
    closeDesktopWindows();
    EXPECT_TRUE (window == nullptr);
    EXPECT_TRUE (deleted);
    EXPECT_FALSE (other->isOnDesktop());

    // A listed component that is deleted leaves the list.
    other.reset();
    EXPECT_TRUE (getDesktopWindows().isEmpty());
}
