#include "dsp/SpanlarkProcessor.h"

#include "core/Constants.h"
#include "core/UiHooks.h"

#include <cmath>

namespace
{
constexpr float minFrameMix = 1.0e-3f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The sum of the squared periodic Hann window over the four frames that
// overlap at a hop of N / 4.
constexpr float windowOverlapGain = 1.5f;

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

//==============================================================================
SpanlarkProcessor::SpanlarkProcessor (std::optional<juce::int64> seed)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::Random random; // randomly seeded

    if (seed.has_value())
        random.setSeed (*seed);

    initialise (random);
}

SpanlarkProcessor::~SpanlarkProcessor()
{
    beginDestruction(); // no tick reaches the members that go now
    // Nothing may reach this effect's members once they start to go: the
    // limit poll, and a state restore running on the load thread.
    limitPoll.reset();
    stopBackgroundLoading();
}

void SpanlarkProcessor::initialise (juce::Random& random)
{
    pluginTypeId = 54;
    analyser.loadDefaultAtStart = false;

    phaseOffsets.ensureStorageAllocated (numPhaseOffsets);

    for (int i = 0; i < numPhaseOffsets; ++i)
        phaseOffsets.add (random.nextFloat() * twoPi - juce::MathConstants<float>::pi);

    scopeQueueL = new LockFreeQueue();
    scopeQueueR = new LockFreeQueue();
    scopeQueueL->setSize (LockFreeQueue::defaultCapacity);
    scopeQueueR->setSize (LockFreeQueue::defaultCapacity);

    // Parameters
    mixControl = new MidiParam (&mixParam);
    mixControl->setUnits ("%");
    mixControl->setDefaultValue (1.0f, true);

    widthParam = new MidiParam ("Width", juce::NormalisableRange<float> (0.0f, 1.0f));
    widthParam->setPlainValue (0.5f);
    widthParam->setDefaultValue (0.5f, true);

    minFreqParam = new MidiParam ("Min Freq", melFrequencyRange);
    minFreqParam->setUnits ("Hz");
    minFreqParam->setPlainValue (20.0f);
    minFreqParam->setDefaultValue (200.0f, false);

    maxFreqParam = new MidiParam ("Max Freq", melFrequencyRange);
    maxFreqParam->setUnits ("Hz");
    maxFreqParam->setPlainValue (20000.0f);
    maxFreqParam->setDefaultValue (8000.0f, false);

    params.add (mixControl);
    params.add (widthParam);
    params.add (minFreqParam);
    params.add (maxFreqParam);

    // Sized for 44.1 kHz until the first prepare.
    prepareEffect (44100.0, 512);

    registerParameters();
    limitPoll = getTicker().subscribe (limitPollIntervalMs, [this] { keepLimitsApart(); });
}

int SpanlarkProcessor::getFFTSizeForRate (double rate) noexcept
{
    if (! std::isfinite (rate) || rate <= 0.0)
        return minFFTSize;

    int n = minFFTSize;

    for (double ratio = rate / 44100.0; ratio >= 2.0 - 1.0e-9 && n < maxFFTSize; ratio *= 0.5)
        n *= 2;

    return n;
}

juce::Component* SpanlarkProcessor::createMainComponent()
{
    return UiHooks::createPanelFor (*this);
}

