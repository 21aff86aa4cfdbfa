/*
 * Draws and edits an ADSR envelope: a curve whose stages can be dragged, a trigger threshold
 * meter, four knobs and a sync control. The graph caches its curve in rebuildPaths and redoes it
 * lazily, when a change of the mod or a drag has set needsRebuild. Stages are numbered 1 to 4 for
 * attack, decay, sustain and release, and painting, hovering and dragging share that numbering.
 * The stage under the mouse decides which parameter a drag changes, and the mod's current state
 * decides where the moving dot is drawn.
 */
#include "ui/mods/ADSRModUI.h"

#include "core/MidiParam.h"
#include "modulation/ADSRMod.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// Evaluates a quadratic Bezier at t from 0 to 1, the same curve Path::quadraticTo draws, so a dot
// placed with it lies on the envelope line. At t = 0.5 the weights are 0.25, 0.5 and 0.25.
juce::Point<float> bezier (juce::Point<float> p0, juce::Point<float> c, juce::Point<float> p1, float t) noexcept
{
    const float u = 1.0f - t;
    return p0 * (u * u) + c * (2.0f * t * u) + p1 * (t * t);
}
} // namespace

//==============================================================================
ADSR_GenGraph::ADSR_GenGraph (ADSRMod* m)
    : adsrMod (m)
{
    setName ("Envelope");
    enableEdgeFade (*this);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setSize (150, 200);

    if (adsrMod != nullptr)
        adsrMod->addChangeListener (this);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    if (adsrMod != nullptr)
        adsrMod->removeChangeListener (this);
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only marks the path as stale; the next paint or mouse move rebuilds it, so several changes
    // in a row cost one rebuild.
    needsRebuild = true;
    repaint();
}

