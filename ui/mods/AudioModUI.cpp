/*
 * Draws and lays out the editor of an audio-driven modulator and passes the user's gestures on to
 * its parameters. The knobs are bound to those parameters at construction, while the shape
 * drawing, the level meter and the range bar read the modulator afresh at each paint, the last two
 * driven by 50 ms timers. A shape edit goes from the mouse into the shape parameter and comes back
 * in the next paint. The source box works by list position, which its change handler hands to the
 * modulator.
 */
#include "ui/mods/AudioModUI.h"

#include "core/MidiParam.h"
#include "modulation/AudioMod.h"
#include "ui/look/StyleSheet.h"

// A click on the label steps through the presets in this order, and nearestPreset settles ties
// towards the front. mouseDown wraps round with a literal 3, so adding a preset here means
// changing that number too.
const std::array<std::pair<const char*, float>, 3> AudioModUI::ShapeControl::presets { {
    { "Punch", -100.0f }, { "Smooth", 0.0f }, { "Bloom", 100.0f } } };

//==============================================================================
AudioModUI::ShapeControl::ShapeControl (AudioMod* m)
    : audioMod (m)
{
    setName ("shape");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// The strict comparison decides ties: -50 is 50 away from both Punch and Smooth and gives index 0,
// while -49 gives 1.
int AudioModUI::ShapeControl::nearestPreset (float v) noexcept
{
    int best = 0;

    for (int k = 1; k < (int) presets.size(); ++k)
        if (std::abs (presets[(size_t) k].second - v) < std::abs (presets[(size_t) best].second - v))
            best = k;

    return best;
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 10 || h < 10 || audioMod == nullptr)
        return;

    const float v = audioMod->shapeParam->getCurrentValue();
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (fontWithKerning (juce::Font (11.0f, juce::Font::italic), 0.075f));
    g.setColour (text);
    g.drawText (presets[(size_t) nearestPreset (v)].first, 0, 0, w, 20, juce::Justification::centred, true);

    // Leaves 4 pixels at the sides and the bottom and 24 above for the label. The label is already
    // drawn by now, so a control too small for the curve still names its preset.
    const float d = (float) w - 8.0f, l = (float) h - 28.0f;

    if (d < 4.0f || l < 4.0f)
        return;

    // Splits the width between rise and fall: a value of 50 gives 0.75 and 0.25, so the peak sits
    // at three quarters. The floor of 0.001 keeps u and t above zero at -100 and 100, as the loop
    // divides by both.
    const float f = v / 100.0f;
    const float rise = juce::jmax ((f + 1.0f) * 0.5f, 0.001f), fall = juce::jmax ((1.0f - f) * 0.5f, 0.001f);
    const float u = rise / (rise + fall), t = fall / (rise + fall);
    juce::Path p;

    for (int i = 0; i <= 40; ++i)
    {
        const float a = (float) i / 40.0f;
        const float e = a < u ? a / u : 1.0f - (a - u) / t;
        const juce::Point<float> q (a * d + 4.0f, (l + 24.0f) - juce::jlimit (0.0f, 1.0f, e) * l);

        if (i == 0)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
    }

    g.strokePath (p, juce::PathStrokeType (1.25f));
    g.setColour (text.withAlpha (0.25f));
    // Marks the exact peak, which the 41 sampled points can miss: with u at 0.51 the nearest
    // samples lie at 0.5 and 0.525.
    g.fillRect (u * d + 4.0f - 0.5f, 24.0f, 1.0f, l);
    drawAmbientLight (g, *this);
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    if (audioMod == nullptr)
        return;

    // The step starts from the nearest preset, not the exact value: 30 counts as Smooth and goes
    // to Bloom, and Bloom wraps round to Punch. Clearing dragging makes mouseDrag ignore the rest
    // of this press.
    if (e.position.y <= 20.0f)
    {
        const int k = nearestPreset (audioMod->shapeParam->getCurrentValue());
        audioMod->shapeParam->setPlainValue (presets[(size_t) ((k + 1) % 3)].second);
        repaint();
        dragging = false;
        return;
    }

    // The normalised value at the press is the base for the whole drag. The direct call to
    // mouseDrag starts at distance zero, so it sets the value already there.
    dragStartValue = audioMod->shapeParam->getNormalisedValue();
    dragging = true;
    setMouseCursor (juce::MouseCursor::NoCursor);
    mouseDrag (e);
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || audioMod == nullptr || getWidth() < 10 || getHeight() < 10)
        return;

    // Distance is measured from the press, not added up step by step, so dragging past an end and
    // back gives the same value at the same place. The control's width covers the full range: 25
    // pixels of 100 turn 0.5 into 0.75.
    const float dx = (float) e.getDistanceFromDragStartX();
    audioMod->shapeParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, dx / (float) getWidth() + dragStartValue), true);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

//==============================================================================
void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));

    if (audioMod == nullptr)
        return;

    const float a = audioMod->getInputPeak();
    // In log mode the peak itself sets the height; otherwise -60 to 0 dB is spread over it, so -30
    // dB fills half. The small offset keeps silence from asking for the logarithm of zero.
    const float b = audioMod->logModeParam->getCurrentValue() > 0.5f
                        ? juce::jlimit (0.0f, 1.0f, a)
                        : juce::jlimit (0.0f, 1.0f, (levelToDecibels (a + 0.0001f) + 60.0f) / 60.0f);
    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - b) * h, w, b * h);
}

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColourId));

    if (audioMod == nullptr)
        return;

    const float lo = audioMod->getOutputMin(), hi = audioMod->getOutputMax();
    float top, bottom, z;

    // One-sided range: the larger magnitude counts whatever its sign, and the bar stands on the
    // bottom, so -0.8 and 0.3 fill 80 percent.
    if (audioMod->rangeParam->getCurrentValue() < 0.5f)
    {
        top = juce::jlimit (0.0f, h, h - juce::jmax (std::abs (hi), std::abs (lo)) * h);
        bottom = h;
        z = h;
    }
    else
    {
        // Two-sided range: zero lies in the middle and the bar is stretched to reach it even if
        // both ends share a sign. At a height of 100, 0.2 and 0.6 give a bar from 20 to 50.
        const float c = h * 0.5f;
        const auto y = [c, h] (float v) { return juce::jlimit (0.0f, h, c - c * v); };
        top = y (juce::jmax (hi, 0.0f));
        bottom = y (juce::jmin (lo, 0.0f));
        z = c;
    }

    if (bottom > top)
    {
        g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.66f));
        g.fillRect (0.0f, top, w, bottom - top);
    }

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawLine (0.0f, z, w, z, 1.0f);
}