//==============================================================================
void SpanlarkProcessor::prepareEffect (double rate, int numSamples)
{
    const double r = (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;

    analyser.prepareToPlay (r, juce::jmax (1, numSamples));

    // The audio side of the analyser is held off here as well.
    analyser.setFFTSize (getFFTSizeForRate (r), false);
    analyser.applyPendingSize();
    analyser.freeUnusedSizes();

    fftSize = analyser.getAudioFFTSize();
    hopSize = fftSize / 4;
    ringMask = 2 * fftSize - 1;
    latencyWork = fftSize;

    for (auto* a : { &frame, &rightFrame, &synthesisWindow })
    {
        a->clearQuick();
        a->insertMultiple (0, 0.0f, fftSize);
    }

    inputFifo.clearQuick();
    inputFifo.insertMultiple (0, 0.0f, 2 * fftSize);

    for (auto* s : { &spectrum, &rightSpectrum })
    {
        s->clearQuick();
        s->insertMultiple (0, FFTProcessor::Complex(), fftSize);
    }

    // Per-bin tables; the band and the fixed turns are found again.
    const int bins = fftSize / 2 + 1;

    for (auto* a : { &sweepSin, &sweepCos, &fixedRe, &fixedIm, &turnRe, &turnIm })
    {
        a->clearQuick();
        a->insertMultiple (0, 0.0f, bins + 2 * turnPadding);
    }

    for (int i = 0; i < bins; ++i)
    {
        sweepSin.set (i, (float) std::sin (0.02 * (double) i));
        sweepCos.set (i, (float) std::cos (0.02 * (double) i));
    }

    bandMinHz = bandMaxHz = -1.0f;
    bandFirst = 1;
    bandLast = 0;
    fixedAmount = std::numeric_limits<float>::quiet_NaN();

    outputRing.setSize (1, 2 * fftSize, false, true, false);
    dryRing.setSize (2, 2 * fftSize, false, true, false);

    // Synthesis window with the overlap normalised to unity gain.
    juce::FloatVectorOperations::copy (synthesisWindow.getRawDataPointer(), analyser.getWindow(), fftSize);
    juce::FloatVectorOperations::multiply (synthesisWindow.getRawDataPointer(), 1.0f / windowOverlapGain, fftSize);

    computeOverlapKernel();

    resetState();

    setLatencySamples (latencyWork / juce::jmax (1, getOversamplingFactor()));
}

void SpanlarkProcessor::computeOverlapKernel()
{
    // For multipliers U[k] on the bins, white input of unit power leaves the
    // analysis and synthesis (Hann, hop N / 4) with the mean power
    // sum over d of c(d) mean over k of U[k] conj (U[k - d]), where
    // c(d) = sum over q of |sum over u of w[u] w[u + qH] e^(j 2 pi d u / N)|^2 / (N H 1.5^2).
    // (All U = 1 pass unchanged: the c(d) sum to 1.) c(d) fades within three bins.
    const int N = fftSize, H = hopSize;
    const auto* w = analyser.getWindow();

    for (size_t d = 0; d < overlapKernel.size(); ++d)
    {
        double total = 0.0;

        for (int q = -(N / H - 1); q <= N / H - 1; ++q)
        {
            std::complex<double> sum;

            for (int u = juce::jmax (0, -q * H); u < N && u + q * H < N; ++u)
                sum += (double) w[u] * (double) w[u + q * H]
                       * std::polar (1.0, juce::MathConstants<double>::twoPi * (double) d * (double) u / (double) N);

            total += std::norm (sum);
        }

        overlapKernel[d] = total / ((double) N * (double) H * (double) (windowOverlapGain * windowOverlapGain));
    }
}

void SpanlarkProcessor::resetState()
{
    juce::FloatVectorOperations::clear (inputFifo.getRawDataPointer(), inputFifo.size());
    outputRing.clear();
    dryRing.clear();
    ringWritePos = 0;
    hopCounter = 0;
    skippedFrames = 0;
    scopePhase = 0;
}

//==============================================================================
void SpanlarkProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // A restore sets both limits one after the other: leave them as stored.
    if (isLoadingInBackground())
        return;

    // Called on the thread that moved the parameter, with its listener lock
    // held: only notes the move.
    const auto* changed = getParameters()[parameterIndex];

    if (changed == nullptr || (changed != minFreqParam && changed != maxFreqParam))
        return;

    // The message thread's own corrections are not moves to answer.
    if (movingLimit.load() && juce::MessageManager::existsAndIsCurrentThread())
        return;

    lastLimitMoved.store (changed == minFreqParam ? minLimitMoved : maxLimitMoved);
}

void SpanlarkProcessor::keepLimitsApart()
{
    if (isLoadingInBackground())
    {
        lastLimitMoved.store (noLimitMoved);
        return;
    }

    const int moved = lastLimitMoved.exchange (noLimitMoved);

    if (moved == noLimitMoved)
        return;

    const float minValue = minFreqParam->getValue();
    const float maxValue = maxFreqParam->getValue();

    movingLimit.store (true);

    if (moved == minLimitMoved && minValue > maxValue - 0.1f)
        maxFreqParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, minValue + 0.1f), true);
    else if (moved == maxLimitMoved && maxValue < minValue + 0.1f)
        minFreqParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, maxValue - 0.1f), true);

    movingLimit.store (false);
}

