#include "dsp/BitReducer.h"
#include "dsp/FloatBits.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Beyond this magnitude (times the grid's scale) a float has no fraction left:
// 2^23, as the bits of a float.
constexpr std::uint32_t wholeNumberBits = 0x4b000000u;

using FloatBits::bitsOf;
using FloatBits::floatOf;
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
        // x - fmod (x, step) without fmod. The quotient q = trunc (x / step) comes from
        // the product with 1 / step in double and is put right by its remainder
        // x - q step, which is exact in double (q below 2^23, step of 24 bits); q step
        // is then rounded to float once, as the subtraction rounds x - fmod; + 0 gives
        // the positive zero the subtraction gives. Samples of 2^23 steps or more and
        // non-finite ones are left for fmod below.
        const double s = step, inverse = 1.0 / s;
        int far = 0;

        for (int j = 0; j < n; ++j)
        {
            const double v = x[j];
            const double p = v * inverse;
            const bool near = std::abs (p) < 8388608.0;   // false for NaN
            double q = (double) (int) (near ? p : 0.0);
            const double r = v - q * s;

            q += v >= 0.0 ? (r < 0.0 ? -1.0 : (r >= s ? 1.0 : 0.0))
                          : (r > 0.0 ? 1.0 : (r <= -s ? -1.0 : 0.0));

            x[j] = near ? (float) (q * s) + 0.0f : x[j];
            far |= near ? 0 : 1;
        }

        if (far != 0)
            for (int j = 0; j < n; ++j)
                if (! (std::abs ((double) x[j] * inverse) < 8388608.0))
                    x[j] -= std::fmod (x[j], step);
    }
}
