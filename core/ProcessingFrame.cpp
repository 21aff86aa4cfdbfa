#include "core/ProcessingFrame.h"

#include "core/InOutNode.h"
#include "dsp/PolyphaseOversampler.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
float decibelsToFadeGain (float dB) noexcept
{
    if (dB == 0.0f)
        return 1.0f; // the fade at rest, every block

    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

// Zeroes every sample that is not a finite number. x - x is 0 exactly for
// finite x (NaN otherwise); the search runs on vectors and writes nothing
// unless it finds one.
void silenceNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* in = buffer.getReadPointer (c);
        int found = 0;

        for (int i = 0; i < numSamples; ++i)
            found |= in[i] - in[i] != 0.0f ? 1 : 0;

        if (found == 0)
            continue;

        auto* data = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            data[i] = data[i] - data[i] == 0.0f ? data[i] : 0.0f;
    }
}

// Block copies into and out of a ring of `size` samples from `pos` on.
void writeRing (float* ring, int size, int pos, const float* in, int n) noexcept
{
    const int first = juce::jmin (n, size - pos);
    juce::FloatVectorOperations::copy (ring + pos, in, first);
    juce::FloatVectorOperations::copy (ring, in + first, n - first);
}

void readRing (const float* ring, int size, int pos, float* out, int n) noexcept
{
    const int first = juce::jmin (n, size - pos);
    juce::FloatVectorOperations::copy (out, ring + pos, first);
    juce::FloatVectorOperations::copy (out + first, ring, n - first);
}

juce::uint32 now() noexcept
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

//==============================================================================
ProcessingFrame::ProcessingFrame (Owner& o, InOutNode& in, InOutNode& out)
    : owner (o), inNode (in), outNode (out)
{
    outputFade.setCurrentAndTargetValue (0.0f);

    limiter.setThreshold (0.0f);
    limiter.setAttackMs (1.0f);
    limiter.setReleaseMs (100.0f);

    // Room for a block's MIDI, so the audio thread does not have to grow it.
    for (auto* m : { &chunkMidi, &localMidi, &outputMidi })
        m->ensureSize (8192);
}

ProcessingFrame::~ProcessingFrame() = default;

//==============================================================================
void ProcessingFrame::prepare (double r, int b, int numChannels, int oversamplingThreshold)
{
    const bool topLevel = owner.isTopLevel();

    // The factor is raised once and never lowered again.
    if (topLevel && r < (double) oversamplingThreshold)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const int factor = topLevel ? oversamplingFactor : 1;

    // Nothing inside the frame sees more than maxWorkBlock working samples:
    // longer host blocks are processed in chunks of hostChunk samples.
    hostChunk = juce::jlimit (1, maxWorkBlock / factor, b);
    workRate = factor * r;
    workBlock = factor * hostChunk;

    numChannels = juce::jlimit (1, maxChannelPointers, numChannels);
    preparedChannels = numChannels;
    ensureStorage (numChannels);
    preparedHostRate.store (r);

    outputFade.reset ((int) std::floor (0.05 * r));
    outputFade.setCurrentAndTargetValue (-100.0f);
    fadeLevel.store (-100.0f);

    dryBuffer.setSize (numChannels, workBlock, false, true, false);

    mixRamp.reset ((int) std::floor (0.005 * r));
    mixRamp.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, owner.getMixPercent() / 100.0f));
    limiter.prepare (r);

    if (topLevel && oversamplingFactor > 1)
        rebuildOversampler (numChannels, hostChunk);

    inNode.prepare (r);
    outNode.prepare (r);
}

