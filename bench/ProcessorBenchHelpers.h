#pragma once

// Shared parts of the processor benchmarks: a fixed stereo noise block run through a
// processor, the timed loop, and a HOME of the program's own.

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "bench/BenchmarkMain.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace processorbench
{
// A stereo block of fixed noise (gain x -0.5..0.5, seed 1), copied into the buffer before
// every block, since the processor works in place.
class NoiseBlock
{
public:
    NoiseBlock (int numSamples, float gain)
        : blockSize (numSamples), buffer (2, numSamples), noise ((size_t) (2 * numSamples))
    {
        juce::Random random (1);
        for (auto& n : noise)
            n = gain * (random.nextFloat() - 0.5f);
    }

    void process (juce::AudioProcessor& processor)
    {
        for (int c = 0; c < 2; ++c)
            std::copy (noise.begin() + c * blockSize, noise.begin() + (c + 1) * blockSize, buffer.getWritePointer (c));

        processor.processBlock (buffer, midi);
    }

    // Runs the benchmark's loop, one block an iteration; the time per sample frame in ns.
    double timeBlocks (benchmark::State& state, juce::AudioProcessor& processor)
    {
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            process (processor);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        const double frames = (double) state.iterations() * blockSize;
        return elapsed.count() / juce::jmax (1.0, frames);
    }

private:
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<float> noise;
};

// "44.1 kHz"
inline std::string rateLabel (double rate)
{
    return juce::String (rate / 1000.0, 1).toStdString() + " kHz";
}

// Runs the benchmarks with a temporary HOME of their own (a processor brings
// up the process-wide shared data, which reads and writes under HOME) and the
// user interface's hooks installed as in the program.
inline int runWithTemporaryHome (int argc, char** argv, const char* folderPrefix)
{
    const benchsupport::TemporaryHome temporaryHome (folderPrefix);
    StyleSheetHooks::install();
    benchmark::Initialize (&argc, argv);

    if (! benchmark::ReportUnrecognizedArguments (argc, argv))
        benchmark::RunSpecifiedBenchmarks();

    benchmark::Shutdown();
    return 0;
}
} // namespace processorbench
