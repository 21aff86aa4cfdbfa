/*
 * Applies mute, balance and volume as one gain per channel to the first two channels of a buffer.
 * prepare has to supply a valid sample rate first; until then processBlock leaves the audio as it
 * is. For each block updateTargets turns the parameter values into target gains, and computeGain
 * moves the stored gain towards them in limited steps. Solo is learned, polled and saved like the
 * others but has no part in the gain computed here.
 */
#include "core/InOutNode.h"

#include "core/MySharedData.h"
#include "core/UiHooks.h"

#include <cmath>

namespace
{
// A whole-step switch 0..1.
void makeSwitch (MidiParam& p)
{
    if (auto* vo = p.getValueObject())
        vo->integerOnly = true;

    p.setKeyMode (1);
    p.setDefaultValue (0.0f, true);
    p.setNormalisedValue (0.0f, false);
}
} // namespace

InOutNode::InOutNode (const juce::String& n)
    : sharedData (getSharedData()), name (n)
{
    // Allocated once here, so that processBlock needs no allocation.
    gainBuffer.calloc ((size_t) maxBlockSize);

    MySharedData::installThemeIfMissing();

    volume.setSkewForCentre (-12.0f);
    volume.setUnits ("dB");
    volume.setDefaultValue (0.0f, false);
    // 0 dB gives a level of 1, and the centred balance below gives 1 on both sides, so the
    // defaults aim at unity gain.
    volume.setNormalisedValue (volume.plainToHostNormalised (0.0f), false);

    balanceParam.setUnits ("%");
    balanceParam.setDefaultValue (0.5f, true);
    balanceParam.setNormalisedValue (0.5f, false);

    makeSwitch (mute);
    makeSwitch (solo);
    solo.setLearnName ("S", true);

    if (auto* vo = mute.getValueObject())
        vo->setIcon (IconIds::mute);

    // Fixed theme colours: the same off the message thread (a host may build
    // processors on another one), where the look-and-feel is not touched.
    if (auto* vo = mute.getValueObject())
        vo->setColour (UiHooks::findThemeColour (UiHooks::ThemeColour::yellow, juce::Colours::yellow), false);

    if (auto* vo = solo.getValueObject())
        vo->setColour (UiHooks::findThemeColour (UiHooks::ThemeColour::lightBlue, juce::Colours::lightblue), false);
}

InOutNode::~InOutNode() = default;

void InOutNode::prepare (double sampleRate) noexcept
{
    // An unusable rate becomes 0, which makes processBlock return early and keeps computeGain from
    // dividing by zero.
    rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? (float) sampleRate : 0.0f;
}

void InOutNode::processBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! (rate > 0.0f))
        return;

    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const int total = buffer.getNumSamples();
    updateTargets();
    bool atRest = true;

    // Exact comparison works because the last step of a ramp lands on the target itself, not just
    // near it.
    for (int c = 0; c < numChannels; ++c)
        atRest = atRest && gainState[(size_t) c] == targets[(size_t) c];

    // At rest: unity costs nothing, any other gain is one multiplication.
    if (atRest)
    {
        for (int c = 0; c < numChannels; ++c)
            if (targets[(size_t) c] != 1.0f)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), targets[(size_t) c], total);

        return;
    }

    // The gain buffer holds maxBlockSize values: longer blocks go in pieces.
    for (int start = 0; start < total; start += maxBlockSize)
    {
        const int n = juce::jmin (maxBlockSize, total - start);

        for (int c = 0; c < numChannels; ++c)
        {
            // The gain reached is kept in gainState, so the ramp runs on across the pieces and
            // into the next block.
            computeGain (c, targets[(size_t) c], n);
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start), gainBuffer.get(), n);
        }
    }
}

void InOutNode::updateTargets() noexcept
{
    // The targets follow the three values; their ranges never change.
    const std::array<float, 3> values { mute.getCurrentValue(), balanceParam.getCurrentValue(), volume.getCurrentValue() };

    // Unchanged values keep the old targets and save the pow call in each block.
    if (values == targetValues)
        return;

    targetValues = values;

    for (int c = 0; c < 2; ++c)
    {
        float target = 0.0f;

        if (values[0] < 0.5f)
        {
            // The centre leaves both sides at full level, and moving away lowers only the opposite
            // side: p = 0.75 gives left 2 * 0.25 = 0.5 and right 1.
            const float p = juce::jlimit (0.0f, 1.0f, balanceParam.getNormalisedValue());
            const float balance = c == 0 ? (p <= 0.5f ? 1.0f : 2.0f * (1.0f - p))
                                         : (p >= 0.5f ? 1.0f : 2.0f * p);

            const float v = values[2];
            // -20 dB gives 0.1; at -100 dB and below the level is exactly 0 instead of a tiny
            // remainder.
            const float level = v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
            target = level * balance;
        }

        // A gain that isn't finite would spoil the samples and the stored ramp state, so it
        // becomes silence.
        targets[(size_t) c] = std::isfinite (target) ? target : 0.0f;
    }
}

void InOutNode::computeGain (int c, float target, int n) noexcept
{
    // Slew limit: a full change from 0 to 1 takes 20 ms.
    const float x = 1.0f / (rate * 0.02f);
    float s = gainState[(size_t) c];
    auto* g = gainBuffer.get();

    for (int i = 0; i < n; ++i)
    {
        // Each sample moves by at most x. At 48000 Hz x is 1/960, so going from 0 to 0.5 takes 480
        // samples, or 10 ms.
        s = target < s - x ? s - x : juce::jmin (s + x, target);
        g[i] = s;
    }

    gainState[(size_t) c] = s;
}

void InOutNode::processMidi (const juce::MidiBuffer& midi)
{
    // Nothing to learn or follow in an empty buffer.
    if (midi.isEmpty())
        return;

    volume.processMidi (midi, {}, -1.0f);
    balanceParam.processMidi (midi, {}, -1.0f);
    mute.processMidi (midi, {}, -1.0f);
    solo.processMidi (midi, {}, -1.0f);
}

void InOutNode::pollParameters()
{
    for (auto* p : { &volume, &balanceParam, &mute, &solo })
        p->poll();
}

void InOutNode::saveState (juce::ValueTree tree) const
{
    // A ValueTree copy refers to the same shared data, so these writes reach the caller's tree
    // although it is passed by value.
    volume.writeToValueTree (tree);
    balanceParam.writeToValueTree (tree);
    mute.writeToValueTree (tree);
    solo.writeToValueTree (tree);
}

void InOutNode::loadState (juce::ValueTree tree)
{
    volume.readFromValueTree (tree);
    balanceParam.readFromValueTree (tree);
    mute.readFromValueTree (tree);
    solo.readFromValueTree (tree);
}
