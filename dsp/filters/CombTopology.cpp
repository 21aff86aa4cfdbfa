#include "dsp/filters/CombTopology.h"

CombTopology::CombTopology (int descriptorType, float minimumRead)
    : FilterTopology (descriptorType), minimumReadDelay (minimumRead)
{
}

void CombTopology::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;

    // The longest period (20 Hz) plus room for a compensation of up to half a period either way.
    maximumDelay = (int) std::ceil (sampleRate / 10.0) + 8;

    // Sized once, before the channel is set up, so the buffer is allocated a single time.
    delayLine.setMaximumDelayInSamples (maximumDelay);
    delayLine.prepare ({ sampleRate, spec.maximumBlockSize, 1 });
    delayLine.reset();

    dcBlocker.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, dcBlockerFrequency);
    dcBlocker.reset();

    for (int k = 0; k < 2; ++k)
    {
        inputHighPass[k].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, inputHighPassFrequency,
                                                                                             (double) getButterworthQ (2, k));
        inputHighPass[k].reset();
    }

    // Re-derive the period and the tuning at the new rate (the line was just cleared).
    const float previousPitch = pitch;
    delaySamples = 0.0f;
    setTargetPitch (previousPitch);
    reset();
}

void CombTopology::reset()
{
    if (isPrepared())
        delayLine.reset();

    dcBlocker.reset();
    for (auto& f : inputHighPass)
        f.reset();
    clearLoopState();
}

void CombTopology::setTargetPitch (float frequency)
{
    const auto top = (float) (0.45 * sampleRate);
    const float p = std::isfinite (frequency) ? juce::jlimit (minimumPitch, top, frequency) : pitch;
    const auto period = (float) (sampleRate / p);

    if (delaySamples > 0.0f)
    {
        const float ratio = period / delaySamples;
        if (ratio > 1.0f + retuneThreshold || ratio < 1.0f - retuneThreshold)
        {
            if (isPrepared())
                delayLine.reset();
            dcBlocker.reset();
            clearLoopState();
        }
    }

    pitch = p;
    delaySamples = period;
    updateTuning();
}

void CombTopology::updateTuning() noexcept
{
    const int harmonic = juce::jmax (1, referenceHarmonic());
    const double omega = juce::MathConstants<double>::twoPi * harmonic * (double) pitch / sampleRate;
    const auto response = loopFilterResponse (omega);

    // Phase delay of the loop filter at the reference (the phase taken within +-pi).
    double tau = 0.0;
    if (std::abs (response) > 1.0e-12 && omega > 0.0)
        tau = -std::arg (response) / omega;
    if (! std::isfinite (tau))
        tau = 0.0;

    compensation = (float) tau;

    const auto longest = isPrepared() ? (float) (maximumDelay - 3) : (float) (sampleRate / 10.0);
    readDelay = juce::jlimit (minimumReadDelay, juce::jmax (minimumReadDelay, longest), delaySamples - compensation);
}

float CombTopology::blockDc (float v) noexcept
{
    const auto b = (float) dcBlocker.processSample ((double) v);
    if (std::isfinite (b))
        return b;

    dcBlocker.reset();
    return 0.0f;
}

float CombTopology::filterInput (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    auto v = (double) x;
    for (auto& f : inputHighPass)
        v = f.processSample (v);

    if (std::isfinite (v))
        return (float) v;

    for (auto& f : inputHighPass)
        f.reset();
    return 0.0f;
}

std::complex<double> CombTopology::delayResponse (double omega) const noexcept
{
    // The delay line's read: Lagrange taps around the fractional position, as the framework
    // places them (the integer part lowered by one so the position lies between taps 2 and 3).
    const double d = readDelay;
    int delayInt = (int) std::floor (d);
    double frac = d - delayInt;

    if (delayInt >= 1)
    {
        frac += 1.0;
        --delayInt;
    }

    const double d1 = frac - 1.0, d2 = frac - 2.0, d3 = frac - 3.0;
    const double c[4] { -d1 * d2 * d3 / 6.0, frac * d2 * d3 * 0.5, -frac * d1 * d3 * 0.5, frac * d1 * d2 / 6.0 };

    std::complex<double> sum;
    for (int i = 0; i < 4; ++i)
        sum += c[i] * std::polar (1.0, -omega * (delayInt + i));
    return sum;
}

namespace
{
std::complex<double> biquadResponse (const juce::dsp::IIR::Filter<double>& f, double omega) noexcept
{
    if (f.coefficients == nullptr || f.coefficients->getFilterOrder() != 2)
        return 1.0;   // not prepared: the framework's pass-through

    const auto* c = f.coefficients->getRawCoefficients();
    const auto z1 = std::polar (1.0, -omega);
    const auto z2 = z1 * z1;
    return (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
}
} // namespace

std::complex<double> CombTopology::dcBlockerResponse (double omega) const noexcept
{
    return biquadResponse (dcBlocker, omega);
}

std::complex<double> CombTopology::inputFilterResponse (double omega) const noexcept
{
    return biquadResponse (inputHighPass[0], omega) * biquadResponse (inputHighPass[1], omega);
}
