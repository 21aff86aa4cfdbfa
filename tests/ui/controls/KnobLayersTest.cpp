/*
 * Checks how the knob's images are recoloured, sized and reused. The reuse tests draw the same
 * knob with one input changed at a time and read getRenderCount before and after, so the count
 * shows which parts were made again and which came from the cache. A full look costs four renders,
 * and two colour sets are kept at once. The last test compares pixels instead, to show that the
 * result does not depend on the colour the Graphics had before.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/KnobLayers.h"
#include "ui/controls/SharedKnobCache.h"

namespace
{
// ARGB pixels are stored premultiplied, so a half transparent source can come back slightly
// rounded. The caller therefore compares with tolerances.
juce::Colour pixelOf (juce::Colour tint, juce::Colour source)
{
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    image.setPixelAt (0, 0, source);
    KnobLayers::recolour (image, tint);
    return image.getPixelAt (0, 0);
}

const KnobLayers::Colours blue { juce::Colour (0xff2040c0), juce::Colour (0xff081030), juce::Colour (0xff101010) };
// The brightest channel of main, 0xc0 or 192, becomes about 250 and stays below 255, so nothing is
// clipped. The shade is the same in both sets.
const KnobLayers::Colours brightBlue { blue.main.withMultipliedBrightness (1.3f), blue.dark.withMultipliedBrightness (1.3f), blue.shade };
const KnobLayers::Colours red { juce::Colour (0xffc02020), juce::Colour (0xff300808), juce::Colour (0xff101010) };

// The canvas is thrown away, as only the render count matters to the callers. The areas are fixed,
// so a new render can only come from the colours, the angle, the light or an invalidate.
void drawKnob (KnobLayers& layers, const KnobLayers::Colours& colours, float angle, float light = 0.0f)
{
    juce::Image canvas (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (canvas);
    layers.drawTrack (g, { 4.0f, 4.0f, 56.0f, 56.0f }, colours, 1.0f);
    layers.drawBody (g, { 11.0f, 11.0f, 42.0f, 42.0f }, angle, light, colours, 1.0f);
}
} // namespace

TEST (KnobLayers, RecolouringKeepsBrightnessAndAlphaAndTakesTheTintsHue)
{
    struct Case { juce::Colour source; };
    const Case cases[] = { { juce::Colour (0xff808080) }, { juce::Colour (0xffffffff) }, { juce::Colour (0x80404040) },
                           { juce::Colour (0xff20c020) } };
    const auto tint = juce::Colour (0xff3366cc);

    for (const auto& c : cases)
    {
        const auto out = pixelOf (tint, c.source);
        EXPECT_EQ (out.getAlpha(), c.source.getAlpha());
        EXPECT_NEAR (out.getBrightness(), c.source.getBrightness(), 0.02f);

        // In darker pixels the 8 bit channels are too coarse to give hue and saturation back
        // within these tolerances.
        if (out.getBrightness() > 0.2f)
        {
            EXPECT_NEAR (out.getHue(), tint.getHue(), 0.02f);
            EXPECT_NEAR (out.getSaturation(), tint.getSaturation(), 0.03f);
        }
    }

    EXPECT_EQ (pixelOf (tint, juce::Colours::transparentBlack), juce::Colours::transparentBlack);
}

TEST (KnobLayers, ImagesAreCappedAndFollowTheDisplayScale)
{
    struct Case { float size, scale; int expected; };
    // The size is capped at 120 and the scale at 2 before they are multiplied: 200 at 2 gives 240,
    // and 40 at 3 gives 80. The result is never below one pixel.
    const Case cases[] = { { 40.0f, 1.0f, 40 }, { 40.0f, 2.0f, 80 }, { 200.0f, 1.0f, 120 }, { 200.0f, 2.0f, 240 },
                           { 40.0f, 3.0f, 80 }, { 0.2f, 1.0f, 1 } };

    for (const auto& c : cases)
        EXPECT_EQ (KnobLayers::pixelSizeFor (c.size, c.scale), c.expected) << c.size << " at " << c.scale;
}

TEST (KnobLayers, HoverColoursComeFromTheCache)
{
    KnobLayers layers (acquireKnobCache());
    const float angle = SharedKnobCache::angleForValue (0.3f);

    drawKnob (layers, blue, angle);
    const int perLook = layers.getRenderCount();
    EXPECT_EQ (perLook, 4);

    drawKnob (layers, brightBlue, angle); // the pointer enters: brighter
    EXPECT_EQ (layers.getRenderCount(), 2 * perLook);

    for (int i = 0; i < 3; ++i)
    {
        drawKnob (layers, blue, angle);
        drawKnob (layers, brightBlue, angle);
    }

    EXPECT_EQ (layers.getRenderCount(), 2 * perLook) << "hovering back and forth renders nothing again";

    // A third colour set takes the place of the older one.
    drawKnob (layers, red, angle);
    // That makes 12. Blue was the older set, so red must have displaced it; had brightBlue gone
    // instead, drawing it again below would raise the count to 16.
    EXPECT_EQ (layers.getRenderCount(), 3 * perLook);
    drawKnob (layers, brightBlue, angle);
    EXPECT_EQ (layers.getRenderCount(), 3 * perLook);
}

TEST (KnobLayers, OnlyWhatChangedIsMadeAgain)
{
    KnobLayers layers (acquireKnobCache());
    const float a = SharedKnobCache::angleForValue (0.3f);
    drawKnob (layers, blue, a);
    int count = layers.getRenderCount();

    // Another frame: the body and the pointer's light.
    drawKnob (layers, blue, SharedKnobCache::angleForValue (0.6f));
    EXPECT_EQ (layers.getRenderCount(), count + 2);
    count = layers.getRenderCount();

    // An angle within the same frame: nothing.
    drawKnob (layers, blue, SharedKnobCache::angleForValue (0.6f) + 0.001f);
    EXPECT_EQ (layers.getRenderCount(), count);

    // Another light: the highlight only.
    drawKnob (layers, blue, SharedKnobCache::angleForValue (0.6f), 0.5f);
    EXPECT_EQ (layers.getRenderCount(), count + 1);
    count = layers.getRenderCount();

    layers.invalidate();
    // The same input as the draw before, so all four renders are due to the invalidate alone.
    drawKnob (layers, blue, SharedKnobCache::angleForValue (0.6f), 0.5f);
    EXPECT_EQ (layers.getRenderCount(), count + 4);
}

TEST (KnobLayers, DrawsFullyWhateverColourWasSetBefore)
{
    KnobLayers layers (acquireKnobCache());
    const float angle = SharedKnobCache::angleForValue (0.35f);

    // JUCE draws images with the opacity of the current colour, so a layer that did not set its
    // own would nearly vanish after a colour of alpha 0.01. The colour is set again before the
    // body because drawTrack may have changed it.
    const auto draw = [&] (juce::Colour before)
    {
        juce::Image canvas (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (canvas);
        g.setColour (before);
        layers.drawTrack (g, { 4.0f, 4.0f, 56.0f, 56.0f }, blue, 1.0f);
        g.setColour (before);
        layers.drawBody (g, { 11.0f, 11.0f, 42.0f, 42.0f }, angle, 0.0f, blue, 1.0f);
        return canvas;
    };

    const auto reference = draw (juce::Colours::white);
    const auto afterFaintColour = draw (juce::Colours::yellow.withAlpha (0.01f));

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ (afterFaintColour.getPixelAt (x, y), reference.getPixelAt (x, y)) << x << "," << y;
}
