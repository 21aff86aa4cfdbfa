// Cost of the Gaussian noise per sample, for blocks of 32, 512 and 4096 samples,
// with the level at 1.

#include "dsp/GaussianNoise.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
void GaussianNoise_Process (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    GaussianNoise noise (1);
    noise.prepare ({ 48000.0, (juce::uint32) blockSize, 1 });
    std::vector<float> block ((size_t) blockSize);

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        noise.process (block.data(), blockSize);
        // Handing over the pointer and clobbering memory makes the compiler treat the samples as
        // read, so it cannot drop the noise's writes as unused.
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    // The cast comes first, so the product is taken in double, and the floor of 1 avoids a
    // division by zero when no iteration ran. For example, 1000 iterations of 512 samples in
    // 1,024,000 ns give 2 ns.
    state.counters["ns_per_sample"] = elapsed.count() / juce::jmax (1.0, (double) state.iterations() * blockSize);
}
} // namespace

BENCHMARK (GaussianNoise_Process)->Arg (32)->Arg (512)->Arg (4096);

BENCHMARK_MAIN();
