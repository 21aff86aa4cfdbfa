/*
 * Drives the account panel with made-up mouse presses on its selector and checks that exactly the
 * chosen page is visible and held by the viewport. The user record is emptied first so that the
 * panel starts logged out. After each press the message loop runs briefly before anything is
 * checked.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/account/AccountUI.h"
#include "ui/account/NewsList.h"
#include "ui/account/UpdatePanel.h"
#include "ui/account/UserProfileLayout.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Only y varies, since the selector's rows are stacked; x stays at 10, inside its 200 pixels.
juce::MouseEvent clickAt (juce::Component& c, int y)
{
    const juce::Point<float> p (10.0f, (float) y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}
} // namespace

TEST (AccountUI, TheSelectorShowsOnePageAtATime)
{
    getSharedData()->clearUserData();
    StyleSheet sheet;
    AccountUI panel;
    panel.setLookAndFeel (&sheet);

    EXPECT_EQ (panel.getWidth(), 640);
    EXPECT_EQ (panel.getHeight(), 422);
    EXPECT_EQ (panel.getSelector().getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));

    struct Case
    {
        int y;
        int selected;
    };

    // Rows of 117 pixels; the pixel below the last row keeps the selection.
    const Case cases[] = { { 10, 0 }, { 120, 1 }, { 240, 2 }, { 351, 2 }, { 116, 0 } };

    // Three rows of 117 cover y 0 to 350 of the 352 pixels: 120 / 117 gives row 1 and 240 / 117
    // row 2, while 351 would give 3 and must leave 2 selected. 116 comes last, so that the final
    // pixel of row 0 is seen to change the selection.
    for (const auto& c : cases)
    {
        panel.getSelector().mouseDown (clickAt (panel.getSelector(), c.y));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (panel.getSelector().getSelectedIndex(), c.selected) << c.y;

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (panel.getPage (i)->isVisible(), i == c.selected) << c.y << " page " << i;

        EXPECT_EQ (panel.getViewport().getViewedComponent(), panel.getPage (c.selected));
    }

    // The update page (500 wide) is narrowed to the view, which scrolls only vertically.
    panel.getSelector().mouseDown (clickAt (panel.getSelector(), 240));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (panel.getUpdatePage().getX(), 0);
    EXPECT_EQ (panel.getUpdatePage().getWidth(), panel.getViewport().getMaximumVisibleWidth());
    EXPECT_FALSE (panel.getViewport().isHorizontalScrollBarShown());
    panel.setLookAndFeel (nullptr);
}
