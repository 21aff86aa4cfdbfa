#pragma once

#include <JuceHeader.h>

#include "dsp/LockFreeQueue.h"
#include "ui/graphs/XY_Graph.h"

// The stereo vector scope: left against right, as a bright, level-coloured
// trace over a fading, slowly turning feedback image of the frames before.
// It drains two scope queues (every tenth sample of the left and the right
// channel) once per displayed frame, and doubles as an XY pad over two
// parameters when a panel binds them (XY_Graph).
//
// Threads: the queues are filled by the audio thread and read here only (one
// consumer each); everything else runs on the message thread.
class Goniometer : public XY_Graph
{
public:
    Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right);
    ~Goniometer() override;

    // Drains the queues into the back image; fewer than minimumSamples
    // leave the queues alone and the back image a copy of the front one,
    // so the picture holds still. Returns the samples drawn.
    int drainAndDraw();

    static constexpr int minimumSamples = 20;

    // The pixel a left and right sample land on in an image of w x h:
    // full scale reaches a quarter of the size from the centre.
    static juce::Point<int> pointFor (float left, float right, int w, int h) noexcept;

    float getLevel() const noexcept { return level; }

    void renderGraph() override { drainAndDraw(); }
    void drawGrid (juce::Graphics&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    LockFreeQueue::Ptr queueL, queueR;
    juce::Array<float> leftSamples, rightSamples;
    float level = 0.0f;
    float feedbackScale = 1.05f, feedbackRotation = 0.0f, feedbackFade = 0.75f;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
