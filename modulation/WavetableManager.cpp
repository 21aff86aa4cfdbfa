/*
 * Requests for wavetables gather in a queue, and a background thread turns them into grids that
 * hold each frame at a series of ever narrower bands. A request moves from the queue to the
 * in-progress list and, once built, into the name map; shape tables also go into a slot that the
 * audio thread reads without a lock. Where both locks are held, queueLock is taken before
 * tableLock. The audio thread only sets bits, which the render thread turns into ordinary
 * requests. An exit request can cut a build short; the grid is then dropped and its request queued
 * again.
 */
#include "modulation/WavetableManager.h"

namespace
{
constexpr int fftOrder = 11;
constexpr int frameSize = 1 << fftOrder;   // 2048
constexpr int nyquistBin = frameSize / 2;  // 1024
// Odd, so that the middle frame, 32, has a skew of exactly 0.
constexpr int algorithmicFrames = 65;
constexpr int maxFileFrames = 256;
constexpr int maxCorrections = 16;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

double wrapPhase (double phase) noexcept
{
    phase = std::fmod (phase, twoPi);
    return phase < 0.0 ? phase + twoPi : phase;
}

// The value of an algorithmic shape at a phase in [0, 2pi).
float shapeValue (int shape, double phi, juce::Random& random) noexcept
{
    auto sawUp = [] (double p) { return std::fmod (p + pi, twoPi) / pi - 1.0; };

    switch (shape)
    {
        case 0: return (float) std::sin (phi);
        case 1: return (float) -sawUp (phi);
        case 2: return (float) sawUp (phi);
        case 3:
        {
            const double u = std::fmod (phi + pi * 0.5, twoPi) / twoPi;
            return (float) (u < 0.5 ? 2.0 * (2.0 * u - 0.5)
                                    : 2.0 * (1.0 - 2.0 * (u - 0.5) - 0.5));
        }
        case 4: return phi >= pi ? -1.0f : 1.0f;
        case 5: return 2.0f * random.nextFloat() - 1.0f;
        default: return 0.0f;
    }
}

// A place in a frame, in samples with a fraction, and the size of the change in value or slope to
// be smoothed there.
struct Correction
{
    double position = 0.0;
    double amplitude = 0.0;
};

// Bins of a real transform as laid out by juce::dsp::FFT: re, im interleaved.
void scaleBin (std::vector<float>& work, int bin, float gain) noexcept
{
    work[(size_t) (2 * bin)] *= gain;
    work[(size_t) (2 * bin + 1)] *= gain;
}
} // namespace

//==============================================================================
void WavetableGrid::allocate (int frames, int samplesInFrame)
{
    // Negative sizes count as 0 and leave the grid empty. 65 frames of 2048 samples on 11 levels
    // take 1464320 floats. Pointers obtained from getFrame before this call may no longer be valid
    // after it.
    samplesPerFrame = juce::jmax (0, samplesInFrame);
    frameCount = juce::jmax (0, frames);
    data.assign ((size_t) numLevels * (size_t) frameCount * (size_t) samplesPerFrame, 0.0f);
}

//==============================================================================
// Stops the render thread when the framework shuts down, while the message
// manager still exists, so the thread never posts into a dying message queue.
class WavetableManager::ShutdownHook : public juce::DeletedAtShutdown
{
public:
    explicit ShutdownHook (WavetableManager& m) : manager (&m) {}

    ~ShutdownHook() override
    {
        if (auto* m = manager.get())
            m->stopRenderThread();
    }

private:
    juce::WeakReference<WavetableManager> manager;
};

//==============================================================================
WavetableManager::WavetableManager()
    : juce::Thread ("WavetableRenderThread")
{
    defaultTable = std::make_shared<WavetableGrid>();
    makeSineTable (*defaultTable);
}

