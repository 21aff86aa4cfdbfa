#pragma once

#include <JuceHeader.h>

#include "core/MidiParam.h"
#include "modulation/AutoMod.h"
#include "tests/modulation/ModTestHelpers.h"

#include <atomic>
#include <thread>
#include <vector>

namespace kindtest
{
inline void setPlain (MidiParam& p, float plain)
{
    p.setNormalisedValue (p.plainToHostNormalised (plain), false);
}

// A modulator of one kind with one registered state, run block by block.
template <class Kind>
struct Runner
{
    Runner() : mod (new Kind()), state (new AutoMod::ModState())
    {
        mod->addState (state);
    }

    // Runs one block at an input level; returns that block's values.
    std::vector<float> run (int n, float level = 0.0f)
    {
        state->blockLength = n;
        state->inputLevel = level;
        state->transport = modtest::testTransport();
        mod->process (*state);
        return std::vector<float> (state->output.begin(), state->output.begin() + juce::jmin (n, (int) state->output.size()));
    }

    // Runs total samples in blocks of blockSize at one level, concatenated.
    std::vector<float> runFor (int total, int blockSize, float level = 0.0f)
    {
        std::vector<float> all;

        for (int done = 0; done < total; done += blockSize)
        {
            const auto block = run (juce::jmin (blockSize, total - done), level);
            all.insert (all.end(), block.begin(), block.end());
        }

        return all;
    }

    juce::ReferenceCountedObjectPtr<Kind> mod;
    AutoMod::ModState::Ptr state;
};
// Holds a lock on a thread of its own (as an editor painting under it would)
// until it is destroyed.
struct LockHolder
{
    explicit LockHolder (const juce::CriticalSection& lock)
        : thread ([this, &lock]
          {
              const juce::ScopedLock sl (lock);
              held = true;

              while (! release)
                  std::this_thread::yield();
          })
    {
        while (! held)
            std::this_thread::yield();
    }

    ~LockHolder()
    {
        release = true;
        thread.join();
    }

    std::atomic<bool> held { false }, release { false };
    std::thread thread;
};
} // namespace kindtest
