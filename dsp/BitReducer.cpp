#include "dsp/BitReducer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Beyond this magnitude (times the grid's scale) a float has no fraction left:
// 2^23, as the bits of a float.
constexpr std::uint32_t wholeNumberBits = 0x4b000000u;

inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

inline float floatOf (std::uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}
} // namespace

void BitReducer::setBits (float bits) noexcept
{
    if (bits == currentBits)
        return;

    currentBits = bits;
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
        // x - fmod (x, step), exactly, without the division: trunc (x scale)
        // step, the truncation through a conversion to int (exact below
        // 2^23), the sign taken from x so that a zero keeps it. Samples at or
        // beyond 2^23 (and NaN) are left as they are. Only integer tests and
        // selections: the loop runs on vectors.
        for (int j = 0; j < n; ++j)
        {
            const float v = x[j];
            const float y = v * scale;
            const auto yBits = bitsOf (y);
            const std::uint32_t hasFraction = (yBits & 0x7fffffffu) < wholeNumberBits ? ~0u : 0u;
            const float whole = (float) (int) floatOf (yBits & hasFraction);
            const auto truncated = bitsOf (whole * step) | (yBits & 0x80000000u);
            x[j] = floatOf ((truncated & hasFraction) | (bitsOf (v) & ~hasFraction));
        }
    }
    else if (onGrid)
    {
        for (int j = 0; j < n; ++j)
            x[j] -= std::fmod (x[j], step);
    }
}
