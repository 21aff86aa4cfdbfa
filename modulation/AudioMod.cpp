/*
 * Derives a modulation signal from audio, one value per sample, and mixes it into the buffers of
 * linked parameters. A block enters through processAudio, which picks the source channel, has
 * readSettings turn the parameters into fixed numbers for the block, and passes chunks to
 * processChunk for shaping and mixing. The follower and hold carry over between chunks and blocks,
 * so blocks must arrive in order; resetRunningOutput starts them afresh. The source list is shared
 * under a spin lock, the source index and display values as atomics.
 */
#include "modulation/AudioMod.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "modulation/ModRecord.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier sourceIndexId ("sourceIndex");

// Zero counts as positive, so the result is never 0. It restores the sign after a step that works
// on the magnitude.
inline float signOf (float x) noexcept
{
    return x >= 0.0f ? 1.0f : -1.0f;
}

// Gives the share of the remaining distance covered per sample: 1 ms at 48000 Hz spans 48 samples,
// so 1 - exp(-1/48) is about 0.021. The floor of 0.001 ms guards against a zero time, and a sample
// rate of 0 gives 1, which means no smoothing.
float onePole (double timeMs, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (juce::jmax (timeMs, 0.001) * 0.001 * sampleRate)));
}
} // namespace

//==============================================================================
AudioMod::AudioMod()
{
    setModType (audioType);

    depthParam = ModRecord::makeParam ("Depth", { 0.0f, 100.0f }, "%", 50.0f, false);
    depthParam->setDefaultValue (50.0f, false);
    depthParam->setLearnName ("Depth");

    skewParam = ModRecord::makeParam ("Skew", { -100.0f, 100.0f }, {}, 0.0f, false);
    skewParam->setDefaultValue (0.0f, false);
    skewParam->setLearnName ("Skew");

    shapeParam = ModRecord::makeParam ("Shape", { -100.0f, 100.0f }, {}, 0.0f, false);
    shapeParam->setDefaultValue (0.0f, false);
    shapeParam->setLearnName ("Shape");

    {
        juce::NormalisableRange<float> time (0.0f, 10.0f);
        time.setSkewForCentre (2.5f);
        speedParam = ModRecord::makeParam ("Speed", time, "ms", 0.0f, false);
        speedParam->setDefaultValue (0.0f, false);
        speedParam->setLearnName ("Time");
    }

    {
        const juce::NormalisableRange<float> beats (0.0f, 0.25f);
        stepParam = std::make_unique<MidiParam> ("Step", beats);
        stepParam->setRangeSet (1, beats);
        stepParam->setBeatQuantIndex (3);
        stepParam->setDefaultValue (0.0f, false);
        ModRecord::setPlain (*stepParam, 0.0f);
        stepParam->setValueStrings ({ "Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4" }, true);
        stepParam->setLearnName ("Step");
    }

    logModeParam = ModRecord::makeParam ("none", { 0.0f, 1.0f, 1.0f }, {}, 0.0f, false);
    logModeParam->getValueObject()->integerOnly = true;
    logModeParam->setDefaultValue (1.0f, false);
    logModeParam->setValueStrings ({ "Lin", "Log" }, true);
    logModeParam->setLearnName ("Log Mode");

    output.calloc ((size_t) outputCapacity);

    // For the rack; the audio path does not use it.
    setOwnState (new ModState());
}

AudioMod::~AudioMod()
{
    masterReference.clear();

    logModeParam.reset();
    stepParam.reset();
    speedParam.reset();
    shapeParam.reset();
    skewParam.reset();
    depthParam.reset();
}

//==============================================================================
void AudioMod::setSources (const juce::Array<Source>& newSources)
{
    juce::Array<Source> old;

    {
        const juce::SpinLock::ScopedLockType sl (sourceLock);
        old.swapWith (sources);
        sources = newSources;
    }
    // The old list is released here, outside the lock.
}

juce::Array<AudioMod::Source> AudioMod::getSources() const
{
    const juce::SpinLock::ScopedLockType sl (const_cast<juce::SpinLock&> (sourceLock));
    return sources;
}

void AudioMod::setSourceIndex (int index)
{
    // The lock is released again before the index is stored, so the list may change in between;
    // processAudio therefore limits the index once more.
    const int count = getSources().size();
    sourceIndex.store (count < 2 ? 0 : juce::jlimit (0, count - 1, index));
}

void AudioMod::attachToProcessor (InternalPlugin& processor)
{
    juce::Array<Source> list;

    for (const auto& s : processor.getAudioModSources())
        list.add ({ s.id, s.displayName, s.firstChannel, nullptr });

    // The list goes in first because setSourceIndex limits against it: a loaded index of 5 becomes
    // 2 when the processor offers three sources.
    setSources (list);
    setSourceIndex (getSourceIndex());
}

