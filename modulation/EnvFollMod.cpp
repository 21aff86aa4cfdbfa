/*
 * Turns input level into a smoothed 0..1 envelope. For each sample, process converts the level to
 * decibels, maps it through the window set by setEnvRange, holds a falling target for the hold
 * time, and moves the envelope towards it at the attack or release rate. Envelope, target and hold
 * count are read from the ModState at the start of a block and written back at its end, so block
 * boundaries leave no step. Parameters and window are read once per block.
 */
#include "modulation/EnvFollMod.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/ModRecord.h"

#include <cmath>

namespace
{
const juce::Identifier envRangeMinId ("envRange_min");
const juce::Identifier envRangeMaxId ("envRange_max");

constexpr float silenceDb = -100.0f;

// 20 log10 |x|, floored at -100 dB (also for 0 and anything not finite).
inline float levelInDecibels (float x) noexcept
{
    const float a = std::abs (x);

    // Tested before the logarithm, which would give minus infinity for 0. An input of 0.1 gives
    // -20 dB.
    if (! (a > 1.0e-5f) || ! std::isfinite (a))
        return silenceDb;

    return juce::jmax (silenceDb, 20.0f * std::log10 (a));
}
} // namespace

//==============================================================================
EnvFollMod::EnvFollMod()
{
    setModType (envFollowerType);

    // The final true makes 0.3 a position on the skewed range, not 0.3 ms. Release passes false,
    // so its 500 is plain milliseconds.
    attackParam = ModRecord::makeParam ("Attack", { 0.1f, 6000.0f, 0.0f, 0.3f }, "ms", 0.3f, true);
    attackParam->setDefaultValue (0.05f, true);
    attackParam->setLearnName ("A");

    releaseParam = ModRecord::makeParam ("Release", { 1.0f, 5000.0f, 0.0f, 0.3f }, "ms", 500.0f, false);
    releaseParam->setDefaultValue (0.3f, true);
    releaseParam->setLearnName ("R");

    attackSlopeParam = ModRecord::makeParam ("Attack Slope", { -100.0f, 100.0f }, "%", 0.5f, true);
    attackSlopeParam->setDefaultValue (0.3f, true);
    attackSlopeParam->setLearnName ("slope");

    releaseSlopeParam = ModRecord::makeParam ("Release Slope", { -100.0f, 100.0f }, "%", 0.5f, true);
    releaseSlopeParam->setDefaultValue (0.7f, true);
    releaseSlopeParam->setLearnName ("slope");

    holdParam = ModRecord::makeParam ("Hold", { 0.1f, 100.0f, 0.0f, 0.3f }, "ms", 0.3f, true);
    holdParam->setDefaultValue (0.05f, true);
    holdParam->setLearnName ("hold");

    setOwnState (new ModState());
}

EnvFollMod::~EnvFollMod()
{
    holdParam.reset();
    releaseSlopeParam.reset();
    attackSlopeParam.reset();
    releaseParam.reset();
    attackParam.reset();
}

//==============================================================================
float EnvFollMod::timeCoefficient (float timeMs, double sampleRate) noexcept
{
    if (! (timeMs > 0.01f) || ! (sampleRate > 0.0) || ! std::isfinite (timeMs))
        return 1.0f;

    // The share of the remaining distance covered per sample. For 10 ms at 48000 Hz the exponent
    // is -1/480, giving about 0.0021, and 480 samples cover about 63 % of a step.
    return (float) (1.0 - std::exp (-1.0 / ((double) timeMs * sampleRate * 0.001)));
}

void EnvFollMod::setEnvRange (float minDb, float maxDb) noexcept
{
    if (! std::isfinite (minDb))
        minDb = getEnvRangeMin();

    if (! std::isfinite (maxDb))
        maxDb = getEnvRangeMax();

    // Equal bounds of -20 and -20 become -20.1 and -20; reversed bounds are opened the same way,
    // from the ceiling down.
    if (maxDb - minDb < minWindowWidth)
        minDb = maxDb - minWindowWidth;

    envRangeMin.store (minDb, std::memory_order_relaxed);
    envRangeMax.store (maxDb, std::memory_order_relaxed);
}

