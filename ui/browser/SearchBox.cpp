/*
 * Turns an editable label into a rounded search field that paints its own hint, text and clear
 * mark. When the text becomes empty, textWasChanged puts the placeholder back, while mouseDown and
 * editorShown take it out again before typing starts. paint draws the hint or the text only while
 * no editor is open, and both use the same left indent so that the text does not jump.
 */
#include "ui/browser/SearchBox.h"

#include "ui/look/StyleSheet.h"

SearchBox::SearchBox (const juce::String& name, const juce::String& placeholderText)
    : juce::Label (name, placeholderText), placeholder (placeholderText)
{
    setJustificationType (juce::Justification::centred);
    // A single click opens the editor, a double click does not, and losing the focus keeps what
    // was typed.
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
    // Registered with the process-wide Desktop, so the destructor has to deregister before the
    // object goes away.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

SearchBox::~SearchBox()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

bool SearchBox::showsPlaceholder() const
{
    const auto text = getText();
    // The trim also covers the single space that mouseDown puts in, so the hint stays until
    // something is typed.
    return text.isEmpty() || text.containsIgnoreCase ("search") || text.trim().isEmpty();
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);

    // The clear area is a square at the right end. In a box 200 wide and 24 high it begins beyond
    // x = 176.
    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotification);

    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    // This nested setText stops after one level, as the text is then the placeholder. After a
    // clear, listeners therefore read the placeholder and not an empty string.
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* textEditor)
{
    if (textEditor == nullptr)
        return;

    if (textEditor->getText().containsIgnoreCase ("Search") || textEditor->getText().trim().isEmpty())
        textEditor->setText ({}, false);

    // The editor is made transparent so that the rounded field painted beneath it shows through.
    const auto clear = juce::Colours::transparentBlack;
    textEditor->setColour (juce::TextEditor::backgroundColourId, clear);
    textEditor->setColour (juce::TextEditor::outlineColourId, clear);
    textEditor->setColour (juce::TextEditor::focusedOutlineColourId, clear);
    textEditor->setColour (juce::TextEditor::textColourId, findColour (StyleSheet::textColourId));
    const int h = getHeight();
    // With a height of 30 and a font 14 high, the left indent is 12 and the top indent 8. jmax
    // keeps the top at 0 when the font is taller than the box.
    textEditor->setIndents ((int) (h * 0.5f * 0.8f), juce::jmax (0, (h - (int) textEditor->getFont().getHeight()) / 2));
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (StyleSheet::textColourId);
    // setColour calls colourChanged, which repaints, only if the colour differs, so this does not
    // repaint endlessly.
    setColour (juce::TextEditor::textColourId, text);

    g.setColour (findColour (StyleSheet::shadeColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    const auto ink = findColour (StyleSheet::backgroundColourId).withBrightness (0.8f);
    g.setColour (ink);

    if (! isBeingEdited())
    {
        const float indent = h * 0.5f * 0.8f;
        const float th = h - 4.0f;

        if (showsPlaceholder())
        {
            const float l = h - 15.0f;

            if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            {
                auto path = sheet->icons[78].getPath();
                path.applyTransform (path.getTransformToScaleToFit (w - l - indent, (h - l) / 2.0f, l, l, true));
                g.strokePath (path, juce::PathStrokeType (1.3f));
            }

            g.setFont (fontWithKerning (th * 0.55f, juce::Font::plain, 0.075f));
            g.drawText ("Search", juce::Rectangle<float> (indent, 2.0f, w - indent - l, th), juce::Justification::centredLeft, false);
        }
        else
        {
            // For a height of 30 the mark is 22 wide and spans w - 26 to w - 4, inside the last 30
            // pixels that mouseDown treats as the clear area.
            const float m = juce::jmax (h - 8.0f, 20.0f);
            g.setColour (text);
            g.setFont (fontWithKerning (th * 0.55f, juce::Font::plain, 0.075f));
            g.drawText (getText().trim(), juce::Rectangle<float> (indent, 2.0f, w - indent - m, th), juce::Justification::centredLeft, false);
            g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
            g.setFont (fontWithKerning (12.0f, juce::Font::plain, 0.075f));
            g.drawText ("X", juce::Rectangle<float> (w - m - 4.0f, h / 2.0f - m / 2.0f, m, m), juce::Justification::centred, false);
        }
    }

    if (getWidth() >= 8 && getHeight() >= 8)
    {
        auto top = findColour (StyleSheet::controlColourId);
        top = top.withBrightness (top.getBrightness() * 0.5f);
        auto bottom = findColour (StyleSheet::panelColourId).withRotatedHue (w / 15000.0f);

        if (isMouseOver (true))
        {
            top = top.withMultipliedBrightness (1.2f);
            bottom = bottom.withMultipliedBrightness (1.25f);

            // Focus brightens the outline only while the mouse is over the box; the factors
            // multiply, giving 1.2 * 1.4 = 1.68 for the top colour.
            if (hasKeyboardFocus (true))
            {
                bottom = bottom.withMultipliedBrightness (1.5f);
                top = top.withMultipliedBrightness (1.4f);
            }
        }

        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
        // The half-pixel inset centres the one-pixel line on whole pixels.
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, h / 2.0f, 1.0f);
    }
}
