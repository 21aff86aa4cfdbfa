/*
 * A small panel of hue, saturation and brightness sliders that recolours the interface while they
 * are dragged. getColour() joins the three values, and apply() hands the result to the style sheet
 * as its seed and tells the whole window to pick up the new colours. The panel can also end its
 * own life in closeIfUnfocused(), so it must be created with new and have no other owner by then.
 */
#include "ui/topbar/ColorShifter.h"

#include "ui/look/StyleSheet.h"

ColorShifter::ColorShifter (juce::Colour seed)
{
    for (auto* s : { &hueSlider, &saturationSlider, &brightnessSlider })
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        addAndMakeVisible (*s);
    }

    hueSlider.setRange (0.0, 1.0);
    saturationSlider.setRange (0.1, 0.66);
    brightnessSlider.setRange (0.05, 0.95);

    hueSlider.setValue (seed.getHue(), juce::dontSendNotification);
    // Limits the seed to the slider's range, so a grey seed opens at 0.1 and not at 0.
    saturationSlider.setValue (juce::jlimit (0.1f, 0.66f, seed.getSaturation()), juce::dontSendNotification);
    brightnessSlider.setValue (seed.getBrightness(), juce::dontSendNotification);

    // Attached after the first values are set, so opening the panel does not count as a change of
    // colour.
    for (auto* s : { &hueSlider, &saturationSlider, &brightnessSlider })
        s->addListener (this);

    // Drags over the sliders reach the panel too.
    addMouseListener (this, true);

    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setSize (size, size);
    startTimer (timerIntervalMs);
}

ColorShifter::~ColorShifter()
{
    removeMouseListener (this);
}

juce::Colour ColorShifter::getColour() const
{
    return juce::Colour::fromHSV ((float) hueSlider.getValue(), (float) saturationSlider.getValue(),
                                  (float) brightnessSlider.getValue(), 1.0f);
}

// The seed is set before the broadcast, so components that react to it find the new colours. Under
// a look and feel that is not a StyleSheet the seed is skipped, but the broadcast still goes out.
void ColorShifter::apply()
{
    repaint();

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->setSeedColour (getColour());

    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    apply();
}

// Focus on one of the sliders counts as the panel's own. On true the object has been deleted, so
// the caller must return without touching its members.
bool ColorShifter::closeIfUnfocused()
{
    if (hasKeyboardFocus (true))
        return false;

    stopTimer();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    delete this;
    return true;
}

void ColorShifter::resized()
{
    // Three equal rows with each slider just below its row's middle: a height of 158 gives rows of
    // 50 and slider tops at 29, 79 and 129.
    const int row = (getHeight() - 8) / 3;
    const int w = getWidth() - 20;
    hueSlider.setBounds (10, (int) (row * 0.5) + 4, w, 15);
    saturationSlider.setBounds (10, (int) (row * 1.5) + 4, w, 15);
    brightnessSlider.setBounds (10, (int) (row * 2.5) + 4, w, 15);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    updateColours();

    const int w = getWidth(), h = getHeight();
    const auto panel = findColour (StyleSheet::panelColourId);
    g.fillAll (panel);

    // The rainbow under the hue slider.
    const auto hb = hueSlider.getBounds();
    juce::ColourGradient rainbow (juce::Colour (0xffff0000), (float) hb.getX(), 0.0f,
                                  juce::Colour (0xffff0000), (float) hb.getRight(), 0.0f, false);

    // Red at both ends plus nine stops a tenth of a turn apart, so the strip matches the slider's
    // 0 to 1 hue range; the middle stop, k = 5, is cyan.
    for (int k = 1; k <= 9; ++k)
        rainbow.addColour (k / 10.0, juce::Colour (0xffff0000).withRotatedHue ((float) k / 10.0f));

    g.setGradientFill (rainbow);
    g.fillRect (hb.getX(), hb.getBottom(), hb.getWidth(), 4);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));

    const std::pair<juce::Slider*, const char*> labels[] = { { &hueSlider, "Color" },
                                                             { &saturationSlider, "Saturation" },
                                                             { &brightnessSlider, "Brightness" } };
    for (const auto& [slider, text] : labels)
    {
        const auto b = slider->getBounds();
        // The 12 pixel label sits above its slider with a 2 pixel gap.
        g.drawText (text, b.getX(), b.getY() - 14, b.getWidth(), 12, juce::Justification::centred, false);
    }

    if (w < 8 || h < 8)
        return;

    auto c1 = findColour (StyleSheet::controlColourId).withMultipliedBrightness (0.5f);
    // The rotation grows with the panel's width, so the frame's lower colour depends on its size.
    auto c2 = panel.withRotatedHue ((float) w / StyleSheet::positionHueDivisor);

    if (isMouseOverOrDragging (true))
    {
        c1 = c1.withMultipliedBrightness (1.2f);
        c2 = c2.withMultipliedBrightness (1.25f);
    }

    // Hover and focus add up: with both, the factors are 1.2 * 1.4 = 1.68 for the top colour and
    // 1.25 * 1.5 = 1.875 for the bottom one, before brightness reaches its limit.
    if (hasKeyboardFocus (true))
    {
        c2 = c2.withMultipliedBrightness (1.5f);
        c1 = c1.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, (float) h, false));
    g.drawRect (0, 0, w, h, 2);
}
