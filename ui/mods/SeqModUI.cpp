/*
 * Shows a step sequence as a curve and lets the mouse draw its steps, with parameter sliders
 * underneath. Presses and drags on the graph become a position and a value that are written
 * straight into the modulator, and a 50 ms timer repaints the graph from the modulator, so the
 * graph keeps no copy of the steps. A stroke is bracketed by update(true) on each painted point
 * and update(false) on release. The editor also listens to its children's mouse events, so a press
 * on any control reaches its own mouseDown.
 */
#include "ui/mods/SeqModUI.h"

#include "core/MidiParam.h"
#include "modulation/SeqMod.h"
#include "ui/look/StyleSheet.h"

//==============================================================================
SeqModUI::ModGraph::ModGraph (SeqMod* m)
    : seqMod (m)
{
    setName ("sequence");
    enableEdgeFade (*this);
    startTimer (50);
}

void SeqModUI::ModGraph::paintStep (juce::Point<float> p)
{
    // Besides the null check, this keeps the divisions by width and height below from dividing by
    // zero.
    if (seqMod == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    seqMod->update (true);
    const float x = juce::jlimit (0.0f, 1.0f, p.x / (float) getWidth());
    // Flips the y axis and maps it to -1..1, top being 1. In a 200 x 100 graph the point (50, 25)
    // gives x = 0.25 and v = 0.5. The clamps hold the values at the limits when a drag leaves the
    // graph.
    const float v = juce::jlimit (0.0f, 1.0f, 1.0f - p.y / (float) getHeight()) * 2.0f - 1.0f;
    seqMod->setStepAt (x, v);
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    if (seqMod != nullptr)
        seqMod->update (false);
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    updateColours();

    // The curve is fitted into w - 8 by h - 16, which must stay positive.
    if (seqMod == nullptr || getWidth() <= 8 || getHeight() <= 16)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path path;

    for (int x = 0; x < getWidth(); x += 2)
    {
        // Negated because screen y grows downwards.
        const float y = -seqMod->getStepValueAt ((float) x / w);

        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }

    // These two empty sub-paths draw nothing but stretch the path's bounds to -1..1. Without them
    // the fit below would scale to the curve's own extremes, and a shallow sequence would fill the
    // whole height.
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
    path.applyTransform (path.getTransformToScaleToFit ({ 4.0f, 8.0f, w - 8.0f, h - 16.0f }, false));
    drawGlowingPath (g, *this, path, h);

    // A disabled or empty modulator shows the bare curve, without dot, step bars or light.
    if (! seqMod->isEnabled() || seqMod->getModType() == AutoMod::emptyType)
        return;

    // Read once, so that the dot's x and y come from the same moment even while playback moves on.
    const float phase = seqMod->getCurrentPhase();
    const float v = seqMod->getStepValueAt (phase);
    const auto dot = juce::Colour (0xffffa500);
    const float x = (w - 8.0f) * phase + 4.0f - 2.0f;
    // Same scaling as the curve, less 2 to centre the 4 pixel dot: with h = 100, a value of 0.5
    // puts the centre at y = 29.
    const float y = (0.5f - 0.5f * v) * (h - 16.0f) + 8.0f - 2.0f;
    g.setColour (dot.withAlpha (0.55f));
    g.fillEllipse (x, y, 4.0f, 4.0f);
    g.setColour (dot);
    g.drawEllipse (x, y, 4.0f, 4.0f, 1.0f);

    if (isMouseOver (true))
    {
        // At least one step, because the step width divides by it.
        const int n = juce::jmax (1, (int) seqMod->stepsParam->getCurrentValue());
        const float mx = (float) getMouseXYRelative().x;
        const float sw = w / (float) n;

        for (int t = 0; t < n; ++t)
        {
            const float left = (float) t / (float) n * w;
            const float top = (0.5f - 0.5f * seqMod->getStepValueAt ((float) t / (float) n)) * h;
            // The step under the mouse is brighter: with w = 200 and four steps, a mouse at x =
            // 120 lights the third, from 100 to 150.
            g.setColour (juce::Colours::white.withAlpha (left <= mx && mx < left + sw ? 0.3f : 0.15f));
            g.fillRect (left, top, sw, h - top);
        }
    }

    drawAmbientLight (g, *this);
}

//==============================================================================
void SeqModUI::ClearButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colours::black.withAlpha (down ? 0.6f : 0.4f));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (over ? 1.0f : 0.7f));
    g.setFont (juce::Font ((float) getHeight() * 0.6f, juce::Font::bold));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