void AudioMod::resetRunningOutput() noexcept
{
    // A hold count of zero makes the next sample latch a new value at once.
    follower = holdCount = heldValue = 0.0f;
    juce::FloatVectorOperations::clear (output.get(), outputCapacity);
    inputPeak.store (0.0f, std::memory_order_relaxed);
    outputMin.store (0.0f, std::memory_order_relaxed);
    outputMax.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
AudioMod::Settings AudioMod::readSettings (double sr, double bpm) const noexcept
{
    Settings s;
    const auto finite = [] (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; };

    s.gain = finite (depthParam->getCurrentValue(), 50.0f) / 100.0f;
    s.unipolar = rangeParam->getCurrentValue() < 0.5f;
    s.decibels = logModeParam->getCurrentValue() > 0.5f;

    const float k = finite (skewParam->getCurrentValue(), 0.0f);
    s.curved = k != 0.0f;
    // Positive skew lifts small values: 50 gives an exponent of 0.5, which turns 0.25 into 0.5,
    // while -100 gives 2 and 0.0625. At +100 the lower limit prevents an exponent of 0.
    s.exponent = juce::jlimit (0.15f, 2.0f, 1.0f - k / 100.0f);

    const double t = (double) finite (speedParam->getCurrentValue(), 0.0f);
    const double shape = (double) finite (shapeParam->getCurrentValue(), 0.0f) / 100.0;

    if (t > 0.0)
    {
        // Shape moves time from one side to the other: 4 ms with a shape of 50 gives 6 ms attack
        // and 2 ms release. At a time of 0 both coefficients stay 1.
        s.attack = onePole ((1.0 + shape) * t, sr);
        s.release = onePole ((1.0 - shape) * t, sr);
    }

    const double step = (double) finite (stepParam->getCurrentValue(), 0.0f);

    if (step > 0.0 && bpm > 0.0 && sr > 0.0)
    {
        // Samples per beat times the step in beats: at 48000 Hz and 120 bpm a beat is 24000
        // samples, so a step of 0.25 holds 6000.
        s.holdLength = juce::jmax (1.0, sr / (bpm / 60.0) * step);

        // Held steps are never smoothed slower than a 0.5 ms one-pole.
        const float fastest = onePole (0.5, sr);
        s.attack = juce::jmax (s.attack, fastest);
        s.release = juce::jmax (s.release, fastest);
    }

    s.smooth = t > 0.0 || s.holdLength > 0.0;
    return s;
}

void AudioMod::processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo, ModState*) noexcept
{
    processAudio (static_cast<const juce::AudioBuffer<float>&> (buffer), sampleRate, tempo, nullptr, nullptr);
}

void AudioMod::processAudio (const juce::AudioBuffer<float>& buffer, double sr, double bpm,
                             const float* values, ExternalState* external) noexcept
{
    inputPeak.store (0.0f, std::memory_order_relaxed);
    outputMin.store (0.0f, std::memory_order_relaxed);
    outputMax.store (0.0f, std::memory_order_relaxed);

    const int total = buffer.getNumSamples();

    if (! isEnabled() || getModType() == emptyType || total <= 0)
        return;

    if (! std::isfinite (sr) || sr < 0.0)
        sr = 0.0;

    if (! std::isfinite (bpm))
        bpm = 0.0;

    // The source of this block (the previous block's while the list is
    // being replaced).
    if (sourceLock.tryEnter())
    {
        const int count = sources.size();
        const int index = getSourceIndex();
        // The index may come straight from a record, so it is limited here too. An empty list
        // fails the check below and selects channel 0 of the processor's buffer.
        const int i = index >= 0 ? juce::jmin (index, count - 1) : 0;

        if (juce::isPositiveAndBelow (i, count))
        {
            blockChannel = sources.getReference (i).channel;
            blockBuffer = sources.getReference (i).buffer;
        }
        else
        {
            blockChannel = 0;
            blockBuffer = nullptr;
        }

        sourceLock.exit();
    }

    // A source buffer shorter than the block is not read.
    const auto* s = blockBuffer != nullptr && blockBuffer->getNumSamples() >= total ? blockBuffer : nullptr;
    const int channels = s != nullptr ? s->getNumChannels() : buffer.getNumChannels();
    // A source channel beyond the buffer falls back on the last one: channel 2 of a stereo buffer
    // reads channel 1. With no channels the source is null and processChunk takes silence.
    const int h = juce::jlimit (0, juce::jmax (0, channels - 1), blockChannel);
    const float* source = channels > 0 ? (s != nullptr ? s->getReadPointer (h) : buffer.getReadPointer (h)) : nullptr;
    auto settings = readSettings (sr, bpm);
    settings.clampSource = s == nullptr;

    float* out = output.get();
    int capacity = outputCapacity;
    float* f = &follower;
    float* hc = &holdCount;
    float* hv = &heldValue;

    if (external != nullptr)
    {
        f = &external->follower;
        hc = &external->holdCount;
        hv = &external->heldValue;

        // Without a usable output buffer the external follower and hold still apply, and the
        // values go into the modulator's own output.
        if (external->output != nullptr && external->capacity > 0)
        {
            out = external->output;
            capacity = external->capacity;
        }
    }

    float peak = 0.0f;
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();

    // In chunks, so the output buffer is never overrun.
    for (int start = 0; start < total; start += capacity)
    {
        // A block of 10000 samples runs as 8192 and 1808. Source and values advance with the
        // block, but each chunk writes the output from its beginning.
        const int n = juce::jmin (capacity, total - start);
        const float* chunkSource = source != nullptr ? source + start : nullptr;
        const float* chunkValues = values != nullptr ? values + start : nullptr;

        processChunk (chunkSource, chunkValues, start, n, settings, *f, *hc, *hv, out, peak, lo, hi);
    }

    if (settings.unipolar)
    {
        outputMin.store (lo, std::memory_order_relaxed);
        outputMax.store (hi, std::memory_order_relaxed);
    }
    else
    {
        const float centre = (lo + hi) * 0.5f;
        outputMin.store (lo - centre, std::memory_order_relaxed);
        outputMax.store (hi - centre, std::memory_order_relaxed);
    }

    inputPeak.store (peak, std::memory_order_relaxed);
    ranThisBlock.store (true, std::memory_order_relaxed);
}

