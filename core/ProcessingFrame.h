#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "dsp/SimpleLimiter.h"

class InOutNode;
class PolyphaseOversampler;

// The audio path around an effect: host blocks cut into chunks, the 2x
// oversampling of a top-level processor, the in and out gain stages, the
// delayed dry copy, the dry/wet mix, the fade into the dry signal around
// state loads, the host's bypass (delayed by the reported latency, with
// crossfades), the output limiter and the MIDI handed back to the host.
//
// Rates: only the effect (runEffect) and the dry copy's delay run at the
// working rate. The gain stages, the mix, the fade and the limiter run at the
// host rate; an oversampling frame brings the effect's block and its dry copy
// down through the same filters first, and the effect's host-rate part
// (runHostRateEffect) runs on the block before the mix.
//
// The frame is real-time safe at a steady block size: a host block longer
// than the prepared size is processed in chunks, so nothing inside the frame
// ever sees more than maxWorkBlock working samples.
//
// Threads: prepare and prepareDelays run while no block is being processed;
// process runs on the audio thread. The load hand-over (beginLoadFade and the
// functions after it) is for the thread that applies a state, and the
// getters may be read anywhere.
class ProcessingFrame
{
public:
    // The longest block (in working samples) the frame hands to its stages
    // and to the effect.
    static constexpr int maxWorkBlock = 8192;
    static constexpr int maxChannelPointers = 64;
    // The crossfade into and out of the host's bypass.
    static constexpr double bypassCrossfadeSeconds = 0.02;
    // The longest dry delay and bypass latency.
    static constexpr int maxDryDelay = 1 << 18;

    using StopCheck = std::function<bool()>;

    // What the frame asks of the processor that owns it. Audio thread, except
    // isTopLevel, which prepare and a state load read too.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        virtual bool isTopLevel() const = 0;
        // A processor that is not top-level still keeps a dry copy and
        // applies its own dry/wet mix.
        virtual bool mixesWhenEmbedded() const = 0;
        // Read once at the start of each chunk.
        virtual bool isLoading() = 0;
        virtual bool isSaving() = 0;
        // The "Enabled" switch and the "Mix" (percent).
        virtual bool isEnabled() const = 0;
        virtual float getMixPercent() const = 0;

        // After the input gain stage: the working buffer and the chunk's MIDI.
        virtual void beginChunk (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi) = 0;
        // The effect on the working buffer (at most maxWorkBlock samples),
        // with a copy of the chunk's MIDI that it may change.
        virtual void runEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) = 0;
        // The effect's part at the host rate, on the block brought back from
        // the working rate (right after runEffect when the frame does not
        // oversample); not while the effect is skipped.
        virtual void runHostRateEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) { juce::ignoreUnused (block, midi); }
        // Top-level only: after the fade, before the limiter.
        virtual void endChunk() = 0;
    };

    ProcessingFrame (Owner& owner, InOutNode& inNode, InOutNode& outNode);
    ~ProcessingFrame();

    //==============================================================================
    // Sizes the frame for host blocks of up to maxHostBlock samples at
    // hostRate (both already valid) and prepares the gain stages at the
    // working rate. A top-level frame below oversamplingThreshold oversamples
    // by 2 from then on (the factor is never lowered again).
    void prepare (double hostRate, int maxHostBlock, int numChannels, int oversamplingThreshold);
    // After the effect was prepared: the delay of the dry copy (working
    // samples) and the latency of the host's bypass (host samples).
    void prepareDelays (int dryDelaySamples, int bypassLatencySamples);
    bool isPrepared() const noexcept { return hostChunk > 0; }

    // A host block (audio thread); bypassed for the host's bypass.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);

    //==============================================================================
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    // The working rate (the host rate times the oversampling factor in a
    // top-level frame); 0 before the first prepare.
    double getWorkingSampleRate() const noexcept { return workRate; }
    int getWorkingBlockSize() const noexcept { return workBlock; }
    int getAppliedDryDelay() const noexcept { return dryDelaySamples; }
    float getOutputFadeDecibels() const noexcept { return outputFade.getCurrentValue(); }
    float getLimiterGain() const noexcept { return limiter.getGain(); }

    // For the effect, inside runEffect: the dry copy of the chunk at the
    // working rate (an effect with a dry path of its own may write it) and the
    // applied wet proportion (moving by host samples).
    juce::AudioBuffer<float>& getDryBuffer() noexcept { return dryBuffer; }
    const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getMixRamp() const noexcept { return mixRamp; }

    //==============================================================================
    // The hand-over with a state load. While a load fades the wet signal out
    // the frame keeps running the effect, so the fade blends it into the dry
    // signal; once the load switches the effect off, the frame skips it and
    // outputs the dry signal until the load has ended.

    // A load begins: a top-level frame keeps running the effect while it fades.
    void beginLoadFade() noexcept;
    // The effect is to stop from the next chunk on.
    void endLoadFade() noexcept { loadFadeOut.store (false); }
    bool isFadingForLoad() const noexcept { return loadFadeOut.load(); }
    // The fade's level after the last chunk (dB; -100 is silent).
    float getFadeLevel() const noexcept { return fadeLevel.load(); }
    // The frame has been prepared at least once (it has audio to fade).
    bool hasBeenPrepared() const noexcept { return preparedHostRate.load() > 0.0; }
    // Waits until no chunk that runs the effect is in progress (bounded by
    // one chunk, at most 2 s). Called after endLoadFade.
    void waitForEffectToStop (const StopCheck& shouldStop) const;

