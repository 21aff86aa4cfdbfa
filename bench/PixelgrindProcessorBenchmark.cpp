// Cost of the whole product per host sample frame (both channels together), as the
// plug-in factory makes it (top-level: noise through the filter effect, the filter LFO, the
// spreader above 100 % "Spread", the dry delay, the limiter), for the settings that matter:
// "Spread" 100, 150 (the value after construction) and 200 %, oversampling on (the default
// below 96 kHz) and off, 48 and 96 kHz, blocks of 32 and 512 frames.
//
// Beside the time (ns per frame, and the share of one core real time takes), the product's
// cost as a ratio to a reference chain built here from the framework's blocks and measured
// in the same run: an oversampler, one state-variable filter and one FFT pair per hop of a
// quarter window, the work this product's signal chain cannot do without. The ratio does
// not depend on the machine.

#include "bench/ProcessorBenchHelpers.h"
#include "dsp/PixelgrindProcessor.h"
#include "dsp/SpanlarkProcessor.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
// Stereo in, oversampled (or not), one TPT state-variable filter per channel at the working
// rate, and a forward and an inverse real FFT of the spreader's window every quarter window.
class ReferenceChain
{
public:
    ReferenceChain (double rate, int blockSize, bool oversample)
        : factor (oversample ? 2 : 1),
          fftSize (SpanlarkProcessor::getFFTSizeForRate (rate * factor)),
          fft (juce::roundToInt (std::log2 ((double) fftSize))),
          window ((size_t) (2 * fftSize))
    {
        if (oversample)
        {
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
            oversampler->initProcessing ((size_t) blockSize);
        }

        filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter.setCutoffFrequency (1000.0f);
        filter.prepare ({ rate * factor, (juce::uint32) (blockSize * factor), 2 });
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto work = oversampler != nullptr ? oversampler->processSamplesUp (block) : block;
        filter.process (juce::dsp::ProcessContextReplacing<float> (work));

        for (hopCounter += (int) work.getNumSamples(); hopCounter >= fftSize / 4; hopCounter -= fftSize / 4)
        {
            fft.performRealOnlyForwardTransform (window.data());
            fft.performRealOnlyInverseTransform (window.data());
        }

        if (oversampler != nullptr)
            oversampler->processSamplesDown (block);
    }

private:
    int factor;
    int fftSize;
    juce::dsp::FFT fft;
    std::vector<float> window;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::dsp::StateVariableTPTFilter<float> filter;
    int hopCounter = 0;
};

// The reference's ns per frame for a rate, block size and oversampling, measured once.
double referenceNsPerFrame (double rate, int blockSize, bool oversample)
{
    static std::map<std::tuple<double, int, bool>, double> measured;
    const auto key = std::make_tuple (rate, blockSize, oversample);

    if (auto found = measured.find (key); found != measured.end())
        return found->second;

    ReferenceChain chain (rate, blockSize, oversample);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

    const int frames = (int) rate * 4;

    for (int done = 0; done < frames / 4; done += blockSize)
        chain.process (buffer);

    // The best of five runs, as the benchmark's repetitions would give.
    double best = 0.0;

    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int done = 0; done < frames; done += blockSize)
        {
            chain.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        const double ns = elapsed.count() / frames;
        best = run == 0 ? ns : juce::jmin (best, ns);
    }

    return measured[key] = best;
}

void PixelgrindProcessor_Process (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    const float spread = (float) state.range (2);
    const bool oversample = state.range (3) != 0;

    std::unique_ptr<juce::AudioProcessor> product (createPluginFilter());
    auto& pixelgrind = dynamic_cast<PixelgrindProcessor&> (*product);

    if (! oversample)
        pixelgrind.oversamplingThreshold = 0;

    pixelgrind.spreadParam->setNormalisedValue (pixelgrind.spreadParam->plainToHostNormalised (spread), false);
    product->prepareToPlay (rate, blockSize);

    processorbench::NoiseBlock input (blockSize, 0.5f);

    // Past the fade-in, the ramps and the spreader's first frames.
    for (int done = 0; done < (int) rate / 2; done += blockSize)
        input.process (*product);

    const double nsPerFrame = input.timeBlocks (state, *product);
    const double reference = referenceNsPerFrame (rate, blockSize, pixelgrind.getOversamplingFactor() > 1);

    state.counters["ns_per_sample"] = nsPerFrame;
    state.counters["core_share_pct"] = 100.0 * nsPerFrame * rate * 1.0e-9;
    state.counters["reference_ns"] = reference;
    state.counters["ratio_to_reference"] = nsPerFrame / reference;
    state.SetLabel (processorbench::rateLabel (rate) + ", block " + std::to_string (blockSize) + ", spread "
                    + std::to_string ((int) spread) + " %, " + (oversample ? "oversampled" : "host rate"));
}
} // namespace

BENCHMARK (PixelgrindProcessor_Process)
    ->ArgNames ({ "rate", "block", "spread", "oversample" })
    ->ArgsProduct ({ { 48000, 96000 }, { 32, 512 }, { 100, 150, 200 }, { 1, 0 } })
    ->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return processorbench::runWithTemporaryHome (argc, argv, "pixelgrind-bench");
}