void ADSR_GenGraph::rebuildPaths()
{
    if (adsrMod == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    attackTime = adsrMod->attackParam->getCurrentValue();
    decayTime = adsrMod->decayParam->getCurrentValue();
    releaseTime = adsrMod->releaseParam->getCurrentValue();
    attackSlope = adsrMod->attackSlopeParam->getNormalisedValue();
    decaySlope = adsrMod->decaySlopeParam->getNormalisedValue();
    releaseSlope = adsrMod->releaseSlopeParam->getNormalisedValue();
    const float u = adsrMod->sustainParam->getNormalisedValue();

    // Screen y grows downwards, so full sustain lies at 0 and zero sustain at the bottom edge.
    sustainY = (1.0f - u) * h;
    totalTime = attackTime + decayTime + releaseTime;

    // Written as a negation so that NaN is caught too. The zero total makes paint stop before it
    // draws, and the divisions below are never reached.
    if (! (totalTime > 0.0f))
    {
        totalTime = 0.0f;
        needsRebuild = false;
        return;
    }

    // Widths are fractions of the component's width. Sustain has no duration, so it takes a fixed
    // 0.2 and the timed stages share 0.8: times of 1, 1 and 2 give 0.2, 0.2 and 0.4, and the four
    // widths add up to 1.
    attackWidth = 0.8f * attackTime / totalTime;
    decayWidth = 0.8f * decayTime / totalTime;
    sustainWidth = 0.2f;
    releaseWidth = 0.8f * releaseTime / totalTime;

    const float a = attackWidth * w, ad = (attackWidth + decayWidth) * w;
    const float l = (attackWidth + decayWidth + sustainWidth) * w;
    envelopePath.clear();
    envelopePath.startNewSubPath (0.0f, h);
    // The slope sets only the height of the control point, halfway across the stage; the end
    // points stay put. paint repeats these same points for the dot, so a change here has to be
    // made there as well.
    envelopePath.quadraticTo (0.5f * a, h * attackSlope, a, 0.0f);
    envelopePath.quadraticTo ((a + ad) * 0.5f, sustainY * decaySlope, ad, sustainY);
    envelopePath.lineTo (l, sustainY);
    envelopePath.quadraticTo ((l + w) * 0.5f, (h - sustainY) * releaseSlope + sustainY, w, h);

    scaledPath = envelopePath;
    const auto area = juce::Rectangle<float> (4.0f, 8.0f, w - 8.0f, h - 16.0f);
    const auto b = envelopePath.getBounds();
    // Fits the curve into an area inset by 4 pixels at the sides and 8 at top and bottom. A flat
    // path or an empty area has no usable scale, so the identity is used. The transform is kept
    // because the dot and the sustain line need it too.
    pathTransform = (b.getWidth() > 0.0f && b.getHeight() > 0.0f && ! area.isEmpty())
                        ? envelopePath.getTransformToScaleToFit (area, false)
                        : juce::AffineTransform();
    scaledPath.applyTransform (pathTransform);
    needsRebuild = false;
}

void ADSR_GenGraph::drawStageDot (juce::Graphics& g, juce::Point<float> p, juce::Colour accent)
{
    // Callers pass points in unscaled graph coordinates, which have to go through the curve's
    // transform to land on it.
    p.applyTransform (pathTransform);
    // The radius follows the envelope level: 4 pixels at level 0, 7.5 at 0.5 and 11 at 1.
    const float r = (adsrMod != nullptr ? adsrMod->getCurrentLevel() : 0.0f) * 7.0f + 4.0f;
    g.setGradientFill (juce::ColourGradient (accent, p, accent.withAlpha (0.0f), { p.x, p.y + r }, true));
    g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    updateColours();

    // Has to come before the totalTime check, which relies on what the rebuild stores.
    if (needsRebuild)
        rebuildPaths();

    if (totalTime <= 0.0f || adsrMod == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleSheet::accentColourId);
    drawGlowingPath (g, *this, scaledPath, 0.9f * h);

    if (auto state = adsrMod->getCurrentState())
    {
        const int stage = state->stage;
        const float elapsed = state->elapsed;
        const float a = attackWidth * w, ad = (attackWidth + decayWidth) * w;
        const float l = (attackWidth + decayWidth + sustainWidth) * w;
        // Turns the elapsed time into progress within a stage, clamped to 0 to 1. A stage of zero
        // length counts as finished, which avoids a division by zero.
        const auto t = [elapsed] (float len) { return len > 0.0f ? juce::jlimit (0.0f, 1.0f, elapsed / len) : 1.0f; };

        if (stage == 1)
            drawStageDot (g, bezier ({ 0.0f, h }, { 0.5f * a, h * attackSlope }, { a, 0.0f }, t (attackTime)), accent);
        else if (stage == 2)
            drawStageDot (g, bezier ({ a, 0.0f }, { (0.5f * decayWidth + attackWidth) * w, sustainY * decaySlope }, { ad, sustainY }, t (decayTime)), accent);
        else if (stage == 3)
        {
            // Sustain has no end to progress towards, so the whole level segment is lit instead of
            // a moving dot.
            auto p0 = juce::Point<float> (ad, sustainY).transformedBy (pathTransform);
            auto p1 = juce::Point<float> (l, sustainY).transformedBy (pathTransform);
            g.setColour (accent);
            g.drawLine ({ p0, p1 }, 1.0f);
        }
        else if (stage == 4)
            drawStageDot (g, bezier ({ l, sustainY }, { (l + w) * 0.5f, (h - sustainY) * releaseSlope + sustainY }, { w, h }, t (releaseTime)), accent);
    }

    if (isMouseOverOrDragging() && hoverStage > 0)
    {
        const float iw = w - 8.0f;
        // Stage boundaries as fractions, where stage n spans edges[n - 1] to edges[n]. With widths
        // 0.2, 0.2, 0.2 and 0.4 and a 208 pixel component, iw is 200 and stage 2 is shaded from 44
        // to 84.
        const float edges[] = { 0.0f, attackWidth, attackWidth + decayWidth, attackWidth + decayWidth + sustainWidth,
                                attackWidth + decayWidth + sustainWidth + releaseWidth };
        const float x0 = hoverStage == 1 ? 4.0f : iw * edges[hoverStage - 1] + 4.0f;
        const float x1 = iw * edges[hoverStage] + 4.0f;
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.13f));
        g.fillRect (x0, 4.0f, x1 - x0, h - 8.0f);
    }

    drawAmbientLight (g, *this);
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    if (needsRebuild)
        rebuildPaths();

    const float x = e.position.x, w = (float) getWidth();

    // The boundaries are tested from left to right, so the first match wins. Past the last one the
    // earlier stage is kept. JUCE sends mouseDrag instead of mouseMove while a button is held, so
    // the stage stays fixed during a drag.
    if (x <= attackWidth * w)
        hoverStage = 1;
    else if (x <= (attackWidth + decayWidth) * w)
        hoverStage = 2;
    else if (x <= (attackWidth + decayWidth + sustainWidth) * w)
        hoverStage = 3;
    else if (x <= (attackWidth + decayWidth + sustainWidth + releaseWidth) * w)
        hoverStage = 4;

    if (hoverStage != shownStage)
    {
        shownStage = hoverStage;
        repaint();
    }
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (adsrMod == nullptr)
        return;

    // Stored in stage order, so stage n reads dragStart[n - 1] in mouseDrag.
    dragStart = { adsrMod->attackSlopeParam->getNormalisedValue(), adsrMod->decaySlopeParam->getNormalisedValue(),
                  adsrMod->sustainParam->getNormalisedValue(), adsrMod->releaseSlopeParam->getNormalisedValue() };
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (adsrMod == nullptr)
        return;

    // The distance is measured from the mouse-down point and added to the stored start value, so
    // clamping and rounding do not build up between events. 100 pixels cover the full range.
    const float v = (float) e.getDistanceFromDragStartY() / 100.0f;
    const auto set = [] (MidiParam& p, float value) { p.setNormalisedValue (juce::jlimit (0.0f, 1.0f, value), true); };

    switch (hoverStage)
    {
        case 1: set (*adsrMod->attackSlopeParam, dragStart[0] + v); break;
        case 2: set (*adsrMod->decaySlopeParam, dragStart[1] + v); break;
        // Subtracted because dragging up gives a negative distance and should raise the level:
        // from 0.5, 20 pixels up gives 0.7. The slopes add it, as a larger slope moves the control
        // point down.
        case 3: set (*adsrMod->sustainParam, dragStart[2] - v); break;
        case 4: set (*adsrMod->releaseSlopeParam, dragStart[3] + v); break;
        default: break;
    }

    needsRebuild = true;
    repaint();
}

