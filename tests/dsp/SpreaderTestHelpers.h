#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <vector>

#include "dsp/SpanlarkProcessor.h"

// Shared helpers of the spreader and analyser tests.
namespace spreadertest
{
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// White noise, the same on both channels unless `stereo` is set.
inline Stereo makeNoise (size_t length, juce::int64 seed, float level = 0.25f, bool stereo = false)
{
    juce::Random random (seed);
    Stereo s;
    s.left.resize (length);
    s.right.resize (length);

    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = level * (2.0f * random.nextFloat() - 1.0f);
        s.right[i] = stereo ? level * (2.0f * random.nextFloat() - 1.0f) : s.left[i];
    }

    return s;
}

inline Stereo makeSine (size_t length, double frequency, double rate, float level = 0.5f)
{
    Stereo s;
    s.left.resize (length);

    for (size_t i = 0; i < length; ++i)
        s.left[i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate);

    s.right = s.left;
    return s;
}

// Runs the whole signal through the processor's frame in blocks of
// blockSize (the last one shorter) and returns the output.
inline Stereo run (juce::AudioProcessor& p, const Stereo& input, int blockSize)
{
    Stereo out;
    out.left.resize (input.size());
    out.right.resize (input.size());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t done = 0; done < input.size(); done += (size_t) blockSize)
    {
        const int n = (int) juce::jmin ((size_t) blockSize, input.size() - done);
        buffer.setSize (2, n, false, false, true);
        std::copy_n (input.left.data() + done, n, buffer.getWritePointer (0));
        std::copy_n (input.right.data() + done, n, buffer.getWritePointer (1));

        midi.clear();
        p.processBlock (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), n, out.left.data() + done);
        std::copy_n (buffer.getReadPointer (1), n, out.right.data() + done);
    }

    return out;
}

// Sets a parameter from its plain value, as the host would.
inline void setPlain (MidiParam& p, float plain)
{
    p.setValue (p.plainToHostNormalised (plain));
}

// A spreader prepared like the product's: embedded, mixing by its own "Mix".
inline void prepareEmbedded (SpanlarkProcessor& s, double rate, int blockSize, float mix, float width)
{
    s.loadDefaultAtStart = false;
    s.mixWhenEmbedded = true;
    setPlain (*s.mixControl, 100.0f * mix);
    setPlain (*s.widthParam, width);
    s.prepareToPlay (rate, blockSize);
}

// x delayed by `delay` samples (zeros first), at the same length.
inline std::vector<float> delayed (const std::vector<float>& x, int delay)
{
    std::vector<float> y (x.size(), 0.0f);

    for (size_t i = (size_t) delay; i < x.size(); ++i)
        y[i] = x[i - (size_t) delay];

    return y;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];

    return std::sqrt (sum / (double) juce::jmax ((size_t) 1, to - from));
}

inline double toDb (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-30)); }

inline double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (size_t i = from; i < to; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }

    return ab / std::sqrt (juce::jmax (aa * bb, 1.0e-300));
}

// A fourth-order band-pass (two high-pass and two low-pass Butterworth
// sections) run over the whole signal.
inline std::vector<float> bandPass (const std::vector<float>& x, double rate, double low, double high)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> hp1 (Coefficients::makeHighPass (rate, low)), hp2 (Coefficients::makeHighPass (rate, low));
    juce::dsp::IIR::Filter<float> lp1 (Coefficients::makeLowPass (rate, high)), lp2 (Coefficients::makeLowPass (rate, high));

    std::vector<float> y (x.size());

    for (size_t i = 0; i < x.size(); ++i)
        y[i] = lp2.processSample (lp1.processSample (hp2.processSample (hp1.processSample (x[i]))));

    return y;
}
} // namespace spreadertest
