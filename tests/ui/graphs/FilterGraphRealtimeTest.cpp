// With a filter graph open, rendering, resizing and being dragged, the audio
// thread neither allocates nor waits: blocks run on a thread of their own
// while the spectrum's render thread reads the analyser.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/CustomPlayHead.h"
#include "tests/AllocationCounter.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/graphs/FilterGraph.h"

TEST (FilterGraph, NothingAllocatesOnTheAudioThreadWithAGraphOpen)
{
    SwayvaneProcessor processor;
    processor.loadDefaultAtStart = false;
    CustomPlayHead host;
    processor.setPlayHead (&host);
    processor.prepareToPlay (48000.0, 256);

    // Done before the graph exists and before the first block, so both sides start from the same
    // parameter state.
    for (auto* p : { processor.freqParam, processor.resParam })
        p->setHeld (true);

    juce::Component panel;
    panel.setSize (640, 360);
    FilterGraph graph (processor);
    graph.renderOffscreen = true;
    panel.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 480, 240);

    ASSERT_TRUE (controltest::pumpUntil ([&] { return graph.getSpectrumView().isThreadRunning(); }));

    juce::Image canvas (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Room is reserved here because clear() keeps the storage: events of up to 1024 bytes then fit
    // without the buffer growing during a measured block.
    midi.ensureSize (1024);

    const int topologies[] = { TopologyType::linearSVF, TopologyType::morph, TopologyType::ladder, TopologyType::sallenKey };

    // The first lambda is the audio side and hands back the block to be examined, the second is
    // the interface side. Only the first touches buffer and midi, only the second canvas, panel
    // and graph, so the processor is what they share.
    const auto measured = audiothread::AudioThread().run (300, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        audiothread::fillSine (buffer, block, 0.5f, 0.07);
        midi.clear();
        processor.processBlock (buffer, midi);
        return buffer;
    },
    [&] (int round)
    {
        // Widths run from 300 to 639 and heights from 150 to 359, so the graph stays inside the
        // 640 x 360 panel. Round 15 gives 405 x 195.
        if (round % 15 == 0)
            graph.setBounds (0, 0, 300 + (round * 7) % 340, 150 + (round * 3) % 210);

        // Rounds 10, 50, 90 and 130 choose the four topologies in turn, then the cycle repeats.
        // The synchronous notification makes the change happen within this round.
        if (round % 40 == 10)
            graph.topologySelector.setSelectedId (topologies[(round / 40) % 4] + 1, juce::sendNotificationSync);

        if (round % 9 == 0)
        {
            // The drag ends at x 239 at most and y 100, inside even the smallest size set above.
            controltest::Gesture drag { graph, { 40.0f, 40.0f } };
            drag.press();
            drag.dragTo ({ 40.0f + (float) (round % 200), 100.0f });
            drag.release ({ 40.0f + (float) (round % 200), 100.0f }, true);
        }

        canvas.clear (canvas.getBounds());
        juce::Graphics g (canvas);
        panel.paintEntireComponent (g, true);
    });

    EXPECT_EQ (measured.blocks, 300);
    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);

    // The spectrum really was read and drawn meanwhile.
    EXPECT_GT (graph.getSpectrumView().getNumFramesRendered(), 0);
    EXPECT_TRUE (graph.getSpectrumView().isReadingAnalyser());
}
