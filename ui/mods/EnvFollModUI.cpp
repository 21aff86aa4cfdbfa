/*
 * Shows an envelope follower's live state and edits its settings. The history graph and the range
 * slider both fetch the modulator's current state whenever they paint, and draw zero when there is
 * none. The graph keeps its past only as pixels in an image plus the last two values, so each
 * paint advances it by one step. The range slider writes back through setEnvRange, while the knobs
 * are bound to the modulator's parameters at construction.
 */
#include "ui/mods/EnvFollModUI.h"

#include "core/MidiParam.h"
#include "modulation/EnvFollMod.h"
#include "ui/graphs/XY_Graph.h"
#include "ui/look/StyleSheet.h"

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod* m)
    : envFollMod (m)
{
    setName ("history");
    historyImage = makeUnbackedImage (juce::Image::RGB, 100, 50, true);
    enableEdgeFade (*this);
}

void EnvFollModUI::HistGraph::resized()
{
    // Below 100 by 50 the previous image is kept, so paint always has a usable one and stretches
    // it to the bounds.
    if (getWidth() < 100 || getHeight() < 50)
        return;

    // The image is capped at 1280 by 720; a larger component gets it scaled up in paint. A new
    // image means the history starts again.
    historyImage = makeUnbackedImage (juce::Image::RGB, juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720), true);
    historyImage.clear (historyImage.getBounds(), findColour (StyleSheet::shadeColourId));
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    updateColours();

    float env = 0.0f, level = 0.0f;

    if (envFollMod != nullptr)
        if (auto state = envFollMod->getCurrentState())
        {
            // Both values are clamped to 0..1 so that the lines stay inside the image.
            env = juce::jlimit (0.0f, 1.0f, state->runningValue);
            level = juce::jlimit (0.0f, 1.0f, state->previousTarget);
        }

    const int iw = historyImage.getWidth(), ih = historyImage.getHeight();
    const auto shade = findColour (StyleSheet::shadeColourId);
    // Shifts the old picture left by 2 pixels. The columns freed at the right still hold old
    // pixels, so they are filled with the background before the new segment is drawn.
    historyImage.moveImageSection (0, 0, 2, 0, iw - 2, ih);
    {
        // This context lives in its own block so that it is finished before the image is drawn to
        // the screen.
        juce::Graphics ig (historyImage);
        ig.setColour (shade);
        ig.fillRect (iw - juce::jmin (3, iw), 0, juce::jmin (3, iw), ih);

        // Maps 0..1 to a height with a 4 pixel margin: with ih = 100, a value of 0 gives 96, 0.5
        // gives 50 and 1 gives 4.
        const auto y = [ih] (float v) { return (float) (ih - 8) * (1.0f - v) + 4.0f; };
        ig.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.6f));
        ig.drawLine ((float) iw - 3.0f, y (lastLevel), (float) iw - 1.0f, y (level), 1.0f);
        ig.setColour (findColour (StyleSheet::accentColourId));
        ig.drawLine ((float) iw - 3.0f, y (lastEnvelope), (float) iw - 1.0f, y (env), 1.6f);
    }

    // Kept as the start point of the next segment, which joins the steps into one line.
    lastLevel = level;
    g.setOpacity (1.0f);
    g.drawImage (historyImage, getLocalBounds().toFloat());
    lastEnvelope = env;
    drawAmbientLight (g, *this);
}