// Shapes each sample in a fixed order: decibels, rectify, curve, hold, smooth. The pointers
// already refer to the chunk; start is its place in the block, needed to find the same samples in
// the targets' buffers.
void AudioMod::processChunk (const float* source, const float* values, int start, int n, const Settings& s,
                             float& fol, float& count, float& held, float* out,
                             float& peak, float& lo, float& hi) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        float x;

        if (values != nullptr)
            x = values[j];
        else if (source != nullptr)
            x = s.clampSource ? juce::jlimit (-1.0f, 1.0f, source[j]) : source[j];
        else
            x = 0.0f;

        if (! std::isfinite (x))
            x = 0.0f;

        // Maps -80..0 dB to 0..1 and keeps the sign: 0.1 is -20 dB and becomes 0.75, -0.1 becomes
        // -0.75. The small offset keeps log10 away from zero.
        if (s.decibels)
            x = (juce::jmax (20.0f * std::log10 (std::abs (x) + 1.0e-10f), -80.0f) + 80.0f) / 80.0f * signOf (x);

        peak = juce::jmax (peak, std::abs (x));

        if (s.unipolar)
            x = std::abs (x);

        // A fractional power of a negative number is NaN, so the curve works on the magnitude.
        if (s.curved)
            x = std::pow (std::abs (x), s.exponent) * signOf (x);

        if (s.holdLength > 0.0)
        {
            // The count outlives the block, so steps run on across block borders, and a changed
            // length takes effect at the next latch.
            if (count <= 0.0f)
            {
                count = (float) s.holdLength;
                held = x;
            }

            x = held;
            count -= 1.0f;
        }

        if (s.smooth)
        {
            // Comparing magnitudes makes attack mean moving away from zero on either side: going
            // from -0.2 to -0.6 uses attack, going back uses release.
            x = fol + (x - fol) * (std::abs (x) >= std::abs (fol) ? s.attack : s.release);
            fol = std::isfinite (x) ? x : 0.0f;
        }

        out[j] = x;
    }

    float chunkLo = 0.0f, chunkHi = 0.0f;
    const auto range = juce::FloatVectorOperations::findMinAndMax (out, n);
    chunkLo = range.getStart() * s.gain;
    chunkHi = range.getEnd() * s.gain;
    lo = juce::jmin (lo, juce::jmin (chunkLo, chunkHi));
    hi = juce::jmax (hi, juce::jmax (chunkLo, chunkHi));

    forEachLink ([&] (const ModLink& link)
    {
        if (link.depth == 0.0f)
            return;

        auto* param = link.param.get();
        auto* object = param != nullptr ? param->getValueObject() : nullptr;

        if (object == nullptr || ! object->perSampleModulation.load (std::memory_order_relaxed))
            return;

        auto* buffer = object->getModulationBuffer();
        const int room = object->getBufferCapacity() - start;

        if (buffer == nullptr || room <= 0)
            return;

        // Added, not assigned, so contributions already in the buffer stay. The length is cut to
        // the room left when the target's buffer is shorter than the block.
        juce::FloatVectorOperations::addWithMultiply (buffer + start, out, link.depth * s.gain, juce::jmin (n, room));
        object->audioRateActive.store (true, std::memory_order_relaxed);
    });
}

//==============================================================================
void AudioMod::loadState (juce::ValueTree record)
{
    AutoMod::loadState (record);

    if (! record.isValid())
        return;

    for (auto* p : { depthParam.get(), rangeParam.get(), syncParam.get() })
        p->readFromValueTree (record);

    // Stored without limiting, as the source list may not be set yet; attachToProcessor limits it.
    sourceIndex.store (ModRecord::getInt (record, sourceIndexId, getSourceIndex()));
}

void AudioMod::saveState (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { depthParam.get(), rangeParam.get(), syncParam.get() })
        p->writeToValueTree (record);

    record.setProperty (sourceIndexId, getSourceIndex(), nullptr);
}
