#pragma once

#include <JuceHeader.h>

#include <limits>
#include <optional>

#include "core/InternalPlugin.h"
#include "dsp/FFTProcessor.h"
#include "dsp/LockFreeQueue.h"

// The spectral stereo spreader. It sums its input to mono, analyses it in
// Hann-windowed frames (hop N / 4) and resynthesises the right channel with
// every bin between "Min Freq" and "Max Freq" turned by a fixed random phase
// per bin plus a slowly moving sine term, both scaled by "Width". The left
// channel keeps the analysed phases: its wet signal is the mono sum itself
// (the windows overlap to unity), read from the input history; the frames
// make only the right channel's difference from it, in the band.
//
// Timing: the input runs sample by sample through an input history and an
// overlap-add ring with its own hop counter, so any block length works. The
// wet signal leaves exactly getFFTSize() working samples late; the dry signal
// is delayed by the same amount and handed to the frame's dry/wet mix and
// bypass fade (the frame's dry copy is refilled with it), so dry and wet stay
// aligned. The latency is reported with setLatencySamples (in host samples);
// getLatencyWorkSamples gives it at the rate this processor works at.
//
// Level: the overlap of analysis and synthesis windows is normalised (unity
// gain). The right channel's wet spectrum allows for the frame's mix m that
// follows: for a mono input, dry x (1 - m) + wet x m turns each bin of the
// band by m x its phase offset at unchanged magnitude, and a gain on the band
// makes up for what neighbouring bins turned apart cancel between their
// centres (worked out from the turns of each frame, not from the signal).
// So the level of mono material is the same at every Mix and Width.
//
// "Min Freq" and "Max Freq" are independent parameters: the band runs from
// the lower of the two to the higher. When one is moved to within 0.1
// (normalised) of the other, the other is moved away on the message thread
// (the instance's ticker takes the last move every limitPollIntervalMs); the
// parameter callback itself never sets a parameter, since the framework
// calls it holding the moved parameter's listener lock, and another thread
// may move the other one at the same time.
//
// While the mix is 0 at rest (or the effect is disabled) no transforms run;
// the input history and the dry delay keep running, and the frames skipped
// that still matter are rebuilt from the history when the mix rises again, so
// the wet signal comes back whole.
class SpanlarkProcessor final : public InternalPlugin
{
public:
    static constexpr int numPhaseOffsets = 4096;
    static constexpr int minFFTSize = 512;
    static constexpr int maxFFTSize = 8192;
    static constexpr float phaseStep = 0.002f;
    // On the parameters' poll beat, so the instance's ticker keeps its period.
    static constexpr int limitPollIntervalMs = 50;

    // Randomly seeded phase offsets, or (tests) those of a given seed.
    explicit SpanlarkProcessor (std::optional<juce::int64> seed = {});
    ~SpanlarkProcessor() override;

    // The transform size at a working rate: 512 up to 88.2 kHz, doubled per
    // octave of rate above 44.1 kHz (about 11 ms), at most maxFFTSize.
    static int getFFTSizeForRate (double rate) noexcept;

    //==============================================================================
    const juce::String getName() const override { return "Spanlark"; }
    juce::Component* createMainComponent() override;
    void prepareEffect (double rate, int numSamples) override;
    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    //==============================================================================
    int getFFTSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    // The delay of the output (wet and dry alike) in working samples.
    int getLatencyWorkSamples() const noexcept { return latencyWork; }
    const juce::Array<float>& getPhaseOffsets() const noexcept { return phaseOffsets; }

    // The scope feed's step in samples at this processor's rate (10 by
    // default): an owner that runs it below its own working rate makes the
    // step smaller, so the scope spans the same time. Before prepareToPlay.
    void setScopeStep (int samples) noexcept { scopeStep = juce::jmax (1, samples); }
    int getScopeStep() const noexcept { return scopeStep; }

    //==============================================================================
    // Parameters 0 "Mix" (the base's), 1 "Width", 2 "Min Freq", 3 "Max Freq";
    // the framework processor owns them.
    MidiParam* mixControl = nullptr;
    MidiParam* widthParam = nullptr;
    MidiParam* minFreqParam = nullptr;
    MidiParam* maxFreqParam = nullptr;

    // Supplies the transform of size N and its window.
    FFTProcessor analyser;

    // Every scopeStep-th output sample (as mixed by the frame) of the left
    // and right channel, for the stereo scope.
    LockFreeQueue::Ptr scopeQueueL, scopeQueueR;

private:
    // Moves the partner of the limit moved last away from it. Message thread.
    void keepLimitsApart();

    void initialise (juce::Random& random);
    void resetState();
    void computeOverlapKernel();
    void updateBand (float minHz, float maxHz) noexcept;
    void updateFixedTurns (float amount) noexcept;
    void computeFrame (int endPos, float t, int firstSample, float width, float mix, float minHz, float maxHz);
    void rebuildSkippedFrames (float width, float mix, float minHz, float maxHz);
    void feedScopes (const juce::AudioBuffer<float>& buffer, int n, int firstRingPos, bool idle, float mix);

    juce::Array<float> phaseOffsets;
    float phaseTime = 0.0f;
    int hopSize = 0, fftSize = 0, ringMask = 0, latencyWork = 0;

    // Rings of 2N samples, all at the same index: the mono input history
    // (inputFifo), the overlap-add accumulator of the right channel's
    // difference from the mono sum (outputRing) and the dry delay line
    // (dryRing, 2 channels).
    juce::Array<float> frame, inputFifo, rightFrame, synthesisWindow;
    juce::AudioBuffer<float> outputRing, dryRing;
    int ringWritePos = 0;
    int hopCounter = 0;
    int skippedFrames = 0;

    FFTProcessor::ComplexArray spectrum, rightSpectrum;
    std::array<double, 4> overlapKernel {};

    // The band's bins (none while first > last) and the limits they were
    // found for (cleared by prepareEffect).
    float bandMinHz = -1.0f, bandMaxHz = -1.0f;
    int bandFirst = 1, bandLast = 0;
    // Per bin: sin and cos of 0.02 i (the sweep's phase), the fixed turn
    // e^(j m w o) of the band for the amount m w it was made for (NaN: none),
    // and the turns of the frame being made, held turnPadding places in,
    // with 1 in the bins either side of the band.
    static constexpr int turnPadding = 3;
    juce::Array<float> sweepSin, sweepCos, fixedRe, fixedIm, turnRe, turnIm;
    float fixedAmount = std::numeric_limits<float>::quiet_NaN();

    // The limit moved last (0 none, 1 "Min Freq", 2 "Max Freq"), written by
    // the parameter callback on any thread, taken by the message thread.
    enum LimitMove { noLimitMoved = 0, minLimitMoved = 1, maxLimitMoved = 2 };
    std::atomic<int> lastLimitMoved { noLimitMoved };
    // Set on the message thread while it moves a limit itself.
    std::atomic<bool> movingLimit { false };

    int scopeStep = 10, scopePhase = 0;
    std::array<float, 64> scopeScratchL {}, scopeScratchR {};

    // Runs keepLimitsApart on the instance's ticker; reset first in the
    // destructor.
    InstanceTicker::Registration limitPoll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpanlarkProcessor)
};