//==============================================================================
void SpanlarkProcessor::processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n <= 0 || channels <= 0 || fftSize <= 0 || analyser.getAudioFFTSize() != fftSize)
        return;

    // The mix the frame applies after this call, and its dry copy.
    const bool frameMixes = mixWhenEmbedded || isTopLevel();
    const auto& mixRamp = getFrame().getMixRamp();
    auto& dryBuffer = getFrame().getDryBuffer();
    const bool enabled = enabledParam.getCurrentValue() != 0.0f;
    const float target = juce::jlimit (0.0f, 1.0f, finiteOrZero (mixParam.getCurrentValue() / 100.0f));
    const float rampNow = mixRamp.getCurrentValue();

    bool idle = ! enabled;
    float mix = 1.0f;

    if (frameMixes && enabled)
    {
        idle = target == 0.0f && ! mixRamp.isSmoothing() && rampNow == 0.0f;
        mix = juce::jmax (minFrameMix, target > 0.0f ? target : rampNow);
    }

    const float width = juce::jlimit (0.0f, 1.0f, finiteOrZero (widthParam->getCurrentValue()));
    // The limits are independent parameters: the band lies between them.
    const float limitA = minFreqParam->getCurrentValue();
    const float limitB = maxFreqParam->getCurrentValue();
    const float minHz = juce::jmin (limitA, limitB);
    const float maxHz = juce::jmax (limitA, limitB);

    if (! idle && skippedFrames > 0)
        rebuildSkippedFrames (width, mix, minHz, maxHz);

    auto* in0 = buffer.getWritePointer (0);
    auto* in1 = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    auto* hist = inputFifo.getRawDataPointer();
    auto* dry0 = dryRing.getWritePointer (0);
    auto* dry1 = dryRing.getWritePointer (1);
    auto* acc = outputRing.getWritePointer (0);

    const bool fillDry = dryBuffer.getNumSamples() >= n;
    const int dryChannels = fillDry ? juce::jmin (channels, dryBuffer.getNumChannels()) : 0;
    auto* dryOut0 = dryChannels > 0 ? dryBuffer.getWritePointer (0) : nullptr;
    auto* dryOut1 = dryChannels > 1 ? dryBuffer.getWritePointer (1) : nullptr;

    const int firstRingPos = ringWritePos;
    const int framesPerWindow = fftSize / hopSize;

    // A segment in runs that cross no multiple of N, so that the ring places
    // p and the places p - N of the delayed signals are contiguous in each.
    const auto forEachRun = [this] (int base, int seg, auto&& run)
    {
        for (int done = 0; done < seg;)
        {
            const int p = (base + done) & ringMask;
            const int count = juce::jmin (seg - done, fftSize - (p & (fftSize - 1)));
            run (p, (p - latencyWork) & ringMask, done, count);
            done += count;
        }
    };

    for (int pos = 0; pos < n;)
    {
        const int seg = juce::jmin (n - pos, hopSize - hopCounter);
        const int base = ringWritePos;

        // In: the mono sum into the history, both channels into the dry delay.
        forEachRun (base, seg, [&] (int p, int, int offset, int count)
        {
            const float* l = in0 + pos + offset;
            const float* r = in1 != nullptr ? in1 + pos + offset : l;

            for (int i = 0; i < count; ++i)
            {
                const float a = finiteOrZero (l[i]);
                const float b = finiteOrZero (r[i]);
                hist[p + i] = in1 != nullptr ? (a + b) * 0.5f : a;
                dry0[p + i] = a;
                dry1[p + i] = b;
            }
        });

        ringWritePos = (base + seg) & ringMask;
        hopCounter += seg;

        if (hopCounter == hopSize)
        {
            hopCounter = 0;

            if (idle)
                skippedFrames = juce::jmin (skippedFrames + 1, framesPerWindow);
            else
                computeFrame ((ringWritePos - 1) & ringMask, phaseTime, 0, width, mix, minHz, maxHz);

            phaseTime += phaseStep;

            if (phaseTime >= twoPi)
                phaseTime -= twoPi;
        }

        // Out: the mono sum of the same moment as the dry signal, on the
        // right plus what the frames of this and earlier hops put at these
        // places (they only ever add ahead of the newest input); resting, the
        // dry signal.
        forEachRun (base, seg, [&] (int p, int d, int offset, int count)
        {
            float* outL = in0 + pos + offset;
            float* outR = in1 != nullptr ? in1 + pos + offset : nullptr;

            if (idle)
            {
                juce::FloatVectorOperations::copy (outL, dry0 + d, count);

                if (outR != nullptr)
                    juce::FloatVectorOperations::copy (outR, dry1 + d, count);
            }
            else
            {
                juce::FloatVectorOperations::copy (outL, hist + d, count);

                if (outR != nullptr)
                    juce::FloatVectorOperations::add (outR, hist + d, acc + p, count);
            }

            juce::FloatVectorOperations::clear (acc + p, count);

            if (dryOut0 != nullptr)
                juce::FloatVectorOperations::copy (dryOut0 + pos + offset, dry0 + d, count);

            if (dryOut1 != nullptr)
                juce::FloatVectorOperations::copy (dryOut1 + pos + offset, dry1 + d, count);
        });

        pos += seg;
    }

    feedScopes (buffer, n, firstRingPos, idle || ! enabled, frameMixes ? (enabled ? target : 0.0f) : 1.0f);
}