WavetableManager::~WavetableManager()
{
    // Weak references are cut before the thread is stopped, so a start callback still waiting in
    // the message queue finds no manager and can't start the thread again.
    masterReference.clear();
    stopRenderThread();
}

std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    static WavetableManager instance;
    // The deleter does nothing because the object is a static; otherwise the last pointer released
    // would try to delete it. Holding the pointer therefore doesn't extend the manager's life.
    static std::shared_ptr<WavetableManager> shared (&instance, [] (WavetableManager*) {});

    instance.startThreadAsync();
    return shared;
}

void WavetableManager::startThreadAsync()
{
    // The exchange lets one caller through, so many generators calling this post a single start.
    if (startPosted.exchange (true))
        return;

    const bool posted = juce::MessageManager::callAsync ([weak = juce::WeakReference<WavetableManager> (this)]
    {
        if (auto* m = weak.get())
            if (! m->isThreadRunning())
                m->startThread (juce::Thread::Priority::background);
    });

    // The hook registers itself on construction and the framework deletes it at shutdown, so no
    // pointer is kept here.
    if (posted)
        new ShutdownHook (*this);
    else
        startPosted = false;   // no message loop yet: the next call tries again
}

void WavetableManager::stopRenderThread()
{
    // The thread checks for the exit request between frames and levels and
    // holds its locks only for moments, so it ends long before this time-out;
    // the framework's forced stop after it is only a last resort.
    stopThread (10000);
    startPosted = false;
}

//==============================================================================
void WavetableManager::requestAlgorithmicTable (int n)
{
    addRequest ({ algorithmicName (n), true, n, {} });
}

void WavetableManager::addRequest (const WavetableRequest& request)
{
    {
        const juce::ScopedReadLock rl (tableLock);

        if (tables.count (request.name) > 0)
            return;
    }

    {
        const juce::ScopedLock sl (queueLock);

        if (inProgress.contains (request.name))
            return;

        for (auto& queued : requests)
            if (queued.name == request.name)
                return;

        // It may have been published since the first look.
        {
            const juce::ScopedReadLock rl (tableLock);

            if (tables.count (request.name) > 0)
                return;
        }

        requests.push_back (request);
    }

    notify();
}

std::shared_ptr<WavetableGrid> WavetableManager::getTable (const juce::String& name) const
{
    const juce::ScopedReadLock rl (tableLock);

    auto found = tables.find (name);
    return found != tables.end() ? found->second : defaultTable;
}

std::shared_ptr<WavetableGrid> WavetableManager::getAlgorithmicTableIfReady (int n) const noexcept
{
    if (n < 0 || n >= numAlgorithmicShapes)
        return {};

    auto& slot = algorithmicSlots[(size_t) n];
    // The acquire pairs with the release store in publish: a thread that sees the flag also sees
    // the table pointer written before it, and can copy that pointer without tableLock.
    return slot.ready.load (std::memory_order_acquire) ? slot.table : nullptr;
}

void WavetableManager::requestAlgorithmicTableFromAudioThread (int n) noexcept
{
    if (n < 0 || n >= numAlgorithmicShapes)
        return;

    if (algorithmicSlots[(size_t) n].ready.load (std::memory_order_acquire))
        return;

    const auto bit = 1u << (unsigned) n;

    // Shape 3 uses the mask 8. Loading first avoids a write to shared memory on each block while
    // the bit is still waiting to be collected.
    if ((audioThreadRequests.load (std::memory_order_relaxed) & bit) == 0)
        audioThreadRequests.fetch_or (bit, std::memory_order_release);
}

int WavetableManager::getNumPendingRequests() const
{
    const juce::ScopedLock sl (queueLock);
    // The request being built is not counted, as it has already left the queue.
    return (int) requests.size();
}

