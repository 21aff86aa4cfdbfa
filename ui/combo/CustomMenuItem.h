#pragma once

#include <JuceHeader.h>

// A popup-menu row with an icon and a text; triggered when clicked. A row
// without text shows only its icon, stretched; a text with an empty icon
// fills the row. Message thread.
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& icon, const juce::String& text, bool ticked);

    static constexpr int idealWidth = 100, idealHeight = 25;

    void getIdealSize (int& idealWidthOut, int& idealHeightOut) override;
    void paint (juce::Graphics&) override;

    const juce::DrawablePath& getIcon() const noexcept { return icon; }
    const juce::String& getText() const noexcept { return text; }
    bool isTicked() const noexcept { return ticked; }

    // Where paint puts the icon and the text in a row of w x h.
    juce::Rectangle<float> getIconArea (int w, int h) const;
    juce::Rectangle<int> getTextArea (int w, int h) const;

private:
    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
