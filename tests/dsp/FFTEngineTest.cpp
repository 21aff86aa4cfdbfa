#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>

#include "dsp/FFTProcessor.h"

// The framework's FFT falls back to a slow scalar engine, silently, when its
// FFTW engine is missing. The test program is linked so that the framework's
// calls to FFTW's real-transform planner pass through here and are counted.
namespace
{
std::atomic<int> realPlans { 0 };
} // namespace

extern "C"
{
void* __real_fftwf_plan_dft_r2c_1d (int, void*, void*, unsigned);

void* __wrap_fftwf_plan_dft_r2c_1d (int n, void* in, void* out, unsigned flags)
{
    ++realPlans;
    return __real_fftwf_plan_dft_r2c_1d (n, in, out, flags);
}
}

TEST (FFTProcessor, TransformsRunOnTheFastEngine)
{
    const int before = realPlans.load();
    juce::dsp::FFT fft (10);
    EXPECT_EQ (realPlans.load(), before + 1);

    // And the transform is a real one: a sine lands in its bin.
    std::vector<float> data (2048, 0.0f);

    for (int i = 0; i < 1024; ++i)
        data[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * 16.0f * (float) i / 1024.0f);

    fft.performFrequencyOnlyForwardTransform (data.data());
    EXPECT_NEAR (data[16], 512.0f, 0.5f);
    EXPECT_LT (data[15], 1.0e-3f);
}
