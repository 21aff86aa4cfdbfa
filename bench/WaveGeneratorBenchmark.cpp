#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "modulation/WaveGenerator.h"
#include "tests/modulation/WavetableTestSupport.h"
#include "modulation/WavetableManager.h"

namespace
{
// Built on the calling thread: there is no message loop to start the
// manager's render thread.
using wavetable_test::builtManager;

constexpr int blockSize = 512;
constexpr float increment = juce::MathConstants<float>::twoPi * 2.0f / 48000.0f;   // a 2 Hz LFO

// One block as the wave modulator plays it: per sample one angle and one getSample.
float playBlock (const WaveGenerator& generator, const WavetableGrid* table, float& phase)
{
    float sum = 0.0f;

    for (int k = 0; k < blockSize; ++k)
    {
        sum += generator.getSample (table, phase, 1.0f);
        phase += increment;

        if (phase >= juce::MathConstants<float>::twoPi)
            phase -= juce::MathConstants<float>::twoPi;
    }

    return sum;
}
} // namespace

// Cost per sample of the table path. Arguments: wave type, skew in percent.
static void WaveGenerator_GetSampleTable (benchmark::State& state)
{
    WaveGenerator generator (builtManager());
    generator.waveType = (int) state.range (0);
    generator.skew = (float) state.range (1) / 100.0f;
    const auto table = generator.getWavetable();

    float phase = 0.0f;

    for (auto _ : state)
        benchmark::DoNotOptimize (playBlock (generator, table.get(), phase));

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WaveGenerator_GetSampleTable)->Args ({ 0, 0 })->Args ({ 4, 0 })->Args ({ 2, 30 });

// Cost per sample of the analytic path (no table yet). Arguments: wave type, skew in percent.
static void WaveGenerator_GetSampleAnalytic (benchmark::State& state)
{
    WaveGenerator generator (builtManager());
    generator.waveType = (int) state.range (0);
    generator.skew = (float) state.range (1) / 100.0f;

    float phase = 0.0f;

    for (auto _ : state)
        benchmark::DoNotOptimize (playBlock (generator, nullptr, phase));

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WaveGenerator_GetSampleAnalytic)->Args ({ 0, 0 })->Args ({ 2, 0 })->Args ({ 3, 0 })->Args ({ 4, 30 });

// The per-block table fetch of the audio thread once the table is built.
static void WaveGenerator_GetWavetablePerBlock (benchmark::State& state)
{
    WaveGenerator generator (builtManager());
    generator.waveType = 3;

    for (auto _ : state)
        benchmark::DoNotOptimize (generator.getWavetable());
}
BENCHMARK (WaveGenerator_GetWavetablePerBlock);

// One display cycle for the waveform chooser (message thread or worker).
static void WaveGenerator_RenderCycle (benchmark::State& state)
{
    WaveGenerator generator (builtManager());
    generator.setToneOffset (5.0f);
    juce::AudioBuffer<float> out (1, (int) state.range (0));

    for (auto _ : state)
    {
        generator.renderCycle (out, (int) state.range (0), 2);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (WaveGenerator_RenderCycle)->Arg (64)->Arg (300);

BENCHMARK_MAIN();
