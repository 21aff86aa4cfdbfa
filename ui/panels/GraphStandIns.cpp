/*
 * Paints a generator's wave as one path over a filled canvas, then a dot at the modulator's phase
 * and an outline on top. Both the path and the dot take their height from getDisplaySample()
 * through the same scaling, which keeps the dot on the line. Nothing is cached: each paint reads
 * the generator afresh.
 */
#include "ui/panels/GraphStandIns.h"

#include "modulation/WaveGenerator.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
void fillCanvas (juce::Graphics& g, const juce::Component& c)
{
    const auto r = c.getLocalBounds().toFloat();
    // Full opacity, whatever alpha the style gives the shade colour.
    const auto shade = c.findColour (StyleSheet::shadeColourId).withAlpha (1.0f);
    g.setColour (shade);
    g.fillRoundedRectangle (r, 4.0f);
}

void outlineCanvas (juce::Graphics& g, const juce::Component& c)
{
    g.setColour (c.findColour (StyleSheet::edgeColourId).withMultipliedAlpha (0.6f));
    // Half a pixel inwards keeps the one-pixel stroke inside the bounds.
    g.drawRoundedRectangle (c.getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
}
} // namespace

//==============================================================================
WaveCurveView::WaveCurveView (std::shared_ptr<WaveGenerator> g) : generator (std::move (g))
{
    setName ("lfo graph");
    framesPerSecond = 30.0f;
    setInterceptsMouseClicks (false, false);
}

void WaveCurveView::paint (juce::Graphics& g)
{
    updateColours();
    fillCanvas (g, *this);

    const float w = (float) getWidth(), h = (float) getHeight();

    // Without a generator, or below 10 pixels either way, the plain canvas is all that shows.
    if (generator == nullptr || w < 10.0f || h < 10.0f)
        return;

    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text.withAlpha (0.1f));
    g.fillRect (0.0f, h * 0.5f, w, 1.0f);

    // One and a half cycles across the width.
    constexpr float cycles = 1.5f;
    // Flips the sign because y grows downwards. With h = 100, a sample of 1 lands at y = 10, and
    // the limit of 1.2 at y = 2.
    const auto yFor = [h] (float v) { return h * 0.5f - juce::jlimit (-1.2f, 1.2f, v) * h * 0.4f; };
    juce::Path wave;
    const int points = juce::jmax (8, (int) w);

    for (int i = 0; i <= points; ++i)
    {
        const float x = w * (float) i / (float) points;
        const float angle = juce::MathConstants<float>::twoPi * cycles * (float) i / (float) points;
        const float v = generator->getDisplaySample (std::fmod (angle, juce::MathConstants<float>::twoPi), 1.0f);
        const float y = yFor (std::isfinite (v) ? v : 0.0f);

        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }

    drawGlowingPath (g, *this, wave, h * 0.5f);

    // Where the modulator is in its cycle.
    const float phase = std::fmod (generator->displayPhase.load (std::memory_order_relaxed), juce::MathConstants<float>::twoPi);

    if (std::isfinite (phase))
    {
        // One cycle fills two thirds of the width, so the dot stays in that part: a phase of pi in
        // a 300 pixel view gives x = 100.
        const float p = phase < 0.0f ? phase + juce::MathConstants<float>::twoPi : phase;
        const float x = w * p / (juce::MathConstants<float>::twoPi * cycles);
        const float y = yFor (generator->getDisplaySample (p, 1.0f));
        g.setColour (findColour (StyleSheet::accentColourId));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x, y }));
    }

    outlineCanvas (g, *this);
}