private:
    void processHostChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset, bool bypassed);
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset);
    // The bypass delay line (host rate, the reported latency): writes the
    // block into it and, when delayed is given, reads the delayed block there.
    void runBypassDelay (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* delayed) noexcept;
    void fillHostBuffer (juce::AudioBuffer<float>& buffer);
    void returnHostBuffer (juce::AudioBuffer<float>& buffer, int numSamples);
    void rebuildOversampler (int channels, int numSamples);
    void ensureStorage (int channels);
    void delayDryCopy (int numChannels, int numSamples) noexcept;

    Owner& owner;
    InOutNode& inNode;
    InOutNode& outNode;

    // The chunk at the host rate (the host's buffer itself, or the frame's
    // own storage for more than two channels) and at the working rate (the
    // same, or the oversampled block); the dry copy at the working rate and,
    // when oversampling, brought down to the host rate.
    juce::AudioBuffer<float> hostBuffer, workBuffer;
    juce::AudioBuffer<float> dryBuffer, hostDryStorage;

    // The bypass fade in decibels (gain 0 at or below -100 dB) and the applied
    // wet proportion of the dry/wet mix.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputFade;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;

    SimpleLimiter limiter;
    int oversamplingFactor = 1;

    std::array<float*, maxChannelPointers> channelPointers {};
    // Two times, the framework's half-band polyphase IIR filters.
    // Up: the block's channels; down: the block's and its dry copy's.
    std::unique_ptr<PolyphaseOversampler> oversampler, downsampler;
    std::array<const float*, 2 * maxChannelPointers> downInputs {};
    std::array<float*, 2 * maxChannelPointers> downOutputs {};
    int oversamplerChannels = 0;

    // The frame's own storage of the host block (more than two channels),
    // the MIDI of one chunk and the MIDI written back to the host.
    juce::AudioBuffer<float> workStorage;
    juce::MidiBuffer chunkMidi, localMidi, outputMidi;
    double workRate = 0.0;
    int workBlock = 0;
    int hostChunk = 0; // longest host-rate chunk handed through the frame

    // The host bypass: the input's delay line (bypassLatency host samples,
    // with room for a chunk), the delayed block of a crossfade, and the
    // crossfade's position (0 processed, 1 bypassed), moving by bypassStep
    // per host sample.
    juce::AudioBuffer<float> bypassDelayLine, bypassScratch;
    int bypassLatency = 0, bypassDelayPos = 0;
    float bypassMix = 0.0f, bypassStep = 1.0f;
    // Host samples the frame still runs unheard after a bypass (-1: not resuming).
    int resumeHold = -1;
    static constexpr int bypassResumeMargin = 64;

    int preparedChannels = 1;

    // The dry copy's delay line, one ring per channel.
    juce::AudioBuffer<float> dryDelayLine;
    int dryDelaySamples = 0, dryDelayPos = 0;

    // The fade's level after the last chunk (dB), for the load thread.
    std::atomic<float> fadeLevel { 0.0f };
    // The host rate of the last prepare (0 before the first), for the load
    // thread.
    std::atomic<double> preparedHostRate { 0.0 };
    // While a load fades the wet signal out, the frame keeps running the
    // effect; once the load applies the state, the effect is skipped.
    std::atomic<bool> loadFadeOut { false };
    // Set for every chunk that runs the effect while it runs.
    std::atomic<bool> effectRunning { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingFrame)
};
