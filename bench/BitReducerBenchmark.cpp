// Cost of the bit reduction per sample in blocks of 512, at whole depths (a grid of a
// power of two: truncation) and at a fractional depth (the general grid).

#include "dsp/BitReducer.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
void BitReducer_Process (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const float bits = (float) state.range (0) / 10.0f;

    BitReducer reducer;
    reducer.prepare ({ 48000.0, (juce::uint32) blockSize, 1 });
    reducer.setBits (bits);

    juce::Random random (1);
    std::vector<float> input ((size_t) blockSize), block ((size_t) blockSize);

    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), block.begin());
        reducer.process (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ns_per_sample"] = elapsed.count() / juce::jmax (1.0, (double) state.iterations() * blockSize);
}
} // namespace

// Depths in tenths of a bit: 4, 12 and 16 bits, and 11.5.
BENCHMARK (BitReducer_Process)->ArgName ("bits_x10")->Arg (40)->Arg (120)->Arg (160)->Arg (115);

BENCHMARK_MAIN();
