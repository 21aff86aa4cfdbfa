// Cost of the whole product per host sample frame (both channels together), as the
// plug-in factory makes it (top-level, with its values after construction: 2x oversampling
// below 96 kHz, noise through the filter effect, 150 % spread through the spreader, the
// filter LFO, the dry delay, the limiter), at 44.1, 48 and 96 kHz and blocks of 32 to
// 2048 frames. Reports ns per sample frame and the share of one core that real time takes.
//
// A processor brings up the process-wide shared data, which reads and writes the data
// folders under HOME: the program points HOME at a temporary folder of its own first.

#include "dsp/PixelgrindProcessor.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
void PixelgrindProcessor_Process (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);

    std::unique_ptr<juce::AudioProcessor> product (createPluginFilter());
    product->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    std::vector<float> input ((size_t) (2 * blockSize));

    for (auto& x : input)
        x = 0.5f * (random.nextFloat() - 0.5f);

    const auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            std::copy (input.begin() + c * blockSize, input.begin() + (c + 1) * blockSize, buffer.getWritePointer (c));
    };

    // Past the fade-in, the ramps and the spreader's first frames.
    for (int done = 0; done < (int) rate / 2; done += blockSize)
    {
        fill();
        product->processBlock (buffer, midi);
    }

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        fill();
        product->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double frames = (double) state.iterations() * blockSize;
    const double nsPerFrame = elapsed.count() / juce::jmax (1.0, frames);

    state.counters["ns_per_sample"] = nsPerFrame;
    state.counters["core_share_pct"] = 100.0 * nsPerFrame * rate * 1.0e-9;
    state.SetLabel (juce::String (rate / 1000.0, 1).toStdString() + " kHz, block " + std::to_string (blockSize));
}
} // namespace

BENCHMARK (PixelgrindProcessor_Process)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 128, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("pixelgrind-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);

    if (! benchmark::ReportUnrecognizedArguments (argc, argv))
        benchmark::RunSpecifiedBenchmarks();

    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
