/*
 * Checks the life of the plugin list windows, which are created with new and owned by no one
 * outside. One window closed by its button goes away later through the message loop, while
 * closeAll() removes every open window at once. The windows also keep the shared data object
 * alive, which the second test observes through a weak pointer.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/windows/PluginListWindow.h"

TEST (PluginListWindow, ShowsTheSharedListAndDeletesItselfWhenClosed)
{
    auto shared = getSharedData();
    auto* window = new PluginListWindow();
    // Turns null when the window is deleted, which allows the checks after it has closed itself.
    juce::Component::SafePointer<PluginListWindow> safe (window);

    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);

    auto* list = dynamic_cast<juce::PluginListComponent*> (window->getContentComponent());
    ASSERT_NE (list, nullptr);
    // Exactly one also means that no window was left open by an earlier test in the same process.
    EXPECT_EQ (PluginListWindow::getNumOpenWindows(), 1);

    window->closeButtonPressed();
    EXPECT_NE (safe.getComponent(), nullptr); // not inside its own callback
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_EQ (PluginListWindow::getNumOpenWindows(), 0);
}

TEST (PluginListWindow, CloseAllReleasesTheSharedObject)
{
    // Watches the shared object without keeping it alive.
    std::weak_ptr<MySharedData> weak;
    {
        auto shared = getSharedData();
        weak = shared;
        new PluginListWindow();
        new PluginListWindow();
        EXPECT_EQ (PluginListWindow::getNumOpenWindows(), 2);
    }

    // The local owner ended with the block above, so the two windows are what holds the object
    // now.
    EXPECT_FALSE (weak.expired());
    PluginListWindow::closeAll();
    // Checked without running the message loop, so closeAll() must delete the windows before it
    // returns.
    EXPECT_EQ (PluginListWindow::getNumOpenWindows(), 0);
    EXPECT_TRUE (weak.expired());
}