void SpanlarkProcessor::updateBand (float minHz, float maxHz) noexcept
{
    if (minHz == bandMinHz && maxHz == bandMaxHz)
        return;

    bandMinHz = minHz;
    bandMaxHz = maxHz;
    fixedAmount = std::numeric_limits<float>::quiet_NaN();

    // Both limits inclusive, never the DC or Nyquist bin.
    const double rate = getWorkingSampleRate() > 0.0 ? getWorkingSampleRate() : 44100.0;
    const int N = fftSize, half = N / 2;
    bandFirst = half;
    bandLast = 0;

    for (int i = 1; i < half; ++i)
    {
        const double f = (double) i * rate / (double) N;

        if (f >= (double) minHz && f <= (double) maxHz)
        {
            bandFirst = juce::jmin (bandFirst, i);
            bandLast = i;
        }
    }
}

void SpanlarkProcessor::updateFixedTurns (float amount) noexcept
{
    if (amount == fixedAmount)
        return;

    fixedAmount = amount;
    const auto* offsets = phaseOffsets.getRawDataPointer();

    for (int i = bandFirst; i <= bandLast; ++i)
    {
        const float turn = amount * (i < numPhaseOffsets ? offsets[i] : 0.0f);
        fixedRe.set (i, std::cos (turn));
        fixedIm.set (i, std::sin (turn));
    }
}

void SpanlarkProcessor::computeFrame (int endPos, float t, int firstSample, float width, float mix,
                                      float minHz, float maxHz)
{
    const int N = fftSize;

    // Nothing turned: the right channel is the mono sum as well.
    if (firstSample >= N || ! (width > 0.0f))
        return;

    updateBand (minHz, maxHz);
    const int first = bandFirst, last = bandLast;

    if (first > last)
        return;

    // The last N inputs, oldest first, windowed.
    {
        const int start = (endPos - N + 1) & ringMask;
        const int firstRun = juce::jmin (N, 2 * N - start);
        const auto* hist = inputFifo.getRawDataPointer();
        auto* f = frame.getRawDataPointer();

        juce::FloatVectorOperations::copy (f, hist + start, firstRun);
        juce::FloatVectorOperations::copy (f + firstRun, hist, N - firstRun);
        juce::FloatVectorOperations::multiply (f, analyser.getWindow(), N);
    }

    analyser.forwardTransform (frame.getRawDataPointer(), spectrum, false);

    // The turn of each bin after the mix, u = e^(j m delta) with
    // delta = o w + 0.15 w sin (0.02 i + t): the fixed part e^(j m w o), kept
    // while m w stays, times the sweep's part, whose angle is at most 0.15
    // (the series to the seventh power is exact in floats there).
    const float amount = mix * width;
    updateFixedTurns (amount);

    const float depth = 0.15f * amount;
    const float sinT = std::sin (t), cosT = std::cos (t);
    const auto* sweepS = sweepSin.getRawDataPointer();
    const auto* sweepC = sweepCos.getRawDataPointer();
    const auto* fRe = fixedRe.getRawDataPointer();
    const auto* fIm = fixedIm.getRawDataPointer();
    auto* uRe = turnRe.getRawDataPointer() + turnPadding;
    auto* uIm = turnIm.getRawDataPointer() + turnPadding;

    for (int i = first; i <= last; ++i)
    {
        const float a = depth * (sweepS[i] * cosT + sweepC[i] * sinT);
        const float a2 = a * a;
        const float c = 1.0f - a2 * (0.5f - a2 * (1.0f / 24.0f - a2 * (1.0f / 720.0f)));
        const float s = a * (1.0f - a2 * (1.0f / 6.0f - a2 * (1.0f / 120.0f - a2 * (1.0f / 5040.0f))));
        uRe[i] = fRe[i] * c - fIm[i] * s;
        uIm[i] = fRe[i] * s + fIm[i] * c;
    }

    for (int d = 1; d <= turnPadding; ++d)
    {
        uRe[first - d] = uRe[last + d] = 1.0f;
        uIm[first - d] = uIm[last + d] = 0.0f;
    }

    // Neighbouring bins turned differently partly cancel between the bin
    // centres: the power that passes is the band's mean of
    // sum over d of c(d) Re (u[k] conj (u[k - d])). It is made up by a gain
    // on the turned band.
    const auto k1 = (float) overlapKernel[1], k2 = (float) overlapKernel[2], k3 = (float) overlapKernel[3];
    double cancelled = 0.0;

    for (int k = first; k <= last; ++k)
    {
        const float d1 = uRe[k] * (uRe[k - 1] + uRe[k + 1]) + uIm[k] * (uIm[k - 1] + uIm[k + 1]);
        const float d2 = uRe[k] * (uRe[k - 2] + uRe[k + 2]) + uIm[k] * (uIm[k - 2] + uIm[k + 2]);
        const float d3 = uRe[k] * (uRe[k - 3] + uRe[k + 3]) + uIm[k] * (uIm[k - 3] + uIm[k + 3]);
        cancelled += (double) (k1 * d1 + k2 * d2 + k3 * d3);
    }

    const double power = overlapKernel[0] + cancelled / (double) (last - first + 1);
    const float gain = (float) (1.0 / std::sqrt (juce::jlimit (0.25, 1.0, power)));

    // The right channel's difference from the mono sum, X (gain u - 1) / m:
    // dry (1 - m) + wet m is then gain u X for a mono input.
    const float inverseMix = 1.0f / mix;
    const auto* X = spectrum.getRawDataPointer();
    auto* D = rightSpectrum.getRawDataPointer();
    std::fill (D, D + N / 2 + 1, FFTProcessor::Complex());

    for (int i = first; i <= last; ++i)
    {
        const float gr = (gain * uRe[i] - 1.0f) * inverseMix;
        const float gi = gain * uIm[i] * inverseMix;
        D[i] = { X[i].real() * gr - X[i].imag() * gi, X[i].real() * gi + X[i].imag() * gr };
    }

    analyser.inverseTransform (rightFrame.getRawDataPointer(), rightSpectrum);
    juce::FloatVectorOperations::multiply (rightFrame.getRawDataPointer(), synthesisWindow.getRawDataPointer(), N);

    // Sample k of the frame belongs N - 1 - k samples before the newest
    // input and leaves latencyWork (= N) samples after it was taken in: it
    // goes to ring place endPos + 1 + k.
    auto* acc = outputRing.getWritePointer (0);
    const auto* rf = rightFrame.getRawDataPointer();

    for (int k = firstSample; k < N;)
    {
        const int p = (endPos + 1 + k) & ringMask;
        const int run = juce::jmin (N - k, 2 * N - p);

        juce::FloatVectorOperations::add (acc + p, rf + k, run);
        k += run;
    }
}

