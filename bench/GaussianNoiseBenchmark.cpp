// Cost of the Gaussian noise per sample, for blocks of 32, 512 and 4096 samples,
// with the level at 1.

#include "dsp/GaussianNoise.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void GaussianNoise_Process (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    GaussianNoise noise (1);
    noise.prepare ({ 48000.0, (juce::uint32) blockSize, 1 });
    std::vector<float> block ((size_t) blockSize);

    for (auto _ : state)
    {
        noise.process (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * 1.0e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (GaussianNoise_Process)->Arg (32)->Arg (512)->Arg (4096);

BENCHMARK_MAIN();
