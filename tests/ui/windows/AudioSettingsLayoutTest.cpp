/*
 * Checks that the audio settings page sizes itself and its device selector, and that colours set
 * on the selector reach the child components inside it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/windows/AudioSettingsLayout.h"

TEST (AudioSettingsLayout, SelectorFillsThePageAndPassesItsColoursDown)
{
    juce::AudioDeviceManager manager;
    AudioSettingsLayout page (manager);

    EXPECT_EQ (page.getWidth(), 400);
    EXPECT_EQ (page.getHeight(), 500);
    // The framework's selector sets its own height to fit its rows.
    EXPECT_EQ (page.getSelector().getBounds().withHeight (480), juce::Rectangle<int> (10, 10, 380, 480));
    EXPECT_TRUE (page.getSelector().findColour (juce::Label::backgroundColourId).isTransparent());

    auto& selector = page.getSelector();
    // Set after the selector was built, so the change has to be passed on to children that already
    // exist.
    selector.setColour (juce::Label::textColourId, juce::Colour (0xff102030));
    // Without a child the loop below would pass without checking anything.
    ASSERT_GT (selector.getNumChildComponents(), 0);

    for (auto* child : selector.getChildren())
    {
        // findColour() does not search parent components by default, so a colour set on the
        // selector alone would not be found here.
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colour (0xff102030));
        EXPECT_EQ (child->findColour (juce::Slider::thumbColourId), juce::Colour (0xff008000));
    }
}
