// Cost of the stereo spreader per sample frame (both channels together), through its
// processing frame as the product runs it (embedded, mixing by its own "Mix"), at
// 150 % spread (Mix and Width 0.5) and 200 % spread (Mix and Width 1), at 44.1, 48 and
// 96 kHz, blocks of 512 frames. The idle case (100 %: Mix 0 at rest, no transforms) is
// measured too.
//
// A processor brings up the process-wide shared data, which reads and writes the data
// folders under HOME: the program points HOME at a temporary folder of its own first.

#include "dsp/SpanlarkProcessor.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
constexpr int blockSize = 512;

void SpanlarkProcessor_Process (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const double rate = (double) state.range (0);
    const float spread = (float) state.range (1) / 100.0f;

    SpanlarkProcessor spreader (1);
    spreader.loadDefaultAtStart = false;
    spreader.mixWhenEmbedded = true;
    spreader.mixControl->setValue (juce::jmax (0.0f, spread - 1.0f));
    spreader.widthParam->setValue (juce::jmax (0.0f, spread - 1.0f));
    spreader.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    std::vector<float> noise ((size_t) (2 * blockSize));

    for (auto& n : noise)
        n = random.nextFloat() - 0.5f;

    const auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            std::copy (noise.begin() + c * blockSize, noise.begin() + (c + 1) * blockSize, buffer.getWritePointer (c));
    };

    // Past the fade-in and the mix ramp.
    for (int i = 0; i < 200; ++i)
    {
        fill();
        spreader.processBlock (buffer, midi);
    }

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        fill();
        spreader.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_sample"] = elapsed.count() / juce::jmax (1.0, frames);
    state.counters["fft_size"] = spreader.getFFTSize();
    state.SetLabel (juce::String (rate / 1000.0, 1).toStdString() + " kHz, spread " + std::to_string ((int) state.range (1)) + " %");
}
} // namespace

BENCHMARK (SpanlarkProcessor_Process)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 150, 200, 100 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("spanlark-bench");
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
