#include "dsp/filters/BiquadFilter.h"

namespace
{
constexpr double inverseRootTwo = 0.70710678118654752440;
constexpr double peakLimitDb = 24.0;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

double clampedCutoff (float cutoff, double rate) noexcept
{
    return juce::jlimit (20.0, 0.48 * rate, finiteOr ((double) cutoff, 1000.0));
}

double toGain (double decibels) noexcept
{
    return std::pow (10.0, decibels / 20.0);
}

// Per-stage linear gain x such that fullStages whole stages and one stage mixed in by the
// weight w reach the total gain: x^k ((1 - w) + w x) = total. Newton in x from the even split.
double solveStageGain (double total, int fullStages, double w, double stageCount) noexcept
{
    double x = std::pow (total, 1.0 / stageCount);
    if (w <= 0.0)
        return x;

    const double target = std::log (total);
    for (int i = 0; i < 8; ++i)
    {
        const double mix = 1.0 - w + w * x;
        const double f = fullStages * std::log (x) + std::log (mix) - target;
        const double slope = fullStages / x + w / mix;
        const double next = x - f / slope;
        x = next > 0.0 ? next : 0.5 * x;
    }

    return x;
}

// Largest magnitude of one low-shelf stage of gain factor A^2 and quality Q (the high shelf is
// its mirror image in frequency): A (s^2 + (sqrt A / Q) s + A) / (A s^2 + (sqrt A / Q) s + 1).
double lowShelfPeak (double gainFactor, double q) noexcept
{
    if (q <= inverseRootTwo)
        return juce::jmax (gainFactor, 1.0);   // no overshoot

    const double A = std::sqrt (gainFactor);
    const double b = std::sqrt (A) / q;
    auto magnitude = [A, b] (double logOmega)
    {
        const double w = std::exp (logOmega), w2 = w * w;
        const std::complex<double> num (A - w2, b * w), den (1.0 - A * w2, b * w);
        return A * std::abs (num) / std::abs (den);
    };

    // A coarse scan around the corner, then a golden-section refinement of the best point.
    double best = -4.0, bestValue = 0.0;
    for (int i = 0; i <= 64; ++i)
    {
        const double x = -4.0 + 8.0 * i / 64.0;
        const double value = magnitude (x);
        if (value > bestValue) { bestValue = value; best = x; }
    }

    double lo = best - 0.125, hi = best + 0.125;
    const double ratio = 0.6180339887498949;
    for (int i = 0; i < 24; ++i)
    {
        const double a = hi - ratio * (hi - lo), c = lo + ratio * (hi - lo);
        if (magnitude (a) > magnitude (c)) hi = c; else lo = a;
    }

    return juce::jmax (bestValue, magnitude (0.5 * (lo + hi)), gainFactor, 1.0);
}

std::complex<double> evaluate (const std::array<double, 6>& c, double omega) noexcept
{
    const auto z1 = std::polar (1.0, -omega);
    const auto z2 = z1 * z1;
    return (c[0] + c[1] * z1 + c[2] * z2) / (c[3] + c[4] * z1 + c[5] * z2);
}
} // namespace

BiquadFilter::BiquadFilter()
    : FilterTopology (TopologyType::biquad),
      coefficients (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
{
    // Every stage shares the one second-order coefficient object; its storage is sized here
    // and rewritten in place from then on.
    for (auto& stage : stages)
    {
        stage.coefficients = coefficients;
        stage.reset();
    }

    updateCoefficients();
}

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    updateCoefficients();
    reset();
}

void BiquadFilter::reset()
{
    for (auto& stage : stages)
        stage.reset();
}

BiquadFilter::Shape BiquadFilter::shapeForMode (int mode) noexcept
{
    switch (mode)
    {
        case 2:  return Shape::highPass;
        case 3:  return Shape::bandPass;
        case 4:
        case 10: return Shape::notch;
        case 5:  return Shape::lowShelf;
        case 6:  return Shape::highShelf;
        case 7:
        case 11: return Shape::peak;
        default: return Shape::lowPass;
    }
}

void BiquadFilter::setParameters (float newCutoff, float newResonance, float newThird, float newSlope)
{
    cutoff = newCutoff;
    resonance = newResonance;
    third = newThird;
    slope = newSlope;
    updateCoefficients();
}