//==============================================================================
EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod* m)
    : juce::Slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox), envFollMod (m)
{
    setName ("rangeTrigger");
    setRange (-60.0, 0.0);

    if (envFollMod != nullptr)
    {
        // Set without notification, so loading the stored range does not write it back.
        setMinAndMaxValues (envFollMod->getEnvRangeMin(), envFollMod->getEnvRangeMax(), juce::dontSendNotification);
    }

    onValueChange = [this]
    {
        // Only changes made while a mouse button is held on the slider reach the modulator.
        if (! isMouseButtonDown (true) || envFollMod == nullptr)
            return;

        float lo = (float) getMinValue();
        float hi = juce::jmax ((float) getMaxValue(), lo);

        // The window must not have zero width, so equal thresholds are spread by 1 dB within the
        // range: -20 and -20 become -20..-19, 0 and 0 become -1..0, and -60 and -60 become
        // -60..-59.
        if (lo == hi)
        {
            if (hi >= 0.0f)
                lo = -1.0f;
            else if (hi <= -60.0f)
                hi = -59.0f;
            else
                hi = lo + 1.0f;
        }

        envFollMod->setEnvRange (lo, hi);
        repaint();
    };

    startTimer (50);
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));

    float e = 0.0f;

    if (envFollMod != nullptr)
        if (auto state = envFollMod->getCurrentState())
            e = meterScale (std::abs (state->inputLevel));

    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.66f));
    // The bar grows from the bottom: with h = 200 and e = 0.25 it starts at 150 and is 50 high.
    g.fillRect (0.0f, (1.0f - e) * h, w, e * h);

    g.setColour (findColour (StyleSheet::textColourId));

    for (const double v : { getMinValue(), getMaxValue() })
    {
        // The 2 pixel margin keeps the thick lines inside at both ends: with h = 104, 0 dB lies at
        // 2, -30 dB at 52 and -60 dB at 102.
        const float y = (1.0f - (float) valueToProportionOfLength (v)) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }

    drawAmbientLight (g, *this);
}

//==============================================================================
EnvFollModUI::EnvFollModUI (EnvFollMod* m)
    : AutoModUI (m), envFollMod (m),
      attack (m->attackParam.get()), release (m->releaseParam.get()), attackSlope (m->attackSlopeParam.get()),
      releaseSlope (m->releaseSlopeParam.get()), sync (m->syncParam.get()), hold (m->holdParam.get()),
      histGraph (m), rangeTrigger (m)
{
    // The initialiser list has already dereferenced m, so it must not be null here, although both
    // child displays check for it.
    setName ("envFollModUI");
    attack.setTooltip ("Attack Time\nHow quickly the envelope follower responds to increasing volume");
    release.setTooltip ("Release Time\nHow quickly the envelope follower responds to decreasing volume");
    sync.setTooltip ("Sync\nLock timing to host tempo");
    hold.setTooltip ("Smooth\nAdditional smoothing for the envelope follower output");

    for (juce::Component* c : { (juce::Component*) &histGraph, (juce::Component*) &attack, (juce::Component*) &release,
                                (juce::Component*) &attackSlope, (juce::Component*) &releaseSlope, (juce::Component*) &hold,
                                (juce::Component*) &rangeTrigger, (juce::Component*) &sync })
        addAndMakeVisible (c);

    // Must follow the loop, because addAndMakeVisible has just shown it.
    sync.setVisible (false);
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::paint (juce::Graphics& g)
{
    updateColours();
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText ("Range", rangeTrigger.getX() - 5, 0, rangeTrigger.getWidth() + 10, 20, juce::Justification::centred, true);
}

void EnvFollModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    rangeTrigger.setBounds (5, 22, 20, h - 40);
    const int x = rangeTrigger.getRight() + 10;
    histGraph.setBounds (x + 10, 0, w - x - 10, h / 2);

    const int y = h / 2 + 4;

    // Two rows need 78 pixels (50 + 4 + 24); the test asks for 100, which is met from a total
    // height of 207.
    if (h - y >= 100)
    {
        attack.setBounds (x, y, 50, 50);
        release.setBounds (attack.getRight() + 4, y, 50, 50);
        hold.setBounds (release.getRight() + 4, y, 50, 50);
        // An offset of 13 centres the 24 pixel slope knob under its 50 pixel time knob.
        attackSlope.setBounds (attack.getX() + 13, attack.getBottom() + 4, 24, 24);
        releaseSlope.setBounds (release.getX() + 13, release.getBottom() + 4, 24, 24);
    }
    else
    {
        // Too low for two rows (the rack's height): one row of five.
        const int cw = juce::jmax (0, (w - x) / 5);
        ML_Slider* row[] = { &attack, &attackSlope, &release, &releaseSlope, &hold };

        for (int k = 0; k < 5; ++k)
            row[k]->setBounds (x + k * cw, y, cw, h - y);
    }

    sync.setBounds (w * 3 / 4, h * 3 / 4 - 20, 40, 40);
}
