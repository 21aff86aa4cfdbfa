#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/DisplayWindow.h"

#include <thread>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::Array<DisplayWindow*> findDisplayWindows (const juce::String& text)
{
    juce::Array<DisplayWindow*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            if (window->getMessage() == text)
                found.add (window);

    return found;
}

// Pumps the message loop until no window with the text is on the desktop.
bool waitUntilGone (const juce::String& text, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (findDisplayWindows (text).isEmpty())
            return true;

        pump (20);
    }

    return findDisplayWindows (text).isEmpty();
}

// Pumps the message loop until the expected number of windows with the text
// is on the desktop (timers run late on a loaded machine).
int waitUntilShown (const juce::String& text, int expected, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end && findDisplayWindows (text).size() < expected)
        pump (10);

    return findDisplayWindows (text).size();
}

constexpr int generousTimeoutMs = 10000;
} // namespace

TEST (DisplayWindow, SizedFromTheMessage)
{
    EXPECT_EQ (DisplayWindow::getSizeForMessage ("0123456789"), juce::Rectangle<int> (230, 60));
    EXPECT_EQ (DisplayWindow::getSizeForMessage (""), juce::Rectangle<int> (80, 60));
    EXPECT_EQ (DisplayWindow::desktopStyleFlags, 1026);
}

TEST (DisplayWindow, ShowsCentredShrinksAndDeletesItself)
{
    const auto area = DisplayWindow::getMainDisplayArea();

    if (area.isEmpty())
        GTEST_SKIP() << "no display";

    juce::Component::SafePointer<DisplayWindow> window (new DisplayWindow ("0123456789"));

    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_FALSE (window->getWantsKeyboardFocus());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getBounds().getWidth(), 230);
    EXPECT_EQ (window->getBounds().getHeight(), 60);
    EXPECT_NEAR (window->getBounds().getCentreX(), area.getCentreX(), 1);
    EXPECT_NEAR (window->getBounds().getCentreY(), area.getCentreY(), 1);

    bool clicksIntercepted = true, childClicksIntercepted = true;
    window->getInterceptsMouseClicks (clicksIntercepted, childClicksIntercepted);
    EXPECT_FALSE (clicksIntercepted);
    EXPECT_FALSE (childClicksIntercepted);

    for (int i = 0; i < 300 && window != nullptr && ! window->isOnDesktop(); ++i)
        pump (10);

    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->isOnDesktop());
    ASSERT_NE (window->getPeer(), nullptr);
    EXPECT_EQ (window->getPeer()->getStyleFlags() & DisplayWindow::desktopStyleFlags, DisplayWindow::desktopStyleFlags);

    // Shrinking toward a box of half the size about the same centre.
    pump (1000);
    ASSERT_NE (window, nullptr);
    EXPECT_LT (window->getWidth(), 230);
    EXPECT_GT (window->getTicks(), 0.0f);

    const auto start = juce::Time::getMillisecondCounter();

    while (window != nullptr && juce::Time::getMillisecondCounter() - start < (juce::uint32) generousTimeoutMs)
        pump (20);

    EXPECT_EQ (window, nullptr);
}

TEST (DisplayWindow, PaintsAtEveryStage)
{
    // Painting before a look-and-feel sets the program's colours, and while
    // the window fades: no pixels compared, only that it draws.
    DisplayWindow* window = new DisplayWindow ("Purchase Complete!");
    juce::Component::SafePointer<DisplayWindow> safe (window);

    for (int i = 0; i < 4 && safe != nullptr; ++i)
    {
        const auto image = safe->createComponentSnapshot (safe->getLocalBounds());
        EXPECT_EQ (image.getWidth(), safe->getWidth());
        pump (150);
    }

    delete safe.getComponent();
}

TEST (DisplayWindow, ShowFromMessageThreadIsImmediate)
{
    const juce::String text ("Shown on the message thread");
    showDisplayWindow (text);

    if (DisplayWindow::getMainDisplayArea().isEmpty())
        GTEST_SKIP() << "no display";

    EXPECT_EQ (waitUntilShown (text, 1, generousTimeoutMs), 1);
    EXPECT_TRUE (waitUntilGone (text, generousTimeoutMs));
}

TEST (DisplayWindow, ShowFromWorkerThread)
{
    const juce::String text ("Shown from a worker");

    std::thread worker ([&] { showDisplayWindow (text); });
    worker.join();

    // Nothing is created on the worker: the window appears once the message
    // thread runs.
    const int expected = DisplayWindow::getMainDisplayArea().isEmpty() ? 0 : 1;
    EXPECT_EQ (waitUntilShown (text, expected, generousTimeoutMs), expected);
    EXPECT_TRUE (waitUntilGone (text, generousTimeoutMs));
}

TEST (DisplayWindow, WorkerNeverWaitsForTheMessageThread)
{
    // The message thread is busy (it waits for the worker and dispatches
    // nothing): a worker that needed the message thread would never finish.
    juce::WaitableEvent done { true };
    const juce::String text ("Worker not blocked");

    std::thread worker ([&] {
        for (int i = 0; i < 3; ++i)
            showDisplayWindow (text);

        done.signal();
    });

    const bool finished = done.wait (5000);

    while (! done.wait (0))
        pump (10);

    worker.join();
    EXPECT_TRUE (finished);

    const int expected = DisplayWindow::getMainDisplayArea().isEmpty() ? 0 : 3;
    EXPECT_EQ (waitUntilShown (text, expected, generousTimeoutMs), expected);
    EXPECT_TRUE (waitUntilGone (text, generousTimeoutMs));
}