void ProcessingFrame::prepareDelays (int dryDelay, int latency)
{
    const int numChannels = preparedChannels;

    dryDelaySamples = juce::jlimit (0, maxDryDelay, dryDelay);
    dryDelayLine.setSize (numChannels, juce::jmax (1, dryDelaySamples), false, true, false);
    dryDelayLine.clear();
    dryDelayPos = 0;

    // The host bypass: the input delayed by the latency the host was told.
    bypassLatency = juce::jlimit (0, maxDryDelay, latency);
    bypassDelayLine.setSize (numChannels, bypassLatency + hostChunk, false, true, false);
    bypassDelayLine.clear();
    bypassDelayPos = 0;
    bypassScratch.setSize (numChannels, hostChunk, false, true, false);
    bypassStep = 1.0f / (float) juce::jmax (1, juce::roundToInt (bypassCrossfadeSeconds * preparedHostRate.load()));
    bypassMix = bypassMix >= 0.5f ? 1.0f : 0.0f;
    resumeHold = -1;
}

void ProcessingFrame::ensureStorage (int channels)
{
    channels = juce::jlimit (1, maxChannelPointers, channels);
    const int samples = juce::jmax (1, hostChunk);

    if (workStorage.getNumChannels() < channels || workStorage.getNumSamples() < samples)
        workStorage.setSize (channels, samples, false, true, false);
}

void ProcessingFrame::rebuildOversampler (int channels, int numSamples)
{
    oversamplerChannels = channels;
    oversampler = std::make_unique<PolyphaseOversampler>();
    oversampler->prepare (channels, juce::jmax (1, numSamples));
    // The block and its dry copy come down together, side by side.
    downsampler = std::make_unique<PolyphaseOversampler>();
    downsampler->prepare (2 * channels, juce::jmax (1, numSamples));
    hostDryStorage.setSize (channels, juce::jmax (1, numSamples), false, true, false);
}

//==============================================================================
void ProcessingFrame::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    if (hostChunk <= 0)
        return;

    // A frame inside another's finds denormals flushed already and leaves
    // the status register alone.
    std::optional<juce::ScopedNoDenormals> noDenormals;

    if (! juce::FloatVectorOperations::areDenormalsDisabled())
        noDenormals.emplace();

    const int total = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannelPointers);

    if (total <= 0 || numChannels <= 0)
        return;

    outputMidi.clear();

    if (total <= hostChunk)
    {
        chunkMidi.clear();
        chunkMidi.addEvents (midi, 0, total, 0);
        processHostChunk (buffer, chunkMidi, 0, bypassed);
    }
    else
    {
        const bool wasClear = buffer.hasBeenCleared();
        auto* const* channels = buffer.getArrayOfWritePointers();

        for (int start = 0; start < total; start += hostChunk)
        {
            const int n = juce::jmin (hostChunk, total - start);

            // A view of this part of the host buffer (no allocation for the
            // channel counts of this program).
            juce::AudioBuffer<float> view (channels, numChannels, start, n);

            if (wasClear)
                view.clear();

            chunkMidi.clear();
            chunkMidi.addEvents (midi, start, n, -start);
            processHostChunk (view, chunkMidi, start, bypassed);
        }
    }

    // A settled bypass passes the host's MIDI on as it came.
    if (owner.isTopLevel() && ! (bypassed && bypassMix >= 1.0f))
    {
        midi.clear();
        midi.addEvents (outputMidi, 0, -1, 0);
    }
}

