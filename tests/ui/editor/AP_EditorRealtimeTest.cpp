// The editor opens and closes again and again while audio runs on a thread
// of its own: the audio thread neither allocates nor waits, and nothing the
// editors made stays behind.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/PixelgrindProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/core/AudioThreadHelpers.h"
#include "ui/editor/AP_Editor.h"

#include <memory>

TEST (AP_Editor, OpensAndCloses50TimesWhileAudioRuns)
{
    PixelgrindProcessor product;
    product.prepareToPlay (48000.0, 256);

    const int queueRefsBefore = product.scopeQueueL->getReferenceCount();
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    constexpr int cycles = 50, roundsOpen = 6;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int opened = 0, closed = 0, roundsSinceOpen = 0;

    // Every block waits for a round of the message thread (an editor opening
    // on a loaded machine can take longer than a device period), so there are
    // rounds enough for every cycle.
    audiothread::AudioThread audio;
    audio.roundWaitMs = 5000.0;
    const auto measured = audio.run (cycles * (roundsOpen + 2) + 50,
        [&] (int block) -> const juce::AudioBuffer<float>&
        {
            audiothread::fillSine (buffer, block);
            midi.clear();
            product.processBlock (buffer, midi);
            return buffer;
        },
        [&] (int)
        {
            if (opened == cycles && editor == nullptr)
                return;

            if (editor == nullptr)
            {
                editor.reset (product.createEditor());
                editor->addToDesktop (0);
                editor->setVisible (true);
                ++opened;
                roundsSinceOpen = 0;
            }
            else if (++roundsSinceOpen >= roundsOpen)
            {
                // Paint it once as the window would, then close it.
                juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
                juce::Graphics g (canvas);
                editor->paintEntireComponent (g, true);
                editor = nullptr;
                ++closed;
            }
        });

    editor = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (opened, cycles);
    EXPECT_EQ (closed, cycles);
    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);
    EXPECT_LT (measured.longestBlockMs, 250.0);

    // The scopes let go of their queues, and no window stays on the desktop.
    EXPECT_EQ (product.scopeQueueL->getReferenceCount(), queueRefsBefore);
    EXPECT_EQ (product.scopeQueueR->getReferenceCount(), queueRefsBefore);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}
