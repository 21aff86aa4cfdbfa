// Cost of the stereo spreader per sample frame (both channels together), through its
// processing frame as the product runs it (embedded, mixing by its own "Mix"), at
// 150 % spread (Mix and Width 0.5) and 200 % spread (Mix and Width 1), at 44.1, 48 and
// 96 kHz, blocks of 512 frames. The idle case (100 %: Mix 0 at rest, no transforms) is
// measured too.

#include "bench/ProcessorBenchHelpers.h"
#include "dsp/SpanlarkProcessor.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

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

    processorbench::NoiseBlock input (blockSize, 1.0f);

    // Past the fade-in and the mix ramp.
    for (int i = 0; i < 200; ++i)
        input.process (spreader);

    state.counters["ns_per_sample"] = input.timeBlocks (state, spreader);
    state.counters["fft_size"] = spreader.getFFTSize();
    state.SetLabel (processorbench::rateLabel (rate) + ", spread " + std::to_string ((int) state.range (1)) + " %");
}
} // namespace

BENCHMARK (SpanlarkProcessor_Process)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 150, 200, 100 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return processorbench::runWithTemporaryHome (argc, argv, "spanlark-bench");
}
