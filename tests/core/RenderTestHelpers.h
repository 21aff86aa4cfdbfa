#pragma once

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rendertest
{
// Renders the same stereo input through a processor (prepared here at 48 kHz,
// 512-sample blocks) and returns both channels one after the other, block by
// block.
inline std::vector<float> render (juce::AudioProcessor& p, int numSamples)
{
    p.prepareToPlay (48000.0, 512);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int done = 0; done < numSamples; done += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.4f * std::sin (0.003f * (float) (done + i) * (float) (c + 1))
                                            + 0.2f * std::sin (0.05f * (float) (done + i)));

        midi.clear();
        p.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
    }

    return out;
}

// How far two renderings differ: the largest difference between them, and the
// largest magnitude in the first (so a silent pair is not taken for a match).
struct Difference
{
    float largest = 0.0f;
    float level = 0.0f;
};

inline Difference compare (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        d.largest = juce::jmax (d.largest, std::abs (a[i] - b[i]));
        d.level = juce::jmax (d.level, std::abs (a[i]));
    }

    return d;
}
} // namespace rendertest
