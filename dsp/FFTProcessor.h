#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <complex>
#include <memory>

#include "core/HandOver.h"
#include "core/InternalPlugin.h"
#include "dsp/LockFreeQueue.h"
#include "dsp/QueueWindow.h"

// The spectrum analyser. As an effect it leaves the audio untouched: it pushes
// a mono mix of every block into its queue. The spectrum view's thread reads
// the latest window back, transforms it and maps the bins onto display points
// on the mel-scaled frequency axis. It also lends its transform and window to
// the stereo spreader, which calls forwardTransform and inverseTransform on
// its audio thread.
//
// Threads:
// - audio side (the thread that runs the effect, or any thread while that one
//   is held off, such as a prepare): processEffect, pushReference,
//   applyPendingSize, forwardTransform, inverseTransform, getWindow,
//   getAudioFFTSize. It never waits on a lock and never allocates.
// - reader side (the spectrum view's thread): getSpectrum,
//   getRelativeSpectrum, getNumQueuedSamples, binsToPoints. Serialised with
//   size changes by a lock of the reader side (never taken by the audio side).
// - setFFTSize and setFFTSizeMs: any thread but the audio side's, also while
//   audio runs. The new transform and queues are built on the calling thread
//   and published through a HandOver; the audio side takes the newest at
//   the start of its next block (applyPendingSize) and holds it. Sides it
//   has let go of are freed by later size changes, freeUnusedSizes or the
//   destructor, never on the audio side.
class FFTProcessor final : public InternalPlugin
{
public:
    using Complex = std::complex<float>;
    using ComplexArray = juce::Array<Complex>;

    static constexpr int defaultFFTSize = 2048;
    static constexpr int minFFTSize = 16;
    static constexpr int maxFFTSize = 1 << 17;

    FFTProcessor();
    ~FFTProcessor() override;

    // The smallest power of two >= size, kept within minFFTSize..maxFFTSize.
    static int roundToFFTSize (int size) noexcept;

    //==============================================================================
    const juce::String getName() const override { return "FFT Processor"; }
    void prepareEffect (double rate, int numSamples) override;
    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createMainComponent() override { return nullptr; }

    //==============================================================================
    // Size changes (any thread but the audio side's). The size is rounded up
    // to a power of two; an unchanged size does nothing else. A change empties
    // the queues and sends a change message. The flag is stored.
    void setFFTSize (int size, bool flag);
    // ms / 1000 x the analysis rate (the rate of the last prepare).
    void setFFTSizeMs (float ms, bool flag);

    // Frees the transforms and queues the audio side has moved past (a size
    // change does this too). Any thread but the audio side's.
    void freeUnusedSizes();
    // How many transform sizes are held (the audio side's, one waiting for
    // it, and those not freed yet).
    int getNumHeldSizes() const;

    // The size last asked for (what the reader side works with).
    int getFFTSize() const noexcept { return requestedSize.load(); }
    bool getSizeFlag() const noexcept { return sizeFlag.load(); }
    double getAnalysisRate() const noexcept { return analysisRate.load(); }

    //==============================================================================
    // Audio side
    // Takes a size change handed over by setFFTSize, if there is one.
    void applyPendingSize() noexcept;
    // The size of the audio side's transform (0 before construction ends).
    int getAudioFFTSize() const noexcept;
    // The audio side's periodic Hann window, getAudioFFTSize() values.
    const float* getWindow() const noexcept;

    // Windows (when asked) and transforms getAudioFFTSize() samples of src;
    // out gets N complex values (resized only when its size differs, so size
    // it beforehand on the audio thread), of which 0..N/2 are the spectrum.
    void forwardTransform (const float* src, ComplexArray& out, bool applyWindow) noexcept;
    // The real signal of the spectrum's bins 0..N/2 (bins above are implied
    // by symmetry); N samples into dest. Missing bins count as 0.
    void inverseTransform (float* dest, const ComplexArray& spectrum) noexcept;
    // Both real signals of two spectra at once (one complex transform):
    // the same as inverseTransform on each.
    void inverseTransformPair (float* destA, float* destB, const ComplexArray& a, const ComplexArray& b) noexcept;

    // Feeds the second queue: the relative spectrum is the main spectrum
    // over this one's (for example the input of a filter whose output is the
    // main signal).
    void pushReference (const float* samples, int n) noexcept;

    //==============================================================================
    // Reader side
    // The queues have one reader. A view claims the reader side before it
    // reads and keeps the claim until it lets go; a claim by another reader
    // is refused meanwhile. Any thread.
    bool claimReader (const void* reader) noexcept;
    void releaseReader (const void* reader) noexcept;
    const void* getReader() const noexcept { return currentReader.load(); }

    int getNumQueuedSamples() const;

    // The latest spectrum as numPoints display points (log10 of the magnitude
    // when logScale, floor 1e-10), recomputed only when more than N / 8
    // samples are queued. The array stays valid until the next reader call.
    const float* getSpectrum (int numPoints, bool logScale);
    // 20 x (log10 spectrum of the main queue - log10 spectrum of the
    // reference queue) per point, in dB; the reference term is 0 while the
    // reference queue is not fed.
    const float* getRelativeSpectrum (int numPoints);

    // Maps the bins of the last forward transform of the reader side onto
    // numPoints points of the mel-scaled axis (20 Hz..20 kHz) with triangular
    // weights; a point whose span holds no bin repeats its left neighbour.
    void binsToPoints (float* points, int numPoints, float sampleRate, float* phasesOut, bool logScale);

    //==============================================================================
    // Milliseconds (Time::getMillisecondCounter) of the last analysed block
    // whose signal reached 1e-5; 0 before. Read by the spectrum view.
    std::atomic<juce::uint32> lastProcessTime { 0 };

private:
    // Everything the audio side needs for one size. Built off the audio
    // thread; only its work arrays change afterwards (on the audio side,
    // which alone uses a published side).
    struct AudioSide
    {
        explicit AudioSide (int size);

        int size;
        juce::dsp::FFT fft;
        juce::Array<float> window;
        mutable juce::Array<float> work, pairWork;
        LockFreeQueue::Ptr queue, referenceQueue;
    };

    static void fillHannWindow (juce::Array<float>& w, int size);
    void swapInReaderSide (int size, AudioSide& side);
    bool readWindowAndTransform (QueueWindow& source);
    void updateSpectrum (int numPoints, bool logScale, juce::Array<float>& points);

    // The sides, published under sizeChangeLock, and the one the audio side holds
    HandOver<AudioSide> sides;
    HandOver<AudioSide>::Holder audioHold { sides };

    // Audio side
    const AudioSide* audioSide = nullptr; // the side held
    juce::AudioBuffer<float> mixBuffer { 2, 1024 };

    // Size changes
    juce::CriticalSection sizeChangeLock;
    std::atomic<int> requestedSize { 0 };
    std::atomic<bool> sizeFlag { false };
    std::atomic<double> analysisRate { 44100.0 };

    std::atomic<const void*> currentReader { nullptr };

    // Reader side, under readerLock
    juce::CriticalSection readerLock;
    std::unique_ptr<juce::dsp::FFT> fft;
    int fftSize = 0;
    juce::Array<float> window, fftData;
    ComplexArray bins;
    juce::AudioBuffer<float> readBuffer;
    juce::Array<float> spectrumPoints, decibelPoints, referencePoints, pointFrequencies;
    LockFreeQueue::Ptr analyserQueue, referenceQueue;
    QueueWindow mainWindow, referenceWindow;
    bool referenceActive = false;
    bool clearPointsPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
