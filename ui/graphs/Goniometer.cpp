#include "ui/graphs/Goniometer.h"

#include "core/MidiParam.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int maxImageWidth = 1280, maxImageHeight = 720;

juce::Image makeImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true, juce::SoftwareImageType());
}
} // namespace

Goniometer::Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right)
    : queueL (std::move (left)), queueR (std::move (right))
{
    setName ("scope");
    setColourShift (0.5f, 1.4f);
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
    images[0] = makeImage (500, 500);
    images[1] = makeImage (500, 500);
    setOpaque (true);
}

Goniometer::~Goniometer()
{
    if (dragging)
        for (auto* p : { xParam.get(), yParam.get() })
            if (p != nullptr)
                p->endGesture();

    queueL = nullptr;
    queueR = nullptr;
}

void Goniometer::bindParameters (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
}

juce::Point<int> Goniometer::pointFor (float left, float right, int w, int h) noexcept
{
    // Equal left and right run from the upper left to the lower right.
    return { (int) (left * (float) w / 4.0f) + w / 2, (int) (right * (float) h / 4.0f) + h / 2 };
}

int Goniometer::renderFrame()
{
    if (queueL == nullptr || queueR == nullptr)
        return 0;

    const int n = queueL->getNumReady();

    if (n < minimumSamples)
        return 0;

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

    auto& back = images[front ? 0 : 1];
    auto& shown = images[front ? 1 : 0];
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

    front = ! front;
    return count;
}

void Goniometer::paint (juce::Graphics& g)
{
    updateColours();
    const auto shade = findColour (StyleSheet::shadeColourId);
    g.fillAll (shade.isTransparent() ? juce::Colours::black : shade.withAlpha (1.0f));

    if (isEnabled() && isReadyToRender (this))
        renderFrame();

    const auto area = getLocalBounds().toFloat();
    g.setOpacity (1.0f);
    g.drawImage (getFrontImage(), area, juce::RectanglePlacement::stretchToFit);

    // Faint cross hairs: the mid and side axes.
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.08f));
    g.drawLine (area.getX(), area.getY(), area.getRight(), area.getBottom(), 1.0f);
    g.drawLine (area.getRight(), area.getY(), area.getX(), area.getBottom(), 1.0f);

    if (auto* x = xParam.get(); x != nullptr && yParam != nullptr)
    {
        const juce::Point<float> dot (area.getWidth() * juce::jlimit (0.0f, 1.0f, x->getValue()),
                                      area.getHeight() * (1.0f - juce::jlimit (0.0f, 1.0f, yParam->getValue())));
        const auto accent = findColour (StyleSheet::accentColourId);
        const auto circle = juce::Rectangle<float> (10.0f, 10.0f).withCentre (dot);
        g.setColour (accent.withAlpha (0.6f));
        g.fillEllipse (circle);
        g.setColour (accent);
        g.drawEllipse (circle, 1.3f);
    }

    drawCanvasSheen (g, *this);
}

void Goniometer::resized()
{
    if (getWidth() < 100 || getHeight() < 100)
        return;

    const int w = juce::jmin (getWidth(), maxImageWidth), h = juce::jmin (getHeight(), maxImageHeight);

    if (images[0].getWidth() == w && images[0].getHeight() == h)
        return;

    images[0] = makeImage (w, h);
    images[1] = makeImage (w, h);
}

//==============================================================================
void Goniometer::setFromMouse (const juce::MouseEvent& e, bool clampValues)
{
    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr || y == nullptr || getWidth() < 1 || getHeight() < 1)
        return;

    float vx = (float) e.x / (float) getWidth();
    float vy = 1.0f - (float) e.y / (float) getHeight();

    if (clampValues)
    {
        vx = juce::jlimit (0.0f, 1.0f, vx);
        vy = juce::jlimit (0.0f, 1.0f, vy);
    }

    x->setNormalisedValue (juce::jlimit (0.0f, 1.0f, vx), true);
    y->setNormalisedValue (juce::jlimit (0.0f, 1.0f, vy), true);
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (xParam == nullptr || yParam == nullptr)
        return;

    dragging = true;
    xParam->beginGesture();
    yParam->beginGesture();
    setFromMouse (e, false);
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setFromMouse (e, true);
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;

    for (auto* p : { xParam.get(), yParam.get() })
        if (p != nullptr)
            p->endGesture();
}
