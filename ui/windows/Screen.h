#pragma once

#include <JuceHeader.h>

// The dimmed desktop overlay over the main display in which a page of the
// editor is shown. It owns the page and deletes itself (posted) when the
// page hides itself or is deleted; when the page leaves it (a settings
// window going onto the desktop) it lets go of the page and deletes itself.
//
// The window manager cannot close a temporary window on Linux: Escape and a
// click outside the page close the screen with its page. Message thread.
class Screen : public juce::Component,
               private juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    explicit Screen (juce::Component* content);
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content; }

    // Closes the screen and its page; the deletion is posted.
    void closeSoon();
    bool isClosing() const noexcept { return closing; }

    static constexpr int defaultWidth = 300, defaultHeight = 450;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void release();

    juce::Component* content = nullptr; // owned while it is a child
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
