/*
 * Feeds a mono mix of the passing audio into a queue and turns the newest samples into spectrum
 * points for a display; the audio itself is left unchanged. Each FFT size has an audio side
 * (transform, window, scratch buffers, queues) and a matching reader side, and the two meet only
 * in the shared queues. A size change builds both off the audio thread, swaps the reader side
 * under a lock and publishes the audio side, which the audio thread takes over at its next call.
 * Spectrum reads run under the reader lock, which block processing never takes. The forward and
 * inverse transforms work in the audio side's scratch buffers, so they belong on the audio thread.
 */
#include "dsp/FFTProcessor.h"

#include "core/Constants.h"

#include <cmath>

namespace
{
// Peak of the mono mix, -100 dB re full scale, from which a block counts as signal.
constexpr float liveSignalLevel = 1.0e-5f;
// Keeps log10 away from zero: a silent point becomes -10, which is -200 dB once multiplied by 20.
constexpr float magnitudeFloor = 1.0e-10f;

// Exponent for the FFT constructor: 1024 gives 10 and 1 gives 0. A value between powers is rounded
// up, so 1000 also gives 10.
int orderOf (int powerOfTwo) noexcept
{
    int order = 0;

    while ((1 << order) < powerOfTwo)
        ++order;

    return order;
}

// Copies the newest min (n, N - 1) samples into the queue.
void pushNewest (LockFreeQueue* queue, const float* samples, int n, int N) noexcept
{
    if (queue == nullptr || samples == nullptr || n <= 0)
        return;

    // The oldest samples are the ones dropped: with N = 4096 and n = 5000, m is 4095 and the copy
    // starts at sample 905.
    const int m = juce::jmin (n, N - 1);
    queue->push (samples + (n - m), m);
}
} // namespace

//==============================================================================
FFTProcessor::AudioSide::AudioSide (int n)
    : size (n),
      fft (orderOf (n)),
      queue (new LockFreeQueue (2 * n)),
      referenceQueue (new LockFreeQueue (2 * n))
{
    fillHannWindow (window, n);
    // JUCE's real-only transforms work in place on 2 * n floats, twice the number of samples.
    // Allocating here keeps the transforms themselves free of it.
    work.insertMultiple (0, 0.0f, 2 * n);
    pairWork.insertMultiple (0, 0.0f, 2 * n);
}

//==============================================================================
FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginTypeId = 12;

    // An analyser has no presets of its own.
    loadDefaultAtStart = false;

    // The base's enable parameter (0..1, integer) is the only parameter.
    enabledParam.setNormalisedValue (1.0f, false);

    mixBuffer.clear();

    setFFTSize (defaultFFTSize, false);
    applyPendingSize(); // nothing runs yet

    params.add (new MidiParam (&enabledParam));
    registerParameters();
}

FFTProcessor::~FFTProcessor()
{
    beginDestruction(); // no tick reaches the members that go now
    stopBackgroundLoading(); // a running load may still call this effect's hooks

    // The audio side has stopped: every side goes with the hand-over.
    audioHold.release();
    // Points into what the hold kept alive, so it must not outlast the release.
    audioSide = nullptr;
}

int FFTProcessor::roundToFFTSize (int size) noexcept
{
    // Clamped before rounding up, so a negative or huge request is harmless to nextPowerOfTwo.
    // Within the limits, 4410 becomes 8192.
    size = juce::jlimit (minFFTSize, maxFFTSize, size);
    return juce::nextPowerOfTwo (size);
}

// Periodic Hann window: dividing by size rather than size - 1 leaves out the closing zero. Size 4
// gives 0, 0.5, 1, 0.5.
void FFTProcessor::fillHannWindow (juce::Array<float>& w, int size)
{
    w.clearQuick();
    w.ensureStorageAllocated (size);

    for (int i = 0; i < size; ++i)
        w.add ((float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) size)) * 0.5));
}