//==============================================================================
void EnvFollMod::process (ModState& state)
{
    if (! isEnabled() || getModType() == emptyType)
        return;

    const double sr = state.transport.sampleRate;

    if (! (sr > 0.0) || ! std::isfinite (sr))
        return;

    float a = state.runningValue;
    float b = state.previousTarget;
    float heldFor = state.holdCount;

    // Both values feed the next sample, so a single NaN left in the state would otherwise spread
    // to each later block.
    if (! std::isfinite (a)) a = 0.0f;
    if (! std::isfinite (b)) b = 0.0f;

    int n = std::isfinite (heldFor) ? (int) juce::jlimit (0.0f, 1.0e9f, heldFor) : 0;

    const float fa = timeCoefficient (attackParam->getCurrentValue(), sr);
    const float fr = timeCoefficient (releaseParam->getCurrentValue(), sr);
    const double holdMs = (double) holdParam->getCurrentValue();
    // The cap keeps the conversion to int in range. A hold of 10 ms at 48000 Hz is 480 samples.
    const int holdLength = std::isfinite (holdMs) ? (int) juce::jlimit (0.0, 1.0e9, holdMs * sr * 0.001) : 0;

    // The window as one pair: the editor may be between its two writes.
    const float lo = getEnvRangeMin();
    float width = getEnvRangeMax() - lo;

    // setEnvRange stores the floor first. Moving from -60..-20 to -10..0 can briefly show a floor
    // of -10 with a ceiling of -20; the width of -10 is then replaced, so the division below stays
    // finite and positive.
    if (! (width >= minWindowWidth))
        width = minWindowWidth;

    const float invWidth = 1.0f / width;

    const int blockLength = juce::jmax (0, state.blockLength);
    state.extendOutput (blockLength);
    auto* out = state.output.data();

    // Samples are used only when there are enough for the whole block, so the loop cannot read
    // past their end.
    const bool perSample = (int) state.inputSamples.size() >= blockLength;
    const auto target = [lo, invWidth] (float x) noexcept
    {
        // With a window of -60..0, an input of 0.1 is -20 dB and maps to 40/60, about 0.67.
        return juce::jlimit (0.0f, 1.0f, (levelInDecibels (x) - lo) * invWidth);
    };

    // Without per-sample input the whole block follows the block's level.
    const float levelTarget = perSample ? 0.0f : target (state.inputLevel);

    for (int k = 0; k < blockLength; ++k)
    {
        float w = perSample ? target (state.inputSamples[(size_t) k]) : levelTarget;

        // A target that rises or stays level reloads the hold count. A falling one is replaced by
        // the previous target until the count runs out: with a hold of 2 samples, a drop from 0.8
        // to 0.3 gives 0.8, 0.8, then 0.3.
        if (w >= b)
        {
            n = holdLength;
        }
        else if (n > 0)
        {
            --n;
            w = b;
        }

        a += (w - a) * (w > a ? fa : fr);
        a = juce::jlimit (0.0f, 1.0f, a);

        out[k] = a;
        b = w;
    }

    state.runningValue = a;
    state.previousTarget = b;
    state.holdCount = (float) n;

    pushDisplayValue (state);
}

//==============================================================================
void EnvFollMod::loadState (juce::ValueTree record)
{
    AutoMod::loadState (record);

    if (! record.isValid())
        return;

    for (auto* p : { attackParam.get(), releaseParam.get(), attackSlopeParam.get(), releaseSlopeParam.get(),
                     holdParam.get(), rangeParam.get(), syncParam.get() })
        p->readFromValueTree (record);

    float lo = ModRecord::getFloat (record, envRangeMinId, -60.0f);
    float hi = getEnvRangeMax();

    if (lo > hi)
        hi = lo;

    hi = ModRecord::getFloat (record, envRangeMaxId, 0.0f);

    // A reversed record collapses to its ceiling before setEnvRange opens it again: a floor of -10
    // and a ceiling of -30 end as -30.1 and -30.
    if (hi < lo)
        lo = hi;

    setEnvRange (lo, hi);
}

void EnvFollMod::saveState (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { attackParam.get(), releaseParam.get(), attackSlopeParam.get(), releaseSlopeParam.get(),
                     holdParam.get(), rangeParam.get(), syncParam.get() })
        p->writeToValueTree (record);

    record.setProperty (envRangeMinId, getEnvRangeMin(), nullptr);
    record.setProperty (envRangeMaxId, getEnvRangeMax(), nullptr);
}