//==============================================================================
ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod* m)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), adsrMod (m)
{
    setName ("triggerLevel");
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");

    if (adsrMod != nullptr)
        setValue (proportionOfLengthToValue (juce::jlimit (0.0, 1.0, (levelToDecibels (adsrMod->getTriggerLevel()) + 60.0) / 60.0)),
                  juce::dontSendNotification);

    onValueChange = [this]
    {
        // Value changes that arrive without a mouse button held on the slider do not reach the
        // mod.
        if (! isMouseButtonDown (true) || adsrMod == nullptr)
            return;

        const double p = valueToProportionOfLength (getValue());
        // Inverse of the mapping in the constructor: 0.75 gives -15 dB, a gain of about 0.178. The
        // two have to be changed together.
        const double db = 60.0 * p - 60.0;
        adsrMod->setTriggerLevel (db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0));
        repaint();
    };

    startTimer (50);
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));

    if (adsrMod == nullptr)
        return;

    // The input bar and the threshold line go through the same scale, so the bar reaches the line
    // when the two levels are equal.
    const float e = meterScale (adsrMod->getLastInputLevel());
    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - e) * h, w, e * h);

    const float y = (1.0f - meterScale (adsrMod->getTriggerLevel())) * h;
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawLine (2.0f, y, w - 2.0f, y, 4.5f);
    drawAmbientLight (g, *this);
}

//==============================================================================
ADSRModUI::ADSRModUI (ADSRMod* m)
    : AutoModUI (m), adsrMod (m), graph (m),
      attack (m->attackParam.get()), decay (m->decayParam.get()), sustain (m->sustainParam.get()),
      release (m->releaseParam.get()), sync (m->syncParam.get()), triggerLevel (m)
{
    setName ("adsrModUI");
    addAndMakeVisible (graph);

    const std::pair<ML_Slider*, const char*> knobs[] = {
        { &attack, "Attack Time\nhow quickly the sound builds" },
        { &decay, "Decay Time\nhow quickly the sound falls back" },
        { &sustain, "Sustain Level\nhow loud this is when held" },
        { &release, "Release Time\nhow quickly the sound fades away" },
    };
    // Matched to the knobs by position, so both arrays need the same order.
    const char* names[] = { "A", "D", "S", "R" };

    for (int k = 0; k < 4; ++k)
    {
        knobs[k].first->setDisplayName (names[k]);
        knobs[k].first->setTooltip (knobs[k].second);
        addAndMakeVisible (knobs[k].first);
    }

    sync.setTooltip ("Sync: Lock the envelope to the host tempo.");
    addAndMakeVisible (sync);
    addAndMakeVisible (triggerLevel);
}

ADSRModUI::~ADSRModUI() = default;

void ADSRModUI::paint (juce::Graphics& g)
{
    updateColours();
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    // The label is 6 pixels wider than the narrow slider on each side and fits in the strip above
    // it, as resized starts the slider at y 22.
    g.drawText ("Hit", triggerLevel.getX() - 6, 0, triggerLevel.getWidth() + 12, 20, juce::Justification::centred, true);
}

void ADSRModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Placed first, because its right edge sets the left edge of the graph, whose bottom in turn
    // sets the knob row. At a width of 300 the slider is 12 wide and c is 22.
    triggerLevel.setBounds (2, 22, (int) (juce::jmin (w * 0.1f, 20.0f) - 8.0f), (int) (h - 26.0f));
    const float c = (float) triggerLevel.getRight() + 8.0f;
    graph.setBounds ((int) c, 0, (int) (w - c), (int) (h * 0.6f));

    // Sync shares the knob row: the four knobs take four fifths, Sync the rest.
    const float top = (float) graph.getBottom() + 4.0f;
    // One knob's width: four knobs and a half-width Sync make up 4.5 units. A graph 278 wide gives
    // knobs of 61 pixels and a Sync of 30.
    const float f = (float) graph.getWidth() / 4.5f;
    ML_Slider* row[] = { &attack, &decay, &sustain, &release };

    for (int k = 0; k < 4; ++k)
        row[k]->setBounds ((int) (c + (float) k * f), (int) top, (int) f, (int) (h - top));

    sync.setBounds ((int) (c + 4.0f * f), (int) top, (int) (f * 0.5f), (int) ((h - top) * 0.5f));
}
