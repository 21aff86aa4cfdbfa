/*
 * Runs a three-state low-pass loop with saturation inside it, one sample at a time. setParameters
 * and prepare both lead to updateCoefficients, which derives the loop coefficient, the feedback
 * and the drive pair that processSample uses. korgStep holds the loop itself and takes the
 * saturation as an argument, so the magnitude response can run the same code with a linear shape
 * on copied states.
 */
#include "dsp/filters/Korg35Filter.h"

#include "dsp/filters/StateSpaceResponse.h"

namespace
{
constexpr double minimumDrive = 0.1;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

double clampedCutoff (float cutoff, double rate) noexcept
{
    return juce::jlimit (20.0, 0.48 * rate, finiteOr ((double) cutoff, 1000.0));
}

// One sample of the loop. `shape` is applied to the signal entering the second low-pass.
template <typename Shape>
double korgStep (double& s1, double& s2, double& s3, double x, double g, double k, Shape&& shape) noexcept
{
    // A trapezoidal one-pole gives y = G * input + h * state, with G + h = 1; the loop solution
    // below relies on both.
    const double G = g / (1.0 + g);
    const double h = 1.0 / (1.0 + g);

    // First low-pass.
    double v = (x - s1) * G;
    const double y1 = v + s1;
    s1 = y1 + v;

    // The delay-free loop: y = G u + h s2 with u = y1 + k (h y - h s3), solved for y.
    const double predicted = (G * y1 - G * k * h * s3 + h * s2) / (1.0 - G * k * h);
    // h * (y - s3) is the high-pass of y. The prediction is linear and needs s2 and s3 from before
    // their updates; the shape acts afterwards, so the final y differs from the prediction when it
    // saturates.
    const double u = shape (y1 + k * h * (predicted - s3));

    // Second low-pass, then the feedback high-pass's own low-pass.
    v = (u - s2) * G;
    const double y = v + s2;
    s2 = y + v;

    v = (y - s3) * G;
    s3 = v + s3 + v;
    return y;
}
} // namespace

Korg35Filter::Korg35Filter()
    : FilterTopology (TopologyType::korg35)
{
    updateCoefficients();
}

void Korg35Filter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    updateCoefficients();
    reset();
}

void Korg35Filter::reset()
{
    s1 = s2 = s3 = 0.0;
}

// The slope has no effect here, so the fourth argument is left unnamed.
void Korg35Filter::setParameters (float newCutoff, float newResonance, float newDrive, float)
{
    cutoff = newCutoff;
    resonance = newResonance;
    drive = newDrive;
    updateCoefficients();
}

void Korg35Filter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = tanApprox (clampedCutoff (cutoff, sampleRate) / sampleRate);
    // Resonance 0.99 already reaches the 1.98 limit, just short of self-oscillation at 2. Because
    // G * h is at most 1/4, the loop's divisor 1 - G * k * h stays above 0.5.
    k = juce::jlimit (0.0, 1.98, 2.0 * finiteOr (resonance, 0.707));

    // Drive 0..100 % moves the saturation knee exponentially from +-10 to +-0.05; half of the
    // drive (in dB) comes back as output level.
    const double amount = juce::jlimit (0.0, 100.0, finiteOr (drive, 0.0)) / 100.0;
    // Drive 50 gives 0.1 * sqrt (200) = 1.414, a knee near 0.71, and an output gain of about 3.76.
    shaperDrive = minimumDrive * std::pow (200.0, amount);
    outputGain = std::sqrt (shaperDrive / minimumDrive);
}

void Korg35Filter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void Korg35Filter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float Korg35Filter::processSample (float x)
{
    if (! std::isfinite (x) || ! std::isfinite (s1) || ! std::isfinite (s2) || ! std::isfinite (s3))
    {
        reset();
        return 0.0f;
    }

    const double kappa = shaperDrive;
    // Dividing by kappa after the clip undoes the gain before it, so drive moves the knee and not
    // the small-signal feedback.
    const double y = korgStep (s1, s2, s3, (double) x, g, k,
                               [kappa] (double u) { return softClip (kappa * u) / kappa; });

    const double out = y * outputGain;
    if (! std::isfinite (out))
    {
        reset();
        return 0.0f;
    }

    return (float) out;
}

float Korg35Filter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (! (rate > 0.0f))
        return 1.0f;

    const double sr = rate;
    // g depends on the rate and is derived again for the one requested, while k does not and is
    // reused.
    const double gd = tanApprox (clampedCutoff (cutoff, sr) / sr);
    const double kd = k;

    // Small signals: the saturation is transparent.
    auto step = [gd, kd] (const std::array<double, 3>& state, double x, std::array<double, 3>& next)
    {
        next = state;
        return korgStep (next[0], next[1], next[2], x, gd, kd, [] (double u) { return u; });
    };

    const double omega = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.5 * sr, (double) frequency) / sr;
    const auto magnitude = (float) (std::abs (stateSpaceResponse<3> (step, omega)) * outputGain);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
