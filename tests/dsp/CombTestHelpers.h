#pragma once

#include "dsp/CreativeFilter.h"
#include "dsp/FilterTopology.h"
#include "dsp/filters/CombTopology.h"
#include "tests/AllocationCounter.h"
#include "tests/dsp/FilterTestHelpers.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Helpers of the comb and ladder tests: impulse responses, spectra and spectral peaks.
namespace combtest
{
// A prepared topology of a type with the given mode and controls.
inline std::unique_ptr<FilterTopology> makeTopology (int type, double rate, int mode,
                                                     float cutoff, float second, float third, float fourth)
{
    auto t = createTopology (type);
    t->prepare ({ rate, 512, 2 });
    t->reset();
    t->setFilterMode (mode);
    t->resetControlCounter();
    t->setParameters (cutoff, second, third, fourth);
    return t;
}

// The response of a topology to an impulse of the given height, `length` samples long.
inline std::vector<float> impulseResponse (FilterTopology& t, int length, float height)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = t.processSample (i == 0 ? height : 0.0f);
    return out;
}

// Magnitude spectrum (bins 0..N/2) of a signal, zero-padded or cut to 2^order samples; with
// `fadeOut` the signal is faded out by the falling half of a Hann window (an impulse response
// keeps its start, and a tail that has not died away is not cut off sharply).
inline std::vector<double> magnitudeSpectrum (const std::vector<float>& x, int order, bool fadeOut)
{
    const int n = 1 << order;
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    const int used = juce::jmin (n, (int) x.size());

    for (int i = 0; i < used; ++i)
    {
        const double w = fadeOut ? 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / used) : 1.0;
        data[(size_t) i] = (float) (x[(size_t) i] * w);
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    return std::vector<double> (data.begin(), data.begin() + n / 2 + 1);
}

// The frequency of the largest bin between two frequencies, refined by a parabola through
// the log magnitudes of its neighbours.
inline double peakFrequency (const std::vector<double>& spectrum, double binWidth, double low, double high)
{
    const int first = juce::jmax (1, (int) std::ceil (low / binWidth));
    const int last = juce::jmin ((int) spectrum.size() - 2, (int) std::floor (high / binWidth));

    int best = first;
    for (int k = first; k <= last; ++k)
        if (spectrum[(size_t) k] > spectrum[(size_t) best])
            best = k;

    const double a = std::log (spectrum[(size_t) best - 1] + 1.0e-30);
    const double b = std::log (spectrum[(size_t) best] + 1.0e-30);
    const double c = std::log (spectrum[(size_t) best + 1] + 1.0e-30);
    const double denominator = a - 2.0 * b + c;
    const double offset = std::abs (denominator) > 1.0e-12 ? 0.5 * (a - c) / denominator : 0.0;
    return (best + juce::jlimit (-0.5, 0.5, offset)) * binWidth;
}

// The spectrum of a comb's impulse response (height 0.01): 2^18 samples, 2^19 above 100 kHz.
struct CombSpectrum
{
    std::vector<float> response;
    std::vector<double> magnitudes;
    double binWidth = 0.0;
};

inline CombSpectrum impulseSpectrum (FilterTopology& t, double rate)
{
    const int order = rate > 100000.0 ? 19 : 18;
    CombSpectrum s;
    s.response = impulseResponse (t, 1 << order, 0.01f);
    s.magnitudes = magnitudeSpectrum (s.response, order, true);
    s.binWidth = rate / (1 << order);
    return s;
}

// Expects every harmonic of the pitch below 0.45 x rate (up to maxHarmonic) whose loop gain
// is 0.5 or more to peak within 1 % of its multiple of the pitch; returns how many it checked.
inline int expectResonancesOnHarmonics (const CombTopology& comb, const CombSpectrum& s, double pitch,
                                        double rate, int maxHarmonic)
{
    int checked = 0;
    for (int h = 1; h * pitch < 0.45 * rate && h <= maxHarmonic; ++h)
    {
        if (std::abs (comb.getLoopResponse (h * pitch)) < 0.5)
            continue;

        const double peak = peakFrequency (s.magnitudes, s.binWidth, (h - 0.4) * pitch, (h + 0.4) * pitch);
        EXPECT_NEAR (peak / (h * pitch), 1.0, 0.01) << "harmonic " << h;
        ++checked;
    }
    return checked;
}

inline double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

/**
    Allocations made by the engine's processing of a type after its first block, at a rate:
    full-scale noise, a per-sample cutoff (pitch) sweep with jumps of an octave, and between
    blocks moves of every control and of the filter mode (applied by the audio side at the
    next block). Only the engine's process calls are counted.
*/
inline int countProcessingAllocations (int type, double rate)
{
    const int blockSize = 256;
    CreativeFilter engine;
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.setFilterMode (1);
    engine.setType (type);
    engine.setTopology (type);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> cutoffs ((size_t) blockSize);
    juce::Random random (17);
    int allocations = 0;

    for (int block = 0; block < 240; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        const bool modulated = block % 3 == 1;
        if (modulated)
        {
            for (int i = 0; i < blockSize; ++i)
                cutoffs[(size_t) i] = (i / 64) % 2 == 0 ? 40.0f * std::pow (1.02f, (float) (i % 64)) : 2000.0f;
            engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, blockSize);
        }

        if (block > 0 && block % 10 == 0)
        {
            engine.setCutoff (block % 20 == 0 ? 220.0f : 880.0f);
            engine.setResonance ((float) (block % 7) * 1.5f);
            engine.setDrive ((float) (block % 5) * 2.0f);
            engine.setOrder ((float) (block % 9) + 1.0f);
            engine.setFilterMode (1 + (block / 10) % 11);
        }

        juce::dsp::AudioBlock<float> audioBlock (buffer);
        const juce::dsp::ProcessContextReplacing<float> context (audioBlock);

        if (block == 0)
        {
            engine.process (context);   // takes the new pair over
            continue;
        }

        const int before = testalloc::allocationCount.load();
        {
            const testalloc::ScopedAllocationCounter counter;
            engine.process (context);
        }
        allocations += testalloc::allocationCount.load() - before;
    }

    return allocations;
}

// Allocations while a topology, prepared at a rate, retunes from 20 Hz up to 0.45 x rate in
// steps of 1.3, one sample per pitch (its line holds the longest period from the start).
inline int countRetuneAllocations (FilterTopology& t, double rate)
{
    t.prepare ({ rate, 512, 2 });
    const int before = testalloc::allocationCount.load();
    {
        const testalloc::ScopedAllocationCounter counter;
        for (float pitch = 20.0f; pitch < 0.45f * (float) rate; pitch *= 1.3f)
        {
            t.setTargetPitch (pitch);
            t.processSample (0.5f);
        }
    }
    return testalloc::allocationCount.load() - before;
}

// The engine's output at 48 kHz for `length` samples of noise (peak 0.25, seeded) in both
// channels, with a type in a mode at the type's descriptor defaults.
inline juce::AudioBuffer<float> noiseAtDescriptorDefaults (int type, int mode, int length, int seed)
{
    CreativeFilter engine;
    engine.prepare ({ 48000.0, 512, 2 });
    engine.setFilterMode (mode);
    filtertest::selectType (engine, type);

    const auto d = [&] (int knob) { return getTopologyParameterInfo (knob, type, mode).defaultValue; };
    filtertest::setControls (engine, d (0), d (1), d (2), d (3));

    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
    filtertest::process (engine, buffer);
    return buffer;
}

inline bool allFinite (const std::vector<float>& x)
{
    for (auto v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace combtest