//==============================================================================
void FFTProcessor::prepareEffect (double rate, int numSamples)
{
    const double r = (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
    const int b = juce::jmax (1, numSamples);

    analysisRate.store (r);
    setPlayConfigDetails (2, 2, r, b);

    // Twice the announced block size; a still longer block is cut to its newest samples in
    // processEffect.
    mixBuffer.setSize (2, 2 * b, false, true, false);
    mixBuffer.clear();

    // Asks for a tenth of a second, rounded up to a power of two: 48000 Hz gives 4800, then 8192
    // if the limits allow it.
    setFFTSize ((int) (0.1 * r), true);

    // The audio side is held off while preparing: take the new size now.
    applyPendingSize();
    // Follows the take-over, because the previous side is retired only once the audio side has let
    // go of it.
    freeUnusedSizes();
}

void FFTProcessor::processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Comes before the enabled test, so a switched-off analyser still takes over a new size.
    applyPendingSize();

    if (enabledParam.getCurrentValue() == 0.0f || audioSide == nullptr)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int N = audioSide->size;

    // The newest samples of the block, at most N - 1 of them.
    const int m = juce::jmin (n, N - 1, mixBuffer.getNumSamples());

    if (m <= 0 || channels <= 0)
        return;

    const int start = n - m;
    auto* mix = mixBuffer.getWritePointer (0);

    // Builds (left + right) / 2 in channel 0 of the mix buffer; a mono input is copied as it is,
    // and channels beyond the second are ignored.
    juce::FloatVectorOperations::copy (mix, buffer.getReadPointer (0, start), m);

    if (channels >= 2)
    {
        juce::FloatVectorOperations::add (mix, buffer.getReadPointer (1, start), m);
        juce::FloatVectorOperations::multiply (mix, 0.5f, m);
    }

    const auto range = juce::FloatVectorOperations::findMinAndMax (mix, m);

    // Silent blocks leave the old time stamp standing. The minimum of 1 keeps 0 from being stored
    // when the millisecond counter is at zero.
    if (juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())) >= liveSignalLevel)
        lastProcessTime.store (juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter()), std::memory_order_relaxed);

    audioSide->queue->push (mix, m);
}

// Uses the same audio side as processEffect and must run on the same thread. It takes a pending
// size itself, so it may come before or after processEffect within a block, and it does not depend
// on the enabled parameter.
void FFTProcessor::pushReference (const float* samples, int n) noexcept
{
    applyPendingSize();

    if (audioSide != nullptr)
        pushNewest (audioSide->referenceQueue.get(), samples, n, audioSide->size);
}

//==============================================================================
void FFTProcessor::setFFTSizeMs (float ms, bool flag)
{
    if (! std::isfinite (ms) || ms <= 0.0f)
        return;

    // Limited as a double before the cast, since a very long time would overflow an int. At 48000
    // Hz, 50 ms gives 2400 samples, which setFFTSize rounds up to 4096.
    const double size = (double) ms / 1000.0 * analysisRate.load();
    setFFTSize ((int) juce::jlimit (1.0, (double) maxFFTSize, size), flag);
}

void FFTProcessor::setFFTSize (int size, bool flag)
{
    const juce::ScopedLock resize (sizeChangeLock);

    // Stored before the early return, so the flag changes even when the size stays the same.
    sizeFlag.store (flag);
    const int N = roundToFFTSize (size);

    if (N == requestedSize.load())
        return;

    // Built here, off the audio thread.
    auto side = std::make_unique<AudioSide> (N);
    // Must precede the publish below, which moves the side away. Until the audio thread takes the
    // new side over, it keeps filling the old queues and the reader finds the new ones empty.
    swapInReaderSide (N, *side);
    requestedSize.store (N);

    // A side the audio thread never took goes at once, like those it let go of.
    sides.publish (std::move (side));
    sendChangeMessage();
}

void FFTProcessor::swapInReaderSide (int N, AudioSide& side)
{
    // Transform and window are built before the lock is taken, which shortens the wait for a
    // reader that is drawing.
    auto newFFT = std::make_unique<juce::dsp::FFT> (orderOf (N));
    juce::Array<float> newWindow;
    fillHannWindow (newWindow, N);

    const juce::ScopedLock sl (readerLock);

    fft = std::move (newFFT);
    fftSize = N;
    window.swapWith (newWindow);

    fftData.clearQuick();
    fftData.insertMultiple (0, 0.0f, 2 * N);
    bins.clearQuick();
    bins.insertMultiple (0, Complex(), N);

    // The same queue objects the audio side pushes into, so both ends switch to a fresh pair
    // together with the size.
    analyserQueue = side.queue;
    referenceQueue = side.referenceQueue;
    mainWindow.setQueue (analyserQueue);
    referenceWindow.setQueue (referenceQueue);
    mainWindow.clear();
    referenceWindow.clear();
    referenceActive = false;

    // The points are cleared by the next reader call, so a view still
    // drawing the last array is not disturbed.
    clearPointsPending = true;
}

void FFTProcessor::freeUnusedSizes()
{
    sides.collect();
}

