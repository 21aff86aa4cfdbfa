#include "dsp/GaussianNoise.h"

#include <cfloat>
#include <cmath>

GaussianNoise::GaussianNoise (std::optional<juce::int64> s)
    : seed (s.has_value() ? *s : juce::Random().nextInt64())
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
    random.setSeed (seed);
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

    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // Box-Muller: one uniform pair gives two standard normal values.
    for (int i = 0; i < n; i += 2)
    {
        float u1, u2;

        do
        {
            u1 = random.nextFloat();
            u2 = random.nextFloat();
        } while (u1 <= FLT_MIN);

        const float r = std::sqrt ((float) (-2.0 * (double) std::log (u1)));
        const float a = twoPi * u2;

        out[i] = level * r * std::cos (a);

        if (i + 1 < n)
            out[i + 1] = level * r * std::sin (a);
    }
}
