#pragma once

#include <JuceHeader.h>

// The rounded search field of the preset browser: a magnifier and "Search"
// while empty (or showing the placeholder), the typed text and a clear mark
// "X" otherwise. Text changes reach its label listeners (the search panel).
//
// Message thread only.
class SearchBox : public juce::Label,
                  public juce::FocusChangeListener
{
public:
    SearchBox (const juce::String& name, const juce::String& placeholderText);
    ~SearchBox() override;

    const juce::String& getPlaceholder() const noexcept { return placeholder; }
    // True while the box shows its placeholder (empty, blank or "search").
    bool showsPlaceholder() const;

    void mouseDown (const juce::MouseEvent&) override;
    void enablementChanged() override { repaint(); }
    void colourChanged() override { repaint(); }
    void paint (juce::Graphics&) override;
    void textWasChanged() override;
    void editorShown (juce::TextEditor*) override;
    void globalFocusChanged (juce::Component*) override {}

private:
    juce::String placeholder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
