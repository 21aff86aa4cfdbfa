#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

// One row of the browser's preset column: the item's title or name, a
// preview mark, its tags from the right edge, a hover highlight that fades.
// A drag of more than 9 pixels drags the item inside the program (its
// "path", else "download_link", else "preview_link" as description).
//
// Message thread only; the results tree is read under ResultsTree::getLock.
class PresetItem : public ColorShiftingComponent,
                   public juce::DragAndDropContainer,
                   private juce::Timer
{
public:
    explicit PresetItem (juce::ValueTree itemNode);
    ~PresetItem() override;

    juce::ValueTree node;
    bool selected = false;

    // The tags as drawn, right to left, stopping left of x 120 (tests read it).
    static juce::StringArray splitTags (const juce::String& tags);

    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&, bool&) override { return false; }
    bool shouldDropTextWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::String&) override { return false; }

private:
    void timerCallback() override;

    int hoverCounter = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
};
