#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

#include <functional>

// A chooser that shows the selected item's icon (and name) and opens a
// popup of icon rows (CustomMenuItem). Message thread.
class ML_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    explicit ML_IconComboBox (const juce::String& name);
    ~ML_IconComboBox() override;

    // Appends an item; an id of -1 becomes the item's 1-based position.
    void addItem (const juce::Drawable& icon, int id, const juce::String& name);

    // Selects the item at a position (0-based); when it changes: onChange,
    // a change message and a repaint.
    void setSelectedId (int position);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getNumItems() const noexcept { return ids.size(); }
    int getItemId (int position) const { return ids[position]; }
    const juce::String& getItemName (int position) const { return names.getReference (position); }

    // The popup as mouseDown shows it; public for tests.
    juce::PopupMenu makeMenu() const;
    juce::PopupMenu::Options makeMenuOptions();
    // The row height of the popup for a box height: 20 to 30.
    static int getRowHeight (int boxHeight) { return juce::jlimit (20, 30, boxHeight); }
    // What mouseDown does with the popup's result r (0: dismissed).
    void menuResult (int result);

    std::function<void()> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

protected:
    // Draws the selected item as ML_IconComboBox does; false when nothing
    // was to be drawn (too small, no items, no valid selection).
    bool paintBoxAndCheck (juce::Graphics& g);
    void clearItems();

    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray names;
    int selectedIndex = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ML_IconComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_IconComboBox)
};
