#include "ui/graphs/Goniometer.h"

#include "core/MidiParam.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

Goniometer::Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right)
    : XY_Graph (nullptr, -1, -1),
      queueL (std::move (left)), queueR (std::move (right))
{
    setName ("scope");
    setColourShift (0.5f, 1.4f);
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
    setOpaque (true);
}

Goniometer::~Goniometer()
{
    queueL = nullptr;
    queueR = nullptr;
}

juce::Point<int> Goniometer::pointFor (float left, float right, int w, int h) noexcept
{
    // Equal left and right run from the upper left to the lower right.
    return { (int) (left * (float) w / 4.0f) + w / 2, (int) (right * (float) h / 4.0f) + h / 2 };
}

int Goniometer::drainAndDraw()
{
    auto& back = getBackImage();
    const auto& shown = getFrontImage();
    const int n = queueL != nullptr && queueR != nullptr ? queueL->getNumReady() : 0;

    if (n < minimumSamples)
    {
        // Nothing new: the frame shown stays, whichever image is shown next.
        if (back.getBounds() == shown.getBounds())
        {
            back.clear (back.getBounds());
            juce::Graphics g (back);
            g.drawImageAt (shown, 0, 0);
        }

        return 0;
    }

    if (leftSamples.size() < n)
    {
        leftSamples.insertMultiple (-1, 0.0f, n - leftSamples.size());
        rightSamples.insertMultiple (-1, 0.0f, n - rightSamples.size());
    }

    const int readL = queueL->readIntoRing (leftSamples, 0);
    const int readR = queueR->readIntoRing (rightSamples, 0);
    const int count = juce::jmin (readL, readR);

    // A slow random walk of the feedback: the trail breathes, but never
    // floods the picture.
    feedbackRotation = juce::jlimit (-0.03f, 0.03f, feedbackRotation + 0.002f - 0.004f * random.nextFloat());
    feedbackScale = juce::jlimit (0.97f, 1.08f, feedbackScale + 0.002f - 0.004f * random.nextFloat());
    feedbackFade = juce::jlimit (0.55f, 0.85f, feedbackFade + 0.01f - 0.02f * random.nextFloat());

    const int w = back.getWidth(), h = back.getHeight();

    // The trail: the frame shown now, faded, turned and grown a little. Each
    // frame keeps only feedbackFade of the one before, so the trail decays
    // rather than filling the picture.
    back.clear (back.getBounds());
    {
        juce::Graphics g (back);
        g.setOpacity (feedbackFade);
        g.drawImageTransformed (shown, juce::AffineTransform::rotation (feedbackRotation * juce::MathConstants<float>::halfPi,
                                                                         (float) w * 0.5f, (float) h * 0.5f)
                                           .scaled (feedbackScale, feedbackScale, (float) w * 0.5f, (float) h * 0.5f));
    }

    const auto text = findColour (StyleSheet::textColourId);
    juce::Path trace;

    {
        juce::Image::BitmapData pixels (back, juce::Image::BitmapData::readWrite);

        for (int i = 0; i < count; ++i)
        {
            const float l = leftSamples[i], r = rightSamples[i];
            const auto p = pointFor (l, r, w, h);

            if (i == 0)
                trace.startNewSubPath (p.toFloat());
            else
                trace.lineTo (p.toFloat());

            const float a = std::abs (l * 0.5f) + std::abs (r * 0.5f);
            const float db = a > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (a)) : -100.0f;
            const float v = juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);

            if (juce::isPositiveAndBelow (p.x, w) && juce::isPositiveAndBelow (p.y, h))
                pixels.setPixelColour (p.x, p.y, text.withRotatedHue (0.5f * v).withSaturation (std::sqrt (v) * 0.6f + 0.4f).withAlpha (1.0f));

            level = level * 0.996f + v * 0.004f;
        }
    }

    const auto c = text.withRotatedHue (level * 0.6f + 0.05f).withBrightness (level * 0.75f + 0.25f).withSaturation (level);
    juce::ColourGradient gradient (c.withAlpha (0.5f), (float) w * 0.5f, (float) h * 0.5f,
                                   c.withRotatedHue (0.1f).withAlpha (0.1f), 0.0f, 0.0f, true);
    gradient.addColour (level * 0.2f + 0.4f, c.withRotatedHue (0.1f).withAlpha (0.3f));

    juce::Graphics g (back);
    g.setGradientFill (gradient);
    g.strokePath (trace, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // A crisp core over the soft trace: this frame's signal reads at once.
    g.setColour (c.withSaturation (level * 0.5f).withBrightness (0.95f).withAlpha (0.75f));
    g.strokePath (trace, juce::PathStrokeType (0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    return count;
}

void Goniometer::paint (juce::Graphics& g)
{
    updateColours();
    const auto shade = findColour (StyleSheet::shadeColourId);
    g.fillAll (shade.isTransparent() ? juce::Colours::black : shade.withAlpha (1.0f));
}

void Goniometer::drawGrid (juce::Graphics& g)
{
    // Faint diagonals: the mono (equal) and the out-of-phase axes.
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.08f));
    g.drawLine (area.getX(), area.getY(), area.getRight(), area.getBottom(), 1.0f);
    g.drawLine (area.getRight(), area.getY(), area.getX(), area.getBottom(), 1.0f);
}

void Goniometer::resized()
{
    if (getWidth() < 100 || getHeight() < 100)
        return;

    XY_Graph::resized();

    // The trace fades into the scope's own ground, drawn beneath.
    for (auto& image : images)
        image.clear (image.getBounds());
}
