#pragma once

#include "dsp/CreativeFilter.h"

#include <complex>
#include <vector>

// Shared helpers of the filter tests.
namespace filtertest
{
// The types built so far (the other factory types still run a CleanSVF).
inline const std::vector<int>& builtTypes()
{
    static const std::vector<int> types { 0, 1, 2, 3, 13, 14, 16, 17, 18,
                                           4, 5, 6, 7, 8, 15,
                                           9, 10, 11, 12 };
    return types;
}

// Types without any saturation: their display must match the audio.
inline const std::vector<int>& linearTypes()
{
    static const std::vector<int> types { 0, 3, 13, 14, 16, 17, 18,
                                           6, 15 };
    return types;
}

inline void process (CreativeFilter& engine, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Requests a type and runs silence until the change has committed and its fade has ended.
inline void selectType (CreativeFilter& engine, int type, int blockSize = 256)
{
    engine.setType (type);
    engine.setTopology (type);

    juce::AudioBuffer<float> silence (2, blockSize);
    for (int guard = 0; guard < 10000 && (engine.isTypeChangePending() || engine.isCrossfading()); ++guard)
    {
        silence.clear();
        process (engine, silence);
    }
}

// Sets the four controls and snaps the engine to them.
inline void setControls (CreativeFilter& engine, float cutoff, float second, float third, float slope)
{
    engine.setCutoff (cutoff);
    engine.setResonance (second);
    engine.setDrive (third);
    engine.setOrder (slope);
    engine.reset();
}

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (juce::jmax (magnitude, 1.0e-30));
}

/**
    A multi-sine for measuring steady-state gains at a set of frequencies at once: every
    frequency is rounded to an exact bin of an N-point window that follows a settling time,
    so the single-bin transforms of input and output are free of leakage.
*/
class MultiSine
{
public:
    MultiSine (double rate, const std::vector<double>& wanted, double settleSeconds = 0.4, int windowSize = 16384,
               float amplitudePerSine = 0.02f)
        : settle ((int) (settleSeconds * rate)), window (windowSize)
    {
        for (auto f : wanted)
        {
            const int bin = juce::jmax (1, (int) std::lround (f * windowSize / rate));
            if (std::find (bins.begin(), bins.end(), bin) == bins.end())
            {
                bins.push_back (bin);
                frequencies.push_back (bin * rate / windowSize);
            }
        }

        juce::Random random (1234);
        signal.assign ((size_t) (settle + window), 0.0f);

        for (int bin : bins)
        {
            // Phasor recurrence, restarted every window for accuracy.
            const double phase0 = random.nextDouble() * juce::MathConstants<double>::twoPi;
            const auto rotation = std::polar (1.0, juce::MathConstants<double>::twoPi * bin / windowSize);
            for (int i = 0; i < (int) signal.size(); i += windowSize)
            {
                auto phasor = std::polar (1.0, phase0 + juce::MathConstants<double>::twoPi * bin * (double) (i - settle) / windowSize);
                for (int j = i; j < juce::jmin ((int) signal.size(), i + windowSize); ++j)
                {
                    signal[(size_t) j] += amplitudePerSine * (float) phasor.imag();
                    phasor *= rotation;
                }
            }
        }

        inputBins = transform (signal);
    }

    // Gains of the engine's left channel (one-channel blocks run the left topology).
    std::vector<double> measure (CreativeFilter& engine) const
    {
        auto output = signal;
        for (size_t start = 0; start < output.size(); start += 512)
            engine.processMono (output.data() + start, (int) juce::jmin ((size_t) 512, output.size() - start));

        const auto outputBins = transform (output);
        std::vector<double> gains;
        for (size_t k = 0; k < bins.size(); ++k)
            gains.push_back (std::abs (outputBins[k]) / std::abs (inputBins[k]));
        return gains;
    }

    std::vector<double> frequencies;   // the bin frequencies actually measured

private:
    std::vector<std::complex<double>> transform (const std::vector<float>& x) const
    {
        std::vector<std::complex<double>> values;
        const int order = juce::roundToInt (std::log2 ((double) window));

        if ((1 << order) == window)
        {
            juce::dsp::FFT fft (order);
            std::vector<float> data ((size_t) (2 * window), 0.0f);
            std::copy (x.begin() + settle, x.end(), data.begin());
            fft.performRealOnlyForwardTransform (data.data());
            for (int bin : bins)
                values.emplace_back (data[(size_t) (2 * bin)], data[(size_t) (2 * bin + 1)]);
            return values;
        }

        for (int bin : bins)
        {
            std::complex<double> sum (0.0), phasor (1.0);
            const auto rotation = std::polar (1.0, -juce::MathConstants<double>::twoPi * bin / window);
            for (int i = 0; i < window; ++i)
            {
                sum += (double) x[(size_t) (settle + i)] * phasor;
                phasor *= rotation;
            }
            values.push_back (sum);
        }
        return values;
    }

    int settle, window;
    std::vector<int> bins;
    std::vector<float> signal;
    std::vector<std::complex<double>> inputBins;
};

struct MultiSineMeasurement
{
    std::vector<double> frequencies;
    std::vector<double> gains;
};

inline MultiSineMeasurement measureMultiSine (CreativeFilter& engine, double rate, const std::vector<double>& wanted,
                                              double settleSeconds = 0.4, int windowSize = 16384,
                                              float amplitudePerSine = 0.02f)
{
    const MultiSine multiSine (rate, wanted, settleSeconds, windowSize, amplitudePerSine);
    return { multiSine.frequencies, multiSine.measure (engine) };
}

inline std::vector<double> logSpacedFrequencies (double low, double high, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (low * std::pow (high / low, (double) i / (count - 1)));
    return f;
}

// Largest difference in dB between the engine's display and its audio for small signals
// (saturations at their small-signal slope), 40 Hz .. 0.4 x rate, wherever the display lies
// above -50 dB.
inline double smallSignalDisplayErrorDb (CreativeFilter& engine, double rate, float amplitudePerSine = 0.0005f)
{
    const auto measured = measureMultiSine (engine, rate, logSpacedFrequencies (40.0, 0.4 * rate, 16), 0.5, 16384,
                                            amplitudePerSine);
    double worst = 0.0;
    for (size_t k = 0; k < measured.frequencies.size(); ++k)
    {
        const double displayDb = toDb (engine.getMagnitudeForFrequency ((float) measured.frequencies[k], (float) rate));
        if (displayDb > -50.0)
            worst = juce::jmax (worst, std::abs (toDb (measured.gains[k]) - displayDb));
    }
    return worst;
}
} // namespace filtertest
