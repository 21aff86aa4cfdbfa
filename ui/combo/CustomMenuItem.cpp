/*
 * Draws one popup row in layers: highlight, tick tint, then icon and text. Both areas are worked
 * out from the row's size, and an empty text or an empty icon path switches to another layout, so
 * paint and the area methods have to agree on those conditions.
 */
#include "ui/combo/CustomMenuItem.h"

#include "ui/look/StyleSheet.h"

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& iconToShow, const juce::String& itemText, bool isTicked)
    : juce::PopupMenu::CustomComponent (true), text (itemText), ticked (isTicked)
{
    // The path and fills come from the given icon, but its stroke thickness does not: rows use 1.
    icon.setPath (iconToShow.getPath());
    icon.setFill (iconToShow.getFill());
    icon.setStrokeFill (iconToShow.getStrokeFill());
    icon.setStrokeThickness (1.0f);
}

void CustomMenuItem::getIdealSize (int& w, int& h)
{
    w = idealWidth;
    h = idealHeight;
}

juce::Rectangle<float> CustomMenuItem::getIconArea (int w, int h) const
{
    if (text.isEmpty())
        return { 10.0f, 3.0f, (float) juce::jmax (0, w - 20), (float) juce::jmax (0, h - 6) };

    // In a 100 x 25 row the icon is 21 x 17 at (2, 4), which ends before the text starts at x =
    // 29.
    return { 2.0f, 4.0f, (float) juce::jmax (0, h - 4), (float) juce::jmax (0, h - 8) };
}

juce::Rectangle<int> CustomMenuItem::getTextArea (int w, int h) const
{
    if (icon.getPath().isEmpty())
        return { 4, 4, w - 8, h - 8 };

    return { h + 4, 0, w - h - 4, h };
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));

    const auto edge = findColour (StyleSheet::edgeColourId);

    if (isItemHighlighted() || isMouseOver (true))
    {
        g.setColour (edge.withAlpha (0.5f));
        g.fillRect (2, 2, w - 4, h - 4);
    }

    if (ticked)
    {
        // Laid over the highlight at half opacity, so a row that is both ticked and highlighted
        // shows a mix of the two.
        g.setColour (edge.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (2, 2, w - 4, h - 4);
    }

    if (text.isEmpty())
    {
        icon.drawWithin (g, getIconArea (w, h), juce::RectanglePlacement::stretchToFit, 1.0f);
        return;
    }

    if (! icon.getPath().isEmpty())
        icon.drawWithin (g, getIconArea (w, h), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (text, getTextArea (w, h), juce::Justification::centredLeft, true);
}
