/*
 * Redraws a component's rendered image with a tinted blur beneath it and a thin tint on top, using
 * the values last stored by setGlowProperties.
 */
#include "ui/midi/MidiGlowEffect.h"

MidiGlowEffect::MidiGlowEffect (float r, juce::Colour c, juce::Point<int> o)
{
    setGlowProperties (r, c, o);
}

void MidiGlowEffect::setGlowProperties (float newRadius, juce::Colour newColour, juce::Point<int> newOffset)
{
    radius = newRadius;
    colour = newColour;
    offset = newOffset;
}

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    if (! image.isValid())
        return;

    const int kernelSize = juce::roundToInt (radius * scaleFactor * 2.0f);

    if (kernelSize > 0 && radius > 0.0f)
    {
        juce::Image blurred (image.getFormat(), image.getWidth(), image.getHeight(), true);

        juce::ImageConvolutionKernel kernel (kernelSize);
        kernel.createGaussianBlur (radius);
        kernel.rescaleAllValues (radius);
        kernel.applyToImage (blurred, image, image.getBounds());

        // With true as its last argument, drawImageAt uses the blur only as an alpha mask for this
        // colour.
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.drawImageAt (blurred, 0, 0, true);
    }

    // Replaces the glow colour's alpha, which would otherwise also fade the image.
    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    if (colour.getFloatAlpha() > 0.0f)
    {
        // An opaque glow colour washes at 0.2, while one at 0.1 keeps 0.1.
        g.setColour (colour.withAlpha (juce::jmin (colour.getFloatAlpha(), 0.2f)));
        g.fillRect (image.getBounds());
    }
}