void SpanlarkProcessor::rebuildSkippedFrames (float width, float mix, float minHz, float maxHz)
{
    // Frame j (1 = the latest) ended hopCounter + (j - 1) x hop samples
    // before the newest input; of its samples only those not yet played out
    // are added.
    for (int j = 1; j <= skippedFrames; ++j)
    {
        const int firstSample = hopCounter + (j - 1) * hopSize;

        if (firstSample >= fftSize)
            break;

        const int endPos = (ringWritePos - 1 - firstSample) & ringMask;
        computeFrame (endPos, phaseTime - (float) j * phaseStep, firstSample, width, mix, minHz, maxHz);
    }

    skippedFrames = 0;
}

void SpanlarkProcessor::feedScopes (const juce::AudioBuffer<float>& buffer, int n, int firstRingPos, bool idle, float mix)
{
    const int channels = buffer.getNumChannels();
    const auto* out0 = buffer.getReadPointer (0);
    const auto* out1 = channels > 1 ? buffer.getReadPointer (1) : out0;
    const auto* dry0 = dryRing.getReadPointer (0);
    const auto* dry1 = channels > 1 ? dryRing.getReadPointer (1) : dry0;
    const int capacity = (int) scopeScratchL.size();
    int count = 0;

    const auto flush = [&]
    {
        scopeQueueL->push (scopeScratchL.data(), count);
        scopeQueueR->push (scopeScratchR.data(), count);
        count = 0;
    };

    // Every scopeStep-th sample, counted across blocks; the values as the
    // frame will mix them.
    int i = scopePhase;

    for (; i < n; i += scopeStep)
    {
        float l = out0[i], r = out1[i];

        if (! idle && mix < 1.0f)
        {
            const int d = (firstRingPos + i - latencyWork) & ringMask;
            l = l * mix + dry0[d] * (1.0f - mix);
            r = r * mix + dry1[d] * (1.0f - mix);
        }

        scopeScratchL[(size_t) count] = l;
        scopeScratchR[(size_t) count] = r;

        if (++count == capacity)
            flush();
    }

    if (count > 0)
        flush();

    scopePhase = i - n;
}