void BiquadFilter::updateStageLayout() noexcept
{
    const bool shelf = isShelfMode (filterMode);

    // Outside the shelf group the second knob is Q and the third the output gain; inside it
    // the second is the boost and the third Q.
    const double qInput = juce::jlimit (0.01, 10.0, finiteOr (shelf ? third : resonance, inverseRootTwo));
    const double gainInput = juce::jlimit (-24.0, 24.0, finiteOr (shelf ? resonance : third, 0.0));
    const double count = juce::jlimit (1.0, (double) maxStages, finiteOr (slope / 12.0, 1.0));

    if (filterMode == layoutMode && qInput == layoutQ && gainInput == layoutGain && count == layoutStages)
        return;

    layoutMode = filterMode;
    layoutQ = qInput;
    layoutGain = gainInput;
    layoutStages = count;

    const int previouslyRunning = runningStages;
    stageCount = count;
    fullStages = juce::jlimit (1, maxStages, (int) std::floor (count));
    lastStageWeight = count - fullStages;
    if (lastStageWeight < 1.0e-6 || fullStages >= maxStages)
        lastStageWeight = 0.0;
    runningStages = lastStageWeight > 0.0 ? fullStages + 1 : fullStages;

    // Stages that stop running are cleared, so that they start from rest when they return.
    for (int s = runningStages; s < previouslyRunning; ++s)
        stages[(size_t) s].reset();

    const auto shape = shapeForMode (filterMode);
    double makeUp = 0.0, stagePeak = 1.0;

    if (shape == Shape::lowShelf || shape == Shape::highShelf || shape == Shape::peak)
    {
        // The boost is shared over the stages so that the cascade reaches it exactly; the Q is
        // spread as a root, so that a resonant shelf does not multiply its overshoot.
        stageQ = inverseRootTwo * std::pow (qInput / inverseRootTwo, 1.0 / count);
        stageGainFactor = solveStageGain (toGain (gainInput), fullStages, lastStageWeight, count);
        stagePeak = shape == Shape::peak ? juce::jmax (stageGainFactor, 1.0) : lowShelfPeak (stageGainFactor, stageQ);
    }
    else
    {
        stageQ = qInput;
        stageGainFactor = 1.0;
        makeUp = gainInput;

        if ((shape == Shape::lowPass || shape == Shape::highPass) && qInput > inverseRootTwo)
            stagePeak = qInput / std::sqrt (1.0 - 1.0 / (4.0 * qInput * qInput));
    }

    // The peak of the whole cascade plus the output gain stays at or below +24 dB.
    const double peakDb = 20.0 * (fullStages * std::log10 (stagePeak)
                                  + std::log10 (1.0 - lastStageWeight + lastStageWeight * stagePeak));
    if (peakDb + makeUp > peakLimitDb)
        makeUp = peakLimitDb - peakDb;

    outputGain = toGain (makeUp);
}

std::array<double, 6> BiquadFilter::designStage (double rate) const noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;
    const double fc = clampedCutoff (cutoff, rate);

    switch (shapeForMode (filterMode))
    {
        case Shape::highPass:  return Design::makeHighPass (rate, fc, stageQ);
        case Shape::bandPass:  return Design::makeBandPass (rate, fc, stageQ);
        case Shape::notch:     return Design::makeNotch (rate, fc, stageQ);
        case Shape::lowShelf:  return Design::makeLowShelf (rate, fc, stageQ, stageGainFactor);
        case Shape::highShelf: return Design::makeHighShelf (rate, fc, stageQ, stageGainFactor);
        case Shape::peak:      return Design::makePeakFilter (rate, fc, stageQ, stageGainFactor);
        case Shape::lowPass:
        default:               return Design::makeLowPass (rate, fc, stageQ);
    }
}

void BiquadFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    updateStageLayout();

    // Written into the shared object's existing storage: no allocation.
    *coefficients = designStage (sampleRate);
}

void BiquadFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void BiquadFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float BiquadFilter::processSample (float x)
{
    if (! std::isfinite (x))
    {
        reset();
        return 0.0f;
    }

    double v = x;
    for (int s = 0; s < fullStages; ++s)
        v = stages[(size_t) s].processSample (v);

    if (lastStageWeight > 0.0)
        v += lastStageWeight * (stages[(size_t) fullStages].processSample (v) - v);

    const double y = v * outputGain;
    if (! std::isfinite (y))
    {
        reset();
        return 0.0f;
    }

    return (float) y;
}

float BiquadFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (! (rate > 0.0f))
        return 1.0f;

    const double sr = rate;
    const double omega = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.5 * sr, (double) frequency) / sr;
    const auto h = evaluate (designStage (sr), omega);

    std::complex<double> total (outputGain, 0.0);
    for (int s = 0; s < fullStages; ++s)
        total *= h;

    if (lastStageWeight > 0.0)
        total *= (1.0 - lastStageWeight) + lastStageWeight * h;

    const auto magnitude = (float) std::abs (total);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
