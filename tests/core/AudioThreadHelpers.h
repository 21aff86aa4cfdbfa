#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/AllocationCounter.h"

namespace audiothread
{
// What a run of blocks on the audio thread did.
struct Measured
{
    int blocks = 0;
    int allocations = 0;
    bool finite = true;
    float peak = 0.0f;
    double longestBlockMs = 0.0;
};

// Runs blocks on a thread of its own, as a host's audio thread does, every
// one measured (the first after prepare too): allocations counted on that
// thread only, the longest block's time, and the output's finiteness and
// peak. The message thread (the caller) stays free: run() calls `busy`
// there again and again, and runs the message loop, until the last block.
class AudioThread
{
public:
    // block (index) fills the buffer and MIDI, processes them and returns
    // the buffer to measure.
    using BlockFunction = std::function<const juce::AudioBuffer<float>& (int block)>;

    // How long a block waits at most for the message thread's next round; a
    // test that counts rounds against blocks waits as long as a round takes.
    double roundWaitMs = 50.0;

    Measured run (int numBlocks, BlockFunction block, const std::function<void (int round)>& busy = {})
    {
        done = false;
        rounds = 0;
        Measured result;

        std::thread audio ([&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                const int before = testalloc::allocationCount.load();
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const juce::AudioBuffer<float>* out = nullptr;
                {
                    const testalloc::ScopedAllocationCounter counter;
                    out = &block (b);
                }
                const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
                result.allocations += testalloc::allocationCount.load() - before;
                result.longestBlockMs = juce::jmax (result.longestBlockMs, elapsed);
                ++result.blocks;

                for (int c = 0; c < out->getNumChannels(); ++c)
                    for (int i = 0; i < out->getNumSamples(); ++i)
                    {
                        const float s = out->getSample (c, i);
                        result.finite = result.finite && std::isfinite (s);
                        result.peak = juce::jmax (result.peak, std::abs (s));
                    }

                // The message thread gets a round between two blocks (as a
                // device's period leaves it time), so the two really overlap.
                const int seen = rounds.load();
                const auto deadline = juce::Time::getMillisecondCounterHiRes() + roundWaitMs;

                while (rounds.load() == seen && juce::Time::getMillisecondCounterHiRes() < deadline)
                    std::this_thread::yield();
            }

            done = true;
        });

        for (int round = 0; ! done.load(); ++round)
        {
            if (busy)
                busy (round);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            rounds = round + 1;
        }

        audio.join();

        // What the audio thread gave up is released on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        return result;
    }

private:
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
};

// A host's message thread while audio runs: parameter changes without an
// editor (and with gestures, as an editor makes them), and every few rounds a
// save, and a restore of what was saved.
inline void keepHostBusy (juce::AudioProcessor& p, int round)
{
    const auto& params = p.getParameters();

    if (! params.isEmpty())
    {
        auto* param = params[round % params.size()];
        const float v = (float) ((round * 37) % 100) / 100.0f;

        if (round % 2 == 0)
        {
            param->setValueNotifyingHost (v);
        }
        else
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (v);
            param->endChangeGesture();
        }
    }

    if (round % 20 == 5)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);

        if (round % 40 == 5)
            p.setStateInformation (state.getData(), (int) state.getSize());
    }
}

// A sine into both channels of a block, continuing from block to block.
inline void fillSine (juce::AudioBuffer<float>& buffer, int block, float level = 0.8f, double step = 0.05)
{
    const int n = buffer.getNumSamples();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, level * (float) std::sin (step * (double) (block * n + i)));
}
} // namespace audiothread
