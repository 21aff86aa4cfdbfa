#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

// A transient message: one line of text in a small glowing box in the middle
// of the main display. It reaches the desktop on its first timer tick, then
// shrinks and fades out over two seconds and deletes itself.
//
// Create it on the heap on the message thread and keep no pointer: it owns
// itself (or is deleted at shutdown). From other threads use showDisplayWindow.
class DisplayWindow : public ColorShiftingComponent,
                      private juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    explicit DisplayWindow (const juce::String& message);
    ~DisplayWindow() override;

    const juce::String& getMessage() const noexcept { return message; }

    // Timer ticks counted since the window reached the desktop.
    float getTicks() const noexcept { return ticks; }

    // The size for a message: 15 pixels per character plus 80, by 60.
    static juce::Rectangle<int> getSizeForMessage (const juce::String& message);

    // The user area of the main display; empty when there is none (no X
    // display, or a virtual display without screens). Message thread.
    static juce::Rectangle<int> getMainDisplayArea();

    static constexpr int timerIntervalMs = 50;
    static constexpr int animationMs = 2000;
    static constexpr int desktopStyleFlags = juce::ComponentPeer::windowIsTemporary
                                           | juce::ComponentPeer::windowIgnoresKeyPresses;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::String message;
    float ticks = 0.0f;
    std::unique_ptr<juce::ComponentAnimator> animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

// Shows a short transient message to the user. Callable from any thread
// except the audio thread: on the message thread the window is created at
// once; elsewhere its creation is posted to the message thread, so a worker
// never waits for the message thread. Does nothing without a message manager.
void showDisplayWindow (const juce::String& text);
