#include "dsp/filters/SallenKeyFilter.h"

#include "dsp/filters/StateSpaceResponse.h"

namespace
{
constexpr double inverseRootTwo = 0.70710678118654752440;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

double clampedCutoff (float cutoff, double rate) noexcept
{
    return juce::jlimit (20.0, 0.48 * rate, finiteOr ((double) cutoff, 1000.0));
}

struct CoreOutputs
{
    double lp, bp, hp;
};

// One step of the two-pole core at feedback F (damping 3 - F) with the state leak L.
CoreOutputs coreStep (double& s1, double& s2, double u, double F, double g, double L) noexcept
{
    const double lp = (g * g * u + g * s1 + (2.0 * g + 1.0) * s2) / ((3.0 - F) * g + 1.0 + g * g);
    s2 = (2.0 * lp - s2) * L;
    const double w = ((F + g) * lp + g * u + s1) / (2.0 * g + 1.0);
    s1 = (2.0 * (w - F * lp) - s1) * L;
    const double bp = (w - lp) * (3.0 - F);
    return { lp, bp, u - bp - lp };
}
} // namespace

SallenKeyFilter::SallenKeyFilter()
    : FilterTopology (TopologyType::sallenKey)
{
    SallenKeyFilter::setFilterMode (filterMode);
    updateCoefficients();
}

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    SallenKeyFilter::setFilterMode (filterMode);
    updateCoefficients();
    reset();
}

void SallenKeyFilter::reset()
{
    s1 = s2 = 0.0;
}

void SallenKeyFilter::setFilterMode (int mode)
{
    const bool groupChanged = isShelfMode (mode) != isShelfMode (filterMode);
    filterMode = mode;

    // The cascades' table, without the LS-Peak-HS mix: mode 11 mixes the low-pass.
    applyModeMixTableA (mode == FilterMode::shelfPeakShelf ? FilterMode::lowpass : mode);

    // The knobs change meaning with the group.
    if (groupChanged)
        updateCoefficients();
}

void SallenKeyFilter::setParameters (float newCutoff, float newResonance, float newThird, float newSaturation)
{
    cutoff = newCutoff;
    resonance = newResonance;
    third = newThird;
    saturation = newSaturation;
    updateCoefficients();
}

void SallenKeyFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = tanApprox (clampedCutoff (cutoff, sampleRate) / sampleRate);

    // Saturation 0..100 % sets the waveshaper's drive 0.5..5 (knee from +-2 down to +-0.2);
    // the make-up gives half of that drive back as level.
    const double shaperRatio = juce::jlimit (0.1, 20.0, finiteOr (1.0 + 0.09 * saturation, 5.5));
    shaperDrive = 0.5 * shaperRatio;
    shaperGain = std::sqrt (shaperRatio);
    feedbackHeadroom = 2.0 / shaperDrive;

    double q;
    if (isShelfMode (filterMode))
    {
        // Boost in dB, and shape 0..100 % as the Q of the shelf or bell (0.71..2.83).
        q = inverseRootTwo * std::pow (4.0, juce::jlimit (0.0, 100.0, finiteOr (third, 0.0)) / 100.0);
        boostWeight = std::pow (10.0, juce::jlimit (-24.0, 24.0, finiteOr (resonance, 0.0)) / 20.0) - 1.0;
        drive = 1.0;
    }
    else
    {
        q = juce::jmax (0.5, finiteOr (resonance, inverseRootTwo));
        drive = juce::jlimit (0.1, 20.0, finiteOr (1.0 + 0.09 * third, 1.0));
        boostWeight = drive - 1.0;
    }

    k = juce::jlimit (0.0, 2.95, 3.0 - 1.0 / q);

    // Above Q 2 the states leak a little, more as the resonance rises.
    leak = 1.0 - juce::jmax (1.0 / (3.0 - k) - 2.0, 0.0) * 0.00015;
}

void SallenKeyFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void SallenKeyFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float SallenKeyFilter::processSample (float x)
{
    if (! std::isfinite (x))
    {
        reset();
        return 0.0f;
    }

    const double u = softClip (shaperDrive * (double) x) / shaperDrive * shaperGain;

    if (! std::isfinite (s1) || ! std::isfinite (s2) || std::abs (s1) > 50.0 || std::abs (s2) > 50.0)
        s1 = s2 = 0.0;

    // Envelope of the shaped input: fast attack, slow release.
    const double level = std::abs (u);
    envelope += (level - envelope) * (envelope < level ? 0.05 : 0.001);

    // The feedback rises with the envelope by the drive and saturates with the low-pass state.
    double F = juce::jmin (k, 2.98) + (drive - 1.0) * envelope * 0.5 * juce::jmin (5.0 * envelope, 1.0);
    const double fs = F * s2;
    if (fs != 0.0)
        F *= softClip (fs / feedbackHeadroom) * feedbackHeadroom / fs;
    F = juce::jmin (F, (g * g + 0.9) / g + 3.0);

    const auto out = coreStep (s1, s2, u, F, g, leak);

    const double r = boostWeight;
    const double y = (r * lowpassBoostMix + lowpassMix) * out.lp + inputMix * u
                   + (r * bandpassBoostMix + bandpassMix) * out.bp + (r * highpassBoostMix + highpassMix) * out.hp;

    return std::isfinite (y) ? (float) y : 0.0f;
}

float SallenKeyFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (! (rate > 0.0f))
        return 1.0f;

    const double sr = rate;
    const double gd = tanApprox (clampedCutoff (cutoff, sr) / sr);
    const double F = k, L = leak;
    const double r = boostWeight;
    const double low = r * lowpassBoostMix + lowpassMix, band = r * bandpassBoostMix + bandpassMix,
                 high = r * highpassBoostMix + highpassMix, in = inputMix;

    // Small signals: the shaper is its make-up gain, the envelope is 0, F is the linear feedback.
    auto step = [&] (const std::array<double, 2>& state, double u, std::array<double, 2>& next)
    {
        double a = state[0], b = state[1];
        const auto out = coreStep (a, b, u, F, gd, L);
        next = { a, b };
        return low * out.lp + in * u + band * out.bp + high * out.hp;
    };

    const double omega = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.5 * sr, (double) frequency) / sr;
    const auto magnitude = (float) (std::abs (stateSpaceResponse<2> (step, omega)) * shaperGain);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
