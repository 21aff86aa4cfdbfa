// Cost of the filter engine per channel sample for each topology type, at slopes of 24 and
// 96 dB, with a static cutoff and with a cutoff modulated per sample (the coefficients then
// move at every control step). Stereo blocks of 512 frames at 48 kHz, low-pass, resonance 2.

#include "dsp/CreativeFilter.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

void CreativeFilter_Process (benchmark::State& state)
{
    const int type = (int) state.range (0);
    const auto slope = (float) state.range (1);
    const bool modulated = state.range (2) != 0;

    CreativeFilter engine;
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.setFilterMode (1);
    engine.setType (type);
    engine.setTopology (type);
    engine.setCutoff (1000.0f);
    engine.setResonance (2.0f);
    engine.setDrive (getTopologyParameterInfo (2, type, 1).defaultValue);
    engine.setOrder (slope);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    std::vector<float> noise ((size_t) (2 * blockSize));
    for (auto& n : noise)
        n = random.nextFloat() - 0.5f;

    // A 10 Hz exponential sweep between 200 Hz and 5 kHz, one value per sample.
    std::vector<float> cutoffs ((size_t) (rate / 10.0));
    for (size_t i = 0; i < cutoffs.size(); ++i)
        cutoffs[i] = 1000.0f * std::pow (5.0f, (float) std::sin (juce::MathConstants<double>::twoPi * (double) i / (double) cutoffs.size()));
    size_t lfoPosition = 0;

    // Commit the type and let its fade end before timing.
    for (int i = 0; i < 10; ++i)
    {
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    engine.reset();

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            std::copy (noise.begin() + c * blockSize, noise.begin() + (c + 1) * blockSize, buffer.getWritePointer (c));

        if (modulated)
        {
            if (lfoPosition + blockSize > cutoffs.size())
                lfoPosition = 0;
            engine.setModulationBuffers (cutoffs.data() + lfoPosition, nullptr, nullptr, nullptr, blockSize);
            lfoPosition += blockSize;
        }

        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double samples = (double) state.iterations() * blockSize * 2;
    state.counters["ns_per_sample"] = elapsed.count() / juce::jmax (1.0, samples);
    state.SetLabel (TopologyType::getLabel (type).isEmpty() ? juce::String ("type " + juce::String (type)).toStdString()
                                                            : TopologyType::getLabel (type).toStdString());
}

void typesSlopesAndModulation (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "type", "slope", "modulated" });

    for (int type = 0; type < TopologyType::numTypes; ++type)
        for (int slope : { 24, 96 })
            for (int modulated : { 0, 1 })
                b->Args ({ type, slope, modulated });
}
} // namespace

BENCHMARK (CreativeFilter_Process)->Apply (typesSlopesAndModulation)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
