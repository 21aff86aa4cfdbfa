#include "dsp/GaussianNoise.h"
#include "dsp/FloatBits.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
// Parts per octave of the tail probability: 2^partBits.
constexpr int partBits = 5;
constexpr int mantissaShift = 23 - partBits;
constexpr std::uint32_t fractionMask = (1u << mantissaShift) - 1u;
constexpr float fractionScale = 1.0f / (float) (1u << mantissaShift);

// The 32 octaves of w = f / 2^32, f in [1, 2^32], and the end point w = 1
// twice (f rounds up to 2^32 as a float; its fraction is 0, the pair read
// beyond it is the end point again).
constexpr int tableSize = (32 << partBits) + 2;

// The magnitude whose two-sided normal tail probability is w:
// erfc (q / sqrt 2) = w, by bisection (erfc falls monotonically).
double tailQuantile (double w)
{
    double low = 0.0, high = 40.0;

    for (int i = 0; i < 200 && high - low > 1.0e-15; ++i)
    {
        const double mid = 0.5 * (low + high);

        if (std::erfc (mid * juce::MathConstants<double>::sqrt2 * 0.5) > w)
            low = mid;
        else
            high = mid;
    }

    return 0.5 * (low + high);
}

// Entry e * 2^partBits + j: the quantile at w = 2^(e - 32) (1 + j / 2^partBits),
// the start of part j of octave e; the next entry is the part's end.
struct QuantileTable
{
    QuantileTable()
    {
        for (int e = 0; e < 32; ++e)
            for (int j = 0; j < (1 << partBits); ++j)
                values[(size_t) ((e << partBits) + j)]
                    = (float) tailQuantile (std::ldexp (1.0 + (double) j / (double) (1 << partBits), e - 32));

        values[tableSize - 2] = values[tableSize - 1] = 0.0f;
    }

    std::array<float, tableSize> values;
};

const float* quantileTable()
{
    static const QuantileTable table;
    return table.values.data();
}

using FloatBits::bitsOf;
using FloatBits::floatOf;

inline std::uint64_t rotateLeft (std::uint64_t x, int k) noexcept
{
    return (x << k) | (x >> (64 - k));
}

// A standard normal value from 32 uniform bits.
inline float normalFromBits (const float* table, std::uint32_t r) noexcept
{
    // 2k + 1 over 2^32, k the low 31 bits: a tail probability in (0, 1).
    // The float's exponent and first mantissa bits pick the part of its
    // octave, the other mantissa bits the position in the part.
    const auto f = bitsOf ((float) ((r << 1) | 1u));
    const auto index = (f >> mantissaShift) - (127u << partBits);
    const float t = (float) (f & fractionMask) * fractionScale;
    const float a = table[index], b = table[index + 1];
    return floatOf (bitsOf (a + t * (b - a)) | (r & 0x80000000u));
}
} // namespace

GaussianNoise::GaussianNoise (std::optional<juce::int64> s)
    : seed (s.has_value() ? *s : juce::Random().nextInt64()),
      table (quantileTable()) // built here, never on the audio thread
{
    reset();
}

void GaussianNoise::setSeed (juce::int64 newSeed) noexcept
{
    seed = newSeed;
    reset();
}

void GaussianNoise::reset() noexcept
{
    // The state from the seed through SplitMix64 (never all zero).
    auto x = (std::uint64_t) seed;

    for (auto& word : state)
    {
        x += 0x9e3779b97f4a7c15ull;
        auto z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        word = z ^ (z >> 31);
    }

    hasSpare = false;
    spare = 0;
}

std::uint64_t GaussianNoise::nextBits() noexcept
{
    // xoshiro256++
    const auto result = rotateLeft (state[0] + state[3], 23) + state[0];
    const auto t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = rotateLeft (state[3], 45);
    return result;
}

void GaussianNoise::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    for (size_t c = 0; c < block.getNumChannels(); ++c)
        process (block.getChannelPointer (c), (int) block.getNumSamples());
}

void GaussianNoise::process (float* out, int n) noexcept
{
    if (! (level > 0.0f))
    {
        juce::FloatVectorOperations::clear (out, n);
        return;
    }

    if (n <= 0)
        return;

    const float g = level;
    int i = 0;

    // The same sequence whatever the block lengths: a half draw left from
    // the last block comes first.
    if (hasSpare)
    {
        out[i++] = g * normalFromBits (table, spare);
        hasSpare = false;
    }

    for (; i + 1 < n; i += 2)
    {
        const auto r = nextBits();
        out[i] = g * normalFromBits (table, (std::uint32_t) r);
        out[i + 1] = g * normalFromBits (table, (std::uint32_t) (r >> 32));
    }

    if (i < n)
    {
        const auto r = nextBits();
        out[i] = g * normalFromBits (table, (std::uint32_t) r);
        spare = (std::uint32_t) (r >> 32);
        hasSpare = true;
    }
}
