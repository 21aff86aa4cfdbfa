/*
 * Shows a parameter's name and, for a limited time, its value in the same label. A change
 * broadcast from the parameter or a call to showValueFor puts the value text up and starts the
 * timer, whose callback brings the name back from nameText. The value last read is remembered, so
 * broadcasts that don't alter it leave the name in place. Painting follows the owning slider's
 * shape and its labelOnly flag.
 */
#include "ui/controls/NameAndValueLabel.h"

#include "core/MidiParam.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/PanelText.h"
#include "ui/controls/ValueText.h"
#include "ui/look/StyleSheet.h"

NameAndValueLabel::NameAndValueLabel (ML_Slider* owner, const juce::String& name)
    : juce::Label (name, name),
      slider (owner),
      nameText (name)
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));
    setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    setSize (50, 10);

    // ML_Slider declares its parameter reference before its label, so the reference already exists
    // when this constructor asks for it.
    if (slider != nullptr)
        listenTo (slider->getParam());
}

NameAndValueLabel::~NameAndValueLabel()
{
    // Unregisters, so the parameter isn't left with a pointer to a destroyed listener.
    listenTo (nullptr);
}

void NameAndValueLabel::setName (const juce::String& name)
{
    nameText = name;
    juce::Label::setName (name);
    setText (name, juce::sendNotification);
}

// Unlike setName, this leaves a value that is on show alone; timerCallback puts the new name up
// later.
void NameAndValueLabel::setNameText (const juce::String& name)
{
    nameText = name;
    juce::Label::setName (name);

    if (! isShowingValue())
        setText (name, juce::dontSendNotification);
}

void NameAndValueLabel::editText (const juce::String& text)
{
    setText (text, juce::dontSendNotification);
    // Ticks during editing do nothing but keep coming, so the name returns at the first tick after
    // the editor closes.
    startTimer (changeDisplayMs);
    showEditor();
}

// Keeps the label registered with at most one parameter: the old one is left before the new one is
// joined, and null only leaves.
void NameAndValueLabel::listenTo (MidiParam* param)
{
    if (param == parameter.get())
        return;

    if (auto* old = parameter.get())
        old->removeChangeListener (this);

    parameter = param;

    if (param != nullptr)
        param->addChangeListener (this);
}

MidiParam* NameAndValueLabel::getListenedParam() const
{
    return parameter.get();
}

juce::String NameAndValueLabel::getValueText()
{
    auto* p = slider != nullptr ? slider->getParam() : nullptr;

    if (p == nullptr)
        return {};

    // Remembered for changeListenerCallback, so reading the text through here counts as having
    // shown the value.
    lastShownValue = p->getValue();
    return ValueText::forParam (p);
}

void NameAndValueLabel::showValueFor (int ms)
{
    setText (getValueText(), juce::dontSendNotification);
    startTimer (ms);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = slider != nullptr ? slider->getParam() : nullptr;

    if (p != nullptr && p->getValue() != lastShownValue)
        showValueFor (changeDisplayMs);
}

void NameAndValueLabel::timerCallback()
{
    if (isBeingEdited())
        return;

    setText (nameText, juce::sendNotification);
    stopTimer();
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    // A slider without height counts as square, which avoids the division and picks the knob
    // style.
    const float r = slider != nullptr && slider->getHeight() > 0
                        ? (float) slider->getWidth() / (float) slider->getHeight()
                        : 1.0f;
    const bool onBar = slider != nullptr && ! slider->labelOnly && (r >= 2.0f || r <= 0.5f);

    auto colour = findColour (juce::Label::textColourId);

    // Beside a knob the text stands on the panel: dark on a light theme. A
    // bar's own ground is dark on every theme.
    if (! onBar)
        colour = panelTextColour (*this, colour);

    const bool sliderEnabled = slider == nullptr || slider->isEnabled();

    if (! sliderEnabled)
    {
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    }
    else if (isBeingEdited())
    {
        // Made transparent so the text doesn't show behind the open editor.
        colour = colour.withAlpha (0.0f);
    }

    g.setFont (getFont());
    g.setColour (colour);

    const auto text = getText();
    const int w = getWidth(), h = getHeight();

    if (slider != nullptr && slider->labelOnly)
    {
        paintNameAndValue (g, colour, text);
        return;
    }

    if (r > 0.5f && r < 2.0f)
    {
        g.drawText (text, 0, 0, w, h, juce::Justification::centredBottom, true);
    }
    else if (r >= 2.0f)
    {
        if (w >= 20 && h > 9)
            g.drawFittedText (text, 3, 3, w - 6, h - 6, juce::Justification::centred, juce::jmax (1, h - 6),
                              getMinimumHorizontalScale());
    }
    else
    {
        // Draws a strip h long and w thick, turned about the centre of its left end square. In a
        // 20 by 100 label the pivot is (10, 90), and the text reads from bottom to top.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                         (float) w * 0.5f, (float) h - (float) w * 0.5f));
        g.drawFittedText (text, 0, h - w, h, w, juce::Justification::centred, 1, getMinimumHorizontalScale());
    }
}

// Needs a slider, which paint has checked. The text passed in only decides whether to draw at all;
// the value is read anew and cut at its first space, so "12.5 dB" shows as 12.5.
void NameAndValueLabel::paintNameAndValue (juce::Graphics& g, juce::Colour colour, const juce::String& text)
{
    if (text.isEmpty())
        return;

    const int w = getWidth(), h = getHeight();
    // The component name stays the name even while the label's text is a value.
    const auto name = juce::Component::getName();

    g.setColour (colour.withMultipliedAlpha (0.7f));
    const auto nameFont = fontWithKerning (9.0f, juce::Font::plain, StyleSheet::smallFontKerning);
    g.setFont (nameFont);
    const int x = nameFont.getStringWidth (name);
    juce::Rectangle<int> valueArea;

    // Wide labels put the value beside the name, others below it: at 40 high the name ends at 18
    // and the value starts at 22.
    if ((float) w >= 1.5f * (float) h)
    {
        g.drawText (name, 0, 0, x, h, juce::Justification::centredLeft, true);
        valueArea = { x + 2, 0, w - x - 4, h };
    }
    else
    {
        g.drawText (name, 0, 0, w, h / 2 - 2, juce::Justification::centredBottom, true);
        valueArea = { 0, h / 2 + 2, w, h / 2 - 2 };
    }

    // Read without counting as shown: only a change or the pointer shows the value.
    const auto value = ValueText::forParam (slider->getParam()).upToFirstOccurrenceOf (" ", false, false);

    g.setColour (colour.withAlpha (0.1f));
    g.fillRect (valueArea);
    g.setColour (colour);
    g.setFont (fontWithKerning (11.0f, juce::Font::plain, StyleSheet::smallFontKerning));
    g.drawText (value, valueArea, juce::Justification::centred, true);
}