int FFTProcessor::getNumHeldSizes() const
{
    // The newest (serialised with size changes by the lock) and those retired.
    const juce::ScopedLock resize (sizeChangeLock);
    return (sides.peek() != nullptr ? 1 : 0) + sides.getNumRetired();
}

//==============================================================================
void FFTProcessor::applyPendingSize() noexcept
{
    // Changes audioSide, which the audio path uses without a lock; call it only on the audio
    // thread or while that thread is held off.
    if (! audioHold.holdsNewest())
        audioSide = audioHold.acquireNewest();
}

int FFTProcessor::getAudioFFTSize() const noexcept
{
    // Can lag behind the requested size until the audio thread has taken the new side.
    return audioSide != nullptr ? audioSide->size : 0;
}

const float* FFTProcessor::getWindow() const noexcept
{
    // Belongs to the side in use: fetch it again after a size change instead of keeping the
    // pointer.
    return audioSide != nullptr ? audioSide->window.getRawDataPointer() : nullptr;
}

// Reads exactly N samples from src, N being the current audio size. Only bins 0 to N / 2 are
// meaningful, as the transform is told to skip the negative frequencies.
void FFTProcessor::forwardTransform (const float* src, ComplexArray& out, bool applyWindow) noexcept
{
    if (audioSide == nullptr || src == nullptr)
        return;

    const auto& side = *audioSide;
    const int N = side.size;
    auto* data = side.work.getRawDataPointer();

    juce::FloatVectorOperations::copy (data, src, N);
    juce::FloatVectorOperations::clear (data + N, N);

    if (applyWindow)
        juce::FloatVectorOperations::multiply (data, side.window.getRawDataPointer(), N);

    side.fft.performRealOnlyForwardTransform (data, true);

    // Allocates when the size differs, so callers on the audio thread should hand in an array that
    // already has N entries.
    if (out.size() != N)
        out.resize (N);

    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (out.getRawDataPointer()), data, 2 * N);
}

void FFTProcessor::inverseTransform (float* dest, const ComplexArray& spectrum) noexcept
{
    if (audioSide == nullptr || dest == nullptr)
        return;

    const auto& side = *audioSide;
    const int N = side.size;
    auto* data = side.work.getRawDataPointer();
    // Only DC to Nyquist is read, for N = 8 at most 5 bins. A shorter spectrum is completed with
    // the zeros cleared below.
    const int k = juce::jmin (spectrum.size(), N / 2 + 1);

    juce::FloatVectorOperations::clear (data, 2 * N);

    if (k > 0)
        juce::FloatVectorOperations::copy (data, reinterpret_cast<const float*> (spectrum.getRawDataPointer()), 2 * k);

    side.fft.performRealOnlyInverseTransform (data);
    juce::FloatVectorOperations::copy (dest, data, N);
}

// Gets two real signals out of one complex inverse transform. Both destinations need room for N
// samples, and bins missing from either spectrum count as zero.
void FFTProcessor::inverseTransformPair (float* destA, float* destB, const ComplexArray& a, const ComplexArray& b) noexcept
{
    if (audioSide == nullptr || destA == nullptr || destB == nullptr)
        return;

    const auto& side = *audioSide;
    const int N = side.size;
    const int half = N / 2;
    auto* z = reinterpret_cast<Complex*> (side.work.getRawDataPointer());
    auto* out = reinterpret_cast<Complex*> (side.pairWork.getRawDataPointer());

    const auto binOf = [] (const ComplexArray& s, int k) { return k < s.size() ? s.getUnchecked (k) : Complex(); };

    // Z = A + j B over the whole circle, A and B taken as spectra of real
    // signals (conjugate symmetric, real at DC and Nyquist): the real part
    // of the inverse is A's signal, the imaginary part B's.
    z[0] = { binOf (a, 0).real(), binOf (b, 0).real() };
    z[half] = { binOf (a, half).real(), binOf (b, half).real() };

    // DC and Nyquist are their own mirror images and are set above; every other bin fills its pair
    // k and N - k. With A = 1 + 2j and B = 3 + 4j, z[k] is -3 + 5j and z[N - k] is 5 + 1j.
    for (int k = 1; k < half; ++k)
    {
        const auto A = binOf (a, k);
        const auto B = binOf (b, k);
        z[k] = { A.real() - B.imag(), A.imag() + B.real() };
        z[N - k] = { A.real() + B.imag(), B.real() - A.imag() };
    }

    side.fft.perform (z, out, true);

    for (int i = 0; i < N; ++i)
    {
        destA[i] = out[i].real();
        destB[i] = out[i].imag();
    }
}

