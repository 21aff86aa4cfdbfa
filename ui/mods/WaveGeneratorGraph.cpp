/*
 * Draws a generator's wave into the graph's back image and keeps the wave-shape chooser and the
 * generator in step. Both report to changeListenerCallback(): a pick in the chooser is stored in
 * the generator, while a message from the generator updates the chooser and repaints. resized()
 * sizes the point buffer that renderGraph() fills, so there is no line before a usable size
 * arrives. A null generator is accepted and leaves the graph without a line.
 */
#include "ui/mods/WaveGeneratorGraph.h"

#include "modulation/WaveGenerator.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> g)
    : XY_Graph (nullptr, -1, -1), generator (std::move (g))
{
    setName ("waveGraph");
    showGrid = false;
    gridButton.setVisible (false);

    if (generator != nullptr)
    {
        generator->addChangeListener (this);
        waveBox.setSelectedId (generator->waveType.load());
        waveBox.setWavetable (generator);
    }

    addChildComponent (waveBox);
    waveBox.addChangeListener (this);
    waveBox.setAlpha (0.0f);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    animator.cancelAllAnimations (false);
    waveBox.removeChangeListener (this);

    if (generator != nullptr)
        generator->removeChangeListener (this);
}

void WaveGeneratorGraph::refreshWaveType()
{
    if (generator == nullptr)
        return;

    const int type = generator->waveType.load();

    if (type != waveBox.getSelectedIndex())
    {
        // The flag mutes changeListenerCallback() during this call, so the generator's own value
        // is not written straight back to it.
        const juce::ScopedValueSetter<bool> guard (syncing, true);
        waveBox.setSelectedId (type);
        waveBox.repaint();
    }
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (syncing)
        return;

    if (source == &waveBox)
    {
        if (generator != nullptr && generator->waveType.load() != waveBox.getSelectedIndex())
            generator->waveType.store (waveBox.getSelectedIndex());

        return;
    }

    refreshWaveType();
    repaint();
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    waveBox.setVisible (true);
    animator.fadeIn (&waveBox, 250);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto the chooser also counts as leaving the graph; including children in the test
    // keeps it from fading under the mouse.
    if (! isMouseOver (true))
        animator.fadeOut (&waveBox, 1000);
}

void WaveGeneratorGraph::resized()
{
    if (getWidth() <= 10 || getHeight() <= 10)
        return;

    XY_Graph::resized();
    points.assign ((size_t) getWidth(), 0.0f);
    waveBox.setBounds (getWidth() - 32, 2, 30, 17);
}

void WaveGeneratorGraph::renderGraph()
{
    if (! canRender())
        return;

    updateColours();

    if (generator == nullptr || points.empty())
        return;

    const int n = (int) points.size();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float twoPi = juce::MathConstants<float>::twoPi;
    // Radians across the width: an increment of 0.0001 over 400 columns gives 0.0001 * 100 * 400 =
    // 4. Starting half a span early puts the current phase at mid-width.
    const float span = generator->effectiveIncrement.load() * 100.0f * (float) n;
    const float start = generator->displayPhase.load() - span * 0.5f;

    for (int i = 0; i < n; ++i)
    {
        float angle = std::fmod (start + span * (float) i / (float) juce::jmax (1, n - 1), twoPi);

        // fmod keeps the sign of its input, so an angle before zero needs one turn added.
        if (angle < 0.0f)
            angle += twoPi;

        points[(size_t) i] = -generator->getDisplaySample (angle, 1.0f);
    }

    const auto* amp = getYParam();
    juce::Path path;

    for (int i = 0; i < n; ++i)
    {
        float v = points[(size_t) i];

        if (amp != nullptr)
            v *= amp->getNormalisedValue();

        // Leaves headroom for peaks up to 1.2 and 8 pixels at both edges: with h = 100, -1 lands
        // at y = 15 and 1 at y = 85.
        const float y = (v + 1.2f) / 2.4f * (h - 16.0f) + 8.0f;

        if (i == 0)
            path.startNewSubPath ((float) i, y);
        else
            path.lineTo ((float) i, y);
    }

    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);

    auto& back = getBackImage();
    back.clear (back.getBounds());
    juce::Graphics g (back);
    g.addTransform (getImageTransform());
    drawGlowingPath (g, *this, path, h * 0.5f);

    juce::ColourGradient grad (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
    // The two close stops make a sharp break at mid-width: the line brightens up to the current
    // phase, then drops to the shade colour and fades out.
    grad.addColour (0.5, findColour (StyleSheet::accentColourId));
    grad.addColour (0.501, findColour (StyleSheet::shadeColourId).withAlpha (0.75f));
    g.setGradientFill (grad);
    g.strokePath (path, juce::PathStrokeType (1.75f));
}
