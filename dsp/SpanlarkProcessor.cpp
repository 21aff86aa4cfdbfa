#include "dsp/SpanlarkProcessor.h"

#include "core/Constants.h"
#include "core/UiHooks.h"

#include <cmath>

namespace
{
constexpr int scopeDecimation = 10;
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

    for (auto* a : { &frame, &leftFrame, &rightFrame, &synthesisWindow })
    {
        a->clearQuick();
        a->insertMultiple (0, 0.0f, fftSize);
    }

    inputFifo.clearQuick();
    inputFifo.insertMultiple (0, 0.0f, 2 * fftSize);

    for (auto* s : { &spectrum, &leftSpectrum, &rightSpectrum })
    {
        s->clearQuick();
        s->insertMultiple (0, FFTProcessor::Complex(), fftSize);
    }

    outputRing.setSize (2, 2 * fftSize, false, true, false);
    dryRing.setSize (2, 2 * fftSize, false, true, false);

    // Synthesis window with the overlap normalised to unity gain.
    juce::FloatVectorOperations::copy (synthesisWindow.getRawDataPointer(), analyser.getWindow(), fftSize);
    juce::FloatVectorOperations::multiply (synthesisWindow.getRawDataPointer(), 1.0f / windowOverlapGain, fftSize);

    phasors.clearQuick();
    phasors.insertMultiple (0, FFTProcessor::Complex(), fftSize / 2 + 1);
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
    auto* acc0 = outputRing.getWritePointer (0);
    auto* acc1 = outputRing.getWritePointer (1);

    const bool fillDry = dryBuffer.getNumSamples() >= n;
    const int dryChannels = fillDry ? juce::jmin (channels, dryBuffer.getNumChannels()) : 0;
    auto* dryOut0 = dryChannels > 0 ? dryBuffer.getWritePointer (0) : nullptr;
    auto* dryOut1 = dryChannels > 1 ? dryBuffer.getWritePointer (1) : nullptr;

    const int firstRingPos = ringWritePos;
    const int framesPerWindow = fftSize / hopSize;

    for (int pos = 0; pos < n;)
    {
        const int seg = juce::jmin (n - pos, hopSize - hopCounter);
        const int base = ringWritePos;

        // In: the mono sum into the history, both channels into the dry delay.
        for (int i = 0; i < seg; ++i)
        {
            const int p = (base + i) & ringMask;
            const float l = finiteOrZero (in0[pos + i]);
            const float r = in1 != nullptr ? finiteOrZero (in1[pos + i]) : l;

            hist[p] = in1 != nullptr ? (l + r) * 0.5f : l;
            dry0[p] = l;
            dry1[p] = r;
        }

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

        // Out: what the frames of this and earlier hops put at these places
        // (they only ever add ahead of the newest input), and the dry signal
        // of the same moment.
        for (int i = 0; i < seg; ++i)
        {
            const int p = (base + i) & ringMask;
            const int d = (p - latencyWork) & ringMask;
            const float dl = dry0[d];
            const float dr = dry1[d];

            in0[pos + i] = idle ? dl : acc0[p];

            if (in1 != nullptr)
                in1[pos + i] = idle ? dr : acc1[p];

            acc0[p] = 0.0f;
            acc1[p] = 0.0f;

            if (dryOut0 != nullptr)
                dryOut0[pos + i] = dl;

            if (dryOut1 != nullptr)
                dryOut1[pos + i] = dr;
        }

        pos += seg;
    }

    feedScopes (buffer, n, firstRingPos, idle || ! enabled, frameMixes ? (enabled ? target : 0.0f) : 1.0f);
}