//==============================================================================
bool FFTProcessor::claimReader (const void* reader) noexcept
{
    if (reader == nullptr)
        return false;

    const void* expected = nullptr;
    // A failed exchange loads the present holder into expected, so a reader that already has the
    // claim gets true again, while a different one gets false.
    return currentReader.compare_exchange_strong (expected, reader) || expected == reader;
}

void FFTProcessor::releaseReader (const void* reader) noexcept
{
    const void* expected = reader;
    // Takes effect only for the current holder; a release by another reader leaves the claim
    // alone.
    currentReader.compare_exchange_strong (expected, nullptr);
}

int FFTProcessor::getNumQueuedSamples() const
{
    const juce::ScopedLock sl (readerLock);
    return analyserQueue != nullptr ? analyserQueue->getNumReady() : 0;
}

// Call with readerLock held. Returns false, with bins untouched, until more than an eighth of the
// window is waiting: for N = 8192 at least 1025 samples. This limits how often a fast-drawing view
// pays for a transform.
bool FFTProcessor::readWindowAndTransform (QueueWindow& source)
{
    const int N = fftSize;

    if (fft == nullptr || N <= 0 || source.getNumReady() <= N / 8)
        return false;

    if (readBuffer.getNumChannels() < 2 || readBuffer.getNumSamples() < N)
        readBuffer.setSize (2, N, false, true, false);

    auto* samples = readBuffer.getWritePointer (0);
    source.readLatest (samples, N);

    if (fftData.size() != 2 * N)
    {
        fftData.clearQuick();
        fftData.insertMultiple (0, 0.0f, 2 * N);
    }

    auto* data = fftData.getRawDataPointer();
    juce::FloatVectorOperations::copy (data, samples, N);
    juce::FloatVectorOperations::clear (data + N, N);
    juce::FloatVectorOperations::multiply (data, window.getRawDataPointer(), N);
    fft->performRealOnlyForwardTransform (data, true);

    if (bins.size() != N)
        bins.resize (N);

    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (bins.getRawDataPointer()), data, 2 * N);
    return true;
}

// The array only grows, and without a new transform its values stay, so the view goes on showing
// the last spectrum.
void FFTProcessor::updateSpectrum (int numPoints, bool logScale, juce::Array<float>& points)
{
    if (points.size() < numPoints)
        points.insertMultiple (points.size(), 0.0f, numPoints - points.size());

    if (readWindowAndTransform (mainWindow))
        binsToPoints (points.getRawDataPointer(), numPoints, (float) analysisRate.load(), nullptr, logScale);
}

// With logScale the points are log10 of the magnitude, not yet multiplied by 20. The pointer
// refers to a member array that later calls rewrite or reallocate, and it can be null if no points
// were ever asked for.
const float* FFTProcessor::getSpectrum (int numPoints, bool logScale)
{
    const juce::ScopedLock sl (readerLock);

    if (clearPointsPending)
    {
        // No points asked for yet: no storage (a null pointer) to clear.
        if (! spectrumPoints.isEmpty())
            juce::FloatVectorOperations::clear (spectrumPoints.getRawDataPointer(), spectrumPoints.size());

        clearPointsPending = false;
    }

    updateSpectrum (juce::jmax (0, numPoints), logScale, spectrumPoints);
    return spectrumPoints.getRawDataPointer();
}

const float* FFTProcessor::getRelativeSpectrum (int numPoints)
{
    const juce::ScopedLock sl (readerLock);

    const int P = juce::jmax (0, numPoints);
    // Nothing left to clear: spectrumPoints is refilled completely below.
    clearPointsPending = false;

    // The reference first, so that bins end with the main signal's.
    if (referencePoints.size() < P)
        referencePoints.insertMultiple (referencePoints.size(), 0.0f, P - referencePoints.size());

    // If neither signal has enough new samples, referenceActive and the last reference points stay
    // in force, so the curve does not jump between updates.
    if (readWindowAndTransform (referenceWindow))
    {
        binsToPoints (referencePoints.getRawDataPointer(), P, (float) analysisRate.load(), nullptr, true);
        referenceActive = true;
    }
    else if (mainWindow.getNumReady() > fftSize / 8)
    {
        // The main signal moves on without a reference: no reference term.
        referenceActive = false;
    }

    updateSpectrum (P, true, decibelPoints);

    spectrumPoints.clearQuick();
    spectrumPoints.insertMultiple (0, 0.0f, P);

    for (int i = 0; i < P; ++i)
    {
        const float main = i < decibelPoints.size() ? decibelPoints.getUnchecked (i) : 0.0f;
        const float reference = (referenceActive && i < referencePoints.size()) ? referencePoints.getUnchecked (i) : 0.0f;
        // Both values are log10 magnitudes, so their difference times 20 is the ratio in dB: main
        // 0.1 and reference 0.01 give 20 * (-1 + 2) = 20 dB. Without a reference the main level
        // stands alone.
        spectrumPoints.setUnchecked (i, 20.0f * (main - reference));
    }

    return spectrumPoints.getRawDataPointer();
}