void ProcessingFrame::processHostChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset,
                                        bool bypassed)
{
    const float target = bypassed ? 1.0f : 0.0f;

    if (bypassMix == target && resumeHold < 0)
    {
        if (bypassed)
        {
            runBypassDelay (buffer, &buffer);
        }
        else
        {
            if (bypassLatency > 0)
                runBypassDelay (buffer, nullptr);

            processChunk (buffer, midi, midiOffset);
        }

        return;
    }

    // Switching: the effect runs, and its output crossfades with the delayed
    // input. Coming back from a settled bypass, the frame first runs unheard
    // until its own dry delay holds fresh input again, and the effect
    // restarts from the dry signal (its own fade): nothing it kept from
    // before the bypass is heard.
    if (bypassed)
    {
        resumeHold = -1;
    }
    else if (bypassMix >= 1.0f && resumeHold < 0)
    {
        outputFade.setCurrentAndTargetValue (-100.0f);
        resumeHold = bypassLatency + bypassResumeMargin;
    }

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), bypassScratch.getNumChannels());
    juce::AudioBuffer<float> delayed (bypassScratch.getArrayOfWritePointers(), channels, n);
    runBypassDelay (buffer, &delayed);

    processChunk (buffer, midi, midiOffset);

    const float m0 = bypassMix;
    float m1 = 1.0f;

    if (bypassed)
        m1 = juce::jmin (1.0f, m0 + bypassStep * (float) n);
    else if (resumeHold > 0)
        resumeHold = juce::jmax (0, resumeHold - n);
    else
        m1 = juce::jmax (0.0f, m0 - bypassStep * (float) n);

    if (! bypassed && m1 <= 0.0f)
        resumeHold = -1;

    for (int c = 0; c < channels; ++c)
    {
        buffer.applyGainRamp (c, 0, n, 1.0f - m0, 1.0f - m1);
        buffer.addFromWithRamp (c, 0, delayed.getReadPointer (c), n, m0, m1);
    }

    bypassMix = m1;
}

void ProcessingFrame::runBypassDelay (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* delayed) noexcept
{
    const int n = input.getNumSamples();
    const int channels = juce::jmin (input.getNumChannels(), bypassDelayLine.getNumChannels(),
                                     delayed != nullptr ? delayed->getNumChannels() : maxChannelPointers);

    if (bypassLatency <= 0)
    {
        if (delayed != nullptr && delayed != &input)
            for (int c = 0; c < channels; ++c)
                delayed->copyFrom (c, 0, input, c, 0, n);

        return;
    }

    // A ring of latency + hostChunk samples: the block goes in first, and
    // the block latency samples older comes out (also in place).
    const int size = bypassDelayLine.getNumSamples();
    const int writePos = bypassDelayPos;
    const int readPos = (writePos + size - bypassLatency) % size;

    for (int c = 0; c < channels; ++c)
    {
        float* ring = bypassDelayLine.getWritePointer (c);
        writeRing (ring, size, writePos, input.getReadPointer (c), n);

        if (delayed != nullptr)
            readRing (ring, size, readPos, delayed->getWritePointer (c), n);
    }

    bypassDelayPos = (writePos + n) % size;
}

