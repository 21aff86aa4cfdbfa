#pragma once

#include "tests/MessageLoop.h"
#include <JuceHeader.h>

#include "modulation/WavetableManager.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace wavetable_test
{
// A manager of the test's own with the six algorithmic tables built on the
// calling thread (once per test program).
inline std::shared_ptr<WavetableManager> builtManager()
{
    static const auto manager = []
    {
        auto m = std::make_shared<WavetableManager>();

        for (int n = 0; n < WavetableManager::numAlgorithmicShapes; ++n)
            m->requestAlgorithmicTable (n);

        while (m->processNextRequest()) {}

        return m;
    }();

    return manager;
}

// Pumps the message loop until the condition holds or the time runs out.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return testloop::pumpUntil (condition, timeoutMs);
}

// Magnitudes of bins 0..1024 of a 2048-sample frame.
inline std::vector<float> magnitudes (const float* frame, int size = 2048)
{
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (size)));
    std::vector<float> work ((size_t) (2 * size), 0.0f);
    std::copy (frame, frame + size, work.begin());
    fft.performRealOnlyForwardTransform (work.data(), true);

    std::vector<float> result ((size_t) (size / 2 + 1));

    for (size_t k = 0; k < result.size(); ++k)
        result[k] = std::hypot (work[2 * k], work[2 * k + 1]);

    return result;
}
} // namespace wavetable_test
