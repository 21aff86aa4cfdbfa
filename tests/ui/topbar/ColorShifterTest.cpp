/*
 * Drives the colour picker through its three sliders and reads the result from the style sheet set
 * on its parent. The picker gets its start values from a seed colour, writes a new seed colour on
 * each slider change, and deletes itself once it finds it has no keyboard focus.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/StyleSheet.h"
#include "ui/topbar/ColorShifter.h"

TEST (ColorShifter, StartsFromTheSeedAndRecoloursOnEveryChange)
{
    StyleSheet sheet;
    juce::Component editor;
    editor.setLookAndFeel (&sheet);
    editor.setSize (400, 300);

    const auto seed = juce::Colour::fromHSV (0.3f, 0.9f, 0.4f, 1.0f);
    // Adding a child does not transfer ownership, so the picker lives until closeIfUnfocused()
    // deletes it below.
    auto* picker = new ColorShifter (seed);
    editor.addAndMakeVisible (picker);

    // A juce::Colour keeps eight bits per channel, so hue and brightness come back slightly
    // rounded and need the wider tolerance. The saturation of 0.9 lands on the 0.66 limit itself.
    EXPECT_NEAR (picker->hueSlider.getValue(), 0.3, 3e-3);
    EXPECT_NEAR (picker->saturationSlider.getValue(), 0.66, 1e-6); // clamped
    EXPECT_NEAR (picker->brightnessSlider.getValue(), 0.4, 3e-3);
    EXPECT_EQ (picker->getWidth(), ColorShifter::size);
    // (150 - 8) / 3 is an integer division giving 47; half of it, 23.5, is cut to 23, so the
    // slider starts at y = 27.
    EXPECT_EQ (picker->hueSlider.getBounds(), juce::Rectangle<int> (10, 4 + (int) ((150 - 8) / 3 * 0.5), 130, 15));

    struct Case { juce::Slider* slider; double value; };
    const Case cases[] = { { &picker->hueSlider, 0.6 }, { &picker->saturationSlider, 0.2 }, { &picker->brightnessSlider, 0.8 } };

    for (const auto& c : cases)
    {
        // The synchronous notification runs the picker's handler before setValue() returns, so no
        // message loop is needed here.
        c.slider->setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (sheet.findColour (StyleSheet::seedColourId), picker->getColour());
    }

    EXPECT_NEAR (sheet.findColour (StyleSheet::seedColourId).getHue(), 0.6f, 0.01f);
    EXPECT_NEAR (sheet.findColour (StyleSheet::seedColourId).getBrightness(), 0.8f, 0.01f);

    // Without the keyboard focus it closes itself.
    juce::Component::SafePointer<ColorShifter> safe (picker);
    EXPECT_TRUE (picker->closeIfUnfocused());
    EXPECT_TRUE (safe == nullptr);
    EXPECT_EQ (editor.getNumChildComponents(), 0);
    editor.setLookAndFeel (nullptr);
}