void SpanlarkProcessor::computeFrame (int endPos, float t, int firstSample, float width, float mix,
                                      float minHz, float maxHz)
{
    const int N = fftSize;

    if (firstSample >= N)
        return;

    // The last N inputs, oldest first, windowed.
    {
        const int start = (endPos - N + 1) & ringMask;
        const int first = juce::jmin (N, 2 * N - start);
        const auto* hist = inputFifo.getRawDataPointer();
        auto* f = frame.getRawDataPointer();

        juce::FloatVectorOperations::copy (f, hist + start, first);
        juce::FloatVectorOperations::copy (f + first, hist, N - first);
        juce::FloatVectorOperations::multiply (f, analyser.getWindow(), N);
    }

    analyser.forwardTransform (frame.getRawDataPointer(), spectrum, false);

    const double rate = getWorkingSampleRate() > 0.0 ? getWorkingSampleRate() : 44100.0;
    const int half = N / 2;
    const auto* X = spectrum.getRawDataPointer();
    auto* L = leftSpectrum.getRawDataPointer();
    auto* R = rightSpectrum.getRawDataPointer();
    const auto* offsets = phaseOffsets.getRawDataPointer();

    for (int i = 0; i <= half; ++i)
    {
        L[i] = X[i];
        R[i] = X[i];
    }

    // The band, both limits inclusive (never the DC or Nyquist bin).
    int first = half, last = 0;

    if (width > 0.0f)
    {
        for (int i = 1; i < half; ++i)
        {
            const double f = (double) i * rate / (double) N;

            if (f >= (double) minHz && f <= (double) maxHz)
            {
                first = juce::jmin (first, i);
                last = i;
            }
        }
    }

    const bool anyTurned = first <= last;

    if (anyTurned)
    {
        // The turn of each bin after the mix: u = e^(j m delta).
        auto* u = phasors.getRawDataPointer();

        // sin (0.02 i + t) by rotation from bin to bin.
        const auto step = std::polar (1.0, 0.02);
        auto sweep = std::polar (1.0, 0.02 * (double) first + (double) t);

        for (int i = first; i <= last; ++i, sweep *= step)
        {
            const float o = i < numPhaseOffsets ? offsets[i] : 0.0f;
            const float delta = o * width + (float) sweep.imag() * (0.15f * width);
            const float halfTurn = 0.5f * mix * delta;
            const float s = std::sin (halfTurn);
            const float c = std::cos (halfTurn);
            u[i] = { 1.0f - 2.0f * s * s, 2.0f * s * c };
        }

        // Neighbouring bins turned differently partly cancel between the bin
        // centres: the power that passes is the band's mean of
        // sum over d of c(d) Re (u[k] conj (u[k - d])). It is made up by a
        // gain on the turned band.
        const auto at = [u, first, last] (int k) { return (k >= first && k <= last) ? u[k] : FFTProcessor::Complex (1.0f, 0.0f); };
        double power = 0.0;

        for (int k = first; k <= last; ++k)
        {
            double sum = overlapKernel[0];

            for (int d = 1; d < (int) overlapKernel.size(); ++d)
            {
                const auto pair = std::conj (at (k - d)) + std::conj (at (k + d));
                sum += overlapKernel[(size_t) d] * (double) (u[k] * pair).real();
            }

            power += sum;
        }

        power /= (double) (last - first + 1);
        const float gain = (float) (1.0 / std::sqrt (juce::jlimit (0.25, 1.0, power)));

        // dry (1 - m) + wet m = gain e^(j m delta) for a mono input.
        const float inverseMix = 1.0f / mix;
        const float keep = 1.0f - mix;

        for (int i = first; i <= last; ++i)
            R[i] = X[i] * ((gain * u[i] - keep) * inverseMix);
    }

    if (anyTurned)
    {
        analyser.inverseTransformPair (leftFrame.getRawDataPointer(), rightFrame.getRawDataPointer(), leftSpectrum, rightSpectrum);
    }
    else
    {
        analyser.inverseTransform (leftFrame.getRawDataPointer(), leftSpectrum);
        juce::FloatVectorOperations::copy (rightFrame.getRawDataPointer(), leftFrame.getRawDataPointer(), N);
    }

    juce::FloatVectorOperations::multiply (leftFrame.getRawDataPointer(), synthesisWindow.getRawDataPointer(), N);
    juce::FloatVectorOperations::multiply (rightFrame.getRawDataPointer(), synthesisWindow.getRawDataPointer(), N);

    // Sample k of the frame belongs N - 1 - k samples before the newest
    // input and leaves latencyWork (= N) samples after it was taken in: it
    // goes to ring place endPos + 1 + k.
    auto* acc0 = outputRing.getWritePointer (0);
    auto* acc1 = outputRing.getWritePointer (1);
    const auto* lf = leftFrame.getRawDataPointer();
    const auto* rf = rightFrame.getRawDataPointer();

    for (int k = firstSample; k < N;)
    {
        const int p = (endPos + 1 + k) & ringMask;
        const int run = juce::jmin (N - k, 2 * N - p);

        juce::FloatVectorOperations::add (acc0 + p, lf + k, run);
        juce::FloatVectorOperations::add (acc1 + p, rf + k, run);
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

    // Every tenth sample, counted across blocks; the values as the frame
    // will mix them.
    int i = scopePhase;

    for (; i < n; i += scopeDecimation)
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
