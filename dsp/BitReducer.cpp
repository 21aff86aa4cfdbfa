#include "dsp/BitReducer.h"

#include <cmath>

namespace
{
// Beyond this magnitude (times the grid's scale) a float has no fraction left.
constexpr float wholeNumberLimit = 8388608.0f; // 2^23
} // namespace

void BitReducer::setBits (float bits) noexcept
{
    scale = std::pow (2.0f, bits);
    step = 1.0f / scale;
    onGrid = std::isfinite (scale) && step > 0.0f && std::isfinite (step);
    int exponent = 0;
    powerOfTwo = onGrid && std::frexp (scale, &exponent) == 0.5f;
}

void BitReducer::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    if (context.isBypassed)
        return;

    for (size_t c = 0; c < block.getNumChannels(); ++c)
        process (block.getChannelPointer (c), (int) block.getNumSamples());
}

void BitReducer::process (float* x, int n) const noexcept
{
    if (powerOfTwo)
    {
        // x - fmod (x, step), exactly, without the division.
        for (int j = 0; j < n; ++j)
        {
            const float y = x[j] * scale;

            if (std::abs (y) < wholeNumberLimit)
                x[j] = std::trunc (y) * step;
        }
    }
    else if (onGrid)
    {
        for (int j = 0; j < n; ++j)
            x[j] -= std::fmod (x[j], step);
    }
}