void WavetableManager::takeAudioThreadRequests()
{
    // Reading and clearing are one step, so a bit set meanwhile is either taken now or left for
    // the next pass, never lost. A value of 18 stands for shapes 1 and 4.
    const auto bits = audioThreadRequests.exchange (0, std::memory_order_acquire);

    for (int n = 0; n < numAlgorithmicShapes; ++n)
        if ((bits & (1u << (unsigned) n)) != 0)
            requestAlgorithmicTable (n);
}

//==============================================================================
void WavetableManager::run()
{
    // Works through the queue without pausing, then sleeps until notify or for 500 ms. The time
    // limit matters for bits set by the audio thread, which come without a notify.
    while (! threadShouldExit())
        if (! processNextRequest())
            wait (500);
}

bool WavetableManager::processNextRequest()
{
    takeAudioThreadRequests();

    WavetableRequest request;

    {
        const juce::ScopedLock sl (queueLock);

        if (requests.empty())
            return false;

        // Taken off the queue and marked in progress under one lock, so addRequest finds the name
        // in one place or the other and doesn't queue it twice.
        request = requests.front();
        requests.pop_front();
        inProgress.add (request.name);
    }

    auto grid = std::make_shared<WavetableGrid>();

    if (request.algorithmic)
        generateAlgorithmicTable (*grid, request.index);
    else
        loadTableFromFile (*grid, request.path);

    // The builders leave a grid unfinished only when an exit is requested, so this check keeps a
    // partial grid from being published. Giving up for another reason would need a signal of its
    // own here.
    if (threadShouldExit())
    {
        // Cut short: leave the request for the next start.
        const juce::ScopedLock sl (queueLock);
        inProgress.removeString (request.name);
        requests.push_front (request);
        return false;
    }

    grid->ready = true;
    publish (request, std::move (grid));
    return true;
}

void WavetableManager::publish (const WavetableRequest& request, std::shared_ptr<WavetableGrid> grid)
{
    {
        const juce::ScopedWriteLock wl (tableLock);

        if (request.algorithmic && request.index >= 0 && request.index < numAlgorithmicShapes)
        {
            auto& slot = algorithmicSlots[(size_t) request.index];

            // A slot is written once: the audio thread may be copying it.
            if (! slot.ready.load (std::memory_order_relaxed))
            {
                slot.table = grid;
                slot.ready.store (true, std::memory_order_release);
            }
        }

        // The table enters the map before the name leaves inProgress. In the other order,
        // addRequest could find the name in neither place and queue a second build.
        tables[request.name] = std::move (grid);
    }

    {
        const juce::ScopedLock sl (queueLock);
        inProgress.removeString (request.name);
    }

    sendChangeMessage();
}

//==============================================================================
void WavetableManager::makeSineTable (WavetableGrid& grid)
{
    grid.allocate (1, frameSize);

    float* level0 = grid.getFrame (0, 0);

    for (int i = 0; i < frameSize; ++i)
        level0[i] = (float) std::sin (twoPi * i / frameSize);

    // A pure sine has no overtones to remove, so the levels are plain copies.
    for (int level = 1; level < WavetableGrid::numLevels; ++level)
        std::copy (level0, level0 + frameSize, grid.getFrame (level, 0));

    grid.ready = true;
}