void ProcessingFrame::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int midiOffset)
{
    // One reading per chunk, so the dry copy, the fade and the mix agree.
    // While a load fades the wet signal out the effect still runs; once the
    // load applies its state the effect is skipped (see waitForEffectToStop).
    effectRunning.store (true);
    const bool loading = owner.isLoading();
    const bool saving = owner.isSaving();
    const bool skipEffect = loading && ! loadFadeOut.load();
    const bool topLevel = owner.isTopLevel();
    const bool mixes = topLevel || owner.mixesWhenEmbedded();
    const bool oversampled = topLevel && oversamplingFactor != 1;

    if (skipEffect)
        effectRunning.store (false, std::memory_order_release);

    fillHostBuffer (buffer);

    const int hostN = hostBuffer.getNumSamples();
    const int channels = hostBuffer.getNumChannels();

    if (hostN > 0 && channels > 0)
    {
        silenceNonFinite (hostBuffer, hostN);
        inNode.processBlock (hostBuffer);

        // The working block: the host block itself, or its oversampled copy.
        if (oversampled)
        {
            if (oversampler == nullptr || channels != oversamplerChannels)
                rebuildOversampler (channels, hostChunk);

            oversampler->processUp (hostBuffer.getArrayOfReadPointers(), hostN);
            workBuffer = juce::AudioBuffer<float> (oversampler->getBuffer(), channels, 2 * hostN);
        }
        else
        {
            workBuffer = juce::AudioBuffer<float> (hostBuffer.getArrayOfWritePointers(), channels, hostN);
        }

        const int n = workBuffer.getNumSamples();

        localMidi.clear();
        localMidi.addEvents (midi, 0, -1, 0);

        owner.beginChunk (workBuffer, midi);

        const bool keepDry = mixes || loading || dryDelaySamples > 0 || outputFade.isSmoothing() || outputFade.getCurrentValue() < 0.0f;

        if (keepDry)
        {
            dryBuffer.setSize (channels, n, false, false, true);

            for (int c = 0; c < channels; ++c)
                dryBuffer.copyFrom (c, 0, workBuffer, c, 0, n);

            if (dryDelaySamples > 0)
                delayDryCopy (channels, n);
        }

        if (skipEffect)
        {
            outputFade.setTargetValue (-100.0f);

            // The effect does not run: the output is the delayed dry signal
            // from the first sample on, so its timing does not jump.
            if (dryDelaySamples > 0)
                for (int c = 0; c < juce::jmin (channels, dryBuffer.getNumChannels()); ++c)
                    workBuffer.copyFrom (c, 0, dryBuffer, c, 0, n);
        }
        else
        {
            outputFade.setTargetValue (loading ? -100.0f : 0.0f);
            owner.runEffect (workBuffer, localMidi);
        }

        // Everything from here on runs at the host rate: the working block
        // and its dry copy come down through the same filters, so they stay
        // aligned.
        const int dryChannels = keepDry ? juce::jmin (channels, dryBuffer.getNumChannels()) : 0;
        auto* const* dryData = dryBuffer.getArrayOfWritePointers();

        if (oversampled)
        {
            silenceNonFinite (workBuffer, n);

            // The dry copy's channels follow the block's, whether it is used
            // or not, so the filters' states stay continuous.
            dryBuffer.setSize (channels, n, true, false, true);

            for (int c = 0; c < channels; ++c)
            {
                downInputs[(size_t) c] = workBuffer.getReadPointer (c);
                downInputs[(size_t) (channels + c)] = dryBuffer.getReadPointer (c);
                downOutputs[(size_t) c] = hostBuffer.getWritePointer (c);
                downOutputs[(size_t) (channels + c)] = hostDryStorage.getWritePointer (c);
            }

            downsampler->processDown (downInputs.data(), downOutputs.data(), hostN);

            if (dryChannels > 0)
                dryData = hostDryStorage.getArrayOfWritePointers();
        }

        const juce::AudioBuffer<float> hostDry (dryData, dryChannels, hostN);

        if (! skipEffect)
        {
            owner.runHostRateEffect (hostBuffer, localMidi);

            // Dry/wet mix
            if (mixes && ! saving && dryChannels > 0)
            {
                const bool enabled = owner.isEnabled();
                const float m = enabled ? juce::jlimit (0.0f, 1.0f, owner.getMixPercent() / 100.0f) : 0.0f;

                // Fully wet with the ramp resting at 1: nothing to do. (A ramp
                // resting elsewhere, after "Mix" was lowered, still runs up.)
                if (! (enabled && m == 1.0f && ! mixRamp.isSmoothing() && mixRamp.getCurrentValue() == 1.0f))
                {
                    mixRamp.setTargetValue (m);
                    const float g0 = mixRamp.getCurrentValue();
                    const float g1 = mixRamp.skip (hostN);

                    for (int c = 0; c < dryChannels; ++c)
                    {
                        hostBuffer.applyGainRamp (c, 0, hostN, g0, g1);
                        hostBuffer.addFromWithRamp (c, 0, hostDry.getReadPointer (c), hostN, 1.0f - g0, 1.0f - g1);
                    }
                }
            }
        }

        // Bypass fade: the dry signal replaces the wet one while it is down.
        {
            const float d0 = outputFade.getCurrentValue();
            const float d1 = outputFade.skip (hostN);
            fadeLevel.store (d1, std::memory_order_relaxed);
            const float b = decibelsToFadeGain (d0);
            const float c = decibelsToFadeGain (d1);

            if ((b != 1.0f || c != 1.0f) && dryChannels > 0)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    hostBuffer.applyGainRamp (ch, 0, hostN, b, c);

                    if (ch < dryChannels)
                        hostBuffer.addFromWithRamp (ch, 0, hostDry.getReadPointer (ch), hostN, 1.0f - b, 1.0f - c);
                }
            }
        }

        if (topLevel)
        {
            owner.endChunk();
            limiter.process (hostBuffer);

            outputMidi.addEvents (localMidi, 0, buffer.getNumSamples(), midiOffset);
        }

        outNode.processBlock (hostBuffer);
        silenceNonFinite (hostBuffer, hostN);
    }

    // Release: the chunk's work is done before a waiting thread sees it end.
    // (The store that begins a chunk stays sequentially consistent: the
    // loading flags are read after it.)
    effectRunning.store (false, std::memory_order_release);
    returnHostBuffer (buffer, hostN);
}

