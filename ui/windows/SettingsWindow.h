#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

#include <functional>

// The frame around every page the editor opens: a title bar with the page's
// title, a close button "X" and a button "Desktop", and the page itself,
// scaled. It normally sits inside a Screen; the "Desktop" button, a press on
// its title bar, or another program coming to the front take it out onto
// the desktop as a window of its own (never back).
//
// It owns the page. Hiding the page, or clicking "X", deletes the window
// (posted, so a page may hide itself from its own callbacks). Message thread.
class SettingsWindow : public ColorShiftingComponent,
                       private juce::ComponentListener,
                       private juce::Timer
{
public:
    // Takes ownership of content; scale is multiplied by the desktop's scale.
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    float getScale() const noexcept { return scale; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::DrawableButton& getDesktopButton() noexcept { return desktopButton; }

    // Deletes the window once the message loop runs again.
    void closeSoon();

    // The timer's check, public for tests: the page leaves its screen after
    // another program has been in front for leaveAfterTicks ticks in a row.
    void checkForeground();
    static constexpr int timerIntervalMs = 100;
    static constexpr int leaveAfterTicks = 3;

    // Whether this program is in front; replaceable in tests.
    static std::function<bool()> isProgramInFront;

    static constexpr int titleBarHeight = 24;
    static constexpr int dragZoneHeight = 30;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void componentVisibilityChanged (juce::Component&) override;
    void timerCallback() override { checkForeground(); }

    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float scale = 1.0f;
    int ticksOutOfFront = 0;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};

//==============================================================================
// Puts a component on the desktop as a temporary window of its own (no
// native parent) and lists it; nothing when it is on the desktop already.
// A listed component that is deleted leaves the list by itself.
void putOnDesktop (juce::Component* component);

// Takes every listed window off the desktop. Settings windows are deleted
// with their pages (a page may refer to the processor being destroyed), so
// none comes back. The processor's destructor calls it. Message thread.
void closeDesktopWindows();

// The listed windows that still exist, in the order they were listed.
juce::Array<juce::Component*> getDesktopWindows();