void WavetableManager::generateAlgorithmicTable (WavetableGrid& grid, int shape)
{
    grid.allocate (algorithmicFrames, frameSize);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> work ((size_t) (2 * frameSize));

    // One generator per thread: the noise shape may be built on several threads.
    thread_local juce::Random random;

    const double step = twoPi / frameSize;

    for (int c = 0; c < algorithmicFrames; ++c)
    {
        if (threadShouldExit())
            return;

        // The skew built into frame c: frame 0 has -1, 32 has 0, 48 has 0.5 and 64 has 1.
        // WaveGenerator::getFrameIndex does the reverse mapping, so the two must change together.
        const double a = 2.0 * c / (algorithmicFrames - 1) - 1.0;
        float* frame = grid.getFrame (0, c);

        std::array<Correction, maxCorrections> steps;
        std::array<Correction, maxCorrections> slopes;
        int numSteps = 0, numSlopes = 0;

        double thetaPrev = 0.0, phiPrev = 0.0;

        for (int j = 0; j < frameSize; ++j)
        {
            const double theta = wrapPhase ((double) j / frameSize * twoPi);
            // With a within -1..1, the slope of theta + a * cos(theta) is 1 - a * sin(theta) and
            // never negative, so the bent phase doesn't run backwards and crosses pi only once per
            // cycle.
            const double phi = a == 0.0 ? theta : wrapPhase (theta + a * std::cos (theta));

            frame[j] = shapeValue (shape, phi, random);

            if (j >= 1)
            {
                const bool wrapped = thetaPrev > theta;
                const double wrapPosition = (j - 1) + (twoPi - thetaPrev) / step;
                const bool crossesHalf = phiPrev < pi && pi <= phi;
                // Linear interpolation between two samples: with phiPrev 0.001 below pi and phi
                // 0.002 above it, the crossing lies a third of a sample after j - 1. Testing
                // crossesHalf first also keeps the divisor above 0.
                const double halfPosition = crossesHalf ? (j - 1) + (pi - phiPrev) / (phi - phiPrev) : 0.0;

                if (wrapped && (shape == 1 || shape == 2 || shape == 4) && numSteps < maxCorrections)
                    steps[(size_t) numSteps++] = { wrapPosition, shape == 1 ? -2.0 : 2.0 };

                if (shape == 4 && crossesHalf && numSteps < maxCorrections)
                    steps[(size_t) numSteps++] = { halfPosition, -2.0 };

                if (shape == 3 && numSlopes < maxCorrections)
                {
                    if (crossesHalf)
                        slopes[(size_t) numSlopes++] = { halfPosition, -1.0 / 256.0 };
                    else if (wrapped)
                        slopes[(size_t) numSlopes++] = { wrapPosition, 1.0 / 256.0 };
                }
            }

            thetaPrev = theta;
            phiPrev = phi;
        }

        auto addAt = [frame] (int index, double value)
        {
            // The loops below also write beside a position, which can fall outside the frame; such
            // a write is dropped.
            if (index >= 0 && index < frameSize)
                frame[index] += (float) value;
        };

        for (int s = numSteps; --s >= 0;)
        {
            const int i = (int) std::floor (steps[(size_t) s].position);
            const double t = steps[(size_t) s].position - i;
            const double amp = steps[(size_t) s].amplitude;

            addAt (i, amp * t * t * 0.5);
            addAt (i + 1, -amp * (1.0 - t) * (1.0 - t) * 0.5);
        }

        for (int s = numSlopes; --s >= 0;)
        {
            const int i = (int) std::floor (slopes[(size_t) s].position);
            const double t = slopes[(size_t) s].position - i;
            const double amp = slopes[(size_t) s].amplitude;
            const double t1 = t + 1.0;

            addAt (i - 1, amp * std::pow (t - 1.0, 3.0) / 6.0);
            addAt (i, amp * (t * t / 2.0 - t * t * t / 3.0 + t / 2.0 + 1.0 / 6.0));
            addAt (i + 1, amp * (t1 * t1 * t1 / 6.0 - t1 * t1 + t1 + 1.0 / 3.0));
        }

        // Spectral smoothing: no DC, no Nyquist, the upper half of the band faded out.
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (frame, frame + frameSize, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);

        scaleBin (work, 0, 0.0f);
        scaleBin (work, nyquistBin, 0.0f);

        // Raised-cosine fade: bin 512 keeps gain 1, bin 768 gets 0.5 and bin 1023 almost 0. A hard
        // edge in the spectrum would make the waveform ring.
        for (int k = nyquistBin / 2; k < nyquistBin; ++k)
            scaleBin (work, k, (float) ((std::cos ((double) (k - nyquistBin / 2) / (nyquistBin / 2) * pi) + 1.0) * 0.5));

        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + frameSize, frame);
    }

    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        const int e = nyquistBin >> level;
        // Bins up to e stay whole and the fade lies above them. On level 1, e is 512 and the fade
        // 64, so bins 513 to 575 taper off and the rest are 0; on level 10, e is 1 and bins 2 to 4
        // taper off.
        const int fade = juce::jlimit (4, 64, e / 2);

        for (int f = 0; f < algorithmicFrames; ++f)
        {
            if (threadShouldExit())
                return;

            // Each level is filtered from level 0 and not from the level before it, so the fades
            // don't pile up.
            const float* source = grid.getFrame (0, f);

            std::fill (work.begin(), work.end(), 0.0f);
            std::copy (source, source + frameSize, work.begin());
            fft.performRealOnlyForwardTransform (work.data(), true);

            for (int m = e + 1; m < nyquistBin; ++m)
                scaleBin (work, m, m < e + fade ? (float) ((std::cos ((m - e) * pi / fade) + 1.0) * 0.5) : 0.0f);

            scaleBin (work, nyquistBin, 0.0f);

            fft.performRealOnlyInverseTransform (work.data());
            std::copy (work.begin(), work.begin() + frameSize, grid.getFrame (level, f));
        }
    }
}

