/*
 * Turns a position between neighbouring vowels into four resonator tunings and sums the
 * resonators' band-pass outputs into one sample. The setters store their values and then call
 * updateCoefficients, which derives frequencies, amplitudes, damping, output gain and the
 * per-resonator g that processSample reads. The audio path and the magnitude response both run
 * formantStep, the first on the member states and the second on copies, so the response can be
 * queried without disturbing the sound.
 */
#include "dsp/filters/FormantFilter.h"

#include "dsp/filters/StateSpaceResponse.h"

namespace
{
struct Vowel
{
    double frequency[FormantFilter::numFormants];
    double amplitude[FormantFilter::numFormants];
};

constexpr Vowel vowels[FormantFilter::numVowels] {
    { { 700.0, 1200.0, 2600.0, 3800.0 }, { 1.0, 0.8, 0.6, 0.4 } },
    { { 270.0, 2300.0, 3000.0, 3800.0 }, { 1.0, 0.9, 0.5, 0.3 } },
    { { 400.0, 2000.0, 2600.0, 3800.0 }, { 1.0, 0.8, 0.6, 0.4 } },
    { { 450.0,  800.0, 2600.0, 3800.0 }, { 1.0, 0.7, 0.5, 0.3 } },
    { { 300.0,  870.0, 2600.0, 3800.0 }, { 1.0, 0.7, 0.5, 0.3 } },
};

// Signs of the four formants in the sum.
constexpr double formantSign[FormantFilter::numFormants] { 1.0, -1.0, 1.0, -1.0 };

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// One step of a formant resonator; returns its band-pass (peak gain 1 / R).
double formantStep (double& s1, double& s2, double x, double g, double R) noexcept
{
    // The fraction is the high-pass output, solved with the feedback of the current sample
    // included; times g plus s1 it gives the band-pass without a one-sample delay.
    const double bp = (x - s2 - (g + R) * s1) / ((g + R) * g + 1.0) * g + s1;
    double n1 = 2.0 * bp - s1;
    // The factor just below one makes the second state leak, so a constant residue fades out.
    double n2 = ((bp * g + s2) * 2.0 - s2) * 0.999999;
    s1 = std::isfinite (n1) ? n1 : 0.0;
    s2 = std::isfinite (n2) ? n2 : 0.0;
    return bp;
}
} // namespace

FormantFilter::FormantFilter()
    : FilterTopology (TopologyType::formant)
{
    updateCoefficients();
}

void FormantFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Infinity passes the first test and NaN fails it, so both tests are needed before falling
    // back to 44100.
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    updateCoefficients();
    reset();
}

void FormantFilter::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

double FormantFilter::vowelPositionForSlope (float slope) noexcept
{
    // Slope 22.5 gives 10.5 / 84 * 4 = 0.5, halfway between the first two vowels. A non-finite
    // slope selects position 0.
    return juce::jlimit (0.0, (double) (numVowels - 1), finiteOr (((double) slope - 12.0) / 84.0 * (numVowels - 1), 0.0));
}

void FormantFilter::setParameters (float newCutoff, float newResonance, float newDrive, float newSlope)
{
    cutoff = newCutoff;
    resonance = newResonance;
    drive = newDrive;
    vowelPosition = vowelPositionForSlope (newSlope);
    updateCoefficients();
}

void FormantFilter::setVowelPosition (double position)
{
    vowelPosition = juce::jlimit (0.0, (double) (numVowels - 1), finiteOr (position, 0.0));
    updateCoefficients();
}

double FormantFilter::formantCoefficient (int k, double rate) const noexcept
{
    // Shared by the audio path and the response, so both apply the same frequency clamp and the
    // same 0.97 ceiling on g.
    return juce::jmin (tanApprox (juce::jlimit (20.0, 0.48 * rate, formantFrequency[(size_t) k]) / rate), 0.97);
}

void FormantFilter::updateCoefficients()
{
    const double scale = juce::jlimit (0.1, 4.0, finiteOr (cutoff / 1000.0, 1.0));
    // Position 1.25 gives i = 1, j = 2 and t = 0.25, so the first formant is 0.75 * 270 + 0.25 *
    // 400 = 302.5 Hz before scaling. At position 4 both indices are 4 and t is 0, which keeps the
    // lookup inside the table.
    const int i = juce::jlimit (0, numVowels - 1, (int) std::floor (vowelPosition));
    const int j = juce::jmin (i + 1, numVowels - 1);
    const double t = vowelPosition - i;

    for (int k = 0; k < numFormants; ++k)
    {
        formantFrequency[(size_t) k] = ((1.0 - t) * vowels[i].frequency[k] + t * vowels[j].frequency[k]) * scale;
        formantAmplitude[(size_t) k] = (1.0 - t) * vowels[i].amplitude[k] + t * vowels[j].amplitude[k];
    }

    const double res = finiteOr (resonance, 0.707);
    // Damping is 1 / Q, held between 0.01 and 100; this also avoids dividing by a zero or negative
    // resonance.
    damping = juce::jmax (0.01, res > 0.01 ? 1.0 / res : 100.0);

    // 0 %: unity, 100 %: ten times.
    outputGain = juce::jlimit (0.0, 10.0, finiteOr (1.0 + 0.09 * drive, 1.0));

    if (sampleRate > 0.0)
        for (int k = 0; k < numFormants; ++k)
            g[(size_t) k] = formantCoefficient (k, sampleRate);
}

void FormantFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void FormantFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float FormantFilter::processSample (float x)
{
    // A non-finite input would spread into all the states, so they restart from rest and this
    // sample is silent.
    if (! std::isfinite (x))
    {
        reset();
        return 0.0f;
    }

    double sum = 0.0;
    // The band-pass peaks at 1 / damping, so multiplying by damping brings the peak to 1 and the
    // amplitude alone sets each formant's level, whatever the resonance.
    for (int k = 0; k < numFormants; ++k)
        sum += formantSign[k] * damping * formantAmplitude[(size_t) k]
               * formantStep (s1[(size_t) k], s2[(size_t) k], (double) x, g[(size_t) k], damping);

    const double y = sum * outputGain;
    return std::isfinite (y) ? (float) y : 0.0f;
}

float FormantFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (! (rate > 0.0f))
        return 1.0f;

    const double sr = rate;
    const double omega = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.5 * sr, (double) frequency) / sr;
    const double R = damping;
    std::complex<double> sum (0.0, 0.0);

    for (int k = 0; k < numFormants; ++k)
    {
        // Recomputed for the requested rate, because the stored g belongs to the prepared one.
        const double gk = formantCoefficient (k, sr);
        auto step = [gk, R] (const std::array<double, 2>& state, double x, std::array<double, 2>& next)
        {
            next = state;
            return formantStep (next[0], next[1], x, gk, R);
        };
        // The responses are added as complex values, since the resonators' phases decide where
        // they reinforce or cancel.
        sum += formantSign[k] * R * formantAmplitude[(size_t) k] * stateSpaceResponse<2> (step, omega);
    }

    const auto magnitude = (float) (std::abs (sum) * outputGain);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
