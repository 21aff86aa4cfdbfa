// Cost of the whole product per host sample frame (both channels together), as the
// plug-in factory makes it (top-level, with its values after construction: 2x oversampling
// below 96 kHz, noise through the filter effect, 150 % spread through the spreader, the
// filter LFO, the dry delay, the limiter), at 44.1, 48 and 96 kHz and blocks of 32 to
// 2048 frames. Reports ns per sample frame and the share of one core that real time takes.

#include "bench/ProcessorBenchHelpers.h"
#include "dsp/PixelgrindProcessor.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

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

    processorbench::NoiseBlock input (blockSize, 0.5f);

    // Past the fade-in, the ramps and the spreader's first frames.
    for (int done = 0; done < (int) rate / 2; done += blockSize)
        input.process (*product);

    const double nsPerFrame = input.timeBlocks (state, *product);

    state.counters["ns_per_sample"] = nsPerFrame;
    state.counters["core_share_pct"] = 100.0 * nsPerFrame * rate * 1.0e-9;
    state.SetLabel (processorbench::rateLabel (rate) + ", block " + std::to_string (blockSize));
}
} // namespace

BENCHMARK (PixelgrindProcessor_Process)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 128, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return processorbench::runWithTemporaryHome (argc, argv, "pixelgrind-bench");
}