void WavetableManager::loadTableFromFile (WavetableGrid& grid, const juce::String& path)
{
    std::unique_ptr<juce::AudioFormatReader> reader;

    // juce::File expects an absolute path, so other paths are not opened. They end up with the
    // sine table, as do unreadable files and files shorter than one frame of 2048 samples.
    if (juce::File::isAbsolutePath (path))
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        reader.reset (formats.createReaderFor (juce::File (path)));
    }

    if (reader == nullptr || reader->lengthInSamples < frameSize)
    {
        makeSineTable (grid);
        return;
    }

    // Only the first maxFileFrames whole frames are used, so only they are read.
    const int frames = (int) juce::jmin ((juce::int64) maxFileFrames, reader->lengthInSamples / frameSize);
    // A file of 5000 samples gives 2 frames, so 4096 samples are read and the last 904 left out.
    // The upper limit is 256 * 2048 = 524288 samples.
    const int numSamples = frames * frameSize;

    juce::AudioBuffer<float> buffer (1, numSamples);
    buffer.clear();
    reader->read (&buffer, 0, numSamples, 0, true, false);

    grid.allocate (frames, frameSize);

    const float* source = buffer.getReadPointer (0);

    for (int f = 0; f < frames; ++f)
    {
        float* frame = grid.getFrame (0, f);

        for (int i = 0; i < frameSize; ++i)
        {
            // A single NaN would spread through the transform to the whole frame on the other
            // levels, so it is replaced before any filtering.
            const float v = source[f * frameSize + i];
            frame[i] = std::isfinite (v) ? v : 0.0f;
        }
    }

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> work ((size_t) (2 * frameSize));

    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        // Unlike the generated shapes, these levels end in a hard edge: level 1 keeps bins 1 to
        // 512 and level 10 just bin 1. The minimum of 1 would keep the fundamental even on deeper
        // levels, where the shift gives 0.
        const int e = juce::jmax (nyquistBin >> level, 1);

        for (int f = 0; f < frames; ++f)
        {
            if (threadShouldExit())
                return;

            const float* level0 = grid.getFrame (0, f);

            std::fill (work.begin(), work.end(), 0.0f);
            std::copy (level0, level0 + frameSize, work.begin());
            fft.performRealOnlyForwardTransform (work.data(), true);

            for (int m = e + 1; m <= nyquistBin; ++m)
                scaleBin (work, m, 0.0f);

            scaleBin (work, 0, 0.0f);

            fft.performRealOnlyInverseTransform (work.data());
            std::copy (work.begin(), work.begin() + frameSize, grid.getFrame (level, f));
        }
    }
}
