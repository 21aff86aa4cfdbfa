/*
 * Runs the glow effect over a white square on a clear image and reads single pixels back to tell
 * wash, image and bare background apart.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/midi/MidiGlowEffect.h"

TEST (MidiGlowEffect, DrawsTheImageWithAGlowAndAWash)
{
    juce::Image source (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (source);
        g.setColour (juce::Colours::white);
        g.fillRect (15, 15, 10, 10);
    }

    for (float scale : { 1.0f, 2.0f, 0.0f })
    {
        MidiGlowEffect glow (2.0f, juce::Colours::red);
        juce::Image dest (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (dest);
        glow.applyEffect (source, g, scale, 1.0f);

        // The wash tints the whole area; the image itself stays on top.
        EXPECT_GT (dest.getPixelAt (2, 2).getAlpha(), 0) << scale;
        // The square covers pixels 15 to 24 on both axes, so (20, 20) lies inside it and (2, 2)
        // well outside.
        EXPECT_GT (dest.getPixelAt (20, 20).getBrightness(), 0.8f) << scale;
    }

    // A transparent glow colour adds no wash.
    MidiGlowEffect clear (2.0f, juce::Colours::transparentBlack);
    juce::Image dest (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (dest);
    clear.applyEffect (source, g, 1.0f, 1.0f);
    EXPECT_EQ (dest.getPixelAt (2, 2).getAlpha(), 0);

    // A default-made image is null, without size or pixels; the call just has to return.
    juce::Image empty;
    clear.applyEffect (empty, g, 1.0f, 1.0f);
}
