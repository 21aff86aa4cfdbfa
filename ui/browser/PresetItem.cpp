/*
 * Draws one row from its tree node and starts the drag of that item. Painting and dragging both
 * copy what they need from the node under the results lock and draw after letting it go. Painting
 * also drives the hover highlight: it resets the counter and starts the timer while the mouse is
 * over an unselected row, and the timer then counts up and repaints until the fade is done.
 */
#include "ui/browser/PresetItem.h"

#include "ui/browser/ResultsTree.h"
#include "ui/look/StyleSheet.h"

PresetItem::PresetItem (juce::ValueTree itemNode) : node (itemNode) {}

PresetItem::~PresetItem() { stopTimer(); }

juce::StringArray PresetItem::splitTags (const juce::String& tags)
{
    juce::StringArray tokens;
    // The quote character keeps commas inside quotes from splitting: kick, "deep, warm" gives the
    // two tags kick and deep, warm.
    tokens.addTokens (tags, ",", "\"");
    juce::StringArray result;

    for (auto t : tokens)
    {
        // The first trim brings the quotes to the ends, where unquoted can strip them; the second
        // removes spaces that stood inside them.
        t = t.trim().unquoted().trim();

        if (t.isNotEmpty())
            result.add (t);
    }

    return result;
}

void PresetItem::timerCallback()
{
    // Fifty ticks of 10 ms make a fade of about half a second. While the mouse stays over an
    // unselected row, repainting sets the counter back to 0, so this end is not reached.
    if (hoverCounter >= 50)
    {
        stopTimer();
        return;
    }

    ++hoverCounter;
    repaint();
}

void PresetItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 30 || h <= 9)
        return;

    updateColours();
    juce::String title, tags, path, preview, assetPreview;
    int index = 0;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        title = node.hasProperty ("title") ? node["title"].toString() : node["name"].toString();
        tags = node["tags"].toString();
        path = node["path"].toString();
        preview = node["preview_link"].toString();
        assetPreview = node.getChildWithName ("asset")["preview_link"].toString();
        index = node.getParent().indexOf (node);
    }

    auto c = findColour (StyleSheet::panelColourId);
    c = c.withLightness (c.getLightness() * 0.75f);

    // The selected row keeps its shade (legible under light and dark themes)
    // and is marked by its outline and an accent bar.
    if (! selected)
    {
        if (isMouseOver (true))
        {
            hoverCounter = 0;
            startTimer (10);
            c = c.withMultipliedBrightness (1.5f);
        }
        else if (hoverCounter < 50)
        {
            // The factor falls from 1.5 towards 1: a count of 25 gives 1.25. At 50 this branch is
            // skipped and the plain shade remains.
            c = c.withMultipliedBrightness (1.5f - (float) hoverCounter * 0.5f / 50.0f);
        }

        if (index % 2 == 0)
            c = c.withMultipliedBrightness (0.75f);
    }

    g.fillAll (c);

    if (selected)
    {
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
        g.drawRect (getLocalBounds(), 1);
        g.setColour (findColour (StyleSheet::accentColourId));
        g.fillRect (0, 0, 3, h);
    }

    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (fontWithKerning (12.0f, juce::Font::plain, 0.075f));

    if (path.isEmpty() && preview.isEmpty() && assetPreview.isNotEmpty())
    {
        if (auto* sheet = StyleSheet::getDefaultStyleSheet())
        {
            g.setOpacity (0.5f);
            sheet->icons[8].drawWithin (g, juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                                        juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 0.5f);
            g.setOpacity (1.0f);
        }

        g.setColour (text);
        // Starts at x = h, clear of the mark, and ends at w - 130 like the title without one.
        g.drawText (title, h, 0, w - 130 - (h - 8) - 8, h, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (title, 4, 0, w - 130 - 4, h, juce::Justification::centredLeft, true);
    }

    if (tags.isNotEmpty())
    {
        const auto font = fontWithKerning (10.0f, juce::Font::plain, 0.075f);
        g.setFont (font);
        const auto tokens = splitTags (tags);
        int x = w - 4;

        // Tags are placed from the last to the first. With w 400 and a last tag whose text is 32
        // pixels wide, e is 40 and x is 356, and the next tag ends at 352. The first that would
        // start left of 120 ends the loop, so the tags before it are not drawn either.
        for (int i = tokens.size(); --i >= 0;)
        {
            const auto& t = tokens[i];
            const int e = font.getStringWidth (t) + 8;
            x -= e;

            if (x < 120)
                break;

            const auto r = juce::Rectangle<float> ((float) x, (float) (h - 16) / 2.0f, (float) e, 16.0f);
            g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.6f));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (text.withAlpha (0.2f));
            g.drawRoundedRectangle (r, 3.0f, 1.0f);
            g.setColour (text.withAlpha (0.8f));
            g.drawText (t, r, juce::Justification::centred, false);
            x -= 4;
        }
    }
}

void PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves, so a drag already running must not be started
    // again.
    if (e.getDistanceFromDragStart() <= 9 || isDragAndDropActive())
        return;

    juce::String label, description;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        label = node.hasProperty ("title") ? node["title"].toString() : node["name"].toString();

        for (auto key : { "path", "download_link", "preview_link" })
            if (description.isEmpty())
                description = node[key].toString();
    }

    juce::Image image (juce::Image::ARGB, 200, 20, true);
    {
        juce::Graphics g (image);
        drawRaisedPanel (g, 0.0f, 0.0f, 200.0f, 20.0f, findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (fontWithKerning (12.0f, juce::Font::plain, 0.075f));
        g.drawText (label, 4, 4, 192, 12, juce::Justification::centredLeft, true);
        g.setColour (findColour (StyleSheet::controlColourId));
        g.drawRect (0, 0, 200, 20, 1);
    }

    // The row is its own drag container; the last argument lets the drag image travel to other
    // JUCE windows instead of staying inside the row.
    startDragging (description, this, juce::ScaledImage (image, 1.0), true);
}