SeqModUI::SeqModUI (SeqMod* m)
    : AutoModUI (m), seqMod (m),
      steps (m->stepsParam.get()), shape (m->shapeParam.get()), amt (m->amtParam.get()), dest (m->destParam.get()),
      length (m->lengthParam.get()), skew (m->skewParam.get()), sync (m->syncParam.get()), range (m->rangeParam.get()),
      graph (m)
{
    setName ("seqModUI");
    steps.setTooltip ("Divisions: Adjust the number of steps per beat.");
    shape.setTooltip ("Slope Shape: Choose the curve shape between steps.");
    amt.setTooltip ("Slope Amount: Adjust the intensity of the slope curves.");
    dest.setTooltip ("Slope Anchor: Adjust the timing of the slope inflection point.");
    length.setTooltip ("Sequence Length: Adjust the number of bars or beats.");
    skew.setTooltip ("Shape Control: Modulate the step sequence shape.");
    sync.setTooltip ("Sync: Lock the sequence to host tempo.");
    range.setTooltip ("Range: Adjust the vertical range of the sequence.");
    clearStepsButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    clearStepsButton.onClick = [this]
    {
        // Zero is the middle of the -1..1 range, so the curve goes flat along the centre line.
        if (seqMod != nullptr)
            seqMod->setAllSteps (0.0f);
    };

    // The clear button comes last so that it lies in front of the graph it overlaps.
    for (juce::Component* c : { (juce::Component*) &graph, (juce::Component*) &length, (juce::Component*) &steps,
                                (juce::Component*) &shape, (juce::Component*) &amt, (juce::Component*) &dest,
                                (juce::Component*) &skew, (juce::Component*) &sync, (juce::Component*) &range,
                                (juce::Component*) &clearStepsButton })
        addAndMakeVisible (c);

    // The true argument includes nested children; the destructor undoes this registration.
    addMouseListener (this, true);
}

SeqModUI::~SeqModUI()
{
    removeMouseListener (this);
}

void SeqModUI::mouseDown (const juce::MouseEvent&)
{
    // Runs for presses on the graph and sliders too, through the listener registered in the
    // constructor.
    if (seqMod != nullptr)
        seqMod->setRecordFlag (false);
}

void SeqModUI::paint (juce::Graphics&)
{
    updateColours();
}

void SeqModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, w - 8, (int) (h * 0.6));
    const float b = (float) w / 3.5f;

    // Under 35 pixels wide, the graph is still sized but the controls keep their previous bounds.
    if (b < 10.0f)
        return;

    const float top = (float) graph.getBottom() + 4.0f;
    const float rowH = (float) h - top;
    // Six full columns and a half one: at a width of 250, c is 38.5 and the half column starts at
    // 230.
    const float c = (float) w / 6.5f;

    length.labelOnly = true;
    dest.labelOnly = true;
    shape.labelOnly = true;

    ML_Slider* row[] = { &length, &steps, &dest, &amt, &shape, &skew };

    for (int k = 0; k < 6; ++k)
        row[k]->setBounds ((int) ((float) k * c), (int) top, (int) c, (int) rowH);

    // The last half column holds Sync and Range; the clear button sits in the
    // graph's top-right corner.
    sync.setBounds ((int) (6.0f * c), (int) top, (int) (c * 0.5f), (int) (rowH * 0.5f));
    range.setBounds ((int) (6.0f * c), (int) (rowH * 0.5f + top), (int) (c * 0.5f), (int) (rowH * 0.5f));
    clearStepsButton.setBounds (graph.getRight() - 22, graph.getY() + 4, 18, 18);
    // Keeps the button above the graph, so a click there clears the steps instead of painting one;
    // false leaves the keyboard focus alone.
    clearStepsButton.toFront (false);
}
