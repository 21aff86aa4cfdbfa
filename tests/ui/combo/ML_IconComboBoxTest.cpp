/*
 * Checks the icon combo box, its popup rows and the colour handling of ML_ComboBox. Items have ids
 * of their own, but the selection is a zero-based index and the popup numbers its rows from 1, so
 * several tests pin down how these relate. Popup results are fed straight into menuResult(), so no
 * menu has to open.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/combo/CustomMenuItem.h"
#include "ui/combo/ML_ComboBox.h"
#include "ui/combo/ML_IconComboBox.h"

namespace
{
juce::DrawablePath iconOf (float size)
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, size, size);
    juce::DrawablePath d;
    d.setPath (p);
    d.setStrokeFill (juce::Colours::white);
    d.setStrokeThickness (1.0f);
    return d;
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (ML_IconComboBox, ItemsTakeIdsAndThePopupTicksTheSelection)
{
    ML_IconComboBox box ("Mode");
    box.addItem (iconOf (10.0f), 7, "Low");
    box.addItem (iconOf (12.0f), 9, "High");
    // An id of -1 asks for an automatic one, here the one-based position 3.
    box.addItem (iconOf (14.0f), -1, "Third");

    EXPECT_EQ (box.getName(), "Mode");
    EXPECT_EQ (box.getItemId (0), 7);
    EXPECT_EQ (box.getItemId (2), 3);

    // The argument is the zero-based position and not an item id: 1 ticks "High", whose id is 9.
    box.setSelectedId (1);
    auto menu = box.makeMenu();
    int rows = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        auto* row = dynamic_cast<CustomMenuItem*> (item.customComponent.get());
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (item.itemID, rows + 1);
        // The item text is the same for each row; the visible name comes from the custom
        // component.
        EXPECT_EQ (item.text, "title");
        EXPECT_EQ (row->getText(), box.getItemName (rows));
        EXPECT_EQ (row->isTicked(), rows == 1);
        ++rows;
    }

    EXPECT_EQ (rows, 3);
}

TEST (ML_IconComboBox, RowHeightFollowsTheBox)
{
    struct Case { int box, row; };
    // The row takes the box height, held between 20 and 30.
    const Case cases[] = { { 14, 20 }, { 25, 25 }, { 50, 30 } };

    for (const auto& c : cases)
        EXPECT_EQ (ML_IconComboBox::getRowHeight (c.box), c.row) << c.box;
}

TEST (ML_IconComboBox, OnlyANewChoiceNotifies)
{
    ML_IconComboBox box ("Mode");

    for (int i = 0; i < 3; ++i)
        box.addItem (iconOf (10.0f), -1, "Item " + juce::String (i));

    ChangeCounter counter;
    box.addChangeListener (&counter);
    int calls = 0;
    box.onChange = [&calls] { ++calls; };

    struct Case { int result; int selected; int calls; };
    // Results are row + 1, so 3 selects index 2, and 0 means no choice. The cases build on each
    // other: the selection carries over and the calls add up.
    const Case cases[] = { { 0, 0, 0 },   // dismissed
                           { 1, 0, 0 },   // the selected row again
                           { 3, 2, 1 },
                           { 3, 2, 1 },
                           { 2, 1, 2 } };

    for (const auto& c : cases)
    {
        box.menuResult (c.result);
        // A ChangeBroadcaster delivers its messages later, so they are flushed here before the
        // listener's count is compared.
        box.dispatchPendingMessages();
        EXPECT_EQ (box.getSelectedIndex(), c.selected) << c.result;
        EXPECT_EQ (calls, c.calls) << c.result;
        EXPECT_EQ (counter.count, c.calls) << c.result;
    }

    // The counter is declared after the box and destroyed before it, so it must be unregistered
    // first.
    box.removeChangeListener (&counter);
}

TEST (CustomMenuItem, LaysOutIconAndText)
{
    const auto icon = iconOf (10.0f);
    CustomMenuItem withText (icon, "Colors", false), iconOnly (icon, "", true);
    CustomMenuItem textOnly (juce::DrawablePath(), "Plain", false);

    int w = 0, h = 0;
    withText.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);

    EXPECT_EQ (withText.getIconArea (100, 25), juce::Rectangle<float> (2.0f, 4.0f, 21.0f, 17.0f));
    EXPECT_EQ (withText.getTextArea (100, 25), juce::Rectangle<int> (29, 0, 71, 25));
    EXPECT_EQ (iconOnly.getIconArea (100, 25), juce::Rectangle<float> (10.0f, 3.0f, 80.0f, 19.0f));
    // An icon alone keeps 10 px at the sides and 3 px above and below. 8 x 4 would leave -12 x -2,
    // which is held at zero.
    EXPECT_EQ (iconOnly.getIconArea (8, 4), juce::Rectangle<float> (10.0f, 3.0f, 0.0f, 0.0f));
    // Without an icon the text gets a 4 px border on all sides: 100 - 8 = 92 and 25 - 8 = 17.
    EXPECT_EQ (textOnly.getTextArea (100, 25), juce::Rectangle<int> (4, 4, 92, 17));
    EXPECT_TRUE (iconOnly.isTicked());
    EXPECT_EQ (withText.getIcon().getStrokeType().getStrokeThickness(), 1.0f);
}

TEST (ML_ComboBox, ColoursReachItsChildren)
{
    ML_ComboBox box ("Topology");
    // The constructor argument doesn't become the component name.
    EXPECT_EQ (box.getName(), "ML combobox");
    box.setColour (juce::Label::textColourId, juce::Colour (0xff123456));
    // Without children the loop below would pass without checking anything.
    ASSERT_GT (box.getNumChildComponents(), 0);

    // findColour() doesn't ask the parent by default, so a match means the colour was handed on to
    // the child.
    for (auto* child : box.getChildren())
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colour (0xff123456));
}