//==============================================================================
AudioModUI::AudioModUI (AudioMod* m)
    : AutoModUI (m), audioMod (m),
      depth (m->depthParam.get()), range (m->rangeParam.get()), skew (m->skewParam.get()), time (m->speedParam.get()),
      step (m->stepParam.get()), logMode (m->logModeParam.get()), shapeControl (m), inputMeter (m), outputRange (m)
{
    setName ("audioModUI");
    depth.setTooltip ("Depth\nAmount of audio-rate modulation.");
    skew.setTooltip ("Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes.");
    time.setTooltip ("Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal.");
    step.setTooltip ("Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.");
    logMode.setTooltip ("Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before modulation.");
    step.labelOnly = true;
    logMode.labelOnly = true;
    shapeControl.setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    sourceBox.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
    inputMeter.setTooltip ("Input Level\nCurrent audio level from the selected source.");
    outputRange.setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");

    for (juce::Component* c : { (juce::Component*) &depth, (juce::Component*) &range, (juce::Component*) &skew,
                                (juce::Component*) &time, (juce::Component*) &step, (juce::Component*) &logMode,
                                (juce::Component*) &shapeControl, (juce::Component*) &sourceBox,
                                (juce::Component*) &inputMeter, (juce::Component*) &outputRange })
        addAndMakeVisible (c);

    fillSourceBox();
    sourceBox.onChange = [this]
    {
        // Item ids are positions in the source list, as fillSourceBox adds them; a negative id is
        // raised to 0, the first source.
        if (audioMod != nullptr)
            audioMod->setSourceIndex (juce::jmax (0, sourceBox.getItemId (sourceBox.getSelectedIndex())));
    };
}

AudioModUI::~AudioModUI()
{
    // The handler captures this, so it is dropped before the members are destroyed.
    sourceBox.onChange = nullptr;
}

void AudioModUI::fillSourceBox()
{
    auto sources = audioMod != nullptr ? audioMod->getSources() : juce::Array<AudioMod::Source>();

    if (sources.isEmpty())
    {
        sources.add ({ "input", "Input", 0, nullptr });
        sources.add ({ "sidechain", "Sidechain", 2, nullptr });
    }

    juce::DrawablePath icon = makeIconDrawable (getLookAndFeel(), AutoMod::getIconIndex (AutoMod::audioType));
    icon.setStrokeFill (juce::Colour (0xff90ee90));
    icon.setFill (juce::Colours::transparentBlack);

    // The handler is set aside while the box is filled, so that selecting the current source below
    // is not taken for a user's choice and written back to the modulator.
    const auto onChange = std::move (sourceBox.onChange);
    sourceBox.onChange = nullptr;

    for (int i = 0; i < sources.size(); ++i)
        sourceBox.addItem (icon, i, sources[i].displayName);

    const int index = audioMod != nullptr ? audioMod->getSourceIndex() : 0;
    // An index past the end falls back to the last source: with two sources, 5 selects 1. The
    // defaults above ensure the list is not empty here.
    sourceBox.setSelectedId (juce::jlimit (0, sources.size() - 1, index));
    sourceBox.onChange = onChange;
}

void AudioModUI::paint (juce::Graphics&)
{
    // Colours are refreshed before they are copied; children paint after their parent, so they
    // pick them up in the same pass.
    updateColours();

    for (juce::Component* c : { (juce::Component*) &sourceBox, (juce::Component*) &inputMeter,
                                (juce::Component*) &outputRange, (juce::Component*) &shapeControl })
        copyAllExplicitColoursTo (*c);
}

void AudioModUI::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w < 60 || h < 60)
        return;

    // Eight columns: the outer two hold the source with its meter and the output range, and each
    // control group between them spans two. A width of 400 gives u = 50 and s = 92. Limiting side
    // to (h - 8) / 2 keeps the upper and lower controls from overlapping.
    const float u = (float) w * 0.125f;
    const int s = (int) (2.0f * u - 8.0f);
    const int side = juce::jmin (s, (h - 8) / 2);
    sourceBox.setBounds (4, 4, (int) (u - 8.0f), 24);
    const int y = sourceBox.getBottom();
    inputMeter.setBounds (4, y, (int) (u - 8.0f), h - y - 4);

    int x = (int) (u + 4.0f);
    skew.setBounds (x, 4, side, side);
    logMode.setBounds (x, h - side - 4, side, side);

    x = (int) (3.0f * u + 4.0f);
    shapeControl.setBounds (x, 4, side, side);
    time.setBounds (x, h - 30, side, 20);

    x = (int) (5.0f * u + 4.0f);
    depth.setBounds (x, 4, side, side);
    step.setBounds (x, h - side - 4, side, side);

    x = (int) (7.0f * u);
    const int r = (int) (u - 8.0f);
    outputRange.setBounds (x, 4, r, h - 8 - r);
    range.setBounds (x, h - r, r, r);
}
