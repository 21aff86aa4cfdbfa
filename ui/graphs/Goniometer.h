#pragma once

#include <JuceHeader.h>

#include "dsp/LockFreeQueue.h"
#include "ui/look/ColorShiftingComponent.h"

class MidiParam;

// The stereo vector scope: left against right, as a bright, level-coloured
// trace over a fading, slowly wobbling feedback image of the frames before.
// It drains two scope queues (every tenth sample of the left and the right
// channel) once per displayed frame, at most 40 times a second, and doubles
// as an XY pad over two parameters when they are bound.
//
// Threads: the queues are filled by the audio thread and read here only (one
// consumer each); everything else runs on the message thread.
class Goniometer : public SyncRepaintComponent
{
public:
    Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right);
    ~Goniometer() override;

    // The XY pad's parameters (held by weak reference; null unbinds).
    void bindParameters (MidiParam* x, MidiParam* y);

    // Drains the queues into the back image and swaps the images; nothing
    // when fewer than minimumSamples are ready. Returns the samples drawn.
    int renderFrame();

    static constexpr int minimumSamples = 20;

    // The pixel a left and right sample land on in an image of w x h:
    // full scale reaches a quarter of the size from the centre.
    static juce::Point<int> pointFor (float left, float right, int w, int h) noexcept;

    float getLevel() const noexcept { return level; }
    const juce::Image& getFrontImage() const noexcept { return images[front ? 1 : 0]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void setFromMouse (const juce::MouseEvent&, bool clampValues);

    LockFreeQueue::Ptr queueL, queueR;
    juce::Array<float> leftSamples, rightSamples;
    juce::Image images[2];
    bool front = false;
    float level = 0.0f;
    float feedbackScale = 1.05f, feedbackRotation = 0.0f, feedbackFade = 0.75f;
    juce::Random random;
    juce::WeakReference<MidiParam> xParam, yParam;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
