/*
 * Keeps icons, names and ids as parallel lists with a zero-based selection, and draws both the
 * closed box and the popup from them. A click builds a new menu and shows it asynchronously;
 * menuResult then stores the choice, notifies and repaints. Popup ids are positions plus one and
 * have nothing to do with the ids stored by addItem.
 */
#include "ui/combo/ML_IconComboBox.h"

#include "ui/combo/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Gives the box one icon type to store and draw. A path keeps its fills and stroke thickness; any
// other drawable is reduced to its outline, filled white.
std::unique_ptr<juce::DrawablePath> toDrawablePath (const juce::Drawable& icon)
{
    auto path = std::make_unique<juce::DrawablePath>();

    if (auto* source = dynamic_cast<const juce::DrawablePath*> (&icon))
    {
        path->setPath (source->getPath());
        path->setFill (source->getFill());
        path->setStrokeFill (source->getStrokeFill());
        path->setStrokeThickness (source->getStrokeType().getStrokeThickness());
    }
    else
    {
        path->setPath (icon.getOutlineAsPath());
        path->setFill (juce::Colours::white);
    }

    return path;
}
} // namespace

ML_IconComboBox::ML_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ML_IconComboBox::~ML_IconComboBox() = default;

void ML_IconComboBox::addItem (const juce::Drawable& icon, int id, const juce::String& name)
{
    icons.add (toDrawablePath (icon).release());
    names.add (name);
    // icons already holds the new item here, so an id of -1 on the third item added becomes 3.
    ids.add (id == -1 ? icons.size() : id);
}

void ML_IconComboBox::clearItems()
{
    // The three lists must be emptied together to stay parallel. selectedIndex is kept, so the
    // same position is selected again after a refill.
    icons.clear();
    names.clear();
    ids.clear();
}

void ML_IconComboBox::setSelectedId (int position)
{
    if (position == selectedIndex)
        return;

    // Stored before the notifications so that onChange, which runs at once, reads the new value.
    // The position is not range-checked here; paintBoxAndCheck refuses one outside the list.
    selectedIndex = position;

    if (onChange != nullptr)
        onChange();

    sendChangeMessage();
    repaint();
}

juce::PopupMenu ML_IconComboBox::makeMenu() const
{
    juce::PopupMenu menu;

    for (int i = 0; i < icons.size(); ++i)
    {
        juce::PopupMenu::Item item ("title");
        // Zero is the popup's result for a dismissal, so row ids start at 1.
        item.itemID = i + 1;
        item.customComponent = new CustomMenuItem (*icons[i], names[i], i == selectedIndex);
        menu.addItem (item);
    }

    return menu;
}

juce::PopupMenu::Options ML_IconComboBox::makeMenuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (getRowHeight (getHeight()));
}

void ML_IconComboBox::menuResult (int result)
{
    // With selectedIndex 2, result 3 is the current row and does nothing, while result 1 selects
    // index 0.
    if (result > 0 && result != selectedIndex + 1)
    {
        selectedIndex = result - 1;

        if (onChange != nullptr)
            onChange();

        sendChangeMessage();
        repaint();
    }
}

void ML_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    // The popup outlives this call, so its callback holds a weak reference and does nothing once
    // the box is gone.
    juce::WeakReference<ML_IconComboBox> safe (this);
    makeMenu().showMenuAsync (makeMenuOptions(), [safe] (int result)
    {
        if (auto* box = safe.get())
            box->menuResult (result);
    });
}

bool ML_IconComboBox::paintBoxAndCheck (juce::Graphics& g)
{
    updateColours();

    const int w = getWidth(), h = getHeight();

    if (w < 10 || h < 10)
        return false;

    // Drawn before the selection is checked, so a box without items still shows its background.
    drawComboBoxBackground (g, *this);

    return ! icons.isEmpty() && w > 9 && h > 5 && juce::isPositiveAndBelow (selectedIndex, icons.size());
}

void ML_IconComboBox::paint (juce::Graphics& g)
{
    if (! paintBoxAndCheck (g))
        return;

    const int w = getWidth(), h = getHeight();
    // For a height of 24 the icon square is 16 wide at (4, 4), and the name starts at x = 24.
    const float s = (float) juce::jmax (0, h - 8);
    auto& icon = *icons[selectedIndex];
    const auto& name = names[selectedIndex];

    if (name.isNotEmpty() && w > 35)
    {
        if (icon.getPath().getBounds().getWidth() > 0.0f)
            icon.drawWithin (g, { 4.0f, 4.0f, s, s }, juce::RectanglePlacement::centred, 1.0f);

        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));
        g.drawText (name, h, 0, w - h, h, juce::Justification::centredLeft, true);
    }
    else
    {
        icon.drawWithin (g, { 4.0f, 4.0f, (float) juce::jmax (0, w - 8), s }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}