// Each point is a sum of bin magnitudes weighted by a triangle that peaks at the point's own
// frequency and falls to zero at its neighbours'. Uses bins and the frequency cache, so readerLock
// must be held.
void FFTProcessor::binsToPoints (float* points, int P, float sampleRate, float* phasesOut, bool logScale)
{
    if (points == nullptr || P <= 0)
        return;

    const float V = (float) (fftSize / 2);
    const float nyquist = sampleRate * 0.5f;
    // Stops short of the Nyquist bin, N / 2.
    const int numBins = juce::jmin ((int) V, bins.size());

    // Written as a negation so that a NaN rate is rejected too.
    if (! (nyquist > 0.0f) || ! std::isfinite (nyquist))
        return;

    // Frequencies of the points on the mel-scaled axis, kept between calls.
    if (pointFrequencies.size() != P)
    {
        // The cache depends on the number of points alone; the sample rate enters later, when
        // frequencies are turned into bin numbers.
        pointFrequencies.clearQuick();
        pointFrequencies.ensureStorageAllocated (P);

        for (int j = 0; j < P; ++j)
            pointFrequencies.add (convertSpectrumFullRange_Mel (0.0f, 1.0f, (float) j / (float) P));
    }

    const auto F = [this] (int j) { return pointFrequencies.getUnchecked (j); };

    const auto* b = bins.getRawDataPointer();

    for (int j = 0; j < P; ++j)
    {
        const float h = F (j);
        float t, u;

        if (P == 1)
        {
            t = u = h;
        }
        else
        {
            t = j > 0 ? F (j - 1) : 0.0f;
            u = j < P - 1 ? F (j + 1) : 0.0f;

            // The end points lack one neighbour, so the known side is mirrored: h = 20 and u = 25
            // give t = 15.
            if (j == 0)
                t = h - (u - h);
            else if (j == P - 1)
                u = h + (h - t);
        }

        // First and last bin inside the triangle. With N = 8192 at 48000 Hz bins lie about 5.86 Hz
        // apart, so 100 to 110 Hz yields k0 = k1 = 18.
        const int k0 = (int) std::ceil (t / nyquist * V);
        const int k1 = (int) std::floor (u / nyquist * V);

        // No bin falls between the neighbours, as from 101 to 105 Hz in that case (k0 = 18, k1 =
        // 17). Repeating the previous point gives a step instead of a gap.
        if (k1 < k0)
        {
            points[j] = j > 0 ? points[j - 1] : 0.0f;
            continue;
        }

        float A = 0.0f, re = 0.0f, im = 0.0f;

        // The mirrored lower edge can be negative, hence the start at 0 or above.
        for (int k = juce::jmax (0, k0); k <= k1 && k < numBins; ++k)
        {
            const float B = (float) k / V * nyquist;
            float C;

            if (B <= h)
            {
                // A rising side without width would divide by zero.
                if (h - t <= 0.0f)
                    continue;

                // Linear rise from 0 at t to 1 at h: t = 90, h = 100 and a bin at 95 Hz give 0.5.
                C = 1.0f - (h - B) / (h - t);
            }
            else
            {
                C = u - h > 0.0f ? 1.0f - (B - h) / (u - h) : 0.0f;
            }

            if (C > 0.0f)
            {
                A += std::abs (b[k]) * C;

                if (phasesOut != nullptr)
                {
                    re += b[k].real() * C;
                    im += b[k].imag() * C;
                }
            }
        }

        // Angle of the weighted complex sum, so strong bins dominate the phase.
        if (phasesOut != nullptr)
            phasesOut[j] = std::atan2 (im, re);

        if (std::isnan (A))
            A = 0.0f;

        if (logScale)
            A = std::log10 (juce::jmax (A, magnitudeFloor));

        points[j] = A;
    }
}