void ProcessingFrame::fillHostBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannelPointers);
    const int numSamples = buffer.getNumSamples();
    const bool wasClear = buffer.hasBeenCleared();

    // One or two channels are worked on in place; more are worked on as a
    // copy whose first two channels go back to every channel.
    if (numChannels <= 2)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            channelPointers[(size_t) c] = buffer.getWritePointer (c);

            if (wasClear)
                juce::FloatVectorOperations::clear (channelPointers[(size_t) c], numSamples);
        }

        hostBuffer = juce::AudioBuffer<float> (channelPointers.data(), numChannels, numSamples);
        return;
    }

    if (workStorage.getNumChannels() < numChannels || workStorage.getNumSamples() < numSamples)
        workStorage.setSize (numChannels, numSamples, false, true, false); // only when a layout grows

    for (int c = 0; c < numChannels; ++c)
        channelPointers[(size_t) c] = workStorage.getWritePointer (c);

    hostBuffer = juce::AudioBuffer<float> (channelPointers.data(), numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        if (wasClear)
            juce::FloatVectorOperations::clear (channelPointers[(size_t) c], numSamples);
        else
            juce::FloatVectorOperations::copy (channelPointers[(size_t) c], buffer.getReadPointer (c), numSamples);
    }
}

void ProcessingFrame::returnHostBuffer (juce::AudioBuffer<float>& buffer, int n)
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannelPointers);
    const int workChannels = hostBuffer.getNumChannels();

    if (n <= 0 || workChannels <= 0 || numChannels <= 2)
        return; // worked on in place

    for (int i = 0; i < buffer.getNumChannels(); ++i)
        buffer.copyFrom (i, 0, hostBuffer.getReadPointer (juce::jmin (i % 2, workChannels - 1)), juce::jmin (n, buffer.getNumSamples()));
}

void ProcessingFrame::delayDryCopy (int numChannels, int numSamples) noexcept
{
    const int length = dryDelaySamples;
    const int lineChannels = juce::jmin (numChannels, dryDelayLine.getNumChannels(), dryBuffer.getNumChannels());

    if (length <= 0 || lineChannels <= 0 || dryDelayLine.getNumSamples() < length)
        return;

    // Each sample of the copy is swapped with the one the ring took in
    // length samples earlier.
    int pos = dryDelayPos;

    for (int done = 0; done < numSamples;)
    {
        const int run = juce::jmin (numSamples - done, length - pos);

        for (int c = 0; c < lineChannels; ++c)
        {
            auto* copy = dryBuffer.getWritePointer (c) + done;
            std::swap_ranges (copy, copy + run, dryDelayLine.getWritePointer (c) + pos);
        }

        done += run;
        pos = (pos + run) % length;
    }

    dryDelayPos = pos;
}

//==============================================================================
void ProcessingFrame::beginLoadFade() noexcept
{
    if (owner.isTopLevel())
        loadFadeOut.store (true);
}

void ProcessingFrame::waitForEffectToStop (const StopCheck& shouldStop) const
{
    // A chunk that started before the effect was switched off may still be
    // running it: wait for that chunk (the frame clears the flag at its end).
    const auto start = now();

    while (effectRunning.load() && ! shouldStop() && now() - start < 2000)
        juce::Thread::sleep (1);
}
